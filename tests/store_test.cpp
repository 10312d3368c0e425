// The final write on open files: reserved or grown, written whole, the old
// tail cut, and every write error reported.

#include "reader.h"
#include "solver.h"
#include "store.h"
#include "temporary.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

namespace {

// What a file open at `fd` holds, from its start.
std::string content(int fd) {
    std::string got;
    char b[4096];
    EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0);
    for (int k; (k = static_cast<int>(::read(fd, b, sizeof b))) > 0;) got.append(b, static_cast<std::size_t>(k));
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
    std::size_t start = got.rfind('\n', at == 0 ? 0 : at - 1);
    start = start == std::string::npos || at == 0 ? 0 : start + 1;
    auto line = [start](const std::string& s) {
        std::size_t end = s.find('\n', start);
        return start >= s.size() ? std::string("the end") : "\"" + s.substr(start, end == std::string::npos ? end : end - start) + "\"";
    };
    long number = 1 + std::count(got.begin(), got.begin() + start, '\n');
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
    replace_content(fd, read(in));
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
    ssize_t k = ::read(p[0], b, sizeof b);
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

}  // namespace

