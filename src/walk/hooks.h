// The hooks through which the tests and the benchmark force a block split or
// a kind of code, score a crafted block, walk below a fixed prefix or run
// the whole table alone.  The program itself calls only search.h.
#pragma once

#include "search.h"
#include "walk.h"
#include "whole.h"

#include <cstdint>
#include <vector>

// Every split the walk can take for a tree of n vertices, and the one the
// cost model takes for `tree` in code of kind c, in a block of at most
// `largest` vertices (at least lane_size).
std::vector<split> splits(std::int32_t n);
split choose(const graph& tree, std::int32_t n, kind c, int largest = biggest);

// Sets up the walk of `tree` with split s.
void start(walk& w, const graph& tree, int n, split s);

// The walk of `tree`, n vertices up to `most`, with split s, in code of
// kind c (which this processor must run).
std::vector<std::int32_t> walk_with(const graph& tree, std::int32_t n, split s, kind c);

// The same walk over only the labellings whose first prefix.size() vertices
// carry the labels `prefix` (from 1): the lexicographically smallest of them
// with the fewest bad edges.  For tests and benchmarks, which cannot wait
// for all n! labellings; the program always walks them all.  The prefix
// must end before the final block of split s.
std::vector<std::int32_t> walk_below(const graph& tree, std::int32_t n, split s, kind c,
                                     const std::vector<std::int32_t>& prefix);

// The block walk as the program takes a long tree, with split s in code c,
// reporting to `t` after the labellings below each prefix of n - below
// vertices (the program's walk leaves tick_least - 1).
std::vector<std::int32_t> walk_ticked(const graph& tree, std::int32_t n, split s, kind c, int below, const ticker& t);

// The lexicographically smallest labelling of vertices 1..n with the fewest
// bad edges of `tree`, for n up to `most`.  search() is the program's, by
// the walk ladder() picks, and throws std::invalid_argument past `most`;
// baseline() is the block walk in the baseline code; vectored() is the same
// walk in the fastest code this processor runs.
std::vector<std::int32_t> search(const graph& tree, std::int32_t n);
std::vector<std::int32_t> baseline(const graph& tree, std::int32_t n);
std::vector<std::int32_t> vectored(const graph& tree, std::int32_t n);

// The whole-table walk alone, in code of kind c, for trees of up to
// whole_most vertices and fewer edges than vertices.
std::vector<std::int32_t> whole_with(const graph& tree, std::int32_t n, kind c);

// One final block scored as the walk scores it at the end of a prefix, in
// code of kind c: the labels left are the bits of `free`, the prefix counts
// `base`.  Updates w.bad and w.ans when the block beats w.bad.
void block_with(walk& w, std::uint32_t free, int base, kind c);
