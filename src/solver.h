// The tree labelling solver: reads one data set of trees and finds, for each
// tree, the labelling with the fewest bad edges.  It knows nothing of file
// names; the driver hands it the open files and reports its errors.
#pragma once

#include "reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The edges (u, v) of the current tree, in input order and direction.
extern std::vector<std::pair<std::int32_t, std::int32_t>> edges;

// Number of bad edges of the tree in `edges` under labelling `tmp`, where
// tmp[k - 1] is the label of vertex k.
std::int32_t badd(const std::vector<std::int32_t>& tmp);

// The lexicographically smallest labelling of vertices 1..n with the fewest bad
// edges of `edges`, found by scoring every labelling with badd.  Empty for n = 0.
std::vector<std::int32_t> plain(std::int32_t n);

struct progress;

// The case loop's names, the short ones of the task, are kept apart from the
// system's own: read() is not read(2).
namespace treelabel {

// Reads and checks the whole data set, then solves every case in turn, and
// returns the answer lines.  A long run is shown on `shown`, if given (see
// progress.h).
std::string read(input& in, progress* shown = nullptr);

}  // namespace treelabel
