#pragma once
// The one rule for turning a name that a server, an archive or a game folder
// gave into a path: it must stay strictly below its base folder. Every
// component is checked after both separators are taken as one; GBK trail bytes
// equal to "\" are not separators.
#include <string>
#include <string_view>
#include <vector>

// Components of a relative path split at "\" and "/" (GBK-aware). Empty
// components (doubled or trailing separators) are kept as empty texts.
std::vector<std::string> pathComponents(std::string_view path);

// A reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9), whatever the
// extension, case, or trailing dots and blanks.
bool isDeviceName(std::string_view component);

// One plain name: not empty or blank, not "." or "..", no separator, no ":",
// no control character, no device name, no trailing dot or blank.
bool isSafeComponent(std::string_view component);

// A relative path whose every component is safe. A single trailing separator
// (a folder) is allowed when allowFolder is set.
bool isSafeRelativePath(std::string_view path, bool allowFolder = false);

// base (ending with "\") + path with "/" turned into "\", or empty text when
// the path breaks the rule.
std::string pathBelow(const std::string& base, std::string_view path, bool allowFolder = false);
