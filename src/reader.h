// The reader: the text of a data set in, its checked cases out.  It knows no
// file names; the driver hands it an open file and reports its errors.
#pragma once

#include "cases.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

// The data set breaks the input format.  `line` is 1-based and what() says
// what was expected and what was found, ready to follow "file:line: ".
struct bad_input : std::runtime_error {
    long line;
    bad_input(long l, const std::string& what) : std::runtime_error(what), line(l) {}
};

// Reading the data set failed; `err` is the errno value.
struct read_failed {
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
    std::size_t passed = 0;  // bytes of the data before those in `buf`
    long line = 1;
    long last = 1;  // line of the last token read: where an early end is reported
    std::string head;  // the first bytes of the token being read, for a message
};

input from_file(std::FILE* f, std::size_t chunk = read_size);

// Reads the whole data set and checks it, so that a fault anywhere in it
// shows before any search starts, and packs its cases (cases.h).  Throws
// bad_input or read_failed.
dataset load(input& in);
