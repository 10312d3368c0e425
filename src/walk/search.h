// The walk as the program calls it: the fastest this machine has, for trees
// of up to `most` vertices.  The hooks through which the tests and the
// benchmark steer it are in hooks.h.  See walk.cpp for how the walk works.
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

// The fastest walk this machine has, for n up to `most`: writes the labels
// (from 1) of vertices 1..n to labels[0..n), with no allocation: the case
// loop's call, which takes larger trees elsewhere.  Reports to `t`, if
// given.
void search_into(const graph& tree, std::int32_t n, std::uint8_t* labels, const ticker* t = nullptr);

// The code search() runs here for n vertices, as kind_name() gives it, or
// "none" past `most`.  A tree of up to five vertices and fewer edges than
// vertices is summed in plain 64-bit words whatever this says.
const char* walk_name(std::int32_t n);
