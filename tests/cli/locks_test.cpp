// One run at a time in a folder: a run that finds the answer file's lock
// taken waits, and one that fails leaves another run's answers as they are.
// strace slows a lock call where a test needs two runs to overlap.

#include "harness.h"
#include "host.h"
#include "target.h"
#include "watch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Holds the lock of the answer file in `dir` as another run would, until
// released: the host's flock, or for a Windows program a Windows program
// beside it that takes Windows's lock, run by the same emulator.  Where
// `abandon`, that program leaves the folder's lock abandoned instead (see
// hold_lock.cpp), for a Windows program only.
struct lock_holder {
    int fd = -1;    // our descriptor on the locked file
    int feed = -1;  // the helper's stdin: it lets go when this closes
    pid_t pid = -1;
    fs::path logs;    // where the helper's stdout goes
    std::string why;  // why the lock could not be taken
    explicit lock_holder(const scratch& s, bool abandon = false) {
        fs::path file = s.dir / "tree.02.out";
        if (!windows) {
            fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || flock(fd, LOCK_EX) != 0) why = std::string("flock: ") + std::strerror(errno);
            return;
        }
        options opt;
        opt.program = program_path().parent_path() / "hold_lock.exe";
        if (!fs::exists(opt.program)) {
            why = "hold_lock.exe, which holds Windows's lock, is not built beside the program";
            return;
        }
        if (abandon) opt.args = {"abandon"};
        int p[2];
        if (pipe(p) != 0) return;
        fcntl(p[0], F_SETFD, FD_CLOEXEC);
        fcntl(p[1], F_SETFD, FD_CLOEXEC);
        logs = s.logs / "lock";
        fs::create_directory(logs);
        opt.stdin_fd = p[0];
        pid = launch(s.dir, logs, opt);
        close(p[0]);
        feed = p[1];
        const char* word = abandon ? "abandoned" : "locked";
        if (!wait_until([&] { return slurp(logs / "stdout").find(word) != std::string::npos; }))
            why = std::string("hold_lock.exe did not say ") + word;
    }
    void let_go() {
        if (fd >= 0) close(fd);
        if (feed >= 0) {
            close(feed);
            waitpid(pid, nullptr, 0);
        }
        fd = feed = -1;
    }
    ~lock_holder() { let_go(); }
};

// Two runs in one folder write one after the other.  A run that finds the
// answer file's lock taken waits, touching nothing, and writes once it is
// free; stopped while it waits, it leaves the file as it was.
TEST(OneRunAtATime, WaitsForTheLock) {
    SKIP_IF(needs_linux("/proc, to see the run open the file and wait for its lock"));
    for (bool stopped : {false, true}) {
        if (stopped && windows) continue;  // Windows has no signals to send
        example_folder s(long_old_answers);
        fs::path out = s.dir / "tree.02.out";
        lock_holder held(s);
        ASSERT_EQ(held.why, "");
        pid_t pid = launch(s.dir, s.logs);
        ASSERT_TRUE(opens(pid, out));
        if (!windows) {
            EXPECT_TRUE(waits_for_flock(pid, out)) << "did not wait for the lock";
            // A run that found the file lets the folder's lock go before it
            // waits: it holds up no run of another file in the folder.
            int folder = open(s.dir.c_str(), O_RDONLY | O_CLOEXEC);
            EXPECT_EQ(flock(folder, LOCK_EX | LOCK_NB), 0) << "the folder stayed locked while the run waited";
            close(folder);
        } else {
            // wine waits for Windows's lock in its server, where the host
            // sees nothing of it: a pause in which a run that does not wait
            // would write stands in for seeing it wait.
            usleep(300000);
            EXPECT_TRUE(running(pid)) << "did not wait for the lock";
        }
        EXPECT_TRUE(slurp(out) == long_old_answers) << "wrote without the lock";
        if (stopped) {
            kill(pid, SIGTERM);
            EXPECT_TRUE(wait_until([&] { return !running(pid); })) << "SIGTERM did not end the wait";
        }
        held.let_go();
        result r = finish(pid, s.logs, 60);
        EXPECT_EQ(r.status, stopped ? 128 + SIGTERM : 0) << r.err;
        EXPECT_TRUE(slurp(out) == (stopped ? long_old_answers : example_answers));
    }
}

