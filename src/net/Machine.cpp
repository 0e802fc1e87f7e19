#include "net/Machine.h"

#include <winsock2.h>
#include <iphlpapi.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

std::string primaryMacAddress() {
    ULONG size = 0;
    GetAdaptersInfo(nullptr, &size);
    if (size == 0) return "00-00-00-00-00-00";
    std::vector<std::uint8_t> buffer(size);
    auto* adapters = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
    if (GetAdaptersInfo(adapters, &size) != ERROR_SUCCESS) return "00-00-00-00-00-00";
    const BYTE* a = adapters->Address;
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
    return text;
}
