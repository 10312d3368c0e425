// The whole table: every labelling of a tree of up to whole_most vertices,
// and fewer edges than vertices, scored at once, one per bit.  Its rows, one
// per pair of vertices and n! bits long in lexicographic order, are built
// once per size (whole.cpp), and a tree's counts are the sum of its rows,
// summed by each kind of code (whole_sums.h) or, up to five vertices, here
// in plain 64-bit words.
#pragma once

#include "walk.h"

#include <cstring>

// The rows of the whole table of n vertices, n up to whole_most: row
// b * (b + 1) / 2 + a for the vertices a <= b (from 0), `words` words each,
// bit r set when an edge a-b is bad in labelling r of the lexicographic
// order (a loop when a = b); then a row of the labellings there are, bits
// 0..n!-1, and an empty row.  Up to labelled_most vertices, labels[r] holds
// the labels (from 1) of labelling r, one a byte, vertex 1's lowest.
struct whole_rows {
    std::size_t words;
    const std::uint64_t* row;
    const std::uint64_t* labels;
};
constexpr int labelled_most = 6;
whole_rows whole_table(int n);

// Whether the whole table takes a tree of n vertices and `edges` edges.
inline bool whole_fits(std::size_t edges, int n) { return n <= whole_most && edges < static_cast<std::size_t>(n); }

// The row of n vertices' labellings themselves, which follows the pairs' rows.
inline const std::uint64_t* labellings_row(const whole_rows& t, int n) {
    return t.row + static_cast<std::size_t>(n * (n + 1) / 2) * t.words;
}

// Rows are padded to whole vectors, so up to five vertices every row is
// one vector long and an edge's row lies at a place known when compiled:
// this table of places saves the ordering of the ends and the multiply of
// edge_row() on every edge of the many small trees.
constexpr int small_whole_most = 5;
constexpr int small_words = static_cast<int>((factorial(small_whole_most) + 63) / 64);  // 5! labellings: two words
struct small_rows {
    std::uint16_t at[small_whole_most + 1][small_whole_most + 1];
    constexpr small_rows() : at() {
        for (int u = 1; u <= small_whole_most; ++u)
            for (int v = 1; v <= small_whole_most; ++v) {
                int a = u < v ? u : v, b = u < v ? v : u;
                at[u][v] = static_cast<std::uint16_t>((b * (b - 1) / 2 + a - 1) * vector_words);
            }
    }
};
inline constexpr small_rows small_at;

// Up to five vertices the labellings fill at most two words of a row, scored
// here in plain 64-bit words as the tree's edges come: the same sums and the
// same search for the lowest as whole_sums.h's lowest_planes(), in three
// planes, without a call into one kind of code or another.
inline std::uint32_t whole_small(const graph& tree, const whole_rows& t, const std::uint64_t* valid) {
    std::uint64_t p0[small_words] = {}, p1[small_words] = {}, p2[small_words] = {};
    for (auto [u, v] : tree) {
        const std::uint64_t* row = t.row + small_at.at[u][v];
        for (int w = 0; w < small_words; ++w) {
            std::uint64_t x = row[w], c0 = p0[w] & x, c1 = p1[w] & c0;
            p0[w] ^= x;
            p1[w] ^= c0;
            p2[w] |= c1;
        }
    }
    for (std::uint64_t low = 0; low < 1 << 3; ++low) {
        std::uint64_t k0 = 0 - (low & 1), k1 = 0 - (low >> 1 & 1), k2 = 0 - (low >> 2 & 1);
        std::uint64_t hit[small_words];
        for (int w = 0; w < small_words; ++w) hit[w] = ~((p0[w] ^ k0) | (p1[w] ^ k1) | (p2[w] ^ k2)) & valid[w];
        if (hit[0]) return static_cast<std::uint32_t>(__builtin_ctzll(hit[0]));
        if (hit[1]) return static_cast<std::uint32_t>(64 + __builtin_ctzll(hit[1]));
    }
    return 0;  // not reached: some count up to four is always there
}

// The whole table's rows, once built: whole_built[n] for n vertices, its
// row null until then.
extern whole_rows whole_built[whole_most + 1];

// The whole table of n vertices, built the first time it is asked for.
inline const whole_rows& whole_rows_of(int n) { return whole_built[n].row ? whole_built[n] : (whole_table(n), whole_built[n]); }

// The whole-table walk up to five vertices, small enough to be inlined
// where it is called.
inline void small_into(const graph& tree, int n, std::uint8_t* ans) {
    const whole_rows& t = whole_rows_of(n);
    const std::uint64_t* valid = labellings_row(t, n);
    std::memcpy(ans, &t.labels[whole_small(tree, t, valid)], sizeof t.labels[0]);
}

// The whole-table walk of a tree of n vertices and fewer edges, in code c:
// its answer, labels from 1, in ans[0..n).
void whole_into(const graph& tree, int n, kind c, std::uint8_t* ans);