// Holds a read lease on `file` (fcntl F_SETLEASE) in a child process, as a
// file server does to hear of a writer: the kernel then tells it (SIGIO) and
// gives it a while to let go before the writer's open goes on.  It says
// "held" on its pipe once it holds the lease, and "told" once told; then,
// if `lets_go`, it lets go.
struct lease_holder {
    pid_t pid = -1;
    int said = -1;    // the read end of its pipe
    std::string why;  // why it holds no lease
    lease_holder(const fs::path& file, bool lets_go) {
        int p[2];
        if (pipe(p) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(p[0]);
            sigset_t told;  // the kernel's word, or a minute without it
            sigemptyset(&told);
            sigaddset(&told, SIGIO);
            sigaddset(&told, SIGALRM);
            sigprocmask(SIG_BLOCK, &told, nullptr);
            int fd = open(file.c_str(), O_RDONLY);
            std::string no = fd < 0 ? std::string("open: ") + std::strerror(errno) : take_read_lease(fd);
            if (!no.empty()) {
                (void)!write(p[1], no.data(), no.size());
                _exit(1);
            }
            (void)!write(p[1], "held", 4);
            alarm(60);
            int sig = 0;
            if (sigwait(&told, &sig) == 0 && sig == SIGIO) (void)!write(p[1], "told", 4);
            if (lets_go) close(fd);  // lets the lease go
            else pause();            // until killed
            _exit(0);
        }
        close(p[1]);
        said = p[0];
        std::string said_first = words(4);
        if (said_first != "held") why = said_first.empty() ? "the lease holder said nothing" : said_first;
    }
    // Up to `size` bytes of what the holder says, or less once it has ended.
    std::string words(std::size_t size) {
        std::string got(size, '\0');
        ssize_t k = read(said, &got[0], size);
        got.resize(k > 0 ? static_cast<std::size_t>(k) : 0);
        return got;
    }
    ~lease_holder() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (said >= 0) close(said);
    }
};

// Another program's read lease on tree.02.out makes the run wait for it to
// let go, and then write, instead of failing at once with "Resource
// temporarily unavailable".  That wait writes nothing, so a stop signal ends
// it, as it ends a wait for a named pipe's reader.
TEST(OneRunAtATime, WaitsForALeaseHolderToLetGo) {
    if (windows) GTEST_SKIP() << "a lease is Linux's own, and wine's open does not wait for it";
    for (bool stopped : {false, true}) {
        example_folder s(long_old_answers);
        fs::path out = s.dir / "tree.02.out";
        lease_holder holder(out, !stopped);
        if (!holder.why.empty()) GTEST_SKIP() << "no lease can be held here: " << holder.why;
        pid_t pid = launch(s.dir, s.logs);
        EXPECT_EQ(holder.words(4), "told") << "the holder was not told to let go";
        if (stopped) {
            EXPECT_TRUE(emulated() || asleep_in(pid, open_calls())) << "did not wait for the lease";
            kill(pid, SIGTERM);
        }
        result r = finish(pid, s.logs, 60);
        EXPECT_EQ(r.status, stopped ? 128 + SIGTERM : 0) << r.err;
        EXPECT_TRUE(slurp(out) == (stopped ? long_old_answers : example_answers)) << slurp(out).size() << " bytes";
    }
}

// A run that waits for the lock of the file it found, while the program
// that holds the lock removes the file, writes a file of its own: the name
// no longer leads to the file it opened, and answers written there would be
// lost.
TEST(OneRunAtATime, FileRemovedWhileTheRunWaitsIsMadeAgain) {
    if (windows) GTEST_SKIP() << "Windows removes no file that a run holds open";
    SKIP_IF(needs_linux("/proc, to see the run open the file and wait for its lock"));
    example_folder s(long_old_answers);
    fs::path out = s.dir / "tree.02.out";
    lock_holder held(s);
    ASSERT_EQ(held.why, "");
    pid_t pid = launch(s.dir, s.logs);
    ASSERT_TRUE(opens(pid, out));
    EXPECT_TRUE(waits_for_flock(pid, out)) << "did not wait for the lock";
    fs::remove(out);
    held.let_go();
    result r = finish(pid, s.logs, 60);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(listing(s.dir) == (files{{"tree.02.in", example}, {"tree.02.out", example_answers}})) << printed(listing(s.dir));
}

// The program under strace in `s` with `faults` on the calls on tree.02.out.
options faulted_on_the_answers(const scratch& s, const std::string& faults, options opt = {}) {
    return traced(inject(s.dir / "tree.02.out", faults), opt);
}

