#pragma once
// Finding the character settings files under a game folder's userdata\ and
// uploading one of them, with the account's config.dat, to the configuration
// server over a socket.
#include "common/Text.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One character file as the list shows it: the parts are the folders and the
// name as found on disk.
struct LocalConfigFile {
    std::string path;
    std::string account, region, server, role;
};

// Every *.dat below gamePath + "userdata\", breadth first in the platform's
// order, without config.dat and custom.dat, kept when its path below that
// folder splits as a character file's (splitCharacterPath). Links and
// junctions are never followed, nor folders deeper than kMaxWalkDepth below
// userdata\, nor more than kMaxWalkFolders folders looked into.
inline constexpr int kMaxWalkDepth = 16;
inline constexpr size_t kMaxWalkFolders = 20000;
std::vector<LocalConfigFile> discoverConfigFiles(const std::string& gamePath);
// The same on a worker thread, reported once; false when it could not start.
bool startDiscoveryWorker(std::string gamePath, std::function<void(std::vector<LocalConfigFile>)> report);

// What an upload of one listed file needs, as copies.
struct UploadJob {
    std::string host, path;  // the configuration server and its save path
    int port = 80;
    std::string authKey, macAddress;
    std::string characterPath;   // the file to upload
    std::string serverFileName;  // the name it is stored under
    std::string configDatPath;   // the account's config.dat, empty when there was none
};

// Fills the job's file and name fields from a listed path; nothing when the
// path is not a character file "account\region\server_role.dat" below the
// game folder's own userdata\ (the rule of discovery and of the download).
// The role is the name's part after its "_", for the status line.
std::optional<UploadJob> uploadJobFor(const std::string& gamePath, const std::string& characterPath,
                                      std::string* role = nullptr);

enum class BundleProblem {
    None,
    Unreadable,               // the character file
    Empty,                    // the character file
    ConfigDatUnreadable,      // there, but it cannot be read
    TooLarge,                 // more than any download would unpack
    CharacterHoldsSeparator,  // its "*" would move the separator (separatorClash)
    ConfigDatHoldsSeparator,
};
// The bundle of the job's files. Nothing is sent that would not come back as
// it went: a character file or config.dat that cannot be read, an empty
// character file (the cloud copy must not be replaced by nothing), a bundle
// larger than kMaxUnpackedSize, or one whose separator would be ambiguous.
// A config.dat removed since the job was made is left out.
BundleProblem readUploadBundle(const UploadJob& job, Bytes& bundle);
// What the status line says for a problem with the named role's upload.
std::string bundleProblemText(BundleProblem problem, const std::string& role);

// The save request: head and the body's pieces (first piece: form prefix and
// the container's first bytes up to 8192 bytes; then 8192 container bytes
// each; the closing line ends the last).
std::string saveRequestHead(const std::string& host, const std::string& path, size_t bodyLength);
std::vector<Bytes> saveRequestPieces(const UploadJob& job, const Bytes& blob);

// Reports of a running upload: percent sent, then the one result.
struct UploadReporter {
    std::function<void(int percent)> progress;
    std::function<void(bool confirmed)> finished;
};

// Set by the window that started the upload when it closes: the upload stops
// at its next wait and reports nothing more.
using UploadStop = std::shared_ptr<std::atomic<bool>>;

// Runs on the calling thread; the reporter is not called after stop is set.
void runUpload(const UploadJob& job, const Bytes& bundle, const UploadReporter& report, const UploadStop& stop);
// The same on a worker thread; false when the thread could not be started.
bool startUploadWorker(UploadJob job, Bytes bundle, UploadReporter report, UploadStop stop);
