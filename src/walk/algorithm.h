// The walk compiled for one kind of code: the prefix walk, the final block
// and the whole table's sums, written once over the few primitives each
// kind defines in the header named for its instruction set (avx512.h,
// avx2.h, ssse3.h, neon.h, portable.h), which its file (avx2.cpp...)
// includes before this one.  Only the table lookups, the lane scans, the
// byte shuffle that repeats the broadcast nibbles and the SSSE3 leaves
// differ between kinds.  Everything here has internal linkage and
// instantiates no library template, so the copies never mix at link time
// (CI checks each kind's object with nm).
//
// A block takes any eleven of the 32 labels, but a 16-byte table lookup
// reaches only 16 entries.  So each block first copies the rows it needs,
// its vertices' counts and its labels' common factors, into tables of its
// own, indexed by the position of a label among the block's labels, below
// eleven.  Those copies are the only lookups by label (a wide lookup: two
// 16-byte halves of a row); the many lookups per set of labels are by
// position.
#pragma once

#include "prefix.h"
#include "whole_sums.h"

namespace {

// This kind's entry points, named and weighed by its file, for
// the walk's table of kinds.
constexpr entries entry(const char* name, weights costs) { return entries{name, costs, block, walk_from, whole_first}; }

}  // namespace
