// What the end-to-end tests use of the system they run on beyond POSIX:
// Linux's mounts, pipe sizes, system call numbers, file system types, its
// own signals and files, and /proc (which watch.h reads).  Whether the host
// is Linux is decided here alone.  Elsewhere (macOS, the BSDs) every piece
// below answers that it is missing, and the tests that need one skip, saying
// why.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#ifdef __linux__
constexpr bool linux_host = true;
#else
constexpr bool linux_host = false;
#endif

// Why a test that needs `what` of Linux cannot run here; empty on Linux.
std::string needs_linux(const std::string& what);

// How many bytes the pipe open at `fd` holds; -1 where the system does not
// say.
int pipe_capacity(int fd);

// Mounts a tmpfs of `bytes` on `dir`: empty, or why it could not.
std::string mount_tmpfs(const std::filesystem::path& dir, long bytes);
// Unmounts what is mounted on `dir`, however busy it is.
void unmount(const std::filesystem::path& dir);

// The host's numbers of the system calls that open a file, and that sleep.
std::vector<long> open_calls();
std::vector<long> sleep_calls();

// Gives every write pending on the file system that holds `dir` its blocks
// (btrfs counts its frees only then).
void sync_file_system(const std::filesystem::path& dir);
// Whether `dir` is on btrfs, which writes every overwritten block anew.
bool on_btrfs(const std::filesystem::path& dir);
// Gives the file open at `fd` `bytes` bytes of blocks: 0, or an errno value.
int take_blocks(int fd, long long bytes);

// Makes `dir` append-only, as chattr +a does, or not: empty, or why it
// could not.
std::string set_append_only(const std::filesystem::path& dir, bool on);
// Makes the bytes of `copy` from `from` on share the blocks of those of
// `file` (FICLONERANGE), both files as long: empty, or why it could not.
std::string share_blocks(const std::filesystem::path& file, const std::filesystem::path& copy, long long from);
// Takes a read lease on the file open at `fd` (F_SETLEASE), which the kernel
// breaks, telling the holder by SIGIO, when another program opens the file
// for writing: empty, or why it could not.
std::string take_read_lease(int fd);

// The signals that end a process by default which Linux has beyond those of
// POSIX and BSD, by name: SIGPWR, SIGSTKFLT, signals 32 and 33 (the kernel's
// first real-time signals, which glibc keeps for its threads) and glibc's
// first and last real-time signals.
std::vector<std::pair<const char*, int>> linux_stop_signals();
