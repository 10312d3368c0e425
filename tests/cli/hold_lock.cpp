// A Windows program that holds the lock a run of treelabel takes on
// tree.02.out in the current folder, for the end-to-end test to show that a
// run waits for it: it says "locked" on stdout once it holds the lock, and
// lets it go when its stdin ends.

#include "store.h"

#include <windows.h>

#include <cstdio>

int main() {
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
