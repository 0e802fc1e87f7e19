#pragma once
// The boundary of a worker: whatever its job throws (an allocation that
// failed in a 32-bit process) becomes the worker's failure report instead of
// the end of the process.
#include "app/Log.h"

#include <windows.h>

#include <exception>
#include <string>

// The job's result, or the failure's when the job threw.
template <class Result, class Job>
Result resultOrFailure(const char* worker, Result failure, Job&& job) {
    try {
        return job();
    } catch (const std::exception& error) {
        try {
            logLine(std::string(worker) + "失败：" + error.what());
        } catch (const std::exception&) {
        }
    }
    return failure;
}

// The boundary of a window procedure: an exception must not unwind into the
// system's code that called it, which ends the process. It is logged, and the
// message gets the default handling; a window being made is refused instead.
template <class Procedure>
LRESULT handledAtBoundary(const char* window, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                          Procedure&& procedure) {
    try {
        return procedure();
    } catch (const std::exception& error) {
        try {
            logLine(std::string(window) + "消息处理失败：" + error.what());
        } catch (const std::exception&) {
        }
    } catch (...) {
    }
    if (message == WM_NCCREATE) return FALSE;
    if (message == WM_CREATE) return -1;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
