// treelabel: for every set number of the range, read tree.NN.in from the
// current directory and write the best labelling of each of its trees to
// tree.NN.out.  Every failure is one line on stderr and exit status 1.

#include "reader.h"
#include "solver.h"
#include "store.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

namespace {

constexpr std::int32_t first_set = 2;  // the range of set numbers, both ends included
constexpr std::int32_t last_set = 2;

// Reports a failure with `name`; always false, so that callers can return it.
bool fail(const std::string& name, const std::string& why) {
    std::fprintf(stderr, "treelabel: %s: %s\n", name.c_str(), why.c_str());
    return false;
}

// Why the input could not be opened.  The program reads from the folder it
// is started in, so a missing input names that folder: the usual mistake is
// starting it in another.
std::string unopened(int err) {
    std::string why = std::strerror(err);
    std::error_code ec;
    auto here = std::filesystem::current_path(ec);
    if (err == ENOENT && !ec) why += " (looked in " + here.string() + ")";
    return why;
}

// The answer lines with the platform's line end, byte for byte as a text
// stream would write them.
std::string line_ends(std::string lines) {
#ifdef _WIN32
    std::string crlf;
    crlf.reserve(lines.size() + lines.size() / 4);
    for (char ch : lines) {
        if (ch == '\n') crlf += '\r';
        crlf += ch;
    }
    return crlf;
#else
    return lines;
#endif
}

// Reads one set's data set and solves all of it before the answer file is
// even opened: until then, a run that fails or is stopped, by any signal,
// leaves the old answers exactly as they were.
bool run(const std::string& inf, const std::string& outf) {
    if (!std::freopen(inf.c_str(), "r", stdin)) return fail(inf, unopened(errno));
    std::string ans;
    try {
        input in = from_file(stdin);
        ans = line_ends(read(in));
    } catch (const bad_input& e) {
        return fail(inf + ":" + std::to_string(e.line), e.what());
    } catch (const read_failed& e) {
        return fail(inf, std::strerror(e.err));
    } catch (const std::bad_alloc&) {
        return fail(inf, "out of memory");
    }
    try {
        write_answers(outf, ans);
    } catch (const write_failed& e) {
        return fail(outf, std::strerror(e.err));
    }
    return true;
}

}  // namespace

int main() {
    // A reader that has gone away, of the answer file or of stderr, makes a
    // write fail with EPIPE like any other failure instead of killing us; a
    // file-size limit makes it fail with EFBIG.
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    for (std::int32_t test = first_set; test <= last_set; ++test) {
        std::string file = std::to_string(test);
        if (test <= 9) file = "0" + file;
        file = "tree." + file;
        std::string inf = file + ".in";
        std::string outf = file + ".out";
        if (!run(inf, outf)) return 1;
    }
    return 0;
}
