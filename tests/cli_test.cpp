// The built program, run in a fresh directory per case: what it prints, its
// exit status, and every file in the directory afterwards.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// The command that runs a program built for another processor, as words
// separated by single blanks; empty for a native build.
#ifndef TREELABEL_EMULATOR
#define TREELABEL_EMULATOR ""
#endif

#if defined(__SANITIZE_ADDRESS__)
#define ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADDRESS_SANITIZER 1
#endif
#endif

namespace fs = std::filesystem;

namespace {

using files = std::map<std::string, std::string>;

bool emulated() { return TREELABEL_EMULATOR[0] != '\0'; }

// The program under test is the Windows build, run by wine.
#ifdef TREELABEL_TARGET_WINDOWS
constexpr bool windows = true;
#else
constexpr bool windows = false;
#endif

// Answer lines as the program writes them: with the platform's line end.
std::string lines(const std::string& text) {
    if (!windows) return text;
    std::string crlf;
    for (char ch : text) {
        if (ch == '\n') crlf += '\r';
        crlf += ch;
    }
    return crlf;
}

// What the system says when a folder stands where a file is expected.
const std::string is_a_directory = windows ? "Permission denied" : "Is a directory";

// The folder the program works in, as the program names it.
std::string as_named(const fs::path& dir) {
    std::string real = fs::canonical(dir).string();
    if (!windows) return real;
    for (char& ch : real)
        if (ch == '/') ch = '\\';
    return "Z:" + real;  // wine's drive for the host's root
}

// The words that start the program: the emulator's, if any, then its own.
std::vector<std::string> program() {
    std::vector<std::string> argv;
    std::istringstream words(TREELABEL_EMULATOR);
    for (std::string w; std::getline(words, w, ' ');)
        if (!w.empty()) argv.push_back(w);
    argv.push_back(TREELABEL_BIN);
    return argv;
}

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A directory entry as the tables spell it: the content of a file,
// "<dir>" for a directory, "<fifo>" for a named pipe, "-> target" for a
// symbolic link.
files listing(const fs::path& dir) {
    files got;
    for (const auto& e : fs::directory_iterator(dir)) {
        auto name = e.path().filename().string();
        if (e.is_symlink()) {
            got[name] = "-> " + fs::read_symlink(e.path()).string();
        } else if (e.is_directory()) {
            got[name] = "<dir>";
        } else if (e.is_fifo()) {
            got[name] = "<fifo>";
        } else {
            got[name] = slurp(e.path());
        }
    }
    return got;
}

// The listing for a failure message: long contents cut short.
std::string show(const files& fs) {
    std::string s;
    for (const auto& [name, content] : fs) {
        s += "  " + name + ": [" + content.substr(0, 200) + "]";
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

void put(const fs::path& dir, const std::string& name, const std::string& content) {
    std::ofstream(dir / name, std::ios::binary) << content;
}

struct result {
    int status;  // exit status, or 128 + signal
    std::string out, err;
};

// Where the child's stderr goes: to a log file, to the end of the log file
// as it stands, nowhere (closed), or into a pipe whose reader has already gone.
enum class stderr_to { log, end_of_log, closed, broken_pipe };

// What a child gets besides its command.
struct options {
    stderr_to err = stderr_to::log;
    rlim_t address_space = RLIM_INFINITY;
    rlim_t file_size = RLIM_INFINITY;  // ulimit -f, in bytes
    rlim_t file_size_hard = 0;         // ulimit -H -f; 0: as the soft limit
    uid_t user = 0;                    // when not 0 and we are root: the user it runs as
    int seconds = 600;                 // then it is killed: a hang fails the test instead of the run
    int input = -1;                    // its stdin; -1: /dev/null
};

// Starts `argv` in `dir` with its output streams caught in files of `logs`.
pid_t start(const fs::path& dir, const fs::path& logs, const std::vector<std::string>& argv, options opt = {}) {
    auto out = logs / "stdout", err = logs / "stderr";
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        int in = opt.input >= 0 ? opt.input : open("/dev/null", O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = opt.err == stderr_to::end_of_log ? open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644)
                                                 : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        if (opt.err == stderr_to::closed) close(2);
        if (opt.err == stderr_to::broken_pipe) {
            int p[2];
            if (pipe(p) != 0) _exit(126);
            close(p[0]);
            dup2(p[1], 2);
        }
        // The program sees the signals as a shell would start it, whatever
        // the test runner ignores or blocks.
        for (int sig = 1; sig < NSIG; ++sig)
            if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        rlimit lim{opt.address_space, opt.address_space}, size{opt.file_size, opt.file_size_hard ? opt.file_size_hard : opt.file_size}, core{0, 0};
        if (opt.address_space != RLIM_INFINITY && setrlimit(RLIMIT_AS, &lim) != 0) _exit(126);
        if (opt.file_size != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(126);
        setrlimit(RLIMIT_CORE, &core);  // SIGQUIT leaves no core in the fixture
        if (opt.user != 0 && geteuid() == 0 && (setgid(opt.user) != 0 || setuid(opt.user) != 0)) _exit(126);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Windows writes its messages, as all text, with CR LF; the tables expect
// them as they read elsewhere, so every CR LF must become LF.
std::string messages(const std::string& err) {
    if (!windows) return err;
    std::string lf;
    for (std::size_t i = 0; i < err.size(); ++i) {
        if (err[i] == '\n') return "a line of stderr without CR LF: " + err;
        if (err[i] == '\r' && i + 1 < err.size() && err[i + 1] == '\n') ++i;
        lf += err[i];
    }
    return lf;
}

result collect(int st, const fs::path& logs) {
    return {WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), slurp(logs / "stdout"), messages(slurp(logs / "stderr"))};
}

// Waits for `pid` to end, killing it after `seconds`.
result finish(pid_t pid, const fs::path& logs, int seconds = 600) {
    int st = 0;
    for (long waited = 0; waitpid(pid, &st, WNOHANG) == 0; waited += 10) {
        if (waited == seconds * 1000L) {
            kill(pid, SIGKILL);
            ADD_FAILURE() << "still running after " << seconds << " s: killed";
        }
        usleep(10000);
    }
    return collect(st, logs);
}

result spawn(const fs::path& dir, const fs::path& logs, const std::vector<std::string>& argv, options opt = {}) {
    return finish(start(dir, logs, argv, opt), logs, opt.seconds);
}

// Runs the program itself in `dir`.
result run(const fs::path& dir, const fs::path& logs, const std::vector<std::string>& args, options opt = {}) {
    std::vector<std::string> argv = program();
    argv.insert(argv.end(), args.begin(), args.end());
    return spawn(dir, logs, argv, opt);
}

// A fresh directory for the fixture and one beside it for the logs.
struct scratch {
    fs::path root, dir, logs;
    scratch() {
        std::string t = (fs::temp_directory_path() / "treelabel-XXXXXX").string();
        root = mkdtemp(&t[0]);
        dir = root / "work";
        logs = root / "logs";
        fs::create_directory(dir);
        fs::create_directory(logs);
    }
    ~scratch() { fs::remove_all(root); }
};

const std::string example = "2\n4\n1 2\n2 4\n1 3\n5\n2 1\n2 3\n2 4\n2 5\n";
const std::string example_answers = lines("1 2 4 3 \n1 3 2 4 5 \n");

// 300,000 bytes of earlier answers, for new ones far shorter.
const std::string long_answers = [] {
    std::string s;
    while (s.size() < 300000) s += "1 3 2 5 4 7 6 9 8 11 10 13 12 15 14 \n";
    return s;
}();

struct fixture {
    const char* name;
    std::function<void(const fs::path&)> setup;
    int status;
    std::string message;  // the whole of stderr, "{dir}" standing for the fixture's directory
    files after;
    std::vector<std::string> args = {};
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const fixture& c, std::ostream* os) { *os << c.name; }

// A fixture whose tree.02.in holds `data`; its old answers "old\n" must survive.
fixture bad(const char* name, const std::string& data, const std::string& message) {
    return {name,
            [data](const fs::path& d) {
                put(d, "tree.02.in", data);
                put(d, "tree.02.out", "old\n");
            },
            1,
            message + "\n",
            {{"tree.02.in", data}, {"tree.02.out", "old\n"}}};
}

class Program : public testing::TestWithParam<fixture> {};

TEST_P(Program, StatusMessageAndFiles) {
    const auto& f = GetParam();
    scratch s;
    f.setup(s.dir);
    files before = listing(s.dir);
    options opt;
    opt.seconds = 60;  // a run that hangs, on /dev/zero say, fails
    result r = run(s.dir, s.logs, f.args, opt);
    files after = listing(s.dir);
    std::string context = "before:\n" + show(before) + "stdout: [" + r.out + "]\nstderr: [" + r.err + "]\nafter:\n" + show(after);
    EXPECT_EQ(r.status, f.status) << context;
    EXPECT_EQ(r.out, "") << context;
    std::string message = f.message;
    if (auto at = message.find("{dir}"); at != std::string::npos) message.replace(at, 5, as_named(s.dir));
    EXPECT_EQ(r.err, message) << context;
    EXPECT_EQ(after, f.after) << context;
}

INSTANTIATE_TEST_SUITE_P(
    Files, Program,
    testing::Values(
        fixture{"answers_written",
                [](const fs::path& d) { put(d, "tree.02.in", example); },
                0, "",
                {{"tree.02.in", example}, {"tree.02.out", example_answers}}},
        fixture{"arguments_ignored",
                [](const fs::path& d) { put(d, "tree.02.in", example); },
                0, "",
                {{"tree.02.in", example}, {"tree.02.out", example_answers}},
                {"tree.01.in", "--help"}},
        fixture{"stale_answers_replaced",
                [](const fs::path& d) {
                    put(d, "tree.02.in", "1\n1\n");
                    put(d, "tree.02.out", "a much longer stale answer file\n9 9 9\n");
                },
                0, "",
                {{"tree.02.in", "1\n1\n"}, {"tree.02.out", lines("1 \n")}}},
        fixture{"long_answers_cut_short",
                [](const fs::path& d) {
                    put(d, "tree.02.in", "1\n1\n");
                    put(d, "tree.02.out", long_answers);
                },
                0, "",
                {{"tree.02.in", "1\n1\n"}, {"tree.02.out", lines("1 \n")}}},
        fixture{"no_cases_empty_answers",
                [](const fs::path& d) {
                    put(d, "tree.02.in", "0\n");
                    put(d, "tree.02.out", "old\n");
                },
                0, "",
                {{"tree.02.in", "0\n"}, {"tree.02.out", ""}}},
        fixture{"other_sets_untouched",
                [](const fs::path& d) {
                    for (auto n : {"tree.01.in", "tree.03.in", "tree.2.in", "tree.002.in", "tree.02.in.bak"}) put(d, n, "1\n1\n");
                    put(d, "tree.01.out", "keep\n");
                    put(d, "tree.02.in", example);
                },
                0, "",
                {{"tree.01.in", "1\n1\n"}, {"tree.03.in", "1\n1\n"}, {"tree.2.in", "1\n1\n"}, {"tree.002.in", "1\n1\n"},
                 {"tree.02.in.bak", "1\n1\n"}, {"tree.01.out", "keep\n"}, {"tree.02.in", example},
                 {"tree.02.out", example_answers}}},
        fixture{"missing_input_keeps_answers",
                [](const fs::path& d) { put(d, "tree.02.out", "old\n"); },
                1, "treelabel: tree.02.in: No such file or directory (looked in {dir})\n",
                {{"tree.02.out", "old\n"}}},
        fixture{"missing_input_creates_nothing",
                [](const fs::path&) {},
                1, "treelabel: tree.02.in: No such file or directory (looked in {dir})\n",
                {}},
        // A token known to be bad ends the read at once, even one that never
        // ends.
        fixture{"endless_bad_token",
                [](const fs::path& d) {
                    fs::create_symlink("/dev/zero", d / "tree.02.in");
                    put(d, "tree.02.out", "old\n");
                },
                1, "treelabel: tree.02.in:1: expected the case count, found \"" + repeat("\\x00", 24) + "...\"\n",
                {{"tree.02.in", "-> /dev/zero"}, {"tree.02.out", "old\n"}}},
        fixture{"input_is_a_directory",
                [](const fs::path& d) {
                    fs::create_directory(d / "tree.02.in");
                    put(d, "tree.02.out", "old\n");
                },
                1, "treelabel: tree.02.in: " + is_a_directory + "\n",
                {{"tree.02.in", "<dir>"}, {"tree.02.out", "old\n"}}},
        fixture{"answer_file_is_a_directory",
                [](const fs::path& d) {
                    put(d, "tree.02.in", example);
                    fs::create_directory(d / "tree.02.out");
                },
                1, "treelabel: tree.02.out: " + is_a_directory + "\n",
                {{"tree.02.in", example}, {"tree.02.out", "<dir>"}}},
        // The target of a link is written, and created if need be, through
        // any number of links.
        fixture{"link_to_a_missing_file",
                [](const fs::path& d) {
                    put(d, "tree.02.in", example);
                    fs::create_symlink("answers.txt", d / "tree.02.out");
                },
                0, "",
                {{"tree.02.in", example}, {"tree.02.out", "-> answers.txt"}, {"answers.txt", example_answers}}},
        fixture{"two_links_to_a_missing_file",
                [](const fs::path& d) {
                    put(d, "tree.02.in", example);
                    fs::create_symlink("link", d / "tree.02.out");
                    fs::create_symlink("answers.txt", d / "link");
                },
                0, "",
                {{"tree.02.in", example}, {"tree.02.out", "-> link"}, {"link", "-> answers.txt"}, {"answers.txt", example_answers}}},
        // A case of no vertices first: its empty line ends as every line does.
        fixture{"empty_first_line",
                [](const fs::path& d) { put(d, "tree.02.in", "3\n0\n1\n0\n"); },
                0, "",
                {{"tree.02.in", "3\n0\n1\n0\n"}, {"tree.02.out", lines("\n1 \n\n")}}},
        fixture{"answer_file_on_full_disk",
                [](const fs::path& d) {
                    put(d, "tree.02.in", example);
                    fs::create_symlink("/dev/full", d / "tree.02.out");
                },
                1, "treelabel: tree.02.out: No space left on device\n",
                {{"tree.02.in", example}, {"tree.02.out", "-> /dev/full"}}},
        bad("not_an_integer", "1\n3\n1 2\n2 three\n",
            "treelabel: tree.02.in:4: expected the second vertex of edge 2 of case 1, found \"three\""),
        bad("outside_32_bits", "1\n3\n1 2\n2 4294967299\n",
            "treelabel: tree.02.in:4: expected the second vertex of edge 2 of case 1, found 4294967299, which is outside the 32-bit range"),
        bad("count_wraps_to_ten", "10737418250\n",
            "treelabel: tree.02.in:1: expected the case count, found 10737418250, which is outside the 32-bit range"),
        bad("negative_case_count", "-2\n", "treelabel: tree.02.in:1: expected the case count, found -2, which is negative"),
        bad("negative_vertex_count", "1\n\n-3\n", "treelabel: tree.02.in:3: expected the vertex count of case 1, found -3, which is negative"),
        bad("vertex_outside_tree", "1\n3\n1 2\n2 9\n", "treelabel: tree.02.in:4: vertex 9 is outside 1..3 (case 1 begins on line 2 with 3 vertices)"),
        bad("ends_early", "2\n2\n1 2\n3\n1 2\n",
            "treelabel: tree.02.in:5: expected the first vertex of edge 2 of case 2, found the end of the file "
            "(case 2 begins on line 4 with 3 vertices)"),
        // The vertex count 4 typed as 40: the data runs out far from it.
        bad("vertex_count_typed_wrong", "2\n40\n1 2\n2 4\n1 3\n5\n2 1\n2 3\n2 4\n2 5\n",
            "treelabel: tree.02.in:10: expected the second vertex of edge 8 of case 1, found the end of the file "
            "(case 1 begins on line 2 with 40 vertices)"),
        bad("case_count_too_large", "3\n1\n\n1\n",
            "treelabel: tree.02.in:4: expected the vertex count of case 3, found the end of the file (the case count on line 1 is 3)"),
        bad("huge_count_little_data", "1\n2000000000\n1 2\n",
            "treelabel: tree.02.in:3: expected the first vertex of edge 2 of case 1, found the end of the file "
            "(case 1 begins on line 2 with 2000000000 vertices)"),
        bad("empty_input", "", "treelabel: tree.02.in:1: expected the case count, found the end of the file"),
        bad("byte_order_mark", "\xef\xbb\xbf" "1\n1\n",
            "treelabel: tree.02.in:1: expected the case count, found \"\\xef\\xbb\\xbf1\" "
            "(the file begins with a UTF-8 byte-order mark; save it without one)"),
        bad("utf16_without_mark", std::string("1\0\n\0" "1\0\n\0", 8),
            "treelabel: tree.02.in:1: expected the case count, found \"1\\x00\" (a NUL byte beside each digit: the file seems "
            "to be in UTF-16; save it as plain text: ASCII, or UTF-8 without a byte-order mark)"),
        bad("no_break_space", "1\n3\n1\xc2\xa0" "2 2 3\n",
            "treelabel: tree.02.in:3: expected the first vertex of edge 1 of case 1, found \"1\\xc2\\xa02\" (\\xc2\\xa0 is a "
            "no-break space, U+00A0; separate the numbers with plain spaces)"),
        bad("lone_cr_line_ends", "1\r3\r1 2\r2 x\r",
            "treelabel: tree.02.in:4: expected the second vertex of edge 2 of case 1, found \"x\""),
        // Windows reads text files as far as a Ctrl-Z; elsewhere it is a byte
        // like any other.
        bad("ctrl_z", "2\n1\n\x1a\n1\n",
            windows ? "treelabel: tree.02.in:2: expected the vertex count of case 2, found the end of the file (the case count on line 1 is 2)"
                    : "treelabel: tree.02.in:3: expected the vertex count of case 2, found \"\\x1a\"")),
    [](const auto& info) { return std::string(info.param.name); });

// A link's target is named from the link's folder, not from the program's.
TEST(LinkedAnswers, TargetInTheLinksFolder) {
    scratch s;
    put(s.dir, "tree.02.in", example);
    fs::create_directory(s.dir / "keep");
    fs::create_symlink("keep/link", s.dir / "tree.02.out");
    fs::create_symlink("answers.txt", s.dir / "keep" / "link");
    result r = run(s.dir, s.logs, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listing(s.dir / "keep"), (files{{"link", "-> answers.txt"}, {"answers.txt", example_answers}}));
}

// A message that cannot be written, for a log at the file-size limit, is no
// reason to die of SIGXFSZ: the run still ends with status 1.
TEST(FileSizeLimit, MessageBeyondTheLimitStillExitsOne) {
    if (windows) GTEST_SKIP() << "Windows has no file-size limit";
    scratch s;
    put(s.dir, "tree.02.in", "1\n3\n1 2\n2 9\n");
    put(s.dir, "tree.02.out", "old\n");
    std::string log(4096, '.');
    put(s.logs, "stderr", log);
    options opt;
    opt.err = stderr_to::end_of_log;
    opt.file_size = 2048;
    result r = run(s.dir, s.logs, {}, opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, log);
    EXPECT_EQ(slurp(s.dir / "tree.02.out"), "old\n");
}

// With nowhere to say what went wrong, the status must still say it.
TEST(ClosedStderr, FailureStillExitsOne) {
    scratch s;
    put(s.dir, "tree.02.in", "1\n3\n1 2\n2 9\n");
    EXPECT_EQ(run(s.dir, s.logs, {}, {stderr_to::closed}).status, 1);
    fs::create_symlink("/dev/full", s.dir / "tree.02.out");
    fs::remove(s.dir / "tree.02.in");
    put(s.dir, "tree.02.in", "1\n1\n");
    EXPECT_EQ(run(s.dir, s.logs, {}, {stderr_to::closed}).status, 1);
}

TEST(ClosedStderr, SuccessStaysQuiet) {
    scratch s;
    put(s.dir, "tree.02.in", example);
    EXPECT_EQ(run(s.dir, s.logs, {}, {stderr_to::closed}).status, 0);
    EXPECT_EQ(slurp(s.dir / "tree.02.out"), example_answers);
}

// A message into a pipe whose reader has gone must not end the program by
// SIGPIPE (status 141): the failure is still status 1.
TEST(BrokenPipeStderr, FailureStillExitsOne) {
    scratch s;
    put(s.dir, "tree.02.in", "1\n3\n1 2\n2 9\n");
    put(s.dir, "tree.02.out", "old\n");
    EXPECT_EQ(run(s.dir, s.logs, {}, {stderr_to::broken_pipe}).status, 1);
    EXPECT_EQ(listing(s.dir), (files{{"tree.02.in", "1\n3\n1 2\n2 9\n"}, {"tree.02.out", "old\n"}}));
    fs::remove(s.dir / "tree.02.out");
    fs::create_symlink("/dev/full", s.dir / "tree.02.out");
    EXPECT_EQ(run(s.dir, s.logs, {}, {stderr_to::broken_pipe}).status, 1);
}

TEST(BrokenPipeStderr, SuccessStaysQuiet) {
    scratch s;
    put(s.dir, "tree.02.in", example);
    EXPECT_EQ(run(s.dir, s.logs, {}, {stderr_to::broken_pipe}).status, 0);
    EXPECT_EQ(slurp(s.dir / "tree.02.out"), example_answers);
}

// `count` cases of one vertex each: the cheapest answers to search, three
// bytes of answer for two of data.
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

// Whether process `pid` has ended, leaving it to be waited for.
bool ended(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// tree.02.out as a named pipe: the answers go to whoever reads it, and a
// reader that quits early makes a write error, not a death by SIGPIPE.
struct named_pipe {
    scratch s;
    pid_t pid;
    int fd;  // our end, opened before the program's so that its open does not wait
    explicit named_pipe(const std::string& data) {
        put(s.dir, "tree.02.in", data);
        EXPECT_EQ(mkfifo((s.dir / "tree.02.out").c_str(), 0644), 0);
        fd = open((s.dir / "tree.02.out").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        pid = start(s.dir, s.logs, program());
    }
    // Waits up to a minute for bytes from the program; false when it ended first.
    bool some(std::string& got) {
        for (int i = 0; i < 1200; ++i) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 50);
            char b[65536];
            ssize_t k = ::read(fd, b, sizeof b);
            if (k > 0) {
                got.append(b, static_cast<std::size_t>(k));
                return true;
            }
            if (k == 0 && ended(pid)) return false;
        }
        return false;
    }
};

TEST(AnswerPipe, ReaderGetsEveryAnswer) {
    if (windows) GTEST_SKIP() << "a named pipe of the host is no pipe under wine";
    const long count = 100000;  // answers far beyond what the pipe holds
    named_pipe p(single_vertices(count));
    std::string got;
    while (p.some(got)) {
    }
    close(p.fd);
    result r = finish(p.pid, p.s.logs);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(got == single_vertex_answers(count)) << got.size() << " bytes";
}

TEST(AnswerPipe, ReaderThatQuitsIsABrokenPipe) {
    if (windows) GTEST_SKIP() << "a named pipe of the host is no pipe under wine, whose write then hangs";
    named_pipe p(single_vertices(100000));
    std::string got;
    EXPECT_TRUE(p.some(got));
    close(p.fd);
    result r = finish(p.pid, p.s.logs);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "treelabel: tree.02.out: Broken pipe\n");
}

// Why strace cannot serve the tests here, or nothing when it can.
const std::string& strace_unusable() {
    static const std::string why = std::system("command -v strace >/dev/null 2>&1") != 0
                                       ? "strace is not installed (Debian: apt-get install strace)"
                                   : std::system("strace -o /dev/null true >/dev/null 2>&1") != 0
                                       ? "strace cannot trace here"
                                       : "";
    return why;
}

bool strace_works() { return strace_unusable().empty(); }

// Starts the program under strace with `flags`, its calls logged to `log`
// and its output to the files of `logs`, without waiting for it.
pid_t start_traced(const scratch& s, const fs::path& logs, const std::vector<std::string>& flags,
                   const std::string& log = "/dev/null", options opt = {}) {
    // LeakSanitizer cannot run under a tracer.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string saved = asan ? asan : "";
    setenv("ASAN_OPTIONS", (saved + ":detect_leaks=0").c_str(), 1);
    std::vector<std::string> argv = {"strace", "-f", "-qq", "-o", log};
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.push_back(TREELABEL_BIN);
    pid_t pid = start(s.dir, logs, argv, opt);
    if (asan) setenv("ASAN_OPTIONS", saved.c_str(), 1);
    else unsetenv("ASAN_OPTIONS");
    return pid;
}

// Runs the program under strace with `flags`, its calls logged to `log`.
result under_strace(const scratch& s, const std::vector<std::string>& flags, const std::string& log = "/dev/null") {
    return finish(start_traced(s, s.logs, flags, log), s.logs, 60);
}

// Runs the program under strace, with the syscalls on `path` in the scratch
// directory faulted as `inject` says: one or more strace fault expressions,
// separated by blanks.
result traced(const scratch& s, const std::string& path, const std::string& inject) {
    std::vector<std::string> opt = {"-P", (s.dir / path).string()};
    std::istringstream words(inject);
    for (std::string w; words >> w;) opt.push_back("-einject=" + w);
    return under_strace(s, opt);
}

// Whether a line of strace's log, "PID name(arguments) = result", is a call
// that makes, moves or removes a name: creat, rename, link, unlink, mknod,
// mkdir, symlink and their *at forms.
bool changes_names(const std::string& call) {
    std::size_t start = call.find_first_not_of("0123456789 ");
    if (start == std::string::npos) return false;
    std::string name = call.substr(start, call.find('(', start) - start);
    for (const char* stem : {"creat", "rename", "link", "unlink", "mknod", "mkdir", "symlink"})
        if (name.rfind(stem, 0) == 0) return true;
    return false;
}

// A run that leaves only the two files behind could still have made another
// for a moment, or moved one into place.  Every call on a file name shows it:
// only tree.02.out is ever opened to create, and nothing is renamed, linked,
// made or removed.
TEST(FileCalls, NoOtherFileEvenForAMoment) {
    if (emulated()) GTEST_SKIP() << "strace cannot follow the calls of an emulated program";
    if (!strace_works()) GTEST_SKIP() << strace_unusable();
    for (bool old : {false, true}) {
        scratch s;
        put(s.dir, "tree.02.in", example);
        if (old) put(s.dir, "tree.02.out", long_answers);
        std::string log = (s.logs / "calls").string();
        result r = under_strace(s, {"-e", "trace=%file"}, log);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(listing(s.dir), (files{{"tree.02.in", example}, {"tree.02.out", example_answers}}));
        std::istringstream calls(slurp(log));
        int creating = 0;
        for (std::string call; std::getline(calls, call);) {
            EXPECT_FALSE(changes_names(call)) << call;
            if (call.find("O_CREAT") != std::string::npos) {
                EXPECT_NE(call.find("\"tree.02.out\""), std::string::npos) << call;
                ++creating;
            }
        }
        EXPECT_GT(creating, 0) << "strace logged no open of tree.02.out";
    }
}

// Read errors injected by strace into the reads of tree.02.in: on the first
// read, and on a later one after good bytes.  Skipped where strace is missing
// or cannot trace, as in some containers, and under an emulator.
struct read_fault {
    const char* name;
    const char* when;  // which read of tree.02.in fails
};

void PrintTo(const read_fault& c, std::ostream* os) { *os << c.name; }

class InjectedReadError : public testing::TestWithParam<read_fault> {};

TEST_P(InjectedReadError, ReportedAndAnswersKept) {
    if (emulated()) GTEST_SKIP() << "strace cannot fault the syscalls of an emulated program";
    if (!strace_works()) GTEST_SKIP() << strace_unusable();
    scratch s;
    std::string data = "1\n" + std::string(200000, ' ') + "1\n";
    put(s.dir, "tree.02.in", data);
    put(s.dir, "tree.02.out", "old\n");
    result r = traced(s, "tree.02.in", std::string("read:error=EIO:when=") + GetParam().when);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "treelabel: tree.02.in: Input/output error\n");
    EXPECT_EQ(listing(s.dir), (files{{"tree.02.in", data}, {"tree.02.out", "old\n"}}));
}

INSTANTIATE_TEST_SUITE_P(Strace, InjectedReadError, testing::Values(read_fault{"first_read", "1"}, read_fault{"third_read", "3"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Faults injected by strace into each step of writing tree.02.out: reserving
// the space, writing, cutting the old tail and closing.
struct write_fault {
    const char* name;
    const char* inject;
    const char* old;  // the old answer file; null: none
    int status;
    const char* message;
    const char* after;  // what tree.02.out holds afterwards; null: no such file
};

void PrintTo(const write_fault& c, std::ostream* os) { *os << c.name; }

const char* const old_answers = "old answers, longer than the new ones\n";
const char* const short_old = "old\n";  // shorter than the new answers: the file must grow
const char* const new_answers = "1 2 4 3 \n1 3 2 4 5 \n";
const char* const no_space = "treelabel: tree.02.out: No space left on device\n";
const char* const io_error = "treelabel: tree.02.out: Input/output error\n";

class InjectedWriteError : public testing::TestWithParam<write_fault> {};

TEST_P(InjectedWriteError, StatusMessageAndFile) {
    const auto& c = GetParam();
    if (emulated()) GTEST_SKIP() << "strace cannot fault the syscalls of an emulated program";
    if (!strace_works()) GTEST_SKIP() << strace_unusable();
    scratch s;
    put(s.dir, "tree.02.in", example);
    if (c.old) put(s.dir, "tree.02.out", c.old);
    result r = traced(s, "tree.02.out", c.inject);
    files want{{"tree.02.in", example}};
    if (c.after) want["tree.02.out"] = c.after;
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(listing(s.dir), want) << show(listing(s.dir));
}

INSTANTIATE_TEST_SUITE_P(
    Strace, InjectedWriteError,
    testing::Values(
        // The second descriptor that holds the lock cannot be had.
        write_fault{"no_descriptor_for_the_lock", "dup:error=EMFILE", nullptr, 1, "treelabel: tree.02.out: Too many open files\n",
                    nullptr},
        write_fault{"reserve_no_space", "fallocate:error=ENOSPC", short_old, 1, no_space, short_old},
        // Answers that fit in the blocks of the old ones need no reservation.
        write_fault{"nothing_to_reserve", "fallocate:error=ENOSPC", old_answers, 0, "", new_answers},
        write_fault{"reserve_no_space_no_old", "fallocate:error=ENOSPC", nullptr, 1, no_space, nullptr},
        write_fault{"reserve_interrupted", "fallocate:error=EINTR:when=1", old_answers, 0, "", new_answers},
        // Each of these means that this file cannot reserve space: the
        // answers are still written, the file grown first where they are longer.
        write_fault{"reserve_unsupported", "fallocate:error=EOPNOTSUPP", old_answers, 0, "", new_answers},
        write_fault{"reserve_no_syscall", "fallocate:error=ENOSYS", old_answers, 0, "", new_answers},
        write_fault{"reserve_no_device", "fallocate:error=ENODEV", old_answers, 0, "", new_answers},
        write_fault{"reserve_invalid", "fallocate:error=EINVAL", short_old, 0, "", new_answers},
        write_fault{"reserve_unsupported_no_old", "fallocate:error=EOPNOTSUPP", nullptr, 0, "", new_answers},
        // The growth past the old end fails: the old answers are whole.
        write_fault{"growth_no_space", "fallocate:error=EOPNOTSUPP write:error=ENOSPC", short_old, 1, no_space, short_old},
        write_fault{"growth_no_space_no_old", "fallocate:error=EOPNOTSUPP write:error=ENOSPC", nullptr, 1, no_space,
                    nullptr},
        write_fault{"write_no_space", "write:error=ENOSPC", old_answers, 1, no_space, old_answers},
        write_fault{"write_interrupted", "write:error=EINTR:when=1", old_answers, 0, "", new_answers},
        // A write that takes nothing and gives no reason must not be tried
        // for ever.
        write_fault{"write_no_progress", "write:retval=0", old_answers, 1, io_error, old_answers},
        write_fault{"write_io_error_no_old", "write:error=EIO", nullptr, 1, io_error, nullptr},
        // The first error is the one reported, not the close's after it.
        write_fault{"write_then_close_fail", "write:error=ENOSPC close:error=EIO", old_answers, 1, no_space, old_answers},
        write_fault{"cut_io_error", "ftruncate:error=EIO", old_answers, 1, io_error, "1 2 4 3 \n1 3 2 4 5 \nthan the new ones\n"},
        // Only the close can show that the answers did not all arrive.
        write_fault{"close_io_error", "close:error=EIO", old_answers, 1, io_error, new_answers},
        write_fault{"close_io_error_no_old", "close:error=EIO", nullptr, 1, io_error, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A data set whose last case, a path of a million vertices, is a search that
// never ends, after `small` trees of four vertices: without the answers held
// back, those would long be in the file when the run is stopped.
std::string endless(long small) {
    std::string d = std::to_string(small + 1) + "\n";
    for (long c = 0; c < small; ++c) d += "4\n1 2\n2 4\n1 3\n";
    const int n = 1000000;
    d += std::to_string(n) + "\n";
    for (int v = 1; v < n; ++v) d += std::to_string(v) + " " + std::to_string(v + 1) + "\n";
    return d;
}

// CPU time that process `pid` has used, in clock ticks; -1 once it has ended.
long cpu_ticks(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(f, stat);
    auto name_end = stat.rfind(')');
    if (name_end == std::string::npos) return -1;
    std::istringstream rest(stat.substr(name_end + 1));
    std::string state;
    rest >> state;
    if (state == "Z" || state == "X") return -1;
    long field = 0, utime = 0, stime = 0;
    for (int i = 0; i < 10; ++i) rest >> field;  // ppid to cmajflt
    rest >> utime >> stime;
    return utime + stime;
}

// Whether process `pid` is done reading `input` of `size` bytes: its
// descriptor on it stands at the end, or it had one and has closed it.
bool has_read(pid_t pid, const fs::path& input, std::uintmax_t size, bool& seen) {
    std::error_code ec;
    fs::path proc = "/proc/" + std::to_string(pid);
    for (const auto& e : fs::directory_iterator(proc / "fd", ec)) {
        if (fs::read_symlink(e.path(), ec) != input) continue;
        seen = true;
        std::ifstream info(proc / "fdinfo" / e.path().filename());
        std::string key;
        std::uintmax_t pos = 0;
        info >> key >> pos;
        return key == "pos:" && pos == size;
    }
    return seen;
}

// Waits until process `pid` has read all of `input` and then searched for
// another 0.3 s of CPU time, which its small trees take a hundredth of; false
// when it ended first or a minute has gone by.
bool searching(pid_t pid, const fs::path& input) {
    fs::path real = fs::canonical(input);
    std::uintmax_t size = fs::file_size(real);
    const long wanted = sysconf(_SC_CLK_TCK) * 3 / 10;
    bool seen = false;
    long since = -1;
    for (int i = 0; i < 30000; ++i) {
        long t = cpu_ticks(pid);
        if (t < 0) return false;
        if (since < 0 && has_read(pid, real, size, seen)) since = t;
        if (since >= 0 && t >= since + wanted) return true;
        usleep(2000);
    }
    return false;
}

// A named pipe that nobody reads makes the run wait in its open, as a shell
// redirection would, and a stop signal still ends that wait.
TEST(AnswerPipe, WithoutReaderWaitsAndCanBeStopped) {
    if (windows) GTEST_SKIP() << "a named pipe of the host is no pipe under wine";
    scratch s;
    put(s.dir, "tree.02.in", example);
    ASSERT_EQ(mkfifo((s.dir / "tree.02.out").c_str(), 0644), 0);
    pid_t pid = start(s.dir, s.logs, program());
    bool seen = false;
    for (int i = 0; i < 6000 && !has_read(pid, s.dir / "tree.02.in", example.size(), seen); ++i) usleep(10000);
    usleep(300000);
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "did not wait for a reader";
    kill(pid, SIGTERM);
    result r = finish(pid, s.logs, 20);
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
}

struct stop_case {
    const char* name;
    int sig;
    long small;  // trees of four vertices before the endless one
    bool old;    // an answer file from an earlier run is there
};

void PrintTo(const stop_case& c, std::ostream* os) { *os << c.name; }

class Stopped : public testing::TestWithParam<stop_case> {};

// Until every answer is ready, a stopped run leaves tree.02.out as it was, or
// absent, and creates no other file.
TEST_P(Stopped, AnswerFileAsItWas) {
    const auto& c = GetParam();
    if (windows) GTEST_SKIP() << "Windows has no signals to send to a process";
    static const std::string alone = endless(0), after_small = endless(40000);
    scratch s;
    put(s.dir, "tree.02.in", c.small ? after_small : alone);
    if (c.old) put(s.dir, "tree.02.out", long_answers);
    files before = listing(s.dir);
    pid_t pid = start(s.dir, s.logs, program());
    bool under_way = searching(pid, s.dir / "tree.02.in");
    kill(pid, c.sig);
    result r = finish(pid, s.logs);
    ASSERT_TRUE(under_way) << "the search did not get under way: status " << r.status << ", stderr: " << r.err;
    EXPECT_EQ(r.status, 128 + c.sig) << r.err;
    files after = listing(s.dir);
    EXPECT_TRUE(after == before) << "before:\n" << show(before) << "after:\n" << show(after);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, Stopped,
    testing::Values(stop_case{"sigterm_in_search", SIGTERM, 0, true}, stop_case{"sigkill_in_search", SIGKILL, 0, true},
                    stop_case{"sigint_in_search", SIGINT, 0, true},
                    stop_case{"sigterm_after_small_trees", SIGTERM, 40000, true},
                    stop_case{"sigkill_after_small_trees", SIGKILL, 40000, true},
                    stop_case{"sigkill_no_old_answers", SIGKILL, 40000, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A tmpfs of `pages` pages mounted on a scratch directory, unmounted however
// the test ends.  Needs root and a system that lets us mount.
struct small_disk {
    scratch s;
    bool mounted = false;
    std::string why;  // why it could not be mounted
    explicit small_disk(long pages) {
        if (emulated() && !windows) {
            why = "the emulated program is tested without mounting";
        } else if (geteuid() != 0) {
            why = "mounting a small file system needs root";
        } else {
            std::string size = "size=" + std::to_string(pages * sysconf(_SC_PAGESIZE));
            mounted = mount("tmpfs", s.dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) == 0;
            if (!mounted) why = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
        }
    }
    ~small_disk() {
        if (mounted) umount2(s.dir.c_str(), MNT_DETACH);
    }
};

// The data set fits on a disk of 16 pages, its answers do not.
struct full_case {
    const char* name;
    int data_pages;      // the data set: single vertices, their answers half as long again
    const char* old;     // the old answer file; null: none
    const char* inject;  // faults strace injects into the calls on tree.02.out; null: none
};

void PrintTo(const full_case& c, std::ostream* os) { *os << c.name; }

class FullDisk : public testing::TestWithParam<full_case> {};

TEST_P(FullDisk, OldAnswersKept) {
    const auto& c = GetParam();
    if (c.inject && emulated()) GTEST_SKIP() << "strace cannot fault the calls of an emulated program";
    if (c.inject && !strace_works()) GTEST_SKIP() << strace_unusable();
    small_disk d(16);
    if (!d.mounted) GTEST_SKIP() << d.why;
    long page = sysconf(_SC_PAGESIZE);
    std::string data = single_vertices(page * c.data_pages / 2 - 8);
    put(d.s.dir, "tree.02.in", data);
    if (c.old) put(d.s.dir, "tree.02.out", c.old);
    files before = listing(d.s.dir);
    ASSERT_EQ(before.at("tree.02.in"), data) << "the data set does not fit";
    result r = c.inject ? traced(d.s, "tree.02.out", c.inject) : run(d.s.dir, d.s.logs, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "treelabel: tree.02.out: No space left on device\n");
    files after = listing(d.s.dir);
    EXPECT_TRUE(after == before) << "after:\n" << show(after);
}

INSTANTIATE_TEST_SUITE_P(
    Tmpfs, FullDisk,
    testing::Values(
        full_case{"answers_beyond_the_room", 11, "old\n", nullptr},
        full_case{"no_answer_file_left", 11, nullptr, nullptr},
        // 7 pages free of 16: half of the 12 pages of answers would fit.
        full_case{"half_the_answers_would_fit", 8, "old\n", nullptr},
        // Without the call that reserves space, growing the file shows the
        // full disk before any old byte is overwritten.
        full_case{"no_reservation_call", 11, "old\n", "fallocate:error=EOPNOTSUPP"},
        full_case{"no_reservation_call_no_old", 11, nullptr, "fallocate:error=EOPNOTSUPP"}),
    [](const auto& info) { return std::string(info.param.name); });

// Answers written over the old ones need no room beside them: 4 pages of data
// and 8 of old answers leave 4 of 16 free, and the 6 pages of new answers fit.
TEST(FullDisk, AnswersTakeTheOldOnesPlace) {
    small_disk d(16);
    if (!d.mounted) GTEST_SKIP() << d.why;
    long page = sysconf(_SC_PAGESIZE);
    std::string data = single_vertices(page * 2 - 8);
    std::string old(static_cast<std::size_t>(page * 8), '9');
    put(d.s.dir, "tree.02.in", data);
    put(d.s.dir, "tree.02.out", old);
    ASSERT_EQ(listing(d.s.dir), (files{{"tree.02.in", data}, {"tree.02.out", old}})) << "the old files do not fit";
    result r = run(d.s.dir, d.s.logs, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(slurp(d.s.dir / "tree.02.out") == single_vertex_answers(page * 2 - 8));
}

// The folder of the nearly-full tests: the one named by TREELABEL_NEARLY_FULL
// (CI mounts a btrfs and an XFS image there), else a tmpfs of 48 MB.
struct nearly_full_disk {
    std::unique_ptr<small_disk> tmpfs;
    fs::path dir;
    std::string why;  // why there is none
    nearly_full_disk() {
        if (const char* named = std::getenv("TREELABEL_NEARLY_FULL")) {
            dir = named;
            if (!fs::is_directory(dir)) why = "TREELABEL_NEARLY_FULL names no folder";
            return;
        }
        tmpfs = std::make_unique<small_disk>((48 << 20) / sysconf(_SC_PAGESIZE));
        why = tmpfs->why;
        dir = tmpfs->s.dir;
    }
    // Bytes free to a user of the file system, once every pending write has
    // its blocks (btrfs counts its frees only at a commit).
    long long free_bytes() const {
        int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            syncfs(fd);
            close(fd);
        }
        struct statvfs v;
        return statvfs(dir.c_str(), &v) == 0 ? static_cast<long long>(v.f_bavail) * static_cast<long long>(v.f_frsize) : 0;
    }
    // Whether the file system writes every overwritten block anew.
    bool copy_on_write() const {
        struct statfs f;
        return statfs(dir.c_str(), &f) == 0 && static_cast<unsigned>(f.f_type) == 0x9123683eu;  // btrfs
    }
};

// 8.0 MB of new answers over 8.4 MB of old ones, with this much room left
// beside them, and with or without a copy of the old answers that shares
// their blocks (cp --reflink): the old answers stay whole with status 1 and
// "No space left on device", or the new ones are written whole.  A file
// system that overwrites in place needs no room for them; one that writes
// every block anew (btrfs) needs room for all of them, and then must write
// them; blocks shared with a copy need room for twice as many.
TEST(NearlyFull, OldOrNewAnswersWhole) {
    nearly_full_disk disk;
    if (!disk.why.empty()) GTEST_SKIP() << disk.why;
    scratch logs;
    const long cases = 8000000 / 3;
    const std::string data = single_vertices(cases), answers = single_vertex_answers(cases);
    std::string old;
    while (old.size() < 8400000) old += std::string(99, '9') + "\n";
    for (bool reflinked : {false, true})
        for (long long room : {1, 2, 3, 5, 7, 12, 24}) {
            fs::path dir = disk.dir / "run";
            fs::create_directory(dir);
            put(dir, "tree.02.in", data);
            put(dir, "tree.02.out", old);
            std::string copy = (disk.dir / "copy").string();
            if (reflinked && std::system(("cp --reflink=always " + (dir / "tree.02.out").string() + " " + copy + " 2>/dev/null").c_str()) != 0) {
                fs::remove_all(dir);
                break;  // this file system shares no blocks
            }
            if (reflinked) {
                // A block in the middle written anew, with the same bytes: the
                // shared blocks then lie in two runs, and a write over them
                // that finds room for the first only is cut short between
                // them, where XFS would refuse a single run before its first
                // byte.
                const long mid = 4 << 20;
                int out = open((dir / "tree.02.out").c_str(), O_WRONLY | O_CLOEXEC);
                ASSERT_EQ(pwrite(out, old.data() + mid, 4096, mid), 4096) << std::strerror(errno);
                close(out);
            }
            long long filler = disk.free_bytes() - (room << 20);
            int fd = open((disk.dir / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0 && filler > 0) {
                EXPECT_EQ(posix_fallocate(fd, 0, filler), 0) << "cannot leave " << room << " MB free";
            }
            if (fd >= 0) close(fd);
            long long free = disk.free_bytes();
            // XFS makes shared blocks private by writing them anew while it
            // reserves the range again: it needs twice the room, and some.
            // Windows's answers, with CR LF, are longer than the old ones.
            long long size = static_cast<long long>(answers.size()), growth = size - static_cast<long long>(old.size());
            long long room_needed = reflinked ? 3 * size : disk.copy_on_write() ? size + (4 << 20) : growth > 0 ? growth + (1 << 20) : 0;
            std::string context = std::to_string(room) + " MB wanted, " + std::to_string(free) + " bytes free" +
                                  (reflinked ? ", old answers reflinked" : "");
            result r = run(dir, logs.logs, {});
            std::string now = slurp(dir / "tree.02.out");
            if (r.status == 0) {
                EXPECT_EQ(r.err, "") << context;
                EXPECT_TRUE(now == answers) << context << ": new answers, " << now.size() << " bytes, not whole";
            } else {
                EXPECT_EQ(r.status, 1) << context;
                EXPECT_EQ(r.err, "treelabel: tree.02.out: No space left on device\n") << context;
                EXPECT_TRUE(now == old) << context << ": old answers, " << now.size() << " bytes, not whole";
                EXPECT_LT(free, room_needed) << context << ": the answers fit, and were not written";
            }
            if (reflinked) {
                EXPECT_TRUE(slurp(copy) == old) << context << ": the copy changed";
            }
            fs::remove_all(dir);
            fs::remove(copy);
            fs::remove(disk.dir / "filler");
        }
}

// With room to spare, answers shorter and longer than the old ones, ending
// short of a block, on its end and past it, are written whole over old files
// of such lengths: on btrfs the copy past the old end and its clone into
// place must line up with the blocks either way.
TEST(NearlyFull, WithRoomEveryLengthWritten) {
    nearly_full_disk disk;
    if (!disk.why.empty()) GTEST_SKIP() << disk.why;
    scratch logs;
    for (long cases : {1, 1365, 1366, 4096})  // 3, 4095, 4098 and 12288 bytes of answers
        for (std::size_t old : {0, 1, 4095, 4096, 4097, 12000}) {
            fs::path dir = disk.dir / "run";
            fs::create_directory(dir);
            put(dir, "tree.02.in", single_vertices(cases));
            put(dir, "tree.02.out", std::string(old, '9'));
            result r = run(dir, logs.logs, {});
            EXPECT_EQ(r.status, 0) << cases << " cases over " << old << " bytes: " << r.err;
            EXPECT_TRUE(slurp(dir / "tree.02.out") == single_vertex_answers(cases)) << cases << " cases over " << old << " bytes";
            fs::remove_all(dir);
        }
}

// The address space of the program cut down to what a small data set needs:
// a large one must give the message, not a crash, and keep the old answers.
TEST(OutOfMemory, ReportedAndAnswersKept) {
#ifdef ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer cannot run in a small address space";
#endif
    if (emulated()) GTEST_SKIP() << "an emulator needs an address space of its own";
    const rlim_t limit = rlim_t{32} << 20;
    scratch s;
    put(s.dir, "tree.02.in", example);
    result r = run(s.dir, s.logs, {}, {stderr_to::log, limit});
    ASSERT_EQ(r.status, 0) << "the limit is too small for the program to start: " << r.err;

    // Eight million cases, 16 MB of text, need some 60 MB for their answers.
    std::string data = single_vertices(8000000);
    put(s.dir, "tree.02.in", data);
    put(s.dir, "tree.02.out", "old\n");
    r = run(s.dir, s.logs, {}, {stderr_to::log, limit});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "treelabel: tree.02.in: out of memory\n");
    EXPECT_TRUE(slurp(s.dir / "tree.02.out") == "old\n");
}

// Whether process `pid` has `file` open to write it; waits up to a minute
// for it, false when it ends first.  Until it has started its program, the
// process is a copy of this one, whose descriptors are open for reading.
bool opens(pid_t pid, const fs::path& file) {
    fs::path real = fs::canonical(file.parent_path()) / file.filename();  // the file may not be there yet
    fs::path proc = "/proc/" + std::to_string(pid);
    for (int i = 0; i < 6000; ++i) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(proc / "fd", ec)) {
            if (fs::read_symlink(e.path(), ec) != real) continue;
            std::ifstream info(proc / "fdinfo" / e.path().filename());
            std::string key;
            int flags = 0;
            while (info >> key && key != "flags:") {
            }
            if (info >> std::oct >> flags && (flags & O_ACCMODE) != O_RDONLY) return true;
        }
        if (cpu_ticks(pid) < 0) return false;
        usleep(10000);
    }
    return false;
}

struct held_case {
    const char* name;
    int sig;
};

void PrintTo(const held_case& c, std::ostream* os) { *os << c.name; }

// The child of process `pid` that runs `program`, waiting up to a minute for
// it; -1 if none.  A tracer may fork other children of its own first.
pid_t child_running(pid_t pid, const fs::path& program) {
    fs::path real = fs::canonical(program);
    for (int i = 0; i < 6000; ++i) {
        std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        std::error_code ec;
        for (pid_t c; f >> c;)
            if (fs::read_symlink("/proc/" + std::to_string(c) + "/exe", ec) == real) return c;
        usleep(10000);
    }
    return -1;
}

class HeldSignal : public testing::TestWithParam<held_case> {};

// A signal that would end the run waits while the answers are written over
// a longer old file: strace holds the first write of the answers for two
// seconds after it is done, the signal comes then, and the old tail must still
// be cut off before the signal ends the run.
TEST_P(HeldSignal, OldTailCutBeforeTheSignalEndsTheRun) {
    if (emulated()) GTEST_SKIP() << "strace cannot follow the calls of an emulated program";
    if (!strace_works()) GTEST_SKIP() << strace_unusable();
    const int sig = GetParam().sig;
    scratch s;
    put(s.dir, "tree.02.in", example);
    put(s.dir, "tree.02.out", long_answers);
    fs::path out = s.dir / "tree.02.out";
    pid_t tracer = start_traced(s, s.logs, {"-P", out.string(), "-einject=write:delay_exit=2000000:when=1"});
    pid_t pid = child_running(tracer, TREELABEL_BIN);
    bool written = false;
    for (int i = 0; i < 6000 && !written; ++i, usleep(10000)) written = slurp(out).rfind(example_answers, 0) == 0;
    if (pid > 0) kill(pid, sig);
    result r = finish(tracer, s.logs, 60);
    ASSERT_GT(pid, 0) << "no traced program";
    ASSERT_TRUE(written) << "the answers never arrived: " << r.err;
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    EXPECT_TRUE(slurp(out) == example_answers) << slurp(out).size() << " bytes";
}

// Every signal that ends a run by default, but SIGKILL and the faults of a
// crash.
INSTANTIATE_TEST_SUITE_P(
    Signals, HeldSignal,
    testing::Values(held_case{"sigterm", SIGTERM}, held_case{"sigint", SIGINT}, held_case{"sighup", SIGHUP},
                    held_case{"sigquit", SIGQUIT}, held_case{"sigusr1", SIGUSR1}, held_case{"sigusr2", SIGUSR2},
                    held_case{"sigalrm", SIGALRM}, held_case{"sigvtalrm", SIGVTALRM}, held_case{"sigprof", SIGPROF},
                    held_case{"sigio", SIGIO}, held_case{"sigpwr", SIGPWR}, held_case{"sigxcpu", SIGXCPU},
                    held_case{"sigstkflt", SIGSTKFLT}, held_case{"sigrtmin", SIGRTMIN}, held_case{"sigrtmax", SIGRTMAX}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes waiting in the pipe whose reading end is `fd`.
int queued(int fd) {
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// Waits up to a minute until the pipe whose reading end is `fd` is full, so
// that its writer must be waiting in a write.
bool filled(int fd) {
    int size = fcntl(fd, F_GETPIPE_SZ);
    for (int i = 0; i < 6000 && queued(fd) < size; ++i) usleep(10000);
    return queued(fd) >= size;
}

class StalledPipe : public testing::TestWithParam<held_case> {};

// Answers into a pipe keep nothing that a signal could spoil, so none waits:
// a run whose reader has stopped reading ends on the signal, well within the
// deadline, instead of waiting for ever.
TEST_P(StalledPipe, SignalEndsTheRun) {
    if (windows) GTEST_SKIP() << "Windows has no signals to send to a process, and a host's named pipe is no pipe under wine";
    const int sig = GetParam().sig;
    named_pipe p(single_vertices(100000));  // answers far beyond what the pipe holds
    ASSERT_TRUE(filled(p.fd)) << "the program never filled the pipe";
    kill(p.pid, sig);
    result r = finish(p.pid, p.s.logs, 10);
    close(p.fd);
    EXPECT_EQ(r.status, 128 + sig) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Signals, StalledPipe,
                         testing::Values(held_case{"sigterm", SIGTERM}, held_case{"sigint", SIGINT}, held_case{"sighup", SIGHUP},
                                         held_case{"sigquit", SIGQUIT}, held_case{"sigusr1", SIGUSR1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether process `pid` is stopped, waiting up to a minute for it.
bool stopped(pid_t pid) {
    for (int i = 0; i < 6000; ++i, usleep(10000)) {
        std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
        std::string stat;
        std::getline(f, stat);
        auto name_end = stat.rfind(')');
        if (name_end != std::string::npos && stat.compare(name_end + 1, 3, " T ") == 0) return true;
    }
    return false;
}

// A run stopped (Ctrl-Z) while it waits to write into a full pipe, then let
// go on, finds its write cut short at what the pipe took: the rest must
// still follow, every byte once.
TEST(AnswerPipe, WriteCutShortByAStopGoesOn) {
    if (windows) GTEST_SKIP() << "Windows has no signals to send to a process, and a host's named pipe is no pipe under wine";
    const long count = 100000;
    named_pipe p(single_vertices(count));
    ASSERT_TRUE(filled(p.fd)) << "the program never filled the pipe";
    kill(p.pid, SIGSTOP);
    EXPECT_TRUE(stopped(p.pid));
    kill(p.pid, SIGCONT);
    std::string got;
    while (p.some(got)) {
    }
    close(p.fd);
    result r = finish(p.pid, p.s.logs);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(got == single_vertex_answers(count)) << got.size() << " bytes";
}

// Holds the lock of the answer file in `dir` as another run would, until
// released: the host's flock, or for a Windows program a Windows program
// beside it that takes Windows's lock, run by the same emulator.
struct lock_holder {
    int fd = -1;    // our descriptor on the locked file
    int feed = -1;  // the helper's stdin: it lets go when this closes
    pid_t pid = -1;
    std::string why;  // why the lock could not be taken
    explicit lock_holder(const scratch& s) {
        fs::path file = s.dir / "tree.02.out";
        if (!windows) {
            fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || flock(fd, LOCK_EX) != 0) why = std::string("flock: ") + std::strerror(errno);
            return;
        }
        fs::path helper = fs::path(TREELABEL_BIN).parent_path() / "hold_lock.exe";
        if (!fs::exists(helper)) {
            why = "hold_lock.exe, which holds Windows's lock, is not built beside the program";
            return;
        }
        std::vector<std::string> argv = program();
        argv.back() = helper.string();
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0) return;
        fs::path logs = s.logs / "lock";
        fs::create_directory(logs);
        options opt;
        opt.input = p[0];
        pid = start(s.dir, logs, argv, opt);
        close(p[0]);
        feed = p[1];
        for (int i = 0; i < 6000 && slurp(logs / "stdout").find("locked") == std::string::npos; ++i) usleep(10000);
        if (slurp(logs / "stdout").find("locked") == std::string::npos) why = "hold_lock.exe did not take the lock";
    }
    void release() {
        if (fd >= 0) close(fd);
        if (feed >= 0) {
            close(feed);
            waitpid(pid, nullptr, 0);
        }
        fd = feed = -1;
    }
    ~lock_holder() { release(); }
};

// Two runs in one folder write one after the other.  A run that finds the
// answer file's lock taken waits, touching nothing, and writes once it is
// free; stopped while it waits, it leaves the file as it was.
TEST(OneRunAtATime, WaitsForTheLock) {
    for (bool stopped : {false, true}) {
        if (stopped && windows) continue;  // Windows has no signals to send
        scratch s;
        put(s.dir, "tree.02.in", example);
        put(s.dir, "tree.02.out", long_answers);
        lock_holder held(s);
        ASSERT_EQ(held.why, "");
        pid_t pid = start(s.dir, s.logs, program());
        ASSERT_TRUE(opens(pid, s.dir / "tree.02.out"));
        usleep(300000);
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "did not wait for the lock";
        EXPECT_TRUE(slurp(s.dir / "tree.02.out") == long_answers) << "wrote without the lock";
        if (stopped) kill(pid, SIGTERM);
        usleep(100000);
        held.release();
        result r = finish(pid, s.logs, 60);
        EXPECT_EQ(r.status, stopped ? 128 + SIGTERM : 0) << r.err;
        EXPECT_TRUE(slurp(s.dir / "tree.02.out") == (stopped ? long_answers : example_answers));
    }
}

// Whether process `pid` has the folder `dir` open, as a run does while it
// waits for the folder's lock; waits up to a minute for it.
bool waits_for_the_folder(pid_t pid, const fs::path& dir) {
    fs::path real = fs::canonical(dir);
    for (int i = 0; i < 6000 && cpu_ticks(pid) >= 0; ++i, usleep(10000)) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
            if (fs::read_symlink(e.path(), ec) == real) return true;
    }
    return false;
}

// Whether process `pid` waits for a lock, as a run does once it has found
// one taken: for the file's, in a flock call that waits (LOCK_EX without
// LOCK_NB); for the folder's, which it tries again and again, asleep between
// tries.  Waits up to a minute for it.
bool waits_for_a_lock(pid_t pid, bool folder) {
    for (int i = 0; i < 6000 && cpu_ticks(pid) >= 0; ++i, usleep(10000)) {
        std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
        long call = -1;
        std::string fd, how;
        if (!(f >> call >> fd >> how)) continue;
        if (!folder && call == SYS_flock && std::stol(how, nullptr, 16) == LOCK_EX) return true;
        if (folder && call == SYS_clock_nanosleep) return true;
#ifdef SYS_nanosleep
        if (folder && call == SYS_nanosleep) return true;
#endif
    }
    return false;
}

// A run that waited for a lock, the folder's or the file's, holds the signals
// back again once it has it: strace holds its first write of the answers over
// a longer old file, the signal comes then, and the old tail must still be
// cut off before the signal ends the run.
TEST(HeldSignal, AgainOnceTheLockIsHad) {
    if (emulated()) GTEST_SKIP() << "strace cannot follow the calls of an emulated program";
    if (!strace_works()) GTEST_SKIP() << strace_unusable();
    for (bool folder : {true, false}) {
        scratch s;
        put(s.dir, "tree.02.in", example);
        put(s.dir, "tree.02.out", long_answers);
        fs::path out = s.dir / "tree.02.out";
        int lock = open((folder ? s.dir : out).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(flock(lock, LOCK_EX), 0) << std::strerror(errno);
        pid_t tracer = start_traced(s, s.logs, {"-P", out.string(), "-einject=write:delay_exit=2000000:when=1"});
        pid_t pid = child_running(tracer, TREELABEL_BIN);
        bool waited = pid > 0 && waits_for_a_lock(pid, folder);
        bool untouched = slurp(out) == long_answers;
        close(lock);
        bool written = false;
        for (int i = 0; i < 6000 && !written; ++i, usleep(10000)) written = slurp(out).rfind(example_answers, 0) == 0;
        if (pid > 0) kill(pid, SIGTERM);
        result r = finish(tracer, s.logs, 60);
        ASSERT_TRUE(waited) << "the run never waited for the lock of the " << (folder ? "folder" : "file");
        EXPECT_TRUE(untouched) << "wrote without the lock";
        ASSERT_TRUE(written) << "the answers never arrived: " << r.err;
        EXPECT_EQ(r.status, 128 + SIGTERM) << folder << r.err;
        EXPECT_TRUE(slurp(out) == example_answers) << folder << ": " << slurp(out).size() << " bytes";
    }
}

// Starts the program under strace in `s`, with `inject` on the calls on
// tree.02.out.
pid_t start_faulted(const scratch& s, const fs::path& logs, const std::string& inject, options opt = {}) {
    return start_traced(s, logs, {"-P", (s.dir / "tree.02.out").string(), "-einject=" + inject}, "/dev/null", opt);
}

// A run that created the answer file and fails must not take another run's
// answers with it.  strace holds the first run before its lock, while the
// second starts; a file-size limit below the answers, but above its message,
// then fails the first.  The second, which waited for the folder meanwhile,
// writes a file of its own.
TEST(OneRunAtATime, FailedRunKeepsTheAnswersOfARunBeforeIt) {
    if (emulated()) GTEST_SKIP() << "strace cannot follow the calls of an emulated program";
    if (!strace_works()) GTEST_SKIP() << strace_unusable();
    scratch s;
    put(s.dir, "tree.02.in", single_vertices(1000));
    fs::path first = s.logs / "first";
    fs::create_directory(first);
    options opt;
    opt.file_size = 1000;
    pid_t creator = start_faulted(s, first, "flock:delay_enter=2000000", opt);
    ASSERT_TRUE(opens(child_running(creator, TREELABEL_BIN), s.dir / "tree.02.out"));
    result second = run(s.dir, s.logs, {});
    result r = finish(creator, first, 60);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "treelabel: tree.02.out: File too large\n");
    EXPECT_TRUE(slurp(s.dir / "tree.02.out") == single_vertex_answers(1000)) << show(listing(s.dir));
}

// The same when the file was created through a link into another folder,
// where a run of that folder's own writes its answers meanwhile: that run
// locks its own folder, not the link's.  strace holds the first run at the
// lock of the file it created.
TEST(OneRunAtATime, FailedRunThroughALinkKeepsTheAnswersOfARunInItsFolder) {
    if (emulated()) GTEST_SKIP() << "strace cannot follow the calls of an emulated program";
    if (!strace_works()) GTEST_SKIP() << strace_unusable();
    scratch s;
    fs::path theirs = s.root / "theirs";
    fs::create_directory(theirs);
    put(theirs, "tree.02.in", example);
    put(s.dir, "tree.02.in", single_vertices(1000));
    fs::create_symlink(theirs / "tree.02.out", s.dir / "tree.02.out");
    fs::path first = s.logs / "first";
    fs::create_directory(first);
    options opt;
    opt.file_size = 1000;
    pid_t creator = start_traced(s, first, {"-einject=flock:delay_enter=2000000:when=2"}, "/dev/null", opt);  // the folder's, then the file's
    ASSERT_TRUE(opens(child_running(creator, TREELABEL_BIN), theirs / "tree.02.out"));
    result second = run(theirs, s.logs, {});
    result r = finish(creator, first, 60);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "treelabel: tree.02.out: File too large\n");
    EXPECT_TRUE(slurp(theirs / "tree.02.out") == example_answers) << show(listing(theirs));
}

// A run that waited for the lock of a file that the run before it created
// and then removed, as it failed, writes a file of its own.
TEST(OneRunAtATime, RunAfterAFailedOneWritesAFileOfItsOwn) {
    if (emulated()) GTEST_SKIP() << "strace cannot follow the calls of an emulated program";
    if (!strace_works()) GTEST_SKIP() << strace_unusable();
    scratch s;
    put(s.dir, "tree.02.in", example);
    fs::path first = s.logs / "first";
    fs::create_directory(first);
    pid_t creator = start_faulted(s, first, "fallocate:error=ENOSPC:delay_enter=2000000");
    ASSERT_TRUE(opens(child_running(creator, TREELABEL_BIN), s.dir / "tree.02.out"));
    pid_t waiter = start(s.dir, s.logs, program());
    ASSERT_TRUE(waits_for_the_folder(waiter, s.dir));
    result r = finish(creator, first, 60);
    result second = finish(waiter, s.logs, 60);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "treelabel: tree.02.out: No space left on device\n");
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(listing(s.dir) == (files{{"tree.02.in", example}, {"tree.02.out", example_answers}})) << show(listing(s.dir));
}

// Runs that all fail, none of them finding an old file, leave none, though
// the first one's lock call is slowed so that the others come while it holds
// the file it created unlocked, and though their failed reservations cut the
// file back.  Five rounds, for the order in which the others come.
TEST(OneRunAtATime, FailingRunsLeaveNoFile) {
    if (emulated()) GTEST_SKIP() << "strace cannot follow the calls of an emulated program";
    if (!strace_works()) GTEST_SKIP() << strace_unusable();
    for (int round = 0; round < 5; ++round) {
        scratch s;
        put(s.dir, "tree.02.in", example);
        std::vector<pid_t> runs;
        std::vector<fs::path> logs;
        for (int k = 0; k < 3; ++k) {
            logs.push_back(s.logs / std::to_string(k));
            fs::create_directory(logs.back());
            std::vector<std::string> flags = {"-P", (s.dir / "tree.02.out").string(), "-einject=fallocate:error=ENOSPC"};
            if (k == 0) flags.push_back("-einject=flock:delay_enter=1000000");
            runs.push_back(start_traced(s, logs.back(), flags));
            if (k == 0) {
                ASSERT_TRUE(opens(child_running(runs[0], TREELABEL_BIN), s.dir / "tree.02.out"));
            }
        }
        for (std::size_t k = 0; k < runs.size(); ++k) {
            result r = finish(runs[k], logs[k], 60);
            EXPECT_EQ(r.status, 1) << "run " << k;
            EXPECT_EQ(r.err, "treelabel: tree.02.out: No space left on device\n") << "run " << k;
        }
        EXPECT_TRUE(listing(s.dir) == (files{{"tree.02.in", example}})) << "round " << round << ":\n" << show(listing(s.dir));
    }
}

// A program that holds the folder's lock for as long as the run lasts, as
// `flock . treelabel` does, delays the run but cannot hang it: after a while
// the run writes without that lock, with an old file and without.
TEST(OneRunAtATime, FolderLockedThroughoutDelaysTheRunOnly) {
    if (std::system("command -v flock >/dev/null 2>&1") != 0) GTEST_SKIP() << "flock(1) is not installed (Debian: util-linux)";
    for (bool old : {false, true}) {
        scratch s;
        put(s.dir, "tree.02.in", example);
        if (old) put(s.dir, "tree.02.out", long_answers);
        std::vector<std::string> argv = {"flock", s.dir.string()};
        for (const auto& w : program()) argv.push_back(w);
        options opt;
        opt.seconds = 60;
        result r = spawn(s.dir, s.logs, argv, opt);
        EXPECT_EQ(r.status, 0) << (old ? "with" : "without") << " an old file: " << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(listing(s.dir) == (files{{"tree.02.in", example}, {"tree.02.out", example_answers}})) << show(listing(s.dir));
    }
}

// Many runs started at once on one folder all write their answers whole.
// Their answers are the same, so this cannot tell one run's from another's:
// that takes the lock, which WaitsForTheLock shows.
TEST(OneRunAtATime, RunsAtOnceLeaveOneRunsAnswers) {
    scratch s;
    std::string data = single_vertices(200000);
    put(s.dir, "tree.02.in", data);
    put(s.dir, "tree.02.out", long_answers + long_answers + long_answers);
    std::vector<pid_t> runs;
    std::vector<fs::path> logs;
    for (int k = 0; k < 6; ++k) {
        logs.push_back(s.logs / std::to_string(k));
        fs::create_directory(logs.back());
        runs.push_back(start(s.dir, logs.back(), program()));
    }
    for (std::size_t k = 0; k < runs.size(); ++k) EXPECT_EQ(finish(runs[k], logs[k], 120).status, 0);
    EXPECT_TRUE(slurp(s.dir / "tree.02.out") == single_vertex_answers(200000));
}

// A file-size limit below the answers' size is found before anything is
// written: the old answers stay whole, and where there were none, none are
// left.
TEST(FileSizeLimit, OldAnswersKept) {
    if (windows) GTEST_SKIP() << "Windows has no file-size limit";
    for (bool old : {true, false})
        for (rlim_t hard : {rlim_t{100000}, RLIM_INFINITY}) {  // the soft limit binds, whatever the hard one
            scratch s;
            std::string data = single_vertices(100000);  // 300,000 bytes of answers
            put(s.dir, "tree.02.in", data);
            if (old) put(s.dir, "tree.02.out", std::string(200000, '9'));
            files before = listing(s.dir);
            options opt;
            opt.file_size = 100000;
            opt.file_size_hard = hard;
            result r = run(s.dir, s.logs, {}, opt);
            EXPECT_EQ(r.status, 1) << old << " " << hard;
            EXPECT_EQ(r.err, "treelabel: tree.02.out: File too large\n");
            EXPECT_TRUE(listing(s.dir) == before) << show(listing(s.dir));
        }
}

// Answers that end exactly at the limit are within it.
TEST(FileSizeLimit, AnswersUpToTheLimitWritten) {
    if (windows) GTEST_SKIP() << "Windows has no file-size limit";
    scratch s;
    put(s.dir, "tree.02.in", single_vertices(1000));
    options opt;
    opt.file_size = 3000;
    result r = run(s.dir, s.logs, {}, opt);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(slurp(s.dir / "tree.02.out") == single_vertex_answers(1000));
}

// The input is only read: one that its reader may not write is read all the
// same.  As root, the program runs as nobody, whom the mode binds.
TEST(ReadOnlyInput, IsRead) {
    scratch s;
    put(s.dir, "tree.02.in", example);
    fs::permissions(s.dir / "tree.02.in", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(s.root, fs::perms::all);
    fs::permissions(s.dir, fs::perms::all);
    if (windows && geteuid() == 0) GTEST_SKIP() << "wine run by root may write any file, and runs as no other user";
    // A copy of the program that nobody may run, whatever folder the build
    // is in.
    std::vector<std::string> argv = program();
    fs::path copy = s.root / "treelabel";
    fs::copy_file(argv.back(), copy);
    argv.back() = copy.string();
    options opt;
    opt.user = 65534;
    result r = spawn(s.dir, s.logs, argv, opt);
    ASSERT_NE(r.status, 126) << "could not set up the run as nobody";
    ASSERT_NE(r.status, 127) << "nobody could not start the program";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(s.dir / "tree.02.out"), example_answers);
}

// An input that is a pipe gives a few bytes, then a read error: the error
// counts, though the bytes before it make a whole data set.
TEST(InjectedReadError, ShortReadFromAPipeThenAnError) {
    if (emulated()) GTEST_SKIP() << "strace cannot fault the syscalls of an emulated program";
    if (!strace_works()) GTEST_SKIP() << strace_unusable();
    scratch s;
    ASSERT_EQ(mkfifo((s.dir / "tree.02.in").c_str(), 0644), 0);
    int writer = open((s.dir / "tree.02.in").c_str(), O_RDWR | O_CLOEXEC);  // opens a FIFO without waiting for a reader
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "1\n1\n", 4), 4);
    result r = traced(s, "tree.02.in", "read:error=EIO:when=2");
    close(writer);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "treelabel: tree.02.in: Input/output error\n");
    EXPECT_EQ(listing(s.dir), (files{{"tree.02.in", "<fifo>"}}));
}

// A small ext4 file system on a loop device.  Unlike tmpfs, ext4 keeps the
// blocks that a failed reservation took past the end of the file.
struct ext4_disk {
    scratch s;
    bool mounted = false;
    std::string why;
    // `inode_size` 128 gives time stamps of whole seconds; 0 leaves mkfs's choice.
    explicit ext4_disk(int inode_size = 0) {
        if (emulated() && !windows) {
            why = "the emulated program is tested without mounting";
            return;
        }
        if (geteuid() != 0) {
            why = "mounting an ext4 image needs root";
            return;
        }
        fs::path image = s.root / "ext4.img";
        std::ofstream(image).close();
        fs::resize_file(image, 4 << 20);
        std::string inodes = inode_size ? "-I " + std::to_string(inode_size) + " " : "";
        std::string make = "mkfs.ext4 -q -F -O ^has_journal " + inodes + image.string() + " >/dev/null 2>&1";
        std::string mount = "mount -o loop " + image.string() + " " + s.dir.string() + " >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) why = "mkfs.ext4 (e2fsprogs) is missing or failed";
        else if (std::system(mount.c_str()) != 0) why = "cannot mount a loop device here";
        else mounted = true;
    }
    ~ext4_disk() {
        if (mounted) umount2(s.dir.c_str(), MNT_DETACH);
    }
    // Free space once every pending write has been given its blocks.
    unsigned long long free_bytes() {
        sync();
        struct statvfs v;
        return statvfs(s.dir.c_str(), &v) == 0 ? static_cast<unsigned long long>(v.f_bfree) * v.f_frsize : 0;
    }
};

TEST(FullDisk, FailedReservationGivesTheSpaceBack) {
    ext4_disk d;
    if (!d.mounted) GTEST_SKIP() << d.why;
    std::string data = single_vertices(static_cast<long>(d.free_bytes() / 4));  // half the room, answers three quarters
    put(d.s.dir, "tree.02.in", data);
    put(d.s.dir, "tree.02.out", "old\n");
    files before = listing(d.s.dir);
    auto room = d.free_bytes();
    result r = run(d.s.dir, d.s.logs, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "treelabel: tree.02.out: No space left on device\n");
    // All comes back but a block or two of the file's extent tree, which
    // ext4 keeps once it has grown one; the reservation took hundreds.
    auto left = d.free_bytes();
    EXPECT_GE(left + 8192, room) << "the failed reservation kept " << room - left << " bytes";
    EXPECT_TRUE(listing(d.s.dir) == before);
}

// A run with no cases comes while a run that created the file waits for its
// lock, slowed, and then fails: the empty answers of the one that succeeded
// stay.  On ext4 with 128-byte inodes, time stamps have whole seconds, so the
// file's change time cannot tell that the second run wrote there.
TEST(OneRunAtATime, EmptyAnswersOfAnotherRunStay) {
    if (emulated()) GTEST_SKIP() << "strace cannot follow the calls of an emulated program";
    if (!strace_works()) GTEST_SKIP() << strace_unusable();
    for (bool whole_seconds : {false, true}) {
        std::unique_ptr<ext4_disk> disk;
        scratch plain;
        const scratch* s = &plain;
        if (whole_seconds) {
            disk = std::make_unique<ext4_disk>(128);
            if (!disk->mounted) GTEST_SKIP() << disk->why;
            s = &disk->s;
        }
        put(s->dir, "tree.02.in", example);
        fs::path first = s->logs / "first";
        fs::create_directory(first);
        pid_t creator = start_traced(*s, first, {"-P", (s->dir / "tree.02.out").string(), "-einject=fallocate:error=ENOSPC",
                                                 "-einject=flock:delay_enter=1000000"});
        ASSERT_TRUE(opens(child_running(creator, TREELABEL_BIN), s->dir / "tree.02.out"));
        fs::remove(s->dir / "tree.02.in");
        put(s->dir, "tree.02.in", "0\n");
        result second = run(s->dir, s->logs, {});
        result r = finish(creator, first, 60);
        EXPECT_EQ(r.status, 1) << whole_seconds;
        EXPECT_EQ(r.err, "treelabel: tree.02.out: No space left on device\n");
        EXPECT_EQ(second.status, 0) << second.err;
        files want{{"tree.02.in", "0\n"}, {"tree.02.out", ""}};
        if (whole_seconds) want["lost+found"] = "<dir>";
        EXPECT_TRUE(listing(s->dir) == want) << whole_seconds << "\n" << show(listing(s->dir));
    }
}

// A link to a missing file on a disk too full for the answers: the file that
// the run made there is removed again, and the link is left as it was.
TEST(FullDisk, LinkedFileThisRunMadeIsRemoved) {
    if (windows) GTEST_SKIP() << "Windows reads no link, so it cannot tell that it made the file a link points to";
    small_disk d(16);
    if (!d.mounted) GTEST_SKIP() << d.why;
    scratch s;
    std::string data = single_vertices(sysconf(_SC_PAGESIZE) * 11 / 2);  // 16.5 pages of answers
    put(s.dir, "tree.02.in", data);
    fs::create_symlink(d.s.dir / "answers.txt", s.dir / "tree.02.out");
    result r = run(s.dir, s.logs, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "treelabel: tree.02.out: No space left on device\n");
    EXPECT_TRUE(listing(d.s.dir).empty()) << show(listing(d.s.dir));
    EXPECT_TRUE(listing(s.dir) == (files{{"tree.02.in", data}, {"tree.02.out", "-> " + (d.s.dir / "answers.txt").string()}}));
}

// Runs at once on a disk too full for their answers, none finding an old
// file, leave none.
TEST(FullDisk, RunsAtOnceLeaveNoFile) {
    small_disk d(16);
    if (!d.mounted) GTEST_SKIP() << d.why;
    std::string data = single_vertices(sysconf(_SC_PAGESIZE) * 11 / 2 - 8);
    put(d.s.dir, "tree.02.in", data);
    const int count = windows ? 4 : 16;  // a Windows run starts slowly under wine
    for (int round = 0; round < 3; ++round) {
        std::vector<pid_t> runs;
        std::vector<fs::path> logs;
        for (int k = 0; k < count; ++k) {
            logs.push_back(d.s.logs / std::to_string(k));
            fs::create_directories(logs.back());
            runs.push_back(start(d.s.dir, logs.back(), program()));
        }
        for (std::size_t k = 0; k < runs.size(); ++k) {
            result r = finish(runs[k], logs[k], 120);
            EXPECT_EQ(r.status, 1) << "run " << k;
            EXPECT_EQ(r.err, "treelabel: tree.02.out: No space left on device\n") << "run " << k;
        }
        EXPECT_TRUE(listing(d.s.dir) == (files{{"tree.02.in", data}})) << "round " << round << ":\n" << show(listing(d.s.dir));
    }
}

// The example data set in the README's first command, with its answers.
TEST(Example, AnswersMatchTheCommittedFile) {
    scratch s;
    fs::path examples = TREELABEL_EXAMPLES;
    fs::copy_file(examples / "tree.02.in", s.dir / "tree.02.in");
    result r = run(s.dir, s.logs, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(s.dir / "tree.02.out"), lines(slurp(examples / "tree.02.out")));
}

}  // namespace
