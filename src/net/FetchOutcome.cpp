#include "net/FetchOutcome.h"

#include <windows.h>

FetchOutcome fileErrorOutcome(unsigned long error) {
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return FetchOutcome::DiskFull;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return FetchOutcome::AccessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE: return FetchOutcome::FileInUse;
    default: return FetchOutcome::Other;
    }
}

FetchOutcome replyStatusOutcome(int status) {
    return status == 404 || status == 410 ? FetchOutcome::NotOnServer : FetchOutcome::ServerError;
}
