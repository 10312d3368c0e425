/*
 * Runs a program in a child process inside throwaway folders and gathers its exit status and
 * output, with helpers that build inputs and awkward targets such as pipes, small mounts and
 * faulted system calls. launch() assembles the command line and forks; the child applies one
 * options value through redirect(), reset_signals() and restrict_to(), then execs. finish() polls
 * for the end, kills at the time limit and reads back the logs, so a pid from launch() needs a
 * finish() to be reaped. The pipe and disk fixtures work in the folders of a scratch.
 */
#include "harness.h"

#include "host.h"
#include "target.h"
#include "watch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

scratch::scratch() {
    std::string t = (fs::temp_directory_path() / "treelabel-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs the writable buffer of t rather than a
    // constant string.
    root = mkdtemp(&t[0]);
    dir = root / "work";
    // Logs lie beside the work folder, so captured output never shows up in a listing of dir.
    logs = root / "logs";
    fs::create_directory(dir);
    fs::create_directory(logs);
}

scratch::~scratch() { fs::remove_all(root); }

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    // A file that cannot be opened inserts nothing, so it reads the same as an empty one.
    s << f.rdbuf();
    return s.str();
}

files listing(const fs::path& dir) {
    files got;
    for (const auto& e : fs::directory_iterator(dir)) {
        auto name = e.path().filename().string();
        // The link test comes first because is_directory() and is_fifo() follow links: a link to a
        // folder would otherwise be listed as "<dir>".
        if (e.is_symlink()) {
            got[name] = "-> " + fs::read_symlink(e.path()).string();
        } else if (e.is_directory()) {
            got[name] = "<dir>";
        } else if (e.is_fifo()) {
            // A pipe is named, not read: opening it in slurp() would block until a writer came.
            got[name] = "<fifo>";
        } else {
            got[name] = slurp(e.path());
        }
    }
    return got;
}

std::string printed(const files& listed) {
    std::string s;
    for (const auto& [name, content] : listed) {
        s += "  " + name + ": [" + content.substr(0, 200) + "]";
        // Content of 300 bytes prints its first 200, then "... (300 bytes)".
        if (content.size() > 200) s += "... (" + std::to_string(content.size()) + " bytes)";
        s += "\n";
    }
    return s;
}

std::string repeat(const std::string& s, int times) {
    std::string r;
    while (times-- > 0) r += s;
    return r;
}

void write_file(const fs::path& dir, const std::string& name, const std::string& content) {
    std::ofstream(dir / name, std::ios::binary) << content;
}

void backdate(const fs::path& file) {
    // Access and write time both go back 86400 seconds, so a later read or write stands out when
    // stamps() is compared.
    timespec day_ago[2] = {{time(nullptr) - 86400, 0}, {time(nullptr) - 86400, 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, file.c_str(), day_ago, 0), 0) << file << ": " << std::strerror(errno);
}

std::string stamps(const fs::path& file) {
    struct stat st;
    if (stat(file.c_str(), &st) != 0) return std::string("no stamps: ") + std::strerror(errno);
#ifdef __APPLE__
    const timespec &accessed = st.st_atimespec, &written = st.st_mtimespec;
#else
    const timespec &accessed = st.st_atim, &written = st.st_mtim;
#endif
    // The nanoseconds are not padded: 5 s and 7 ns give "5.7". The strings serve to compare for
    // equality, not to order times.
    auto decimal = [](const timespec& t) { return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec); };
    // wine reads the first bytes of every file it opens, which moves the
    // access time before the Windows program can see it.
    if (windows) return "written " + decimal(written);
    return "read " + decimal(accessed) + ", written " + decimal(written);
}

// Two trees, each a vertex count n followed by n - 1 edges: 4 with three edges, then 5 with four.
const std::string example = "2\n4\n1 2\n2 4\n1 3\n5\n2 1\n2 3\n2 4\n2 5\n";
const std::string example_answers = lines("1 2 4 3 \n1 3 2 4 5 \n");

void put_example(const fs::path& dir) { write_file(dir, "tree.02.in", example); }

example_folder::example_folder(const std::optional<std::string>& old) {
    put_example(dir);
    if (old) write_file(dir, "tree.02.out", *old);
}

