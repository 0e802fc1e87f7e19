#pragma once
// The INI document is portable; reading and writing it as a file is not.
#include "core/IniText.h"

// Merges the file's lines (LF or CR LF) into the document; false when it cannot be read.
bool loadIniFile(IniText& document, const std::string& path);
// Every entry through the private-profile functions; false for a blank path.
bool saveIniFile(const IniText& document, const std::string& path);
