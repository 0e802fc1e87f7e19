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
// order, without config.dat and custom.dat, kept when the path matches the
// character file pattern exactly once.
std::vector<LocalConfigFile> discoverConfigFiles(const std::string& gamePath);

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
// path is not a character file ("userdata\account\region\server_role.dat").
// The role is the name's part after its "_", for the status line.
std::optional<UploadJob> uploadJobFor(const std::string& characterPath, std::string* role = nullptr);

enum class BundleProblem { None, Unreadable, Empty };
// The bundle of the job's files. A character file that cannot be read or is
// empty is never sent: the cloud copy must not be replaced by nothing.
BundleProblem readUploadBundle(const UploadJob& job, Bytes& bundle);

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
