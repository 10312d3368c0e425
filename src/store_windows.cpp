// The final write's calls on Windows.  No call there reserves space without
// changing the file's length (SetFileInformationByHandle, given an allocation
// below the current size, would cut the file), so the sequence grows the file
// instead.  Writes go to the system's WriteFile, as the C runtime calls a full
// disk and a pipe that lost its reader an invalid argument.  Windows holds no
// signal back, locks no folder (a named mutex stands for the folder's lock)
// and reads no symbolic link.

#include "store_system.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <limits>

namespace store_system {

namespace {

// A call of the C runtime that has just failed, as the one error convention
// says.
[[noreturn]] void fail() { throw write_failed{errno}; }

// The errno value for the system's error code of a call that has just failed.
int reason() {
    switch (GetLastError()) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NO_DATA:
    case ERROR_BROKEN_PIPE: return EPIPE;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_INVALID_HANDLE: return EBADF;
    }
    return EIO;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

// The open file.

file_facts examine(int fd) {
    struct _stati64 st;
    if (_fstati64(fd, &st) != 0) fail();
    return {S_ISREG(st.st_mode), static_cast<size64>(st.st_size)};
}

void seek(int fd, size64 at) {
    if (_lseeki64(fd, static_cast<__int64>(at), SEEK_SET) < 0) fail();
}

size64 write_some(int fd, const char* p, unsigned size) {
    DWORD written = 0;
    if (!WriteFile(handle_of(fd), p, size, &written, nullptr)) throw write_failed{reason()};
    return written;
}

void set_length(int fd, size64 size) {
    if (int err = _chsize_s(fd, static_cast<__int64>(size))) throw write_failed{err};
}

void cut_back(int fd, size64 size) noexcept { (void)_chsize_s(fd, static_cast<__int64>(size)); }

void close_file(int fd) {
    if (close(fd) != 0) fail();
}

void close_quietly(int fd) noexcept { close(fd); }

int duplicate(int fd) {
    int copy = dup(fd);
    if (copy < 0) fail();
    return copy;
}

int open_reader(int) { throw write_failed{ENOSYS}; }  // copy_on_write_block() says 0

// The space the answers need.

size64 file_size_limit() { return std::numeric_limits<size64>::max(); }

bool reserve(int, size64, size64) { return false; }

size64 first_hole(int, size64 size) { return size; }

size64 copy_on_write_block(int, size64) { return 0; }

size64 free_space(int) { throw write_failed{ENOSYS}; }  // copy_on_write_block() says 0

void clone_to_start(int, int, size64, size64) { throw write_failed{ENOSYS}; }

// Stop signals: Ctrl-C is not held back.

struct held_signals::masks {};

held_signals::held_signals() = default;

held_signals::~held_signals() = default;

void held_signals::let_through() {}

void held_signals::mask_stops() {}

// Names.

const char* const folder_separators = "/\\";

int create_new(const std::string& name) {
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0666);
    if (fd < 0 && errno != EEXIST) fail();
    return fd;
}

found open_existing(const std::string& name, int& fd) {
    fd = open(name.c_str(), O_WRONLY | O_BINARY);
    if (fd >= 0) return found::file;
    if (errno == ENOENT) return found::missing;
    fail();
}

// The last tries create what the name leads to, and leave it, as nothing
// tells whether they did.
found after_missing(std::string& name, int tries, int& fd) {
    if (tries < 2) return found::missing;
    fd = open(name.c_str(), O_WRONLY | O_CREAT | O_BINARY, 0666);
    return fd >= 0 ? found::file : found::missing;
}

int open_waiting(const std::string& name) {
    int fd = open(name.c_str(), O_WRONLY | O_BINARY);
    if (fd < 0) fail();
    return fd;
}

void make_blocking(int) noexcept {}

void remove_quietly(const std::string& name) noexcept { _unlink(name.c_str()); }

// Windows removes no file that another run holds open.
bool still_named(int, const std::string&) { return true; }

file_stamp stamp_of(int fd) {
    file_stamp t;
    FILETIME write;
    LARGE_INTEGER size;
    HANDLE h = handle_of(fd);
    if (GetFileTime(h, nullptr, nullptr, &write) && GetFileSizeEx(h, &size)) {
        t.size = size.QuadPart;
        t.when = (static_cast<std::int64_t>(write.dwHighDateTime) << 32) | write.dwLowDateTime;
    }
    return t;
}

file_times times_of(int fd) noexcept {
    file_times t;
    FILETIME accessed, written;
    if (!GetFileTime(handle_of(fd), nullptr, &accessed, &written)) return t;
    t.known = true;
    t.accessed = (static_cast<std::int64_t>(accessed.dwHighDateTime) << 32) | accessed.dwLowDateTime;
    t.written = (static_cast<std::int64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    return t;
}

void put_back_times(int fd, const file_times& t) noexcept {
    if (!t.known) return;
    auto filetime = [](std::int64_t v) {
        FILETIME f;
        f.dwLowDateTime = static_cast<DWORD>(v);
        f.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(v) >> 32);
        return f;
    };
    FILETIME accessed = filetime(t.accessed), written = filetime(t.written);
    SetFileTime(handle_of(fd), nullptr, &accessed, &written);
}

// Locks.

// The mutex is named for the folder's volume and number.  A run that dies
// leaves it abandoned, which the next run takes like a free one.
folder_lock::folder_lock(const std::string& path, held_signals&) {
    HANDLE dir = CreateFileA(folder_of(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION info;
    bool known = GetFileInformationByHandle(dir, &info);
    CloseHandle(dir);
    if (!known) return;
    char name[64];
    std::snprintf(name, sizeof name, "Local\\treelabel-%08lx-%08lx%08lx", static_cast<unsigned long>(info.dwVolumeSerialNumber),
                  static_cast<unsigned long>(info.nFileIndexHigh), static_cast<unsigned long>(info.nFileIndexLow));
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    if (!mutex) return;
    DWORD got = WaitForSingleObject(mutex, INFINITE);
    if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return;
    }
    handle = reinterpret_cast<std::intptr_t>(mutex);
}

// Windows reads no link here.
bool folder_lock::covers(const std::string&) const { return held(); }

void folder_lock::release() noexcept {
    if (held()) {
        HANDLE mutex = reinterpret_cast<HANDLE>(handle);
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
    handle = none;
}

namespace {

OVERLAPPED lock_at() {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(lock_byte);
    at.OffsetHigh = static_cast<DWORD>(lock_byte >> 32);
    return at;
}

}  // namespace

void lock_file(int fd, held_signals& held) {
    OVERLAPPED at = lock_at();
    HANDLE h = handle_of(fd);
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return;
    signals_through wait(held);
    LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at);
}

void unlock_and_close(int fd) noexcept {
    OVERLAPPED at = lock_at();
    UnlockFileEx(handle_of(fd), 0, 1, 0, &at);
    close(fd);
}

void unlock_and_remove(int fd, const std::string& name) noexcept {
    unlock_and_close(fd);
    remove_quietly(name);
}

}  // namespace store_system
