// treelabel: for every set number of the range, read tree.NN.in from the
// current directory and write the best labelling of each of its trees to
// tree.NN.out.  Every failure is one line on stderr and exit status 1.

#include "reader.h"
#include "solver.h"
#include "store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr std::int32_t first = 2;  // the range of set numbers, both ends included
constexpr std::int32_t last = 2;

// Reports a failure with `name`; always false, so that callers can return it.
bool fail(const std::string& name, const std::string& why) {
    std::fprintf(stderr, "treelabel: %s: %s\n", name.c_str(), why.c_str());
    return false;
}

// Opens the answer file without emptying it and writes `ans` over its old
// content.  A file that this run created is taken away again when the answers
// cannot be written whole, so that a failed run leaves nothing that looks like
// an answer file.
bool put(const std::string& outf, const std::string& ans) {
    bool created = true;
    int fd = open(outf.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = open(outf.c_str(), O_WRONLY | O_CREAT, 0666);
    }
    if (fd < 0) return fail(outf, std::strerror(errno));
    int err = 0;
    try {
        store(fd, ans);
    } catch (const write_failed& e) {
        err = e.err;
    }
    if (close(fd) != 0 && err == 0) err = errno;
    if (err == 0) return true;
    if (created) unlink(outf.c_str());
    return fail(outf, std::strerror(err));
}

// Reads one set's data set and solves all of it before the answer file is
// even opened: until then, a run that fails or is stopped, by any signal,
// leaves the old answers exactly as they were.
bool run(const std::string& inf, const std::string& outf) {
    if (!std::freopen(inf.c_str(), "r", stdin)) return fail(inf, std::strerror(errno));
    std::string ans;
    try {
        input in = from_file(stdin);
        ans = read(in);
    } catch (const bad_input& e) {
        return fail(inf + ":" + std::to_string(e.line), e.what());
    } catch (const read_failed& e) {
        return fail(inf, std::strerror(e.err));
    } catch (const std::bad_alloc&) {
        return fail(inf, "out of memory");
    }
    return put(outf, ans);
}

}  // namespace

int main() {
    // A reader that has gone away, of the answer file or of stderr, makes a
    // write fail with EPIPE like any other failure instead of killing us.
    std::signal(SIGPIPE, SIG_IGN);
    for (std::int32_t test = first; test <= last; ++test) {
        std::string file = std::to_string(test);
        if (test <= 9) file = "0" + file;
        file = "tree." + file;
        std::string inf = file + ".in";
        std::string outf = file + ".out";
        if (!run(inf, outf)) return 1;
    }
    return 0;
}
