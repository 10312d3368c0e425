// The files and folders a run leaves: the answers written, replaced or kept,
// through links and into named pipes, stderr closed or broken, and every
// call on a file name traced.  The table of whole runs (Files/Program) takes
// its rows of refused input from input_test.cpp.

#include "harness.h"
#include "host.h"
#include "target.h"
#include "watch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <deque>
#include <sstream>

namespace {

using table::operator<<;

// A folder without tree.02.in but with `name`, which the message names.
fixture near_miss_row(const char* name) {
    std::string id = name;
    for (char& ch : id)
        if (ch == ' ' || ch == '.') ch = '_';
    static std::deque<std::string> names;  // the fixture keeps a pointer to its name, which stays put here
    names.push_back("near_miss_" + id);
    return {names.back().c_str(),
            [name](const fs::path& d) { write_file(d, name, "1\n1\n"); },
            1,
            std::string("treelabel: tree.02.in: No such file or directory (looked in {dir}; there is \"") + name +
                "\": rename it tree.02.in)\n",
            {{name, "1\n1\n"}}};
}

std::vector<fixture> program_rows() {
    std::vector<fixture> all = {
        fixture{"answers_written",
                put_example,
                0, "",
                {{"tree.02.in", example}, {"tree.02.out", example_answers}}},
        // Arguments other than a lone --help or --version are ignored, with
        // a word on what is read instead.
        fixture{"arguments_ignored",
                put_example,
                0, "treelabel: arguments are ignored; reading tree.02.in in {dir}\n",
                {{"tree.02.in", example}, {"tree.02.out", example_answers}},
                {"tree.01.in", "--help"}},
        fixture{"file_argument_ignored",
                [](const fs::path& d) {
                    put_example(d);
                    write_file(d, "mydata.txt", "1\n1\n");
                },
                0, "treelabel: arguments are ignored; reading tree.02.in in {dir}\n",
                {{"tree.02.in", example}, {"mydata.txt", "1\n1\n"}, {"tree.02.out", example_answers}},
                {"mydata.txt"}},
        fixture{"argument_ignored_input_missing",
                [](const fs::path&) {},
                1, "treelabel: arguments are ignored; reading tree.02.in in {dir}\n"
                   "treelabel: tree.02.in: No such file or directory (looked in {dir})\n",
                {},
                {"-x"}},
        fixture{"stale_answers_replaced",
                [](const fs::path& d) {
                    write_file(d, "tree.02.in", "1\n1\n");
                    write_file(d, "tree.02.out", "a much longer stale answer file\n9 9 9\n");
                },
                0, "",
                {{"tree.02.in", "1\n1\n"}, {"tree.02.out", lines("1 \n")}}},
        fixture{"long_answers_cut_short",
                [](const fs::path& d) {
                    write_file(d, "tree.02.in", "1\n1\n");
                    write_file(d, "tree.02.out", long_old_answers);
                },
                0, "",
                {{"tree.02.in", "1\n1\n"}, {"tree.02.out", lines("1 \n")}}},
        fixture{"no_cases_empty_answers",
                [](const fs::path& d) {
                    write_file(d, "tree.02.in", "0\n");
                    write_file(d, "tree.02.out", "old\n");
                },
                0, "",
                {{"tree.02.in", "0\n"}, {"tree.02.out", ""}}},
        fixture{"other_sets_untouched",
                [](const fs::path& d) {
                    for (auto n : {"tree.01.in", "tree.03.in", "tree.2.in", "tree.002.in", "tree.02.in.bak"}) write_file(d, n, "1\n1\n");
                    write_file(d, "tree.01.out", "keep\n");
                    put_example(d);
                },
                0, "",
                {{"tree.01.in", "1\n1\n"}, {"tree.03.in", "1\n1\n"}, {"tree.2.in", "1\n1\n"}, {"tree.002.in", "1\n1\n"},
                 {"tree.02.in.bak", "1\n1\n"}, {"tree.01.out", "keep\n"}, {"tree.02.in", example},
                 {"tree.02.out", example_answers}}},
        fixture{"missing_input_keeps_answers",
                [](const fs::path& d) { write_file(d, "tree.02.out", "old\n"); },
                1, "treelabel: tree.02.in: No such file or directory (looked in {dir})\n",
                {{"tree.02.out", "old\n"}}},
        fixture{"missing_input_creates_nothing",
                [](const fs::path&) {},
                1, "treelabel: tree.02.in: No such file or directory (looked in {dir})\n",
                {}},
        // A file one slip away from the input's name is named.
        near_miss_row("tree.02.in.txt"),
        near_miss_row("tree.2.in"),
        near_miss_row("tree02.in"),
        fixture{"near_miss_first_of_two",
                [](const fs::path& d) {
                    write_file(d, "tree.02.in.txt", "1\n1\n");
                    write_file(d, "tree.02.in.bak", "1\n1\n");
                },
                1, "treelabel: tree.02.in: No such file or directory (looked in {dir}; there is \"tree.02.in.bak\": "
                   "rename it tree.02.in)\n",
                {{"tree.02.in.txt", "1\n1\n"}, {"tree.02.in.bak", "1\n1\n"}}},
        fixture{"no_near_miss",
                [](const fs::path& d) {
                    for (auto n : {"tree.01.in", "tree.03.in", "tree.02.out", "tree.12.in", "tre.02.in.txt"}) write_file(d, n, "1\n1\n");
                },
                1, "treelabel: tree.02.in: No such file or directory (looked in {dir})\n",
                {{"tree.01.in", "1\n1\n"}, {"tree.03.in", "1\n1\n"}, {"tree.02.out", "1\n1\n"}, {"tree.12.in", "1\n1\n"},
                 {"tre.02.in.txt", "1\n1\n"}}},
        // A token known to be bad ends the read at once, even one that never
        // ends.
        fixture{"endless_bad_token",
                [](const fs::path& d) {
                    fs::create_symlink("/dev/zero", d / "tree.02.in");
                    write_file(d, "tree.02.out", "old\n");
                },
                1, "treelabel: tree.02.in:1: expected the case count, found \"" + repeat("\\x00", 24) + "...\"\n",
                {{"tree.02.in", "-> /dev/zero"}, {"tree.02.out", "old\n"}}},
        fixture{"input_is_a_directory",
                [](const fs::path& d) {
                    fs::create_directory(d / "tree.02.in");
                    write_file(d, "tree.02.out", "old\n");
                },
                1, "treelabel: tree.02.in: " + is_a_directory + "\n",
                {{"tree.02.in", "<dir>"}, {"tree.02.out", "old\n"}}},
        fixture{"answer_file_is_a_directory",
                [](const fs::path& d) {
                    put_example(d);
                    fs::create_directory(d / "tree.02.out");
                },
                1, "treelabel: tree.02.out: " + is_a_directory + "\n",
                {{"tree.02.in", example}, {"tree.02.out", "<dir>"}}},
        // The target of a link is written, and created if need be, through
        // any number of links.
        fixture{"link_to_a_missing_file",
                [](const fs::path& d) {
                    put_example(d);
                    fs::create_symlink("answers.txt", d / "tree.02.out");
                },
                0, "",
                {{"tree.02.in", example}, {"tree.02.out", "-> answers.txt"}, {"answers.txt", example_answers}}},
        fixture{"two_links_to_a_missing_file",
                [](const fs::path& d) {
                    put_example(d);
                    fs::create_symlink("link", d / "tree.02.out");
                    fs::create_symlink("answers.txt", d / "link");
                },
                0, "",
                {{"tree.02.in", example}, {"tree.02.out", "-> link"}, {"link", "-> answers.txt"}, {"answers.txt", example_answers}}},
        // A case of no vertices first: its empty line ends as every line does.
        fixture{"empty_first_line",
                [](const fs::path& d) { write_file(d, "tree.02.in", "3\n0\n1\n0\n"); },
                0, "",
                {{"tree.02.in", "3\n0\n1\n0\n"}, {"tree.02.out", lines("\n1 \n\n")}}},
        fixture{"answer_file_on_full_disk",
                [](const fs::path& d) {
                    put_example(d);
                    fs::create_symlink("/dev/full", d / "tree.02.out");
                },
                1, "treelabel: tree.02.out: No space left on device\n",
                {{"tree.02.in", example}, {"tree.02.out", "-> /dev/full"}},
                {},
                "/dev/full"},
    };
    // Names that Windows takes for tree.02.in itself.
    if (!windows) {
        all.push_back(near_miss_row("Tree.02.in"));
        all.push_back(near_miss_row("TREE.02.IN"));
        all.push_back(near_miss_row("tree.02.in "));
    }
    for (auto& row : input_rows()) all.push_back(row);
    return all;
}

class Program : public testing::TestWithParam<fixture> {};

TEST_P(Program, StatusMessageAndFiles) {
    const auto& f = GetParam();
    if (f.linux_only)
        SKIP_IF(needs_linux(f.linux_only));
    scratch s;
    f.setup(s.dir);
    files before = listing(s.dir);
    options opt;
    opt.args = f.args;
    opt.time_limit = 60;  // a run that hangs, on /dev/zero say, fails
    result r = run(s.dir, s.logs, opt);
    files after = listing(s.dir);
    std::string context = "before:\n" + printed(before) + "stdout: [" + r.out + "]\nstderr: [" + r.err + "]\nafter:\n" + printed(after);
    EXPECT_EQ(r.status, f.status) << context;
    EXPECT_EQ(r.out, "") << context;
    std::string message = f.message;
    for (auto at = message.find("{dir}"); at != std::string::npos; at = message.find("{dir}", at))
        message.replace(at, 5, as_named(s.dir));
    EXPECT_EQ(r.err, message) << context;
    EXPECT_EQ(after, f.after) << context;
}

INSTANTIATE_TEST_SUITE_P(Files, Program, testing::ValuesIn(program_rows()), table::row_name);

// A lone --help or --version prints on stdout and touches no file, not
// even in a folder with a data set and old answers; a failure to print is
// a failure.
TEST(OnlyArgument, PrintsAndTouchesNothing) {
    for (std::string arg : {"--help", "-h", "--version", "-V"}) {
        example_folder s("old\n");
        files before = listing(s.dir);
        options opt;
        opt.args = {arg};
        result r = run(s.dir, s.logs, opt);
        EXPECT_EQ(r.status, 0) << arg << ": " << r.err;
        EXPECT_EQ(r.err, "") << arg;
        bool help = arg == "--help" || arg == "-h";
        if (help) EXPECT_EQ(r.out.rfind(lines("Usage: treelabel\nReads tree.02.in in the current folder"), 0), 0u) << r.out;
        else EXPECT_EQ(r.out.rfind("treelabel 1.", 0), 0u) << r.out;
        EXPECT_EQ(listing(s.dir), before) << arg;
        if (windows || !linux_host) continue;  // /dev/full
        fs::create_symlink("/dev/full", s.root / "full");
        opt.before = {"sh", "-c", "exec \"$0\" \"$@\" >" + (s.root / "full").string()};
        r = run(s.dir, s.logs, opt);
        EXPECT_EQ(r.status, 1) << arg;
        EXPECT_EQ(r.err, "treelabel: stdout: No space left on device\n") << arg;
        EXPECT_EQ(listing(s.dir), before) << arg;
    }
}

// A folder that may not be written, with no old answers in it: the
// refusal is the folder's.  As root, the program runs as nobody, whom the
// mode binds.
TEST(ReadOnlyFolder, SaysTheFolderIsNotWritable) {
    if (windows) GTEST_SKIP() << "wine runs as no other user, and a folder's mode binds no Windows program";
    example_folder s;
    options opt = as_nobody(s.root);
    fs::permissions(s.dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    result r = run(s.dir, s.logs, opt);
    fs::permissions(s.dir, fs::perms::all);
    ASSERT_NE(r.status, 126) << "could not set up the run as nobody";
    ASSERT_NE(r.status, 127) << "nobody could not start the program";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "treelabel: tree.02.out: Permission denied (the folder " + as_named(s.dir) + " is not writable)\n");
    EXPECT_EQ(listing(s.dir), (files{{"tree.02.in", example}}));
    // With old answers that it may write, it writes them.
    write_file(s.dir, "tree.02.out", "old\n");
    fs::permissions(s.dir / "tree.02.out", fs::perms::all);
    fs::permissions(s.dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    r = run(s.dir, s.logs, opt);
    fs::permissions(s.dir, fs::perms::all);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(s.dir / "tree.02.out"), example_answers);
}

// A link's target is named from the link's folder, not from the program's.
TEST(LinkedAnswers, TargetInTheLinksFolder) {
    example_folder s;
    fs::create_directory(s.dir / "keep");
    fs::create_symlink("keep/link", s.dir / "tree.02.out");
    fs::create_symlink("answers.txt", s.dir / "keep" / "link");
    result r = run(s.dir, s.logs);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listing(s.dir / "keep"), (files{{"link", "-> answers.txt"}, {"answers.txt", example_answers}}));
}