// Each row is 37 bytes, so the loop stops after 8109 rows, at 300033 bytes.
const std::string long_old_answers = [] {
    std::string s;
    while (s.size() < 300000) s += "1 3 2 5 4 7 6 9 8 11 10 13 12 15 14 \n";
    return s;
}();

// A count of 3 gives "3\n1\n1\n1\n": a tree of one vertex has no edge lines.
std::string single_vertices(long count) {
    std::string data = std::to_string(count) + "\n";
    for (long c = 0; c < count; ++c) data += "1\n";
    return data;
}

std::string single_vertex_answers(long count) {
    std::string s;
    for (long c = 0; c < count; ++c) s += "1 \n";
    return lines(s);
}

namespace {

// The child's side of launch(), from the fork to the exec, in its steps;
// each ends the child with status 126 where it fails.

// Its stdin, stdout and stderr, and its folder.
void redirect(const fs::path& dir, const fs::path& logs, const options& opt) {
    auto out = logs / "stdout", err = logs / "stderr";
    int in = opt.stdin_fd >= 0 ? opt.stdin_fd : open("/dev/null", O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // O_APPEND keeps what the log already holds and puts each write at its end; the other modes
    // start from an empty log.
    int e = opt.err == stderr_to::end_of_log ? open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644)
                                             : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The folder changes only after the logs are open, so relative log paths still resolve from
    // the parent's folder.
    if (in < 0 || o < 0 || e < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    if (opt.err == stderr_to::closed) close(2);
    if (opt.err == stderr_to::broken_pipe) {
        int p[2];
        if (pipe(p) != 0) _exit(126);
        // With the read end closed, a write to stderr meets a pipe without a reader: SIGPIPE, or
        // EPIPE if that signal is ignored.
        close(p[0]);
        dup2(p[1], 2);
    }
}

// The signals as a shell would start the program, whatever the test runner
// ignores or blocks, but for those `opt` holds pending.
void reset_signals(const options& opt) {
    // Ignored signals and the blocked mask both survive an exec, so each has to be undone here.
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (opt.pending.empty()) return;
    sigset_t held;
    sigemptyset(&held);
    for (int sig : opt.pending) sigaddset(&held, sig);
    // Blocking comes before raising; otherwise the default action could end the child here.
    // Blocked and pending signals pass through the exec, so the program starts with them waiting.
    sigprocmask(SIG_BLOCK, &held, nullptr);
    for (int sig : opt.pending) raise(sig);
}

// Its umask, its limits and its user.
void restrict_to(const options& opt) {
    if (opt.umask >= 0) umask(static_cast<mode_t>(opt.umask));
    rlimit space{opt.address_space, opt.address_space};
    // A file_size_hard of 0 makes the hard limit equal the soft one; a larger value leaves the
    // program room to raise its own limit.
    rlimit size{opt.file_size, opt.file_size_hard ? opt.file_size_hard : opt.file_size};
    rlimit core{0, 0};
    if (opt.address_space != RLIM_INFINITY && setrlimit(RLIMIT_AS, &space) != 0) _exit(126);
    if (opt.file_size != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(126);
    setrlimit(RLIMIT_CORE, &core);  // SIGQUIT leaves no core in the fixture
    // The group changes first, since after setuid() the process lacks the right to change it.
    // Without root the step is skipped and the runner's own user stays.
    if (opt.user != 0 && geteuid() == 0 && (setgid(opt.user) != 0 || setuid(opt.user) != 0)) _exit(126);
}

[[noreturn]] void become(const fs::path& dir, const fs::path& logs, const std::vector<std::string>& argv,
                         const options& opt) {
    std::vector<char*> args;
    // The pointers borrow from argv, which lives in launch()'s frame and so lasts until the exec.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Redirection comes before restrict_to(), so the logs are opened with the runner's rights and
    // umask, not those of the restricted user.
    redirect(dir, logs, opt);
    // putenv() keeps the pointer instead of copying, so the strings in opt must stay unchanged
    // until the exec.
    for (const auto& var : opt.environment) putenv(const_cast<char*>(var.c_str()));
    reset_signals(opt);
    restrict_to(opt);
    execvp(args[0], args.data());
    _exit(127);
}

result collect(int st, const fs::path& logs) {
    // Death by a signal is reported as a shell does: SIGKILL, 9, becomes 137.
    return {WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), slurp(logs / "stdout"), messages(slurp(logs / "stderr"))};
}

}  // namespace

options as_nobody(const fs::path& root) {
    options opt;
    opt.program = root / "treelabel";
    fs::copy_file(program_path(), opt.program);
    // mkdtemp makes the folder private to its owner; another user could not reach the copied
    // program without this.
    fs::permissions(root, fs::perms::all);
    opt.user = nobody;
    return opt;
}

pid_t launch(const fs::path& dir, const fs::path& logs, const options& opt) {
    // The order is wrapper, emulator, program, arguments, so a tracer in opt.before starts
    // whatever follows it.
    std::vector<std::string> argv = opt.before;
    for (const auto& w : emulator()) argv.push_back(w);
    argv.push_back((opt.program.empty() ? program_path() : opt.program).string());
    argv.insert(argv.end(), opt.args.begin(), opt.args.end());
    pid_t pid = fork();
    if (pid == 0) become(dir, logs, argv, opt);
    return pid;
}

result finish(pid_t pid, const fs::path& logs, int seconds) {
    int st = 0;
    // WNOHANG yields 0 while the child runs. The first nonzero result also reaps it, and
    // wait_until() does not call the test again after that.
    if (!wait_until([&] { return waitpid(pid, &st, WNOHANG) != 0; }, seconds)) {
        kill(pid, SIGKILL);
        ADD_FAILURE() << "still running after " << seconds << " s: killed";
        // This wait may block, as SIGKILL cannot be caught; it reaps the child and sets st for
        // collect().
        waitpid(pid, &st, 0);
    }
    return collect(st, logs);
}

result run(const fs::path& dir, const fs::path& logs, const options& opt) {
    return finish(launch(dir, logs, opt), logs, opt.time_limit);
}

pid_t run_group::launch(const fs::path& dir, const fs::path& logs_in, const options& opt) {
    // The folder is named by the count before the push: "0", then "1". logs and pids stay
    // parallel, which finish() relies on.
    logs.push_back(logs_in / std::to_string(logs.size()));
    fs::create_directories(logs.back());
    pids.push_back(::launch(dir, logs.back(), opt));
    return pids.back();
}

std::vector<result> run_group::finish(int seconds) {
    std::vector<result> all;
    // The limit applies to each program in turn, so three that hang can take three times
    // `seconds`.
    for (std::size_t k = 0; k < pids.size(); ++k) all.push_back(::finish(pids[k], logs[k], seconds));
    return all;
}

bool wait_until(const std::function<bool()>& done, int seconds) {
    // Only the sleeps are counted, so slow checks lengthen the wait. One second means 100 checks
    // 10 ms apart and a last one at the end; zero seconds still checks once.
    for (long waited = 0; waited < seconds * 1000L; waited += 10) {
        if (done()) return true;
        usleep(10000);
    }
    return done();
}

std::string no_strace() {
    // The static keeps the answer, so the probes run once per process. The last one really traces
    // a command, since an installed strace may still be denied tracing.
    static const std::string why = !linux_host ? needs_linux("strace, to fault or follow the program's calls")
                                   : emulated() ? "strace cannot follow or fault the calls of an emulated program"
                                   : std::system("command -v strace >/dev/null 2>&1") != 0
                                       ? "strace is not installed (Debian: apt-get install strace)"
                                   : std::system("strace -o /dev/null true >/dev/null 2>&1") != 0
                                       ? "strace cannot trace here"
                                       : "";
    return why;
}

options traced(const std::vector<std::string>& flags, options opt, const std::string& log) {
    // This replaces any wrapper already in opt.before. opt is a copy, so the caller's options stay
    // as they were.
    opt.before = {"strace", "-f", "-qq", "-o", log};
    opt.before.insert(opt.before.end(), flags.begin(), flags.end());
    // LeakSanitizer cannot run under a tracer.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // detect_leaks=0 goes last because a later setting overrides an earlier one in ASAN_OPTIONS.
    opt.environment.push_back("ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":detect_leaks=0");
    return opt;
}

// "write:error=EIO fsync:error=EIO" becomes two -einject flags, while -P narrows the tracing to
// calls that touch this file.
std::vector<std::string> inject(const fs::path& file, const std::string& faults) {
    std::vector<std::string> flags = {"-P", file.string()};
    std::istringstream words(faults);
    for (std::string w; words >> w;) flags.push_back("-einject=" + w);
    return flags;
}

result faulted(const scratch& s, const std::string& file, const std::string& faults) {
    options opt;
    opt.time_limit = 60;
    return run(s.dir, s.logs, traced(inject(s.dir / file, faults), opt));
}

named_pipe::named_pipe(const std::string& data) {
    write_file(s.dir, "tree.02.in", data);
    EXPECT_EQ(mkfifo((s.dir / "tree.02.out").c_str(), 0644), 0);
    // Opening non-blocking returns without a writer, and having a reader in place before the
    // launch keeps the program's own open from blocking. O_CLOEXEC keeps the child from inheriting
    // this read end and so being its own reader.
    fd = open((s.dir / "tree.02.out").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    pid = launch(s.dir, s.logs);
}

bool named_pipe::some(std::string& got) {
    bool more = false;
    wait_until([&] {
        char b[65536];
        ssize_t k = read(fd, b, sizeof b);
        if (k > 0) got.append(b, static_cast<std::size_t>(k));
        // `more` is kept apart from the wait's result, which is also true when the pipe ends
        // without data.
        more = k > 0;
        // A read of 0 alone does not end the wait, because the program may not have opened the
        // pipe yet; -1 with a live writer just means nothing is queued.
        return more || (k == 0 && !running(pid));  // no writer, and none to come
    });
    return more;
}

bool named_pipe::filled() {
    int size = pipe_capacity(fd);
    if (size < 0) return false;
    auto queued = [&] {
        int n = 0;
        // A failed query gives -1, which never reaches the capacity, so the wait goes on. Nothing
        // is read here, so the pipe stays full.
        return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
    };
    return wait_until([&] { return queued() >= size; });
}

small_disk::small_disk(long pages) {
    if (auto no = needs_linux("a tmpfs of a given size"); !no.empty()) {
        why = no;
    } else if (emulated() && !windows) {
        why = "the emulated program is tested without mounting";
    } else if (geteuid() != 0) {
        why = "mounting a small file system needs root";
    } else {
        // The size is given in memory pages: 4 pages of 4096 bytes make 16384. A returned reason
        // means there is no mount to undo.
        why = mount_tmpfs(s.dir, pages * sysconf(_SC_PAGESIZE));
        mounted = why.empty();
    }
}

small_disk::~small_disk() {
    // The destructor body runs before s is destroyed, so the mount is gone before scratch removes
    // the tree.
    if (mounted) unmount(s.dir);
}

ext4_disk::ext4_disk(int inode_size) {
    if (auto no = needs_linux("ext4 on a loop device"); !no.empty()) {
        why = no;
        return;
    }
    if (emulated() && !windows) {
        why = "the emulated program is tested without mounting";
        return;
    }
    if (geteuid() != 0) {
        why = "mounting an ext4 image needs root";
        return;
    }
    // The image sits in root, outside dir, because the mount covers dir.
    fs::path image = s.root / "ext4.img";
    std::ofstream(image).close();
    // resize_file() needs an existing file, hence the empty one above; 4 << 20 is 4 MiB.
    fs::resize_file(image, 4 << 20);
    // An inode_size of 0 leaves the choice to mkfs.ext4.
    std::string inodes = inode_size ? "-I " + std::to_string(inode_size) + " " : "";
    std::string make = "mkfs.ext4 -q -F -O ^has_journal " + inodes + image.string() + " >/dev/null 2>&1";
    std::string mount = "mount -o loop " + image.string() + " " + s.dir.string() + " >/dev/null 2>&1";
    // Mounting is tried only after mkfs.ext4 succeeds, and `mounted` is set only when both worked,
    // so the destructor never unmounts a plain folder.
    if (std::system(make.c_str()) != 0) why = "mkfs.ext4 (e2fsprogs) is missing or failed";
    else if (std::system(mount.c_str()) != 0) why = "cannot mount a loop device here";
    else mounted = true;
}

ext4_disk::~ext4_disk() {
    if (mounted) unmount(s.dir);
}

unsigned long long ext4_disk::free_bytes() {
    // ext4 delays allocating blocks, so pending data is written out before counting.
    sync();
    struct statvfs v;
    // f_bfree includes the blocks reserved for root, and f_frsize is its unit. A failed query
    // returns 0, the same as a full disk.
    return statvfs(s.dir.c_str(), &v) == 0 ? static_cast<unsigned long long>(v.f_bfree) * v.f_frsize : 0;
}
