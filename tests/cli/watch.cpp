#include "watch.h"

#include "harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The state letter of process `pid` and the fields of its stat line after
// it; 'X' when there is none.
char state(pid_t pid, std::istringstream* rest = nullptr) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(f, stat);
    auto name_end = stat.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= stat.size()) return 'X';
    if (rest) rest->str(stat.substr(name_end + 3));
    return stat[name_end + 2];
}

// The descriptor of process `pid` on `file`, as its name under /proc/PID/fd;
// empty if it has none.
std::string descriptor_on(pid_t pid, const fs::path& file) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        if (fs::read_symlink(e.path(), ec) == file) return e.path().filename().string();
    return "";
}

// The value of `key` ("pos:", "flags:") in /proc/PID/fdinfo/FD, read in
// base `base`; -1 if there is none.
long fdinfo(pid_t pid, const std::string& fd, const std::string& key, int base) {
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + fd);
    std::string word, value;
    while (info >> word)
        if (word == key) return info >> value ? std::stol(value, nullptr, base) : -1;
    return -1;
}

// Whether process `pid` is done reading `input`, which it `seen` open before.
bool done_reading(pid_t pid, const fs::path& input, std::uintmax_t size, bool& seen) {
    std::string fd = descriptor_on(pid, input);
    if (fd.empty()) return seen;
    seen = true;
    return fdinfo(pid, fd, "pos:", 10) == static_cast<long>(size);
}

}  // namespace

// A child is asked without being waited for, as every POSIX system can;
// only another's process needs /proc.
bool running(pid_t pid) {
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == 0;
    char s = state(pid);
    return s != 'Z' && s != 'X';
}

long cpu_ticks(pid_t pid) {
    std::istringstream rest;
    char s = state(pid, &rest);
    if (s == 'Z' || s == 'X') return -1;
    long field = 0, utime = 0, stime = 0;
    for (int i = 0; i < 10; ++i) rest >> field;  // ppid to cmajflt
    rest >> utime >> stime;
    return utime + stime;
}

bool read_all(pid_t pid, const fs::path& input) {
    fs::path real = fs::canonical(input);
    std::uintmax_t size = fs::file_size(real);
    bool seen = false, done = false;
    wait_until([&] { return (done = done_reading(pid, real, size, seen)) || !running(pid); });
    return done;
}

bool searching(pid_t pid, const fs::path& input) {
    fs::path real = fs::canonical(input);
    std::uintmax_t size = fs::file_size(real);
    const long wanted = sysconf(_SC_CLK_TCK) * 3 / 10;
    bool seen = false;
    long since = -1, now = 0;
    wait_until([&] {
        now = cpu_ticks(pid);
        if (now < 0) return true;
        if (since < 0 && done_reading(pid, real, size, seen)) since = now;
        return since >= 0 && now >= since + wanted;
    });
    return since >= 0 && now >= since + wanted;
}

bool has_open(pid_t pid, const fs::path& path) {
    fs::path real = fs::canonical(path);
    bool has = false;
    wait_until([&] { return (has = !descriptor_on(pid, real).empty()) || !running(pid); });
    return has;
}

bool opens(pid_t pid, const fs::path& file) {
    fs::path real = fs::canonical(file.parent_path()) / file.filename();  // the file may not be there yet
    auto writing = [&] {
        std::string fd = descriptor_on(pid, real);
        long flags = fd.empty() ? -1 : fdinfo(pid, fd, "flags:", 8);
        return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
    };
    bool open_to_write = false;
    wait_until([&] { return (open_to_write = writing()) || !running(pid); });
    return open_to_write;
}

pid_t child_running(pid_t pid, const fs::path& program) {
    fs::path real = fs::canonical(program);
    pid_t found = -1;
    wait_until([&] {
        std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        std::error_code ec;
        for (pid_t c; f >> c;)
            if (fs::read_symlink("/proc/" + std::to_string(c) + "/exe", ec) == real) found = c;
        return found > 0;
    });
    return found;
}

bool asleep_in(pid_t pid, const std::vector<long>& calls) {
    bool in = false;
    wait_until([&] {
        std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
        long now = -1;  // "running" when it is in none
        in = f >> now && std::find(calls.begin(), calls.end(), now) != calls.end();
        return in || !running(pid);
    });
    return in;
}

namespace {

// Waits until /proc/locks lists a flock(2) lock of `file` for process `pid`,
// one it waits for or one it holds: the kernel lists a waiter beside the
// holder, as "N: -> FLOCK ADVISORY WRITE PID MAJ:MIN:INODE START END", and a
// holder without the arrow.  The device is left out: btrfs shows another
// one to stat.  The file may be made meanwhile, by the process itself.
bool flock_listed(pid_t pid, const fs::path& file, bool waiting) {
    bool listed = false;
    wait_until([&] {
        struct stat st;
        if (stat(file.c_str(), &st) != 0) return !running(pid);
        const std::string inode = ":" + std::to_string(st.st_ino);
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);) {
            std::istringstream w(line);
            std::string n, arrow, kind, advisory, how, holder, where;
            if (!(w >> n)) continue;
            if (waiting && !(w >> arrow && arrow == "->")) continue;
            if (w >> kind >> advisory >> how >> holder >> where && kind == "FLOCK" && holder == std::to_string(pid) &&
                where.size() > inode.size() && where.compare(where.size() - inode.size(), inode.size(), inode) == 0)
                listed = true;
        }
        return listed || !running(pid);
    });
    return listed;
}

}  // namespace

bool waits_for_flock(pid_t pid, const fs::path& file) { return flock_listed(pid, file, true); }

bool holds_flock(pid_t pid, const fs::path& file) { return flock_listed(pid, file, false); }

bool stopped(pid_t pid) {
    return wait_until([&] { return state(pid) == 'T'; });
}
