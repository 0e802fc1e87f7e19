#pragma once
// A fresh folder under the temporary folder, removed with everything in it.
#include <map>
#include <string>

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Ends with a backslash.
    const std::string& path() const { return path_; }
    // Writes a file below the folder (parents created); returns its full path.
    std::string write(const std::string& relative, const std::string& content) const;

private:
    std::string path_;
};

bool removeTree(const std::string& path);

// Everything below folder: each file's path below it with its bytes and
// attributes ("r" for read-only), each folder's path with "\" and "<folder>".
// Empty when folder does not exist.
std::map<std::string, std::string> treeOf(const std::string& folder);

// The folder of the running test program, where the helper programs it starts
// are built; ends with a backslash.
std::string testProgramFolder();

// Starts a Unix program under Wine (program: its path on drive Z:, the Unix
// root) without waiting for it; false where there is none (on Windows).
bool startUnixProgram(const std::string& program, std::string command);

// Makes link (which must not exist) a link to the folder target: a junction
// where the system makes them, else, under Wine (whose junctions and symbolic
// links cannot be made), a Unix symbolic link, which Wine shows as a reparse
// point. False when no link that shows as one could be made.
bool makeFolderLink(const std::string& link, const std::string& target);
