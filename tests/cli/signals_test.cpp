// Signals: a run stopped before its final write leaves the folder as it
// was; one that comes during the final write into a file waits until the
// answers are whole, also after a wait for a lock; into a pipe nothing waits.

#include "harness.h"
#include "host.h"
#include "target.h"
#include "watch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

namespace {

using table::operator<<;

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

struct stop_case {
    const char* name;
    int sig;
    long small;  // trees of four vertices before the endless one
    bool old;    // an answer file from an earlier run is there
};

class Stopped : public testing::TestWithParam<stop_case> {};

// Until every answer is ready, a stopped run leaves tree.02.out as it was, or
// absent, and creates no other file.
TEST_P(Stopped, AnswerFileAsItWas) {
    const auto& c = GetParam();
    if (windows) GTEST_SKIP() << "Windows has no signals to send to a process";
    SKIP_IF(needs_linux("/proc, to see the search under way"));
    static const std::string alone = endless(0), after_small = endless(40000);
    scratch s;
    write_file(s.dir, "tree.02.in", c.small ? after_small : alone);
    if (c.old) write_file(s.dir, "tree.02.out", long_old_answers);
    files before = listing(s.dir);
    pid_t pid = launch(s.dir, s.logs);
    bool under_way = searching(pid, s.dir / "tree.02.in");
    kill(pid, c.sig);
    result r = finish(pid, s.logs);
    ASSERT_TRUE(under_way) << "the search did not get under way: status " << r.status << ", stderr: " << r.err;
    EXPECT_EQ(r.status, 128 + c.sig) << r.err;
    files after = listing(s.dir);
    EXPECT_TRUE(after == before) << "before:\n" << printed(before) << "after:\n" << printed(after);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, Stopped,
    testing::Values(stop_case{"sigterm_in_search", SIGTERM, 0, true}, stop_case{"sigkill_in_search", SIGKILL, 0, true},
                    stop_case{"sigint_in_search", SIGINT, 0, true},
                    stop_case{"sigterm_after_small_trees", SIGTERM, 40000, true},
                    stop_case{"sigkill_after_small_trees", SIGKILL, 40000, true},
                    stop_case{"sigkill_no_old_answers", SIGKILL, 40000, false}),
    table::row_name);

struct held_case {
    const char* name;
    int sig;
};

// strace's flags that hold the first write into `out` for two seconds after
// it is done.  strace can hold a call for a time only, not until told to let
// go: the two seconds are the window in which the signal comes, sent as soon
// as the answers show in the file.
std::vector<std::string> hold_first_write(const fs::path& out) {
    return {"-P", out.string(), "-einject=write:delay_exit=2000000:when=1"};
}

// Waits until the answers show at the start of `out`.
bool answers_arrive(const fs::path& out) {
    return wait_until([&] { return slurp(out).rfind(example_answers, 0) == 0; });
}

class HeldSignal : public testing::TestWithParam<held_case> {};

// A signal that would end the run waits while the answers are written over
// a longer old file: strace holds the first write of the answers after it is
// done, the signal comes then, and the old tail must still be cut off before
// the signal ends the run.
TEST_P(HeldSignal, OldTailCutBeforeTheSignalEndsTheRun) {
    SKIP_IF(no_strace());
    const int sig = GetParam().sig;
    example_folder s(long_old_answers);
    fs::path out = s.dir / "tree.02.out";
    pid_t tracer = launch(s.dir, s.logs, traced(hold_first_write(out)));
    pid_t pid = child_running(tracer, program_path());
    bool written = answers_arrive(out);
    if (pid > 0) kill(pid, sig);
    result r = finish(tracer, s.logs, 60);
    ASSERT_GT(pid, 0) << "no traced program";
    ASSERT_TRUE(written) << "the answers never arrived: " << r.err;
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    EXPECT_TRUE(slurp(out) == example_answers) << slurp(out).size() << " bytes";
}

// Every signal that ends a run by default, but SIGKILL and the faults of a
// crash; on Linux among them 32 and 33, the kernel's first real-time
// signals, which glibc keeps for its threads and leaves out of the masks it
// sets.
std::vector<held_case> ending_signals() {
    std::vector<held_case> all = {{"sigterm", SIGTERM}, {"sigint", SIGINT}, {"sighup", SIGHUP}, {"sigquit", SIGQUIT},
                                  {"sigusr1", SIGUSR1}, {"sigusr2", SIGUSR2}, {"sigalrm", SIGALRM},
                                  {"sigvtalrm", SIGVTALRM}, {"sigprof", SIGPROF}, {"sigio", SIGIO}, {"sigxcpu", SIGXCPU}};
    for (auto [name, sig] : linux_stop_signals()) all.push_back({name, sig});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Signals, HeldSignal, testing::ValuesIn(ending_signals()),
                         table::row_name);

// A run that waited for a lock, the folder's or the file's, holds the signals
// back again once it has it: strace holds its first write of the answers over
// a longer old file, the signal comes then, and the old tail must still be
// cut off before the signal ends the run.  For the file's lock the run waits
// in flock(2); for the folder's it tries again and again, asleep between
// tries.
TEST(HeldSignal, AgainOnceTheLockIsHad) {
    SKIP_IF(no_strace());
    for (bool folder : {true, false}) {
        example_folder s(long_old_answers);
        fs::path out = s.dir / "tree.02.out";
        int lock = open((folder ? s.dir : out).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(flock(lock, LOCK_EX), 0) << std::strerror(errno);
        pid_t tracer = launch(s.dir, s.logs, traced(hold_first_write(out)));
        pid_t pid = child_running(tracer, program_path());
        bool waited = pid > 0 && (folder ? asleep_in(pid, sleep_calls()) : waits_for_flock(pid, out));
        bool untouched = slurp(out) == long_old_answers;
        close(lock);
        bool written = answers_arrive(out);
        if (pid > 0) kill(pid, SIGTERM);
        result r = finish(tracer, s.logs, 60);
        ASSERT_TRUE(waited) << "the run never waited for the lock of the " << (folder ? "folder" : "file");
        EXPECT_TRUE(untouched) << "wrote without the lock";
        ASSERT_TRUE(written) << "the answers never arrived: " << r.err;
        EXPECT_EQ(r.status, 128 + SIGTERM) << folder << r.err;
        EXPECT_TRUE(slurp(out) == example_answers) << folder << ": " << slurp(out).size() << " bytes";
    }
}

// A run that waits for the folder's lock, which another program holds, lets
// the stop signals through while it waits, since it has written nothing: a
// signal then ends the run at once and the old answers stay.  Once it has
// read its input, the run has its folder open only to lock it (before, the
// process may still hold a copy of this one's descriptor on the folder).
TEST(HeldSignal, NotDuringTheWaitForTheFolder) {
    if (windows) GTEST_SKIP() << "Windows has no signals to send to a process";
    SKIP_IF(needs_linux("/proc, to see the run wait for its folder's lock"));
    example_folder s(long_old_answers);
    int lock = open(s.dir.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(lock, LOCK_EX), 0) << std::strerror(errno);
    pid_t pid = launch(s.dir, s.logs);
    bool waits = read_all(pid, s.dir / "tree.02.in") && has_open(pid, s.dir);
    auto sent = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    result r = finish(pid, s.logs, 60);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - sent;
    close(lock);
    ASSERT_TRUE(waits) << "the run never opened its folder to lock it: " << r.err;
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    EXPECT_LT(took.count(), 2.5) << "the signal waited for the run to give up the folder's lock";
    EXPECT_TRUE(slurp(s.dir / "tree.02.out") == long_old_answers) << slurp(s.dir / "tree.02.out").size() << " bytes";
}

// The signals that a run holds while it writes are let through again as the
// run found them: one that the run's parent had blocked, and raised, stays
// blocked and pending, and the run ends as it would have, with an old file
// and without.
TEST(HeldSignal, BlockedByTheParentStaysBlocked) {
    if (windows) GTEST_SKIP() << "Windows has no signals to send to a process";
    for (int sig : {SIGUSR1, SIGTERM, SIGINT})
        for (bool old : {false, true}) {
            example_folder s;
            if (old) write_file(s.dir, "tree.02.out", long_old_answers);
            options opt;
            opt.pending = {sig};
            result r = run(s.dir, s.logs, opt);
            EXPECT_EQ(r.status, 0) << strsignal(sig) << (old ? ", with" : ", without") << " an old file: " << r.err;
            EXPECT_TRUE(slurp(s.dir / "tree.02.out") == example_answers) << strsignal(sig);
        }
}

class StalledPipe : public testing::TestWithParam<held_case> {};

// Answers into a pipe keep nothing that a signal could spoil, so none waits:
// a run whose reader has stopped reading ends on the signal, well within the
// deadline, instead of waiting for ever.
TEST_P(StalledPipe, SignalEndsTheRun) {
    if (windows) GTEST_SKIP() << "Windows has no signals to send to a process, and a host's named pipe is no pipe under wine";
    SKIP_IF(needs_linux("pipe sizes, to see the pipe full"));
    const int sig = GetParam().sig;
    named_pipe p(single_vertices(100000));  // answers far beyond what the pipe holds
    ASSERT_TRUE(p.filled()) << "the program never filled the pipe";
    kill(p.pid, sig);
    result r = finish(p.pid, p.s.logs, 10);
    close(p.fd);
    EXPECT_EQ(r.status, 128 + sig) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Signals, StalledPipe,
                         testing::Values(held_case{"sigterm", SIGTERM}, held_case{"sigint", SIGINT}, held_case{"sighup", SIGHUP},
                                         held_case{"sigquit", SIGQUIT}, held_case{"sigusr1", SIGUSR1}),
                         table::row_name);

}  // namespace
