// A Windows program that holds the lock a run of treelabel takes on
// tree.02.out in the current folder, for the end-to-end test to show that a
// run waits for it: it says "locked" on stdout once it holds the lock, and
// lets it go when its stdin ends.
//
// Run as `hold_lock abandon`, it leaves the current folder's lock abandoned
// instead: a thread of its own takes the named mutex that stands for that
// lock and ends without giving it back, while the program keeps the mutex,
// and says "abandoned".  At a line on stdin it says how the mutex stands
// then: "free", "abandoned" (by a thread that ended holding it), or "held".

#include "store.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// The name store_windows.cpp gives the mutex of the folder `dir`.
bool mutex_name(const char* dir, char* name, std::size_t size) {
    HANDLE h = CreateFileA(dir, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool known = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!known) return false;
    std::snprintf(name, size, "Local\\treelabel-%08lx-%08lx%08lx", static_cast<unsigned long>(info.dwVolumeSerialNumber),
                  static_cast<unsigned long>(info.nFileIndexHigh), static_cast<unsigned long>(info.nFileIndexLow));
    return true;
}

DWORD WINAPI take_and_end(void* mutex) {
    return WaitForSingleObject(static_cast<HANDLE>(mutex), INFINITE) == WAIT_OBJECT_0 ? 0 : 1;
}

int abandon() {
    char name[64];
    if (!mutex_name(".", name, sizeof name)) return 1;
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    if (!mutex) return 1;
    HANDLE thread = CreateThread(nullptr, 0, take_and_end, mutex, 0, nullptr);
    DWORD took = 1;
    if (!thread || WaitForSingleObject(thread, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeThread(thread, &took) || took != 0)
        return 1;
    std::puts("abandoned");
    std::fflush(stdout);
    for (int c; (c = std::getchar()) != EOF;) {
        if (c != '\n') continue;
        DWORD got = WaitForSingleObject(mutex, 0);
        std::puts(got == WAIT_OBJECT_0 ? "free" : got == WAIT_ABANDONED ? "abandoned" : "held");
        std::fflush(stdout);
        if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) ReleaseMutex(mutex);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "abandon") == 0) return abandon();
    HANDLE h = CreateFileA("tree.02.out", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(lock_byte);
    at.OffsetHigh = static_cast<DWORD>(lock_byte >> 32);
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return 1;
    std::puts("locked");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    UnlockFileEx(h, 0, 1, 0, &at);
    CloseHandle(h);
    return 0;
}
