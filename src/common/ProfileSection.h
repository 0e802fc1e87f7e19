#pragma once
// One section of a settings-style file on disk, read the way the platform's
// private-profile functions read it (section and key names ignore case, values
// trimmed and unquoted, the first occurrence counts), in one read of the file:
// with a thousand plug-in descriptors the profile functions took seconds.
// IniText is the other reader: exact names, for downloaded documents.
#include <map>
#include <string>

// Keys lower-cased; empty when the file or the section is missing.
std::map<std::string, std::string> readProfileSection(const std::string& file, const std::string& section);
