#pragma once
// What a build of the program is: its version and the publisher whose
// signature an update of it must carry. Both are fixed when the build is
// configured (the CMake project's version, VANDRA_PUBLISHER_SHA256), in one
// small unit of their own, so that builds differing only in them share all
// other code.
#include <string>

extern const double PROGRAM_VERSION;     // 2.41 for version "2.41"
extern const char kProgramVersionText[];  // "2.41"

// SHA-256 thumbprint(s) of the publisher's code-signing certificate; empty
// rejects every update.
std::string pinnedPublisherSha256();
