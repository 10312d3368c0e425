// The tree labelling solver: reads one data set of trees and finds, for each
// tree, the labelling with the fewest bad edges.  It knows nothing of file
// names; the driver hands it the open files and reports its errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// The edges (u, v) of the current tree, in input order and direction.
extern std::vector<std::pair<std::int32_t, std::int32_t>> edges;

// The data set breaks the input format.  `line` is 1-based and what() says
// what was expected and what was found, ready to follow "file:line: ".
struct bad_input : std::runtime_error {
    long line;
    bad_input(long l, const std::string& what) : std::runtime_error(what), line(l) {}
};

// Reading the data set or writing the answers failed; `err` is the errno value.
struct read_failed {
    int err;
};
struct write_failed {
    int err;
};

// The bytes of a data set, with the line number of the next unread byte.
// With `file` null the whole data set is in `buf`; otherwise `buf` holds the
// bytes of the latest read of `chunk` bytes from `file`, refilled in place.
constexpr std::size_t read_size = 1 << 16;  // bytes per read of a file

struct input {
    std::FILE* file = nullptr;
    std::size_t chunk = read_size;
    std::string buf;
    std::size_t pos = 0;
    long line = 1;
    long last = 1;  // line of the last token read: where an early end is reported
};

input from_text(std::string text);
input from_file(std::FILE* f, std::size_t chunk = read_size);

// The cases of a checked data set, without its text: for each case its vertex
// count, then its edges as vertex pairs, every number in groups of seven bits
// (one byte below 128), read back with unpack().
struct dataset {
    std::int32_t t = 0;  // number of cases
    std::string packed;
};

// Appends `v` to `packed`; unpack() reads the next number at `at` and moves
// `at` past it.
void pack(std::string& packed, std::uint32_t v);
std::uint32_t unpack(const std::string& packed, std::size_t& at);

// Number of bad edges of the tree in `edges` under labelling `tmp`, where
// tmp[k - 1] is the label of vertex k.
std::int32_t badd(const std::vector<std::int32_t>& tmp);

// The lexicographically smallest labelling of vertices 1..n with the fewest bad
// edges of `edges`, found by scoring every labelling with badd.  Empty for n = 0.
std::vector<std::int32_t> plain(std::int32_t n);

// The same labelling as plain(n), found by a walk that costs far less per
// labelling.  portable() is built from the compilers' generic vectors;
// vectored() is the same walk in AVX2 code where the processor has AVX2 and
// n is at most 16, and is portable() elsewhere.  Both fall back on plain()
// past 32 vertices.
std::vector<std::int32_t> portable(std::int32_t n);
std::vector<std::int32_t> vectored(std::int32_t n);

// The fastest walk this machine has.
std::vector<std::int32_t> search(std::int32_t n);

// The walk search() runs here for n up to 16: "avx2" or "portable".
const char* walk_name();

// Reads the whole data set and checks it, so that a fault anywhere in it
// shows before any search starts.  Throws bad_input or read_failed.
dataset load(input& in);

// Reads the case at `at` of `d` into `edges`, moves `at` past it and appends
// its answer line to `out`.
void solve(const dataset& d, std::size_t& at, std::string& out);

// Reads and checks the whole data set, then solves every case in turn, and
// returns the answer lines.
std::string read(input& in);

// Replaces the content of the file open for writing at `fd`, which is at
// offset 0, with `text`.  On a regular file the space is reserved first where
// the file system can, so that a full disk fails before any old byte is
// overwritten, and the old tail is cut after the write.  Throws write_failed.
void store(int fd, const std::string& text);
