#pragma once
// The program's worker threads: how one starts, and how the shutdown stops them.
#include <functional>

// Starts a thread that runs job at once; returns its identifier (no handle is
// kept), 0 when no thread could be started. An exception that leaves job is
// logged and ends only that thread.
unsigned long startWorker(std::function<void()> job);

// The shutdown's side of the workers: they are asked to stop (long loops look
// at workersStopRequested), then waited for a bounded time.
int runningWorkers();
void requestWorkersStop();
bool workersStopRequested();
// Lets workers run again after a stop (a process that goes on, as a test does).
void resetWorkersStop();
bool waitForWorkers(unsigned long timeoutMs);
