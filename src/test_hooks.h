// What the tests and the fuzz harness use of the reader and the case loop
// beside the program's own calls: a data set held in memory, one number
// packed, one case solved.  The program itself reads only files and solves
// whole data sets.
#pragma once

#include "reader.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The data set `text`, read from memory.
input from_text(std::string text);

// Appends `v` to `packed` as load() packs the numbers of a case of more
// than small_most vertices; unpack() reads it back.
void pack(std::string& packed, std::uint32_t v);

// Reads the case at `at` of `d` into `edges`, moves `at` past it and appends
// its answer line to `out`.
void solve(const dataset& d, std::size_t& at, std::string& out);
