/*
 * Wraps Linux system calls in small functions for the tests, with fallbacks of the same signatures
 * for other hosts. __linux__ picks the set here just as it sets linux_host, so a fallback that
 * returns needs_linux() gives a reason, not an empty string. Descriptors opened here are closed
 * before return; those passed in stay the caller's.
 */
#include "host.h"

#include <cerrno>

#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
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

// MNT_DETACH takes the mount out of the tree at once and leaves the rest until its last user is
// gone, so open files do not make it fail with EBUSY.
void unmount(const fs::path& dir) { umount2(dir.c_str(), MNT_DETACH); }

std::vector<long> open_calls() { return {SYS_openat}; }

std::vector<long> sleep_calls() {
    std::vector<long> calls = {SYS_clock_nanosleep};
#ifdef SYS_nanosleep
    // Some architectures lack this call, so its number is added only where the headers define it.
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
    // The constant has its top bit set; the cast compares 32 unsigned bits whatever width and sign
    // f_type has.
    return statfs(dir.c_str(), &f) == 0 && static_cast<unsigned>(f.f_type) == 0x9123683eu;
}

int take_blocks(int fd, long long bytes) { return posix_fallocate(fd, 0, bytes); }

std::string set_append_only(const fs::path& dir, bool on) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    // Reading the flags first keeps the folder's others. The chain stops at the first failure,
    // whose errno must be read before close() can replace it.
    bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                ioctl(fd, FS_IOC_SETFLAGS, &(flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL)) == 0;
    std::string why = done ? "" : std::string("chattr +a: ") + std::strerror(errno);
    if (fd >= 0) close(fd);
    return why;
}

std::string share_blocks(const fs::path& file, const fs::path& copy, long long from) {
    int source = open(file.c_str(), O_RDONLY | O_CLOEXEC), target = open(copy.c_str(), O_WRONLY | O_CLOEXEC);
    // One offset serves both files: with `from` 4096, the first 4096 bytes of the copy keep their
    // own blocks.
    file_clone_range range{source, static_cast<__u64>(from), 0, static_cast<__u64>(from)};  // to the end
    bool done = source >= 0 && target >= 0 && ioctl(target, FICLONERANGE, &range) == 0;
    std::string why = done ? "" : std::string("FICLONERANGE: ") + std::strerror(errno);
    if (source >= 0) close(source);
    if (target >= 0) close(target);
    return why;
}

std::string take_read_lease(int fd) {
    return fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? "" : std::string("F_SETLEASE: ") + std::strerror(errno);
}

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

// Returned, not set in errno, as posix_fallocate reports its errors.
int take_blocks(int, long long) { return ENOSYS; }

std::string set_append_only(const fs::path&, bool) { return needs_linux("chattr +a"); }

std::string share_blocks(const fs::path&, const fs::path&, long long) { return needs_linux("FICLONERANGE"); }

std::string take_read_lease(int) { return needs_linux("a read lease (F_SETLEASE)"); }

std::vector<std::pair<const char*, int>> linux_stop_signals() { return {}; }

#endif