// A run that created the answer file and fails must not take another run's
// answers with it.  strace holds the first run before its lock, while the
// second starts; a file-size limit below the answers, but above its message,
// then fails the first.  The second, which waited for the folder meanwhile,
// writes a file of its own.
TEST(OneRunAtATime, FailedRunKeepsTheAnswersOfARunBeforeIt) {
    SKIP_IF(no_strace());
    scratch s;
    write_file(s.dir, "tree.02.in", single_vertices(1000));
    fs::path first_logs = s.logs / "first";
    fs::create_directory(first_logs);
    options opt;
    opt.file_size = 1000;
    pid_t creator = launch(s.dir, first_logs, faulted_on_the_answers(s, "flock:delay_enter=2000000", opt));
    ASSERT_TRUE(opens(child_running(creator, program_path()), s.dir / "tree.02.out"));
    result second = run(s.dir, s.logs);
    result r = finish(creator, first_logs, 60);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "treelabel: tree.02.out: File too large\n");
    EXPECT_TRUE(slurp(s.dir / "tree.02.out") == single_vertex_answers(1000)) << printed(listing(s.dir));
}

// The same when the file was created through a link into another folder,
// where a run of that folder's own writes its answers meanwhile: that run
// locks its own folder, not the link's.  strace holds the first run at the
// lock of the file it created.
TEST(OneRunAtATime, FailedRunThroughALinkKeepsTheAnswersOfARunInItsFolder) {
    SKIP_IF(no_strace());
    scratch s;
    fs::path theirs = s.root / "theirs";
    fs::create_directory(theirs);
    put_example(theirs);
    write_file(s.dir, "tree.02.in", single_vertices(1000));
    fs::create_symlink(theirs / "tree.02.out", s.dir / "tree.02.out");
    fs::path first_logs = s.logs / "first";
    fs::create_directory(first_logs);
    options opt;
    opt.file_size = 1000;
    pid_t creator = launch(s.dir, first_logs, traced({"-einject=flock:delay_enter=2000000:when=2"}, opt));  // the folder's, then the file's
    ASSERT_TRUE(opens(child_running(creator, program_path()), theirs / "tree.02.out"));
    result second = run(theirs, s.logs);
    result r = finish(creator, first_logs, 60);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "treelabel: tree.02.out: File too large\n");
    EXPECT_TRUE(slurp(theirs / "tree.02.out") == example_answers) << printed(listing(theirs));
}

// A run that created its answer file through a link into another folder
// fails, and removes the file before it lets the file's lock go: a run of
// that folder, which waited for the lock meanwhile (the first run's folder
// lock stands for its own folder only), then finds the name gone and writes
// a file of its own.  Let go first, the lock would let that run write into
// the file just before it was removed, and leave none.  strace holds the
// failing run's reservation while the other starts, and then its removal of
// the file long enough to show either order.
TEST(OneRunAtATime, RunThatWaitedForAFailedRunThroughALinkWritesItsOwn) {
    SKIP_IF(no_strace());
    scratch s;
    fs::path theirs = s.root / "theirs", made = theirs / "tree.02.out";
    fs::create_directory(theirs);
    put_example(theirs);
    put_example(s.dir);
    fs::create_symlink(made, s.dir / "tree.02.out");
    fs::path first_logs = s.logs / "first";
    fs::create_directory(first_logs);
    pid_t creator = launch(s.dir, first_logs,
                          traced(inject(made, "fallocate:error=ENOSPC:delay_enter=1000000 unlink:delay_enter=300000")));
    pid_t program = child_running(creator, program_path());
    ASSERT_TRUE(program > 0 && holds_flock(program, made)) << "the first run never locked the file it made";
    pid_t waiter = launch(theirs, s.logs);
    bool waited = waits_for_flock(waiter, made) && running(program);
    result r = finish(creator, first_logs, 60);
    result second = finish(waiter, s.logs, 60);
    EXPECT_TRUE(waited) << "the second run did not wait for the first run's lock";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "treelabel: tree.02.out: No space left on device\n");
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(listing(theirs) == (files{{"tree.02.in", example}, {"tree.02.out", example_answers}})) << printed(listing(theirs));
}

