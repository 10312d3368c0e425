// The built program, run in a fresh directory per case: what it prints, its
// exit status, and every file in the directory afterwards.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using files = std::map<std::string, std::string>;

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A directory entry as the tables spell it: the content of a file,
// "<dir>" for a directory, "-> target" for a symbolic link.
files listing(const fs::path& dir) {
    files got;
    for (const auto& e : fs::directory_iterator(dir)) {
        auto name = e.path().filename().string();
        if (e.is_symlink()) {
            got[name] = "-> " + fs::read_symlink(e.path()).string();
        } else if (e.is_directory()) {
            got[name] = "<dir>";
        } else {
            got[name] = slurp(e.path());
        }
    }
    return got;
}

std::string show(const files& fs) {
    std::string s;
    for (const auto& [name, content] : fs) s += "  " + name + ": [" + content + "]\n";
    return s;
}

void put(const fs::path& dir, const std::string& name, const std::string& content) {
    std::ofstream(dir / name, std::ios::binary) << content;
}

struct result {
    int status;  // exit status, or 128 + signal
    std::string out, err;
};

// Runs `argv` in `dir` with its output streams caught in files of `logs`.
result spawn(const fs::path& dir, const fs::path& logs, const std::vector<std::string>& argv, bool close_stderr = false) {
    auto out = logs / "stdout", err = logs / "stderr";
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        int in = open("/dev/null", O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        if (close_stderr) close(2);
        execvp(args[0], args.data());
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), slurp(out), slurp(err)};
}

// Runs the program itself in `dir`.
result run(const fs::path& dir, const fs::path& logs, const std::vector<std::string>& args, bool close_stderr = false) {
    std::vector<std::string> argv{TREELABEL_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return spawn(dir, logs, argv, close_stderr);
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
const std::string example_answers = "1 2 4 3 \n1 3 2 4 5 \n";

struct fixture {
    const char* name;
    std::function<void(const fs::path&)> setup;
    int status;
    std::string message;  // the whole of stderr, or a part of it ending in "..."
    files after;
    std::vector<std::string> args = {};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const fixture& c, std::ostream* os) { *os << c.name; }
};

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
    result r = run(s.dir, s.logs, f.args);
    files after = listing(s.dir);
    std::string context = "before:\n" + show(before) + "stdout: [" + r.out + "]\nstderr: [" + r.err + "]\nafter:\n" + show(after);
    EXPECT_EQ(r.status, f.status) << context;
    EXPECT_EQ(r.out, "") << context;
    EXPECT_EQ(r.err, f.message) << context;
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
                {{"tree.02.in", "1\n1\n"}, {"tree.02.out", "1 \n"}}},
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
                1, "treelabel: tree.02.in: No such file or directory\n",
                {{"tree.02.out", "old\n"}}},
        fixture{"missing_input_creates_nothing",
                [](const fs::path&) {},
                1, "treelabel: tree.02.in: No such file or directory\n",
                {}},
        fixture{"input_is_a_directory",
                [](const fs::path& d) {
                    fs::create_directory(d / "tree.02.in");
                    put(d, "tree.02.out", "old\n");
                },
                1, "treelabel: tree.02.in: Is a directory\n",
                {{"tree.02.in", "<dir>"}, {"tree.02.out", "old\n"}}},
        fixture{"answer_file_is_a_directory",
                [](const fs::path& d) {
                    put(d, "tree.02.in", example);
                    fs::create_directory(d / "tree.02.out");
                },
                1, "treelabel: tree.02.out: Is a directory\n",
                {{"tree.02.in", example}, {"tree.02.out", "<dir>"}}},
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
        bad("negative_case_count", "-2\n", "treelabel: tree.02.in:1: expected the case count, found -2, which is negative"),
        bad("negative_vertex_count", "1\n\n-3\n", "treelabel: tree.02.in:3: expected the vertex count of case 1, found -3, which is negative"),
        bad("vertex_outside_tree", "1\n3\n1 2\n2 9\n", "treelabel: tree.02.in:4: vertex 9 is outside 1..3 (case 1)"),
        bad("ends_early", "2\n2\n1 2\n3\n1 2\n",
            "treelabel: tree.02.in:5: expected the first vertex of edge 2 of case 2, found the end of the file"),
        bad("huge_count_little_data", "1\n2000000000\n1 2\n",
            "treelabel: tree.02.in:3: expected the first vertex of edge 2 of case 1, found the end of the file"),
        bad("empty_input", "", "treelabel: tree.02.in:1: expected the case count, found the end of the file")),
    [](const auto& info) { return std::string(info.param.name); });

// With nowhere to say what went wrong, the status must still say it.
TEST(ClosedStderr, FailureStillExitsOne) {
    scratch s;
    put(s.dir, "tree.02.in", "1\n3\n1 2\n2 9\n");
    EXPECT_EQ(run(s.dir, s.logs, {}, true).status, 1);
    fs::create_symlink("/dev/full", s.dir / "tree.02.out");
    fs::remove(s.dir / "tree.02.in");
    put(s.dir, "tree.02.in", "1\n1\n");
    EXPECT_EQ(run(s.dir, s.logs, {}, true).status, 1);
}

TEST(ClosedStderr, SuccessStaysQuiet) {
    scratch s;
    put(s.dir, "tree.02.in", example);
    EXPECT_EQ(run(s.dir, s.logs, {}, true).status, 0);
    EXPECT_EQ(slurp(s.dir / "tree.02.out"), example_answers);
}

// Read errors injected by strace into the reads of tree.02.in: on the first
// read, and on a later one after good bytes.  Skipped where strace is missing
// or cannot trace, as in some containers.
class InjectedReadError : public testing::TestWithParam<const char*> {};

TEST_P(InjectedReadError, ReportedAndAnswersKept) {
    if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
    scratch s;
    std::string data = "1\n" + std::string(200000, ' ') + "1\n";
    put(s.dir, "tree.02.in", data);
    put(s.dir, "tree.02.out", "old\n");
    // LeakSanitizer cannot run under a tracer.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
    result r = spawn(s.dir, s.logs,
                     {"strace", "-f", "-qq", "-o", "/dev/null", "-P", (s.dir / "tree.02.in").string(),
                      std::string("-einject=read:error=EIO:when=") + GetParam(), TREELABEL_BIN});
    if (asan) setenv("ASAN_OPTIONS", asan, 1);
    else unsetenv("ASAN_OPTIONS");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "treelabel: tree.02.in: Input/output error\n");
    EXPECT_EQ(listing(s.dir), (files{{"tree.02.in", data}, {"tree.02.out", "old\n"}}));
}

INSTANTIATE_TEST_SUITE_P(Strace, InjectedReadError, testing::Values("1", "3"),
                         [](const auto& info) { return std::string("read_") + info.param; });

}  // namespace

namespace {

// The example data set in the README's first command, with its answers.
TEST(Example, AnswersMatchTheCommittedFile) {
    scratch s;
    fs::path examples = TREELABEL_EXAMPLES;
    fs::copy_file(examples / "tree.02.in", s.dir / "tree.02.in");
    result r = run(s.dir, s.logs, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(s.dir / "tree.02.out"), slurp(examples / "tree.02.out"));
}

}  // namespace
