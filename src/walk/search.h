// What the program and its progress line know of the walks: a tree as they
// take it, the largest, and how a long walk reports.  Which walk answers a
// case, ladder.h decides; the hooks through which the tests and the
// benchmark steer them are in hooks.h.  See walk.cpp for how the walk works.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// A tree as the walks take it: its edges (u, v), vertices from 1.
using graph = std::vector<std::pair<std::int32_t, std::int32_t>>;

constexpr int most = 32;  // the largest n the walk takes: labels fit the bits of one word

// What a long walk calls as it goes, `share` of the tree's labellings
// scored, so that the run can show how far it is; through `to`, the
// caller's own.  A walk of a tree below tick_least vertices, a fraction of
// a second, never calls it.
struct ticker {
    void (*tick)(void* to, double share);
    void* to;
};
constexpr int tick_least = 14;

// The walks, in the order the ladder tries them.
enum class rung {
    small_table,  // the whole table summed in plain 64-bit words (whole.h)
    whole_table,  // the whole table summed in the fastest kind of code (whole_sums.h)
    block_walk,   // the prefix walk and its final blocks (prefix.h, block.h)
    plain_walk,   // plain(), every labelling on its own, past what the others take
};

// "small table", "whole table", "block walk" or "plain walk".
const char* rung_name(rung r);

// Answers `tree` of n vertices by the walk ladder() picks, and returns
// that walk: the labels (from 1) of vertices 1..n in labels[0..n), with no
// allocation, reporting to `t`, if given; or, past `most`, only plain_walk,
// for the caller to run plain().
rung walk_case(const graph& tree, std::int32_t n, std::uint8_t* labels, const ticker* t = nullptr);

// The walk the program would pick for the next tree of n vertices, as
// rung_name() in ladder.h gives it, which decides: "small table", "whole
// table", "block walk" or "plain walk".
const char* walk_name(std::int32_t n);

// The kind of code the whole table and the block walk run on this machine,
// as kind_name() gives it: the fastest this processor runs.
const char* code_name();