// A run that waited for the lock of a file that the run before it created
// and then removed, as it failed, writes a file of its own.
TEST(OneRunAtATime, RunAfterAFailedOneWritesAFileOfItsOwn) {
    SKIP_IF(no_strace());
    example_folder s;
    fs::path first_logs = s.logs / "first";
    fs::create_directory(first_logs);
    pid_t creator = launch(s.dir, first_logs, faulted_on_the_answers(s, "fallocate:error=ENOSPC:delay_enter=2000000"));
    ASSERT_TRUE(opens(child_running(creator, program_path()), s.dir / "tree.02.out"));
    pid_t waiter = launch(s.dir, s.logs);
    ASSERT_TRUE(has_open(waiter, s.dir));
    result r = finish(creator, first_logs, 60);
    result second = finish(waiter, s.logs, 60);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "treelabel: tree.02.out: No space left on device\n");
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(listing(s.dir) == (files{{"tree.02.in", example}, {"tree.02.out", example_answers}})) << printed(listing(s.dir));
}

// Runs that all fail, none of them finding an old file, leave none, though
// the first one's lock call is slowed so that the others come while it holds
// the file it created unlocked, and though their failed reservations cut the
// file back.  Five rounds at once, each in a folder of its own, for the
// order in which the others come; each round checks that they came in time,
// waiting for the folder's lock while the first run still held its file.
TEST(OneRunAtATime, FailingRunsLeaveNoFile) {
    SKIP_IF(no_strace());
    const int rounds = 5, each = 3;
    std::vector<std::unique_ptr<example_folder>> folders;
    for (int round = 0; round < rounds; ++round) folders.push_back(std::make_unique<example_folder>());
    run_group runs;
    std::vector<std::string> which;  // of each run, for a message
    auto started = [&](int round, int k) {
        const scratch& s = *folders[static_cast<std::size_t>(round)];
        std::vector<std::string> flags = inject(s.dir / "tree.02.out", "fallocate:error=ENOSPC");
        if (k == 0) flags.push_back("-einject=flock:delay_enter=1000000");
        which.push_back("run " + std::to_string(k) + " of round " + std::to_string(round));
        return child_running(runs.launch(s.dir, s.logs, traced(flags)), program_path());
    };
    std::vector<pid_t> firsts;
    for (int round = 0; round < rounds; ++round) {
        firsts.push_back(started(round, 0));
        ASSERT_TRUE(opens(firsts.back(), folders[static_cast<std::size_t>(round)]->dir / "tree.02.out"));
    }
    std::vector<bool> in_time(rounds, true);
    for (int round = 0; round < rounds; ++round)
        for (int k = 1; k < each; ++k) {
            pid_t other = started(round, k);
            const fs::path& dir = folders[static_cast<std::size_t>(round)]->dir;
            in_time[static_cast<std::size_t>(round)] = in_time[static_cast<std::size_t>(round)] && other > 0 &&
                                                        has_open(other, dir) && running(firsts[static_cast<std::size_t>(round)]) &&
                                                        fs::exists(dir / "tree.02.out");
        }
    std::vector<result> ended = runs.finish(60);
    for (std::size_t k = 0; k < ended.size(); ++k) {
        EXPECT_EQ(ended[k].status, 1) << which[k];
        EXPECT_EQ(ended[k].err, "treelabel: tree.02.out: No space left on device\n") << which[k];
    }
    for (int round = 0; round < rounds; ++round) {
        const fs::path& dir = folders[static_cast<std::size_t>(round)]->dir;
        EXPECT_TRUE(in_time[static_cast<std::size_t>(round)]) << "round " << round << ": the others came too late";
        EXPECT_TRUE(listing(dir) == (files{{"tree.02.in", example}})) << "round " << round << ":\n" << printed(listing(dir));
    }
}

// A program that holds the folder's lock for as long as the run lasts, as
// `flock . treelabel` does, delays the run but cannot hang it: after about
// five seconds the run writes without that lock, with an old file and
// without, both at once.
TEST(OneRunAtATime, FolderLockedThroughoutDelaysTheRunOnly) {
    if (std::system("command -v flock >/dev/null 2>&1") != 0) GTEST_SKIP() << "flock(1) is not installed (Debian: util-linux)";
    example_folder folders[2];
    pid_t pids[2];
    auto began = std::chrono::steady_clock::now();
    for (bool old : {false, true}) {
        const scratch& s = folders[old];
        if (old) write_file(s.dir, "tree.02.out", long_old_answers);
        options opt;
        opt.before = {"flock", s.dir.string()};
        pids[old] = launch(s.dir, s.logs, opt);
    }
    for (bool old : {false, true}) {
        const scratch& s = folders[old];
        result r = finish(pids[old], s.logs, 60);
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
        std::string which = old ? "with an old file" : "without an old file";
        EXPECT_EQ(r.status, 0) << which << ": " << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(listing(s.dir) == (files{{"tree.02.in", example}, {"tree.02.out", example_answers}})) << printed(listing(s.dir));
        // Windows locks no folder: a named mutex stands for it.
        if (!windows) {
            EXPECT_GE(took.count(), 4.9) << which << ": the run did not wait for the folder's lock";
            EXPECT_LT(took.count(), 20) << which << ": the run waited too long for the folder's lock";
        }
    }
}

