// treelabel: for every set number of the range, read tree.NN.in from the
// current directory and write the best labelling of each of its trees to
// tree.NN.out.  Every failure is one line on stderr and exit status 1.

#include "solver.h"

#include <cerrno>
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

// Binds the standard streams to one set's files and runs the case loop.  The
// answer file is opened only once the whole data set has been read and found
// sound, so a bad or unreadable input never costs the old answers.
bool run(const std::string& inf, const std::string& outf) {
    if (!std::freopen(inf.c_str(), "r", stdin)) return fail(inf, std::strerror(errno));
    try {
        input in = from_file(stdin);
        check(in);
        input text = from_text(std::move(in.buf));
        if (!std::freopen(outf.c_str(), "w", stdout)) return fail(outf, std::strerror(errno));
        output out;
        out.file = stdout;
        read(text, out);
        flush(out);
        errno = 0;
        if (std::fclose(stdout) != 0) return fail(outf, std::strerror(errno ? errno : EIO));
        return true;
    } catch (const bad_input& e) {
        return fail(inf + ":" + std::to_string(e.line), e.what());
    } catch (const read_failed& e) {
        return fail(inf, std::strerror(e.err));
    } catch (const write_failed& e) {
        return fail(outf, std::strerror(e.err));
    } catch (const std::bad_alloc&) {
        return fail(inf, "out of memory");
    }
}

}  // namespace

int main() {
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
