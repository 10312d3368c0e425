// The walk's primitives (see algorithm.h) in plain code over the compilers'
// generic vectors, for a processor with no byte shuffle: a lookup is a
// compare, an and and an or per value.  The baseline of x86-64 (SSE2) and
// of any target without a file of its own.
#pragma once

#include <cstdint>

namespace {
typedef std::uint8_t vec __attribute__((vector_size(16)));
struct index_reg {};  // the lookups read the indices' bytes
}  // namespace

#include "lanes.h"

namespace {

HOT index_reg index_of(std::uint64_t) { return {}; }
HOT index_reg index_of(const std::uint8_t*) { return {}; }

template <class V>
HOT void pin(V& v) {
#if defined(__SSE2__)
    __asm__("" : "+x"(v));
#else
    (void)v;
#endif
}

HOT void quads(vec p, vec& lo, vec& hi) { spread_quads(p, lo, hi); }

// Up to sixteen values, looked up by the byte lanes of an index table.
struct lut {
    std::uint8_t b[16];
    int m;  // indices are below m
};

// to[a] = row[k.r[a]], labels below 32: a block's own row from one of the
// walk's.
HOT void copy_row(std::uint8_t* to, const std::uint8_t* row, const ranks& k) {
    for (int a = 0; a < k.m; ++a) to[a] = row[k.r[a]];
}

// t[a] = row[k.r[a]].
template <reach r>
HOT void gather(lut& t, const std::uint8_t* row, const ranks& k) {
    for (int a = 0; a < k.m; ++a) t.b[a] = row[k.r[a]];
    t.m = k.m;
}

// t[pair_index(a, b)]: the indices of ranks a < b in k share a factor, as
// the table `share` says: the block's own, or tables.share.
template <reach r>
HOT void pairs(lut& t, const ranks& k, const std::uint8_t* share) {
    constexpr int stride = r == own ? 16 : most;
    std::memset(t.b, 0, sizeof t.b);
    for (int a = 0; a < k.m; ++a)
        for (int b = a + 1; b < k.m; ++b) t.b[pair_index(a, b)] = share[stride * k.r[a] + k.r[b]];
    t.m = 15;
}

// t[idx[a]] in lane a of one register.
HOT vec lookup(const lut& t, const std::uint8_t* idx) {
    vec x = load(idx), s{};
    for (int v = 0; v < t.m; ++v) s |= (vec)(x == static_cast<std::uint8_t>(v)) & t.b[v];
    return s;
}

HOT int first_lane(vec e) { return scan_first(e); }
HOT int min_lane(vec m) { return scan_min(m); }
template <class F>
HOT void orderings_at(const std::uint8_t* g, int need, int j, int rest, F f) {
    scan_at(g, need, j, rest, f);
}

// A broadcast is an operand of the add: the leaves need no steps.
typedef no_steps leaf_steps;

}  // namespace
