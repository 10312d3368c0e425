#include "host.h"

#include <cerrno>

#ifdef __linux__
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#endif

namespace fs = std::filesystem;

std::string needs_linux(const std::string& what) { return linux_host ? "" : "needs Linux: " + what; }

#ifdef __linux__

int pipe_capacity(int fd) { return fcntl(fd, F_GETPIPE_SZ); }

std::string mount_tmpfs(const fs::path& dir, long bytes) {
    std::string size = "size=" + std::to_string(bytes);
    if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) == 0) return "";
    return std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
}

void unmount(const fs::path& dir) { umount2(dir.c_str(), MNT_DETACH); }

std::vector<long> open_calls() { return {SYS_openat}; }

std::vector<long> sleep_calls() {
    std::vector<long> calls = {SYS_clock_nanosleep};
#ifdef SYS_nanosleep
    calls.push_back(SYS_nanosleep);
#endif
    return calls;
}

void sync_file_system(const fs::path& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    syncfs(fd);
    close(fd);
}

bool on_btrfs(const fs::path& dir) {
    struct statfs f;
    return statfs(dir.c_str(), &f) == 0 && static_cast<unsigned>(f.f_type) == 0x9123683eu;
}

int take_blocks(int fd, long long bytes) { return posix_fallocate(fd, 0, bytes); }

std::vector<std::pair<const char*, int>> linux_stop_signals() {
    return {{"sigpwr", SIGPWR},  {"sigstkflt", SIGSTKFLT}, {"signal_32", 32},
            {"signal_33", 33},   {"sigrtmin", SIGRTMIN},   {"sigrtmax", SIGRTMAX}};
}

#else

int pipe_capacity(int) { return -1; }

std::string mount_tmpfs(const fs::path&, long) { return needs_linux("a tmpfs of a given size"); }

void unmount(const fs::path&) {}

std::vector<long> open_calls() { return {}; }
std::vector<long> sleep_calls() { return {}; }

void sync_file_system(const fs::path&) {}

bool on_btrfs(const fs::path&) { return false; }

int take_blocks(int, long long) { return ENOSYS; }

std::vector<std::pair<const char*, int>> linux_stop_signals() { return {}; }

#endif
