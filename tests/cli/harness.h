// What the end-to-end tests share: scratch folders and their listings, the
// data sets, the one way to start the program and the one way to wait for
// something, strace, and the fixtures that more than one file uses.
#pragma once

#include "table.h"

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Folders and files.

// A fresh folder for the fixture and one beside it for the logs.
struct scratch {
    fs::path root, dir, logs;
    scratch();
    ~scratch();
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
};

// A folder's entries as the tables spell them, by name: the content of a
// file, "<dir>" for a folder, "<fifo>" for a named pipe, "-> target" for a
// symbolic link.
using files = std::map<std::string, std::string>;
files listing(const fs::path& dir);
// A listing as a failure message prints it: long contents cut short.
std::string printed(const files& listed);

std::string slurp(const fs::path& p);
void write_file(const fs::path& dir, const std::string& name, const std::string& content);
std::string repeat(const std::string& s, int times);
// Sets the access and modification times of `file` to a day ago, in whole
// seconds, as an old answer file's are.
void backdate(const fs::path& file);
// The access and modification times of `file`, as a message shows them;
// for the Windows program, run by wine, the modification time alone.
std::string stamps(const fs::path& file);

// Data sets.

extern const std::string example, example_answers;
// Puts the example data set into `dir` as tree.02.in: a fixture's set-up.
void put_example(const fs::path& dir);
// 300,000 bytes of earlier answers, for new ones far shorter.
extern const std::string long_old_answers;
// `count` cases of one vertex each: the cheapest answers to search, three
// bytes of answer for two of data.
std::string single_vertices(long count);
std::string single_vertex_answers(long count);

// Starting the program.

// Where the child's stderr goes: to a log file, to the end of the log file
// as it stands, nowhere (closed), or into a pipe whose reader has already gone.
enum class stderr_to { log, end_of_log, closed, broken_pipe };

// How a process is started besides in which folder.
struct options {
    std::vector<std::string> before;      // words before the program and its emulator: a tracer, flock(1)
    fs::path program;                     // what runs under the emulator; empty: the program under test
    std::vector<std::string> args;        // its arguments
    std::vector<std::string> environment; // NAME=VALUE, for it alone
    stderr_to err = stderr_to::log;
    rlim_t address_space = RLIM_INFINITY;
    rlim_t file_size = RLIM_INFINITY;  // ulimit -f, in bytes
    rlim_t file_size_hard = 0;         // ulimit -H -f; 0: as the soft limit
    uid_t user = 0;                    // when not 0 and we are root: the user it runs as
    int time_limit = 600;              // seconds, then it is killed: a hang fails the test instead of the run
    int stdin_fd = -1;                 // its stdin; -1: /dev/null
    int umask = -1;                    // its umask; -1: this process's
    // Signals it starts with blocked, one of each pending, as a parent that
    // blocked and then raised them before it started the program leaves them.
    std::vector<int> pending;
};

struct result {
    int status;  // exit status, or 128 + signal
    std::string out, err;
};

// The user whom the tests run the program as, as root, where a file's mode
// must bind it.
constexpr uid_t nobody = 65534;
// Options that run a copy of the program in `root` as nobody: the folder is
// opened to all, so that nobody may run the copy whatever folder the build
// is in.
options as_nobody(const fs::path& root);

// Starts the program, under the emulator when there is one, in `dir`, its
// stdout and stderr caught in files of `logs`, and returns at once.
pid_t launch(const fs::path& dir, const fs::path& logs, const options& opt = {});
// Waits for `pid` to end, killing it after `seconds`, and what it said.
result finish(pid_t pid, const fs::path& logs, int seconds = 600);
// Starts the program and waits for it to end.
result run(const fs::path& dir, const fs::path& logs, const options& opt = {});

// Runs started one after another without a wait, each with its logs in a
// folder of its own, then waited for in the order they started.
struct run_group {
    std::vector<pid_t> pids;
    std::vector<fs::path> logs;
    // Starts one more run in `dir`, its logs in a new folder in `logs_in`.
    pid_t launch(const fs::path& dir, const fs::path& logs_in, const options& opt = {});
    // Waits for every run, up to `seconds` each.
    std::vector<result> finish(int seconds);
};

// Waiting.

// Asks `done` every 10 ms until it says yes, for up to `seconds`; whether it
// did.  Every test that waits for something waits here.
bool wait_until(const std::function<bool()>& done, int seconds = 60);

// Skipping.

// Skips the test, saying why, unless `reason` is empty: what a test needs
// that is missing here, as no_strace() and needs_linux() (host.h) say.
#define SKIP_IF(reason)                                                 \
    do {                                                                \
        if (std::string why_skipped = (reason); !why_skipped.empty()) \
            GTEST_SKIP() << why_skipped;                                \
    } while (0)

// strace.

// Why strace cannot fault or follow the program's calls here, with which
// the tests that need it skip; empty when it can.
std::string no_strace();
// `opt` with the program run under strace with `flags`, following forks,
// its calls logged to `log`.
options traced(const std::vector<std::string>& flags, options opt = {}, const std::string& log = "/dev/null");
// strace's flags that fault the calls on `file` as `faults` says: strace
// fault expressions separated by blanks.
std::vector<std::string> inject(const fs::path& file, const std::string& faults);
// Runs the program in `s` with the calls on its `file` faulted.
result faulted(const scratch& s, const std::string& file, const std::string& faults);

// Fixtures.

// A scratch folder with the example data set as tree.02.in, and `old` as
// tree.02.out where given.
struct example_folder : scratch {
    explicit example_folder(const std::optional<std::string>& old = std::nullopt);
};

// tree.02.out as a named pipe: the answers go to whoever reads it, and a
// reader that quits early makes a write error, not a death by SIGPIPE.
struct named_pipe {
    scratch s;
    pid_t pid;
    int fd;  // our end, opened before the program's so that its open does not wait
    explicit named_pipe(const std::string& data);
    // Waits up to a minute for bytes from the program, adding them to
    // `got`; false when it ended first.
    bool some(std::string& got);
    // Waits up to a minute until the pipe is full, so that the program must
    // be waiting in a write; false at once where the pipe's size cannot be
    // known (needs_linux("pipe sizes")).
    bool filled();
};

// A tmpfs of `pages` pages mounted on a scratch folder, unmounted however
// the test ends.  Needs root and a system that lets us mount.
struct small_disk {
    scratch s;
    bool mounted = false;
    std::string why;  // why it could not be mounted
    explicit small_disk(long pages);
    ~small_disk();
};

// A small ext4 file system on a loop device.  Unlike tmpfs, ext4 keeps the
// blocks that a failed reservation took past the end of the file.
struct ext4_disk {
    scratch s;
    bool mounted = false;
    std::string why;
    // `inode_size` 128 gives time stamps of whole seconds; 0 leaves mkfs's choice.
    explicit ext4_disk(int inode_size = 0);
    ~ext4_disk();
    // Free space once every pending write has been given its blocks.
    unsigned long long free_bytes();
};

// The table of whole runs (Files/Program): a folder set up, the program run
// in it, its status, its stderr, and the folder afterwards.
struct fixture {
    const char* name;
    std::function<void(const fs::path&)> setup;
    int status;
    std::string message;  // the whole of stderr, "{dir}" standing for the fixture's folder
    files after;
    std::vector<std::string> args = {};
    const char* linux_only = nullptr;  // what the row needs that only Linux has, for needs_linux()
};

using table::operator<<;

// The table's rows of input that must be refused, in input_test.cpp.
std::vector<fixture> input_rows();
