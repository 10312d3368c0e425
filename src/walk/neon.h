// NEON's primitives for the walk's algorithm (algorithm.h), on 64-bit ARM:
// table lookups of one or two 16-byte registers (tbl), the lane scans in
// plain code.
#pragma once

#include <arm_neon.h>

#include <cstdint>

namespace {
typedef std::uint8_t vec __attribute__((vector_size(16)));
typedef uint8x16_t index_reg;
}  // namespace

#include "lanes.h"

namespace {

HOT index_reg index_of(std::uint64_t packed) { return vcombine_u8(vcreate_u8(packed), vcreate_u8(0)); }
HOT index_reg index_of(const std::uint8_t* b) { return vld1q_u8(b); }

template <class V>
HOT void pin(V& v) { __asm__("" : "+w"(v)); }

HOT void quads(vec p, vec& lo, vec& hi) {
    static const std::uint8_t even[2][16] = {{0, 0, 0, 0, 2, 2, 2, 2, 4, 4, 4, 4, 6, 6, 6, 6},
                                             {8, 8, 8, 8, 10, 10, 10, 10, 12, 12, 12, 12, 14, 14, 14, 14}};
    lo = (vec)vqtbl1q_u8((uint8x16_t)p, vld1q_u8(even[0]));
    hi = (vec)vqtbl1q_u8((uint8x16_t)p, vld1q_u8(even[1]));
}

// Up to sixteen values, looked up by the byte lanes of an index table.
struct lut {
    uint8x16_t v;
};

HOT void hold(lut& t, uint8x16_t v) { t.v = v; }

// row[k.r[a]] in lane a, for indices below 16 (a block's own row by
// position, or the walk's by label), or, when `wide`, for labels below 32 in
// one of the walk's rows, a lookup in both its halves at once.
template <bool wide>
HOT uint8x16_t fetch(const std::uint8_t* row, const ranks& k) {
    if constexpr (!wide) return vqtbl1q_u8(vld1q_u8(row), k.v);
    uint8x16x2_t both = {{vld1q_u8(row), vld1q_u8(row + 16)}};
    return vqtbl2q_u8(both, k.v);
}

// to[a] = row[k.r[a]], labels below 32: a block's own row from one of the
// walk's.
HOT void copy_row(std::uint8_t* to, const std::uint8_t* row, const ranks& k) { vst1q_u8(to, fetch<true>(row, k)); }

// t[a] = row[k.r[a]].
template <reach r>
HOT void gather(lut& t, const std::uint8_t* row, const ranks& k) {
    hold(t, fetch<r == below32>(row, k));
}

// t[pair_index(a, b)]: the indices of ranks a < b in k share a factor, as
// the table `share` says: the block's own, or tables.share.
template <reach r>
HOT void pairs(lut& t, const ranks& k, const std::uint8_t* share) {
    constexpr int stride = r == own ? 16 : most;
    uint8x16_t all = vdupq_n_u8(0);
    for (int a = 0; a + 1 < k.m; ++a) all = vorrq_u8(all, vqtbl1q_u8(fetch<r == below32>(share + stride * k.r[a], k), vld1q_u8(tables.gap[a])));
    hold(t, all);
}

// t[idx[a]] in lane a of one register.
HOT vec lookup(const lut& t, const std::uint8_t* idx) { return (vec)vqtbl1q_u8(t.v, vld1q_u8(idx)); }

HOT int first_lane(vec e) { return scan_first(e); }
HOT int min_lane(vec m) { return scan_min(m); }
template <class F>
HOT void orderings_at(const std::uint8_t* g, int need, int j, int rest, F f) {
    scan_at(g, need, j, rest, f);
}

// A broadcast is an operand of the add: the leaves need no steps.
typedef no_steps leaf_steps;

}  // namespace
