#include "net/NetworkStartup.h"

#include <winsock2.h>

int NetworkStartup::start() {
    if (result_ == 0) return 0;
    WSADATA data;
    result_ = WSAStartup(MAKEWORD(2, 2), &data);
    return result_;
}

NetworkStartup::~NetworkStartup() {
    if (result_ == 0) WSACleanup();
}
