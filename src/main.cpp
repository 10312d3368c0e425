// treelabel: for every set number of the range, read tree.NN.in from the
// current directory and write the best labelling of each of its trees to
// tree.NN.out.  Every failure is one line on stderr and exit status 1.

#include "progress.h"
#include "reader.h"
#include "solver.h"
#include "store.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr std::int32_t first_set = 2;  // the range of set numbers, both ends included
constexpr std::int32_t last_set = 2;

// Reports a failure with `name`; always false, so that callers can return it.
bool complain(const std::string& name, const std::string& why) {
    std::fprintf(stderr, "treelabel: %s: %s\n", name.c_str(), why.c_str());
    return false;
}

// The folder the program works in, or empty when it cannot be told.
std::string here() {
    std::error_code ec;
    auto dir = std::filesystem::current_path(ec);
    return ec ? std::string() : dir.string();
}

// A file name as a message shows it: quoted, control bytes escaped, so
// that a blank at its end shows and a line end in it cannot break the line.
std::string named(const std::string& name) {
    std::string q = "\"";
    for (unsigned char ch : name) {
        if (ch < 0x20 || ch == 0x7f || ch == '"' || ch == '\\') {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", ch);
            q += hex;
        } else {
            q += static_cast<char>(ch);
        }
    }
    return q + "\"";
}

// Whether `name` is `want` after one slip: another case of letters, an
// extension added (Windows hides them, so tree.02.in.txt looks right), a
// blank at the end, or a dot or a zero left out.
bool near_miss(std::string name, const std::string& want) {
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
    for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (name.size() > want.size() && name.compare(0, want.size() + 1, want + ".") == 0) name.resize(want.size());
    if (name == want) return true;
    for (std::size_t i = 0; i < want.size(); ++i)
        if ((want[i] == '.' || want[i] == '0') && name == want.substr(0, i) + want.substr(i + 1)) return true;
    return false;
}

// The files of the folder `dir` that are a near miss of `want`, sorted.
std::vector<std::string> near_misses(const std::string& dir, const std::string& want) {
    std::vector<std::string> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name != want && near_miss(name, want)) found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Why the input could not be opened.  The program reads from the folder it
// is started in, so a missing input names that folder, the usual mistake
// being starting it in another, and a file there that is one slip away.
std::string unopened(const std::string& inf, int err) {
    std::string why = std::strerror(err);
    std::string dir = here();
    if (err != ENOENT || dir.empty()) return why;
    why += " (looked in " + dir;
    auto found = near_misses(dir, inf);
    if (!found.empty()) why += "; there is " + named(found[0]) + ": rename it " + inf;
    return why + ")";
}

// Why the answers could not be written, with the final write's own note
// where it gave one.  Where there is no answer file yet, a refusal is the
// folder's, not the file's.
std::string unwritten(const std::string& outf, const write_failed& e) {
    std::string why = std::strerror(e.err);
    if (e.note) return why + " (" + e.note + ")";
    std::error_code ec;
    if ((e.err == EACCES || e.err == EPERM) && !std::filesystem::exists(std::filesystem::symlink_status(outf, ec))) {
        std::string dir = here();
        if (!dir.empty()) why += " (the folder " + dir + " is not writable)";
    }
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
bool answer_set(const std::string& inf, const std::string& outf) {
    if (!std::freopen(inf.c_str(), "r", stdin)) return complain(inf, unopened(inf, errno));
    std::string ans;
    try {
        input in = from_file(stdin);
        // A long run says how long it takes, on a terminal only.
        progress shown;
        if (on_terminal(stderr)) shown.to = stderr;
        ans = line_ends(treelabel::read(in, &shown));
    } catch (const bad_input& e) {
        return complain(inf + ":" + std::to_string(e.line), e.what());
    } catch (const read_failed& e) {
        return complain(inf, std::strerror(e.err));
    } catch (const std::bad_alloc&) {
        return complain(inf, "out of memory");
    }
    try {
        write_answers(outf, ans);
    } catch (const write_failed& e) {
        return complain(outf, unwritten(outf, e));
    }
    return true;
}

// What --help and --version print.
const char usage[] =
    "Usage: treelabel\n"
    "Reads tree.02.in in the current folder and writes the best labelling of each\n"
    "of its trees to tree.02.out beside it.  It takes no arguments.\n"
    "\n"
    "  -h, --help     print this text, read and write nothing\n"
    "  -V, --version  print the version, read and write nothing\n"
    "\n"
    "The manual: man treelabel (in the sources: man -l treelabel.1).\n";
const char version[] = "treelabel " TREELABEL_VERSION "\n";

// Prints `text` on stdout; the exit status.
int say(const char* text) {
    if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0 || std::fclose(stdout) != 0) {
        complain("stdout", std::strerror(errno));
        return 1;
    }
    return 0;
}

// The stem of set `test`'s file names: tree.02 for set 2.
std::string stem(std::int32_t test) {
    std::string file = std::to_string(test);
    if (test <= 9) file = "0" + file;
    return "tree." + file;
}

}  // namespace

int main(int argc, char** argv) {
    // Only --help and --version mean something; the run takes no arguments,
    // and one given anyway gets a word that it is ignored and what is read
    // instead, since a user who names a file expects that file read.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) return say(usage);
    if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) return say(version);
    if (argc > 1) {
        std::string dir = here();
        std::fprintf(stderr, "treelabel: arguments are ignored; reading %s.in in %s\n", stem(first_set).c_str(),
                     dir.empty() ? "the current folder" : dir.c_str());
    }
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
        std::string file = stem(test);
        std::string inf = file + ".in";
        std::string outf = file + ".out";
        if (!answer_set(inf, outf)) return 1;
    }
    return 0;
}