// A file the run creates has the mode that a shell's redirection gives
// one, 0666 less the umask; a file that was there keeps its own.
TEST(AnswerFileMode, NewFileTakesTheUmask) {
    if (windows) GTEST_SKIP() << "a Windows file has no such mode";
    auto octal = [](unsigned m) {
        char b[8];
        std::snprintf(b, sizeof b, "%04o", m);
        return std::string(b);
    };
    auto mode = [&](const fs::path& p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0 ? octal(st.st_mode & 07777) : "none";
    };
    for (int mask : {0, 002, 022, 077}) {
        example_folder s;
        options opt;
        opt.umask = mask;
        result r = run(s.dir, s.logs, opt);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(mode(s.dir / "tree.02.out"), octal(0666u & ~static_cast<unsigned>(mask))) << "umask " << octal(static_cast<unsigned>(mask));
    }
    example_folder s("old\n");
    fs::permissions(s.dir / "tree.02.out", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    options opt;
    opt.umask = 0;
    EXPECT_EQ(run(s.dir, s.logs, opt).status, 0);
    EXPECT_EQ(mode(s.dir / "tree.02.out"), "0640");
    EXPECT_EQ(slurp(s.dir / "tree.02.out"), example_answers);
}

// Standard error with nowhere to say what went wrong: closed, or a pipe
// whose reader has gone, where a message must not end the program by
// SIGPIPE (status 141).  The status must still say it.
struct stderr_case {
    const char* name;
    stderr_to err;
};

class UnwritableStderr : public testing::TestWithParam<stderr_case> {};

// A bad input, and then a write that fails.
TEST_P(UnwritableStderr, FailureStillExitsOne) {
    options opt;
    opt.err = GetParam().err;
    scratch s;
    const std::string bad = "1\n3\n1 2\n2 9\n";
    write_file(s.dir, "tree.02.in", bad);
    write_file(s.dir, "tree.02.out", "old\n");
    EXPECT_EQ(run(s.dir, s.logs, opt).status, 1);
    EXPECT_EQ(listing(s.dir), (files{{"tree.02.in", bad}, {"tree.02.out", "old\n"}}));
    SKIP_IF(needs_linux("/dev/full"));
    fs::remove(s.dir / "tree.02.out");
    fs::create_symlink("/dev/full", s.dir / "tree.02.out");
    write_file(s.dir, "tree.02.in", "1\n1\n");
    EXPECT_EQ(run(s.dir, s.logs, opt).status, 1);
}

TEST_P(UnwritableStderr, SuccessStaysQuiet) {
    options opt;
    opt.err = GetParam().err;
    example_folder s;
    EXPECT_EQ(run(s.dir, s.logs, opt).status, 0);
    EXPECT_EQ(slurp(s.dir / "tree.02.out"), example_answers);
}

INSTANTIATE_TEST_SUITE_P(Files, UnwritableStderr,
                         testing::Values(stderr_case{"closed", stderr_to::closed}, stderr_case{"broken_pipe", stderr_to::broken_pipe}),
                         table::row_name);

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

// A named pipe that nobody reads makes the run wait in its open, as a shell
// redirection would, and a stop signal still ends that wait.
TEST(AnswerPipe, WithoutReaderWaitsAndCanBeStopped) {
    if (windows) GTEST_SKIP() << "a named pipe of the host is no pipe under wine";
    SKIP_IF(needs_linux("/proc, to see where the run waits"));
    example_folder s;
    ASSERT_EQ(mkfifo((s.dir / "tree.02.out").c_str(), 0644), 0);
    pid_t pid = launch(s.dir, s.logs);
    EXPECT_TRUE(read_all(pid, s.dir / "tree.02.in")) << "never read its input";
    bool waits;
    if (!emulated()) {
        waits = asleep_in(pid, open_calls());
    } else {
        // The calls of an emulated program are the emulator's, numbered as
        // the host numbers them, which this test, built for the emulated
        // processor, cannot name; a pause in which a run that does not wait
        // would end stands in for seeing it wait.
        usleep(300000);
        waits = running(pid);
    }
    EXPECT_TRUE(waits) << "did not wait for a reader";
    kill(pid, SIGTERM);
    result r = finish(pid, s.logs, 20);
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
}

// A run stopped (Ctrl-Z) while it waits to write into a full pipe, then let
// go on, finds its write cut short at what the pipe took: the rest must
// still follow, every byte once.
TEST(AnswerPipe, WriteCutShortByAStopGoesOn) {
    if (windows) GTEST_SKIP() << "Windows has no signals to send to a process, and a host's named pipe is no pipe under wine";
    SKIP_IF(needs_linux("pipe sizes, to see the pipe full, and /proc, to see the run stopped"));
    const long count = 100000;
    named_pipe p(single_vertices(count));
    ASSERT_TRUE(p.filled()) << "the program never filled the pipe";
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

// Whether a line of strace's log, "PID name(arguments) = result", is a call
// that makes, moves or removes a name: creat, rename, link, unlink, mknod,
// mkdir, symlink and their *at forms.
bool changes_names(const std::string& call) {
    std::size_t from = call.find_first_not_of("0123456789 ");
    if (from == std::string::npos) return false;
    std::string name = call.substr(from, call.find('(', from) - from);
    for (const char* stem : {"creat", "rename", "link", "unlink", "mknod", "mkdir", "symlink"})
        if (name.rfind(stem, 0) == 0) return true;
    return false;
}

// A run that leaves only the two files behind could still have made another
// for a moment, or moved one into place.  Every call on a file name shows it:
// only tree.02.out is ever opened to create, and nothing is renamed, linked,
// made or removed.
TEST(FileCalls, NoOtherFileEvenForAMoment) {
    SKIP_IF(no_strace());
    for (bool old : {false, true}) {
        example_folder s;
        if (old) write_file(s.dir, "tree.02.out", long_old_answers);
        std::string log = (s.logs / "calls").string();
        options opt;
        opt.time_limit = 60;
        result r = run(s.dir, s.logs, traced({"-e", "trace=%file"}, opt, log));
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

// The example data set in the README's first command, with its answers.
TEST(Example, AnswersMatchTheCommittedFile) {
    scratch s;
    fs::path examples = TREELABEL_EXAMPLES;
    fs::copy_file(examples / "tree.02.in", s.dir / "tree.02.in");
    result r = run(s.dir, s.logs);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(s.dir / "tree.02.out"), lines(slurp(examples / "tree.02.out")));
}

}  // namespace
