#pragma once
// What identifies the machine to the account and configuration servers.
#include <string>

// "XX-XX-XX-XX-XX-XX" of the first network adapter, "00-00-00-00-00-00" without one.
std::string primaryMacAddress();
