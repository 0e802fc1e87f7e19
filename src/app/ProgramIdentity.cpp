#include "app/ProgramIdentity.h"

#include "app/ProgramVersion.h"

// Given by the build (vandra_identity in src/CMakeLists.txt).
#ifndef VANDRA_PUBLISHER_SHA256
#error "a program identity needs VANDRA_PUBLISHER_SHA256"
#endif

const double PROGRAM_VERSION = VANDRA_VERSION;
const char kProgramVersionText[] = VANDRA_VERSION_TEXT;

std::string pinnedPublisherSha256() { return VANDRA_PUBLISHER_SHA256; }