// A Windows run that finds the folder's lock abandoned, by a thread that
// ended holding the named mutex that stands for it, takes it as a free one
// and gives it back: it neither goes on without the lock nor leaves it
// abandoned for the next run.  hold_lock.exe abandons it, keeps the mutex,
// and says how it stands after the run.
TEST(OneRunAtATime, AbandonedFolderLockTakenAndGivenBack) {
    if (!windows) GTEST_SKIP() << "the folder's own lock ends with the program that holds it: only Windows's mutex for it is left abandoned";
    example_folder s;
    lock_holder held(s, true);
    ASSERT_EQ(held.why, "");
    result r = run(s.dir, s.logs);
    bool answered = write(held.feed, "\n", 1) == 1 && wait_until([&] {
        std::string out = slurp(held.logs / "stdout");
        return std::count(out.begin(), out.end(), '\n') >= 2;
    });
    std::string state = slurp(held.logs / "stdout");
    held.let_go();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(listing(s.dir) == (files{{"tree.02.in", example}, {"tree.02.out", example_answers}})) << printed(listing(s.dir));
    EXPECT_TRUE(answered) << "hold_lock.exe did not say how the lock stands";
    EXPECT_EQ(state, lines("abandoned\nfree\n")) << "the run left the folder's lock as it was";
}

// Many runs started at once on one folder all write their answers whole.
// Their answers are the same, so this cannot tell one run's from another's:
// that takes the lock, which WaitsForTheLock shows.
TEST(OneRunAtATime, RunsAtOnceLeaveOneRunsAnswers) {
    scratch s;
    std::string data = single_vertices(200000);
    write_file(s.dir, "tree.02.in", data);
    write_file(s.dir, "tree.02.out", long_old_answers + long_old_answers + long_old_answers);
    run_group runs;
    for (int k = 0; k < 6; ++k) runs.launch(s.dir, s.logs);
    for (const result& r : runs.finish(120)) EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(slurp(s.dir / "tree.02.out") == single_vertex_answers(200000));
}

// A run with no cases comes while a run that created the file waits for its
// lock, slowed, and then fails: the empty answers of the one that succeeded
// stay.  On ext4 with 128-byte inodes, time stamps have whole seconds, so the
// file's change time cannot tell that the second run wrote there.
TEST(OneRunAtATime, EmptyAnswersOfAnotherRunStay) {
    SKIP_IF(no_strace());
    for (bool whole_seconds : {false, true}) {
        std::unique_ptr<ext4_disk> disk;
        scratch plain;
        const scratch* s = &plain;
        if (whole_seconds) {
            disk = std::make_unique<ext4_disk>(128);
            if (!disk->mounted) GTEST_SKIP() << disk->why;
            s = &disk->s;
        }
        put_example(s->dir);
        fs::path first_logs = s->logs / "first";
        fs::create_directory(first_logs);
        pid_t creator = launch(s->dir, first_logs, faulted_on_the_answers(*s, "fallocate:error=ENOSPC flock:delay_enter=1000000"));
        ASSERT_TRUE(opens(child_running(creator, program_path()), s->dir / "tree.02.out"));
        fs::remove(s->dir / "tree.02.in");
        write_file(s->dir, "tree.02.in", "0\n");
        result second = run(s->dir, s->logs);
        result r = finish(creator, first_logs, 60);
        EXPECT_EQ(r.status, 1) << whole_seconds;
        EXPECT_EQ(r.err, "treelabel: tree.02.out: No space left on device\n");
        EXPECT_EQ(second.status, 0) << second.err;
        files want{{"tree.02.in", "0\n"}, {"tree.02.out", ""}};
        if (whole_seconds) want["lost+found"] = "<dir>";
        EXPECT_TRUE(listing(s->dir) == want) << whole_seconds << "\n" << printed(listing(s->dir));
    }
}

}  // namespace
