// Which walk answers a case: the one place that decides it, from the smallest
// trees up.  Every walk scores every labelling and gives the same answer;
// they differ only in what a tree of their sizes costs.
#pragma once

#include "whole.h"

// Up to five vertices the table's rows are built at once and cost less than
// one tree of the block walk; a tree of no vertices has the one empty
// labelling and nothing to sum.
inline bool small_table_takes(std::size_t edges, std::int32_t n) {
    return n <= 0 || (n <= small_whole_most && edges < static_cast<std::size_t>(n));
}

// Past five vertices, building a size's table costs as much as scoring many
// of its trees in the block walk (at eight and nine vertices, about as many
// as before_whole[n]), so the block walk takes the first before_whole[n]
// trees of n vertices the table could take, which seen[n] counts, and the
// table the rest: a data set with few such trees does not wait for it.
constexpr int before_whole[whole_most + 1] = {0, 0, 0, 0, 0, 0, 0, 0, 64, 256};
extern int seen[whole_most + 1];
inline bool whole_table_pays(std::size_t edges, std::int32_t n) {
    return whole_fits(edges, n) && (whole_built[n].row || seen[n] >= before_whole[n]);
}

inline bool block_walk_takes(std::int32_t n) { return n <= most; }

// The walk the ladder picks for a tree of n vertices and `edges` edges, as
// things stand; ladder() is the same and counts the tree in seen[].
inline rung pick(std::size_t edges, std::int32_t n) {
    if (small_table_takes(edges, n)) return rung::small_table;
    if (whole_table_pays(edges, n)) return rung::whole_table;
    if (block_walk_takes(n)) return rung::block_walk;
    return rung::plain_walk;
}

inline rung ladder(const graph& tree, std::int32_t n) {
    rung r = pick(tree.size(), n);
    if (r == rung::block_walk && whole_fits(tree.size(), n)) ++seen[n];
    return r;
}
