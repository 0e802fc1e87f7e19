#pragma once
// Whole-file reads and writes with GBK paths.
#include "common/Text.h"

#include <string>

bool readFileBytes(const std::string& path, Bytes& out);
// Replaces the file's content; false when it cannot be written completely.
bool writeFileBytes(const std::string& path, const Bytes& content);

bool isFolder(const std::string& path);
// Creates the folder and every missing parent; true when it exists afterwards.
bool makeFolders(const std::string& folder);
