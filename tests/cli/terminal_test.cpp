// What a long run shows: on a terminal, how long it takes and how far it
// is, on one line that is erased at the end; into a file or a pipe,
// nothing.  Two trees of 15 vertices, which the program estimates at a few
// seconds, and which take about that.

#include "harness.h"
#include "target.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace {

// A path and a star, whose ascending labelling has no bad edge, in orders
// of their own.
std::string long_data_set() {
    std::string d = "2\n";
    for (int t = 0; t < 2; ++t) {
        d += "15\n";
        for (int v = 2; v <= 15; ++v) {
            int u = t == 1 ? 1 : v - 1;
            d += t % 2 ? std::to_string(v) + " " + std::to_string(u) + "\n" : std::to_string(u) + " " + std::to_string(v) + "\n";
        }
    }
    return d;
}

std::string long_answers() { return lines(repeat("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 \n", 2)); }

// A pseudo-terminal: the program's stderr goes to its far end, and what it
// writes there is read back here.
struct terminal {
    int main_fd = -1, far_fd = -1;
    std::string far_name, why;
    terminal() {
        main_fd = posix_openpt(O_RDWR | O_NOCTTY);
        if (main_fd < 0 || grantpt(main_fd) != 0 || unlockpt(main_fd) != 0 || !ptsname(main_fd)) {
            why = "no pseudo-terminal here";
            return;
        }
        far_name = ptsname(main_fd);
        // Held open here too, so that what the program wrote stays readable
        // once it has closed its end.
        far_fd = open(far_name.c_str(), O_RDWR | O_NOCTTY);
        if (far_fd < 0) why = "cannot open " + far_name;
        fcntl(main_fd, F_SETFL, fcntl(main_fd, F_GETFL) | O_NONBLOCK);
    }
    ~terminal() {
        if (main_fd >= 0) close(main_fd);
        if (far_fd >= 0) close(far_fd);
    }
    // What the program wrote so far.
    std::string drain() {
        std::string got;
        char b[4096];
        for (ssize_t k; (k = read(main_fd, b, sizeof b)) > 0;) got.append(b, static_cast<std::size_t>(k));
        return got;
    }
};

// The one line a terminal shows after `bytes`, written from the start of
// an empty line: a carriage return goes back to its start, and anything
// else overwrites; a line feed would leave a line behind for good.
std::string screen_line(const std::string& bytes, bool& fed, std::size_t& column) {
    std::string line;
    column = 0;
    fed = false;
    for (char ch : bytes) {
        if (ch == '\r') {
            column = 0;
        } else if (ch == '\n') {
            fed = true;
        } else {
            if (line.size() <= column) line.resize(column + 1, ' ');
            line[column++] = ch;
        }
    }
    return line;
}

TEST(Terminal, LongRunShowsProgressThenErasesIt) {
    if (emulated()) GTEST_SKIP() << "under an emulator a long run takes many times as long, and wine has no terminal";
    terminal t;
    if (!t.why.empty()) GTEST_SKIP() << t.why;
    scratch s;
    write_file(s.dir, "tree.02.in", long_data_set());
    options opt;
    opt.before = {"sh", "-c", "exec \"$0\" \"$@\" 2>" + t.far_name};
    auto began = std::chrono::steady_clock::now();
    result r = run(s.dir, s.logs, opt);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::string shown = t.drain();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(s.dir / "tree.02.out"), long_answers());
    // The estimate first, then the share scored and the time left.
    auto estimate = shown.find("\rtreelabel: case 1: 15 vertices, 1.31e12 labellings; about ");
    EXPECT_EQ(estimate, 0u) << shown;
    EXPECT_NE(shown.find(" s in all"), std::string::npos) << shown;
    auto progress = shown.find("% of the labellings scored, about ");
    EXPECT_NE(progress, std::string::npos) << shown;
    EXPECT_GT(progress, estimate) << shown;
    // No more than four lines a second.
    std::size_t drawn = 0;
    for (auto at = shown.find("scored"); at != std::string::npos; at = shown.find("scored", at + 1)) ++drawn;
    EXPECT_LE(drawn, 4 * took + 1) << took << " s\n" << shown;
    bool fed;
    std::size_t column;
    std::string last = screen_line(shown, fed, column);
    EXPECT_FALSE(fed) << shown;
    EXPECT_EQ(column, 0u) << shown;
    EXPECT_EQ(last.find_first_not_of(' '), std::string::npos) << "left on the terminal: [" << last << "]";
}

TEST(Terminal, NothingIntoAFileOrAPipe) {
    if (emulated()) GTEST_SKIP() << "under an emulator a long run takes many times as long";
    scratch s;
    write_file(s.dir, "tree.02.in", long_data_set());
    result r = run(s.dir, s.logs);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(slurp(s.dir / "tree.02.out"), long_answers());
    fs::remove(s.dir / "tree.02.out");
    // stderr into a pipe, whose reader's output is the run's stdout.
    options opt;
    opt.before = {"sh", "-c", "\"$0\" \"$@\" 2>&1 | cat"};
    r = run(s.dir, s.logs, opt);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(slurp(s.dir / "tree.02.out"), long_answers());
}

}  // namespace
