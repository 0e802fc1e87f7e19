#pragma once
// What identifies the machine to the account and configuration servers, and worker start.
#include <functional>
#include <string>

// "XX-XX-XX-XX-XX-XX" of the first network adapter, "00-00-00-00-00-00" without one.
std::string primaryMacAddress();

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
