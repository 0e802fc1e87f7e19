#pragma once
// The boundary of a worker: whatever its job throws (an allocation that
// failed in a 32-bit process) becomes the worker's failure report instead of
// the end of the process.
#include "app/Log.h"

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
