// The final write on open files: reserved or grown, written whole, the old
// tail cut, and every write error reported; and on the answer file's name,
// when other programs keep putting new files in its place.

#include "reader.h"
#include "solver.h"
#include "store.h"
#include "temporary.h"
#include "test_hooks.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#else
#include <sys/file.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// What a file open at `fd` holds, from its start.
std::string content(int fd) {
    std::string got;
    char b[4096];
    EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0);
    for (int k; (k = static_cast<int>(read(fd, b, sizeof b))) > 0;) got.append(b, static_cast<std::size_t>(k));
    return got;
}

// An unnamed pipe, binary at both ends.
int make_pipe(int p[2]) {
#ifdef _WIN32
    return _pipe(p, 1 << 16, _O_BINARY);
#else
    return pipe(p);
#endif
}

// A temporary file holding `old`, open for writing at offset 0, as the driver
// opens the answer file.
int old_file(const std::string& old) {
    std::FILE* f = temporary(old);
    int fd = dup(fileno(f));
    std::fclose(f);
    EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0);
    return fd;
}

TEST(FileOutput, FullDeviceIsAWriteError) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no /dev/full";
#endif
    int fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    try {
        replace_content(fd, "1 \n");
        ADD_FAILURE() << "no error";
    } catch (const write_failed& e) {
        EXPECT_EQ(e.err, ENOSPC);
    }
    close(fd);
}

// "" when `got` is `want`, else the first line where they differ: a diff of
// two large texts would take more memory than the test has.
std::string first_difference(const std::string& got, const std::string& want) {
    if (got == want) return "";
    std::size_t at = std::mismatch(got.begin(), got.begin() + std::min(got.size(), want.size()), want.begin()).first - got.begin();
    std::size_t from = got.rfind('\n', at == 0 ? 0 : at - 1);
    from = from == std::string::npos || at == 0 ? 0 : from + 1;
    auto line = [from](const std::string& s) {
        std::size_t end = s.find('\n', from);
        return from >= s.size() ? std::string("the end") : "\"" + s.substr(from, end == std::string::npos ? end : end - from) + "\"";
    };
    long number = 1 + std::count(got.begin(), got.begin() + from, '\n');
    return "line " + std::to_string(number) + ": found " + line(got) + ", expected " + line(want);
}

TEST(FileOutput, ManyAnswersArriveWhole) {
    std::string data = "100000\n";
    std::string expected;
    for (int i = 0; i < 100000; ++i) {
        data += "4\n1 2\n2 4\n1 3\n";
        expected += "1 2 4 3 \n";
    }
    input in = from_text(data);
    int fd = old_file("old\n");
    replace_content(fd, treelabel::read(in));
    EXPECT_EQ(first_difference(content(fd), expected), "");
    close(fd);
}

// Where the space cannot be reserved, the file grows to the answers' length
// before the old bytes are overwritten; with or without, the bytes end right.
TEST(FileOutput, AnswersLongerThanTheOldFile) {
    std::string answers;
    for (int i = 0; i < 5000; ++i) answers += std::to_string(i) + " \n";
    for (std::size_t old : {0, 1, 100, 20000}) {
        int fd = old_file(std::string(old, '9'));
        replace_content(fd, answers);
        EXPECT_EQ(first_difference(content(fd), answers), "") << old << " old bytes";
        close(fd);
    }
}

// Old content with a hole in it, as a file grown by a cut has: the answers
// written over it end right.
TEST(FileOutput, AnswersOverAHole) {
    std::string answers;
    for (int i = 0; i < 20000; ++i) answers += std::to_string(i) + " \n";
    int fd = old_file("old\n");
#ifdef _WIN32
    ASSERT_EQ(_chsize_s(fd, 1 << 20), 0);
#else
    ASSERT_EQ(ftruncate(fd, 1 << 20), 0);
#endif
    replace_content(fd, answers);
    EXPECT_EQ(first_difference(content(fd), answers), "");
    close(fd);
}

