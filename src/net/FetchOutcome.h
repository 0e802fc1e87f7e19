#pragma once
// How one file of a fetch ended: it arrived, the host said the local copy is
// current, or why it did not arrive, in the terms a player can act on.
enum class FetchOutcome {
    Arrived,         // the whole file landed in place
    Current,         // the host answered a conditional request: nothing written
    NotOnServer,     // 404 or 410: the published list names a file the host lacks
    ServerError,     // any other reply that is not the file
    TimedOut,        // the host stopped sending, or never answered
    ConnectionLost,  // refused, reset or cut before the file was whole
    DiskFull,
    AccessDenied,
    FileInUse,       // the file there is held open (the game is running)
    Stopped,         // the run was stopped before the file came
    NotAsked,        // a plug-in's last file, not asked for since another failed
    Other,
};

// Arrived or Current: the file is what the host publishes.
constexpr bool fileIsCurrent(FetchOutcome outcome) {
    return outcome == FetchOutcome::Arrived || outcome == FetchOutcome::Current;
}

// The cause a player can act on, of a system error code from a file's
// temporary copy, its write or its rename; Other for the rest.
FetchOutcome fileErrorOutcome(unsigned long error);
// A reply's status that is not the file: 404 and 410 say the host lacks it.
FetchOutcome replyStatusOutcome(int status);
