// Fetching many files over one kept-alive connection: SocketHttpDownloader
// (writing each file through its temporary file) against a bare Winsock loop
// in the same process that reads each body into memory with 64 KiB receives,
// the limit of this environment. Then one large body through
// fetchWithProgress against the same bare loop.
// Usage: download_bench <port> <output folder>
#include "common/Text.h"
#include "net/HttpTransport.h"
#include "net/ProgressDownload.h"
#include "net/SocketHttpDownloader.h"

#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

double now() {
    LARGE_INTEGER c, f;
    QueryPerformanceCounter(&c);
    QueryPerformanceFrequency(&f);
    return double(c.QuadPart) / double(f.QuadPart);
}

struct Item {
    std::string path;
    long long size;
};

// Files go into folders of 20, as plug-ins hold them: a folder of thousands of
// files makes every file creation under Wine slow (case-insensitive look-ups).
std::string fileFor(const std::string& root, size_t index) {
    std::string folder = root + "\\p" + std::to_string(index / 20);
    CreateDirectoryA(root.c_str(), nullptr);
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder + "\\" + std::to_string(index) + ".bin";
}

// GETs every path over one connection and reads each body into memory, or,
// given a folder, also writes each body straight to its file.
bool bareLoop(int port, const std::vector<Item>& items, long long& total, const std::string& folder = {}) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(u_short(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    auto buffer = std::make_unique<char[]>(65536);
    std::string body;
    total = 0;
    for (const Item& item : items) {
        std::string request = "GET " + item.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Keep-Alive\r\n\r\n";
        send(s, request.data(), int(request.size()), 0);
        std::string head;
        size_t end;
        while ((end = head.find("\r\n\r\n")) == std::string::npos) {
            int n = recv(s, buffer.get(), 65536, 0);
            if (n <= 0) return false;
            head.append(buffer.get(), size_t(n));
        }
        size_t at = lowerAscii(head).find("content-length:");
        long long length = std::strtoll(head.c_str() + at + 15, nullptr, 10);
        body.assign(head, end + 4);
        while ((long long)body.size() < length) {
            int n = recv(s, buffer.get(), 65536, 0);
            if (n <= 0) return false;
            body.append(buffer.get(), size_t(n));
        }
        total += (long long)body.size();
        if (!folder.empty()) {
            std::string path = fileFor(folder, size_t(&item - items.data()));
            HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            DWORD written = 0;
            WriteFile(file, body.data(), DWORD(body.size()), &written, nullptr);
            CloseHandle(file);
        }
    }
    closesocket(s);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::printf("usage: download_bench <port> <output folder>\n");
        return 2;
    }
    int port = std::atoi(argv[1]);
    std::string out = argv[2];
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    std::string base = "http://127.0.0.1:" + std::to_string(port);

    std::vector<Item> items;
    long long expected = 0;
    for (const std::string& line : splitText(httpRequestText(base + "/list"), '\n')) {
        size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        items.push_back({line.substr(0, space), std::strtoll(line.c_str() + space + 1, nullptr, 10)});
        expected += items.back().size;
    }
    if (items.empty()) {
        std::printf("download: no file list from %s\n", base.c_str());
        return 1;
    }

    long long bareTotal = 0;
    double t0 = now();
    if (!bareLoop(port, items, bareTotal) || bareTotal != expected) {
        std::printf("download: bare loop failed\n");
        return 1;
    }
    double bare = now() - t0;

    SocketHttpDownloader downloader;
    downloader.socket().create();
    downloader.socket().bind(0);
    t0 = now();
    if (!downloader.connect("127.0.0.1", port)) {
        std::printf("download: connect failed\n");
        return 1;
    }
    int progress = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        std::string target = out + "\\downloader\\p" + std::to_string(i / 20) + "\\" + std::to_string(i) + ".bin";
        if (!downloader.download("http://127.0.0.1" + items[i].path, target, 15, &progress)) {
            std::printf("download: file %zu failed\n", i);
            return 1;
        }
    }
    double socketTime = now() - t0;
    downloader.close();
    t0 = now();
    bareLoop(port, items, bareTotal, out + "\\bare");
    double bareFiles = now() - t0;

    std::printf("download: %zu files, %.1f MiB over one connection\n", items.size(), expected / 1048576.0);
    std::printf("download: bare Winsock loop into memory (baseline): %.2f s\n", bare);
    std::printf("download: SocketHttpDownloader into files: %.2f s\n", socketTime);
    std::printf("download: bare Winsock loop writing each body to its file: %.2f s\n", bareFiles);
    std::printf("download: ratio SocketHttpDownloader / bare loop = %.2f; / bare loop with files = %.2f\n",
                socketTime / bare, socketTime / bareFiles);

    HWND window = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    UINT message = RegisterWindowMessageA("Vandra_Bench_Progress");
    std::vector<Item> big{{"/big.bin", 0}};
    t0 = now();
    bareLoop(port, big, bareTotal);
    double bareBig = now() - t0;
    t0 = now();
    Bytes body = fetchWithProgress(base + "/big.bin", window, message);
    double progressTime = now() - t0;
    MSG m;
    while (PeekMessageA(&m, window, message, message, PM_REMOVE)) {
    }
    std::printf("download: one %.0f MiB body: bare loop %.2f s, fetchWithProgress %.2f s, ratio %.2f\n",
                bareTotal / 1048576.0, bareBig, progressTime, progressTime / bareBig);
    if ((long long)body.size() != bareTotal) {
        std::printf("download: fetchWithProgress got %zu bytes\n", body.size());
        return 1;
    }
    std::printf("DOWNLOADER_SECONDS %.3f\nBARE_SECONDS %.3f\n", socketTime, bare);
    return 0;
}
