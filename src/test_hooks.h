// What the tests and the fuzz harness use of the reader and the case loop
// beside the program's own calls: a data set held in memory, one case
// solved.  The program itself reads only files and solves whole data sets.
// Defined in reader.cpp and solver.cpp.
#pragma once

#include "reader.h"

#include <cstddef>
#include <string>

// The data set `text`, read from memory.
input from_text(std::string text);

namespace treelabel {

// Reads the case at byte `at` of `d`'s packed cases into `edges`, moves
// `at` past it and appends its answer line to `out`.
void solve(const dataset& d, std::size_t& at, std::string& out);

}  // namespace treelabel
