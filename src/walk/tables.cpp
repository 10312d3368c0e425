// The walk's tables, built when the program is compiled: the orderings of
// each part's labels, the pair bytes, common factors, the ways to split a
// block's labels between the parts, and factorials.  Data only: every kind
// of code reads them, and nothing here calls into the walk.

#include "walk.h"

#include <algorithm>
#include <numeric>

namespace {

// Everything here runs when compiled: the tables are data in the program's
// file, with nothing to build or to clear at each start.

// o's next ordering in lexicographic order; false after the last.
constexpr bool next_ordering(std::uint8_t* o, int k) {
    int i = k - 2;
    while (i >= 0 && o[i] > o[i + 1]) --i;
    if (i < 0) return false;
    int j = k - 1;
    while (o[j] < o[i]) --j;
    std::uint8_t t = o[i];
    o[i] = o[j];
    o[j] = t;
    for (int a = i + 1, b = k - 1; a < b; ++a, --b) {
        t = o[a];
        o[a] = o[b];
        o[b] = t;
    }
    return true;
}

// The orderings of k ranks in lexicographic order, lane l holding ordering
// l mod k!: at(i, l), the rank member i gets, and pair(i, j, l), where the
// pair of ranks members i < j get stands (see pair_index()).
template <class At, class Pair>
constexpr void orderings(int k, int lanes, At at, Pair pair) {
    std::uint8_t all[720][broadcast_most]{};
    int m = 0;
    std::uint8_t o[broadcast_most]{};
    for (int i = 0; i < k; ++i) o[i] = static_cast<std::uint8_t>(i);
    do {
        for (int i = 0; i < k; ++i) all[m][i] = o[i];
        ++m;
    } while (next_ordering(o, k));
    for (int l = 0; l < lanes; ++l) {
        const std::uint8_t* p = all[l % m];
        for (int i = 0; i < k; ++i) {
            at(i, l) = p[i];
            for (int j = i + 1; j < k; ++j) pair(i, j, l) = static_cast<std::uint8_t>(pair_index(std::min(p[i], p[j]), std::max(p[i], p[j])));
        }
    }
}

// at[k] and pair[k]: each part size's orderings, one per lane; at6 and
// pair6 for six.
constexpr void orderings(walk_tables& t) {
    for (int k = 0; k < parts; ++k)
        orderings(
            k, width, [&](int i, int l) -> std::uint8_t& { return t.at[k][i][l]; },
            [&](int i, int j, int l) -> std::uint8_t& { return t.pair[k][i][j][l]; });
    orderings(
        broadcast_most, wide, [&](int i, int l) -> std::uint8_t& { return t.at6[i][l]; },
        [&](int i, int j, int l) -> std::uint8_t& { return t.pair6[i][j][l]; });
}

// sub, pick and nsub: each block size's ways to pick the lane part's labels.
constexpr void lane_sets(walk_tables& t) {
    for (int k = 0; k < block_sizes; ++k)
        for (unsigned m = 0; m < 1u << k; ++m) {
            if (__builtin_popcount(m) != std::min(k, lane_size)) continue;
            std::uint8_t* at = t.pick[k][t.nsub[k]];
            for (int i = 0; i < 16; ++i) at[i] = 0x80;
            int np = 0, nq = 0;
            for (int i = 0; i < k; ++i) at[(m >> i & 1) ? np++ : 8 + nq++] = static_cast<std::uint8_t>(i);
            t.sub[k][t.nsub[k]++] = static_cast<std::uint16_t>(m);
        }
}

constexpr walk_tables make_tables() {
    walk_tables t{};
    orderings(t);
    for (int a = 0; a < most; ++a)
        for (int b = 0; b < most; ++b) t.share[a][b] = std::gcd(a + 1, b + 1) > 1;
    lane_sets(t);
    for (auto& row : t.gap)
        for (auto& g : row) g = 0x80;
    for (int a = 0; a < broadcast_most; ++a)
        for (int b = a + 1; b < broadcast_most; ++b) t.gap[a][pair_index(a, b)] = static_cast<std::uint8_t>(b);
    t.fact[0] = 1;
    for (int k = 1; k < block_sizes; ++k) t.fact[k] = t.fact[k - 1] * k;
    return t;
}

}  // namespace

constexpr walk_tables tables = make_tables();
