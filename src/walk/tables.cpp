// The walk's tables, built once before the program starts: the orderings of
// each part's labels, the pair bytes, common factors, the ways to split a
// block's labels between the parts, and factorials.  Data only: every kind
// of code reads them, and nothing here calls into the walk.

#include "walk.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

// at[k] and pair[k]: each part size's orderings, one per lane.
void orderings(walk_tables& t) {
    for (int k = 0; k < parts; ++k) {
        std::vector<std::uint8_t> o(static_cast<std::size_t>(k));
        for (int i = 0; i < k; ++i) o[i] = static_cast<std::uint8_t>(i);
        std::vector<std::vector<std::uint8_t>> all;
        do all.push_back(o);
        while (std::next_permutation(o.begin(), o.end()));
        for (int l = 0; l < width; ++l) {
            const auto& p = all[static_cast<std::size_t>(l) % all.size()];
            for (int i = 0; i < k; ++i) {
                t.at[k][i][l] = p[i];
                for (int j = i + 1; j < k; ++j)
                    t.pair[k][i][j][l] = static_cast<std::uint8_t>(pair_index(std::min(p[i], p[j]), std::max(p[i], p[j])));
            }
        }
    }
}

// sub, pick and nsub: each block size's ways to pick the lane part's labels.
void lane_sets(walk_tables& t) {
    for (int k = 0; k < block_sizes; ++k)
        for (unsigned m = 0; m < 1u << k; ++m)
            if (__builtin_popcount(m) == std::min(k, lane_size)) {
                std::uint8_t* at = t.pick[k][t.nsub[k]];
                std::memset(at, 0x80, 16);
                int np = 0, nq = 0;
                for (int i = 0; i < k; ++i) at[(m >> i & 1) ? np++ : 8 + nq++] = static_cast<std::uint8_t>(i);
                t.sub[k][t.nsub[k]++] = static_cast<std::uint16_t>(m);
            }
}

walk_tables make_tables() {
    walk_tables t{};
    orderings(t);
    for (int a = 0; a < most; ++a)
        for (int b = 0; b < most; ++b) t.share[a][b] = std::gcd(a + 1, b + 1) > 1;
    lane_sets(t);
    std::memset(t.gap, 0x80, sizeof t.gap);
    for (int a = 0; a < part_most; ++a)
        for (int b = a + 1; b < part_most; ++b) t.gap[a][pair_index(a, b)] = static_cast<std::uint8_t>(b);
    t.fact[0] = 1;
    for (int k = 1; k < block_sizes; ++k) t.fact[k] = t.fact[k - 1] * k;
    return t;
}

}  // namespace

const walk_tables tables = make_tables();
