#pragma once
// What identifies the machine to the account and configuration servers, and worker start.
#include <functional>
#include <string>

// "XX-XX-XX-XX-XX-XX" of the first network adapter, "00-00-00-00-00-00" without one.
std::string primaryMacAddress();

// Starts a thread that runs job at once; returns its identifier (no handle is kept).
unsigned long startWorker(std::function<void()> job);
