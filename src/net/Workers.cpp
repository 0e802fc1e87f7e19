#include "net/Workers.h"

#include "common/Handles.h"

#include <windows.h>

#include <atomic>
#include <exception>
#include <memory>
#include <string>

namespace {

std::atomic<int> runningWorkerCount{0};
std::atomic<bool> stopRequested{false};

// The diagnostic log lives above this layer; its line form is kept here.
void logWorkerEnd(const char* what) {
    std::string line = std::string("Vandra:worker ended by an exception: ") + what;
    OutputDebugStringA(line.c_str());
}

DWORD WINAPI runJob(void* parameter) {
    {
        std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(parameter));
        // An exception leaving a thread ends the process: a worker's failure never may.
        try {
            (*job)();
        } catch (const std::exception& error) {
            logWorkerEnd(error.what());
        } catch (...) {
            logWorkerEnd("unknown");
        }
    }
    --runningWorkerCount;
    return 0;
}

}  // namespace

unsigned long startWorker(std::function<void()> job) {
    auto* owned = new std::function<void()>(std::move(job));
    ++runningWorkerCount;
    DWORD id = 0;
    KernelHandle thread(CreateThread(nullptr, 0, runJob, owned, 0, &id));
    if (!thread) {
        --runningWorkerCount;
        delete owned;
        return 0;
    }
    return id;
}

int runningWorkers() { return runningWorkerCount; }

void requestWorkersStop() { stopRequested = true; }

bool workersStopRequested() { return stopRequested; }

void resetWorkersStop() { stopRequested = false; }

bool waitForWorkers(unsigned long timeoutMs) {
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (runningWorkerCount > 0) {
        if (GetTickCount64() >= deadline) return false;
        Sleep(10);
    }
    return true;
}
