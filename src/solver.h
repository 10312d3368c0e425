// The tree labelling solver: reads one data set of trees and writes, for each
// tree, the labelling with the fewest bad edges.  It knows nothing of file
// names; the driver hands it an input and an output and reports its errors.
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
// With `file` null the whole data set is already in `buf`; otherwise `buf`
// holds every byte read from `file` so far.
struct input {
    std::FILE* file = nullptr;
    std::string buf;
    std::size_t pos = 0;
    long line = 1;
    long last = 1;  // line of the last token read: where an early end is reported
};

// Answer lines not yet written.  With `file` null they just collect in `buf`.
struct output {
    std::FILE* file = nullptr;
    std::string buf;
};

input from_text(std::string text);
input from_file(std::FILE* f);

// Writes out what `out` holds.  Throws write_failed.
void flush(output& out);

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

// Reads the tree of case number `c` into `edges` and returns its vertex count.
std::int32_t load(input& in, std::int32_t c);

// Reads case number `c` into `edges` and appends its answer line to `out`.
void solve(input& in, output& out, std::int32_t c);

// Reads the case count, then solves every case in turn.
void read(input& in, output& out);

// Reads the whole data set as read() would, without solving anything, so that
// a fault anywhere in it shows before any answer is written.
void check(input& in);