TEST(FileOutput, LongOldContentLeavesNoTail) {
    int fd = old_file(std::string(300000, '9') + "\n");
    replace_content(fd, "1 \n");
    EXPECT_EQ(content(fd), "1 \n");
    close(fd);
    fd = old_file("old\n");
    replace_content(fd, "");
    EXPECT_EQ(content(fd), "");
    close(fd);
}

// A pipe can neither reserve space nor be cut, and need not be.
TEST(FileOutput, PipeTakesTheAnswers) {
    int p[2];
    ASSERT_EQ(make_pipe(p), 0);
    replace_content(p[1], "1 2 4 3 \n");
    close(p[1]);
    char b[64];
    ssize_t k = read(p[0], b, sizeof b);
    EXPECT_EQ(std::string(b, k > 0 ? static_cast<std::size_t>(k) : 0), "1 2 4 3 \n");
    close(p[0]);
}

TEST(FileOutput, PipeWithoutReaderIsAWriteError) {
#ifdef SIGPIPE
    auto old = std::signal(SIGPIPE, SIG_IGN);
#endif
    int p[2];
    ASSERT_EQ(make_pipe(p), 0);
    close(p[0]);
    try {
        replace_content(p[1], "1 \n");
        ADD_FAILURE() << "no error";
    } catch (const write_failed& e) {
        EXPECT_EQ(e.err, EPIPE);
    }
    close(p[1]);
#ifdef SIGPIPE
    std::signal(SIGPIPE, old);
#endif
}

#ifndef _WIN32
// A new file named `name`, holding `text`, open and locked as a run of the
// program locks its answer file; -1 if it cannot be made.
int locked_file(const std::string& name, const std::string& text) {
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return -1;
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || flock(fd, LOCK_EX) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Whether a descriptor of this process other than `mine` is open on the
// file open at `mine`.
bool opened_elsewhere(int mine) {
    struct stat want, st;
    if (fstat(mine, &want) != 0) return false;
    for (int fd = 0; fd < 1024; ++fd)
        if (fd != mine && fstat(fd, &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino) return true;
    return false;
}

// Whether `done()` came true within a minute.
template <class condition>
bool within_a_minute(condition done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done())
        if (std::chrono::steady_clock::now() > end) return false;
        else std::this_thread::yield();
    return true;
}
#endif

// A run that, each time it has the lock of the file it opened, finds a new
// file in its place tries again, but not for ever: in the end it fails with
// EAGAIN, leaving the file the name leads to as it was, instead of writing
// its answers into a file that no name leads to and saying nothing.  Here
// the test holds each file's lock, and once the run has opened the file, puts
// a new locked file in its place and lets the old lock go.  The run opens
// the file 101 times: once, and 100 times again.
TEST(AnswerFile, ReplacedAtEveryTryFailsInsteadOfWritingNowhere) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows replaces no file that a run holds open";
#else
    char folder[] = "/tmp/treelabel-store-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    std::string path = std::string(folder) + "/tree.02.out", replacement = std::string(folder) + "/replacement";
    int held = locked_file(path, "old\n");
    ASSERT_GE(held, 0);
    std::atomic<bool> done{false};
    int err = 0;
    std::thread run([&] {
        try {
            write_answers(path, "1 \n");
        } catch (const write_failed& e) {
            err = e.err;
        }
        done = true;
    });
    int replaced = 0;
    for (; replaced < 1000; ++replaced) {
        ASSERT_TRUE(within_a_minute([&] { return done || opened_elsewhere(held); })) << "the run neither opened the file nor ended";
        if (done) break;
        int fresh = locked_file(replacement, "old\n");
        ASSERT_GE(fresh, 0);
        ASSERT_EQ(rename(replacement.c_str(), path.c_str()), 0);
        close(held);
        held = fresh;
    }
    run.join();
    close(held);
    EXPECT_EQ(err, EAGAIN) << "after " << replaced << " new files";
    EXPECT_EQ(replaced, 101) << "files opened";
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    char b[16];
    std::size_t k = std::fread(b, 1, sizeof b, f);
    std::fclose(f);
    EXPECT_EQ(std::string(b, k), "old\n");
    std::filesystem::remove_all(folder);
#endif
}

}  // namespace

