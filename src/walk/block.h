// The final block: the last k vertices (up to eleven), whose k! orderings
// of the labels a prefix leaves are scored together, a set of labels at a
// time (score.h), and located where they beat the best (locate.h).
#pragma once

#include "locate.h"

#include <cstring>

namespace {

// The k labels left in `free`, lowest first, one per byte.  Blocks without a
// broadcast part are many and cheap, so the usual count of five is unrolled.
template <int size>
HOT std::uint64_t labels(std::uint32_t free, int k) {
    std::uint64_t rp = 0;
    #pragma GCC unroll 5
    for (int i = 0; i < (size ? size : k); ++i, free &= free - 1) rp |= static_cast<std::uint64_t>(__builtin_ctz(free)) << (8 * i);
    return rp;
}

// The counts of a block without a broadcast part, its labels L looked up in
// the walk's rows.
template <reach r>
HOT void alone(const score& c, const ranks& L, lanes& F) {
    if (c.w.p == lane_size) lane_part<lane_size, r>(c, L, F);
    else lane_part<0, r>(c, L, F);
}

// A block without a broadcast part, one set: the lane part's lanes are the
// counts, looked up by label in the walk's rows, and the first lane at the
// lowest is the labelling sought, its key left in c.key.  The block's
// lowest count, or -1 where base plus it does not beat the best.
HOT int block_alone(score& c, std::uint32_t free, int base) {
    const walk& w = c.w;
    std::uint64_t packed = w.k == lane_size ? labels<lane_size>(free, lane_size) : labels<0>(free, w.k);
    ranks L;
    make(L, packed, w.k);
    lanes F;
    if (free >> lookup_size) alone<below32>(c, L, F);
    else alone<below16>(c, L, F);
    int low = lowest(F);
    if (base + low >= w.bad) return -1;
    std::memcpy(c.lab, &packed, sizeof packed);
    make(c.R, UINT64_C(0x0706050403020100), w.p);  // position i holds label lab[i]
    key_shifts(c);
    c.key = key_of(c, 0, first_at(F, static_cast<std::uint8_t>(low)));
    return low;
}

// Whether a block's own row adds nothing for any of its labels.
HOT bool zero_row(const std::uint8_t* row) {
    std::uint64_t a, b;
    std::memcpy(&a, row, sizeof a);
    std::memcpy(&b, row + sizeof a, sizeof b);
    return !(a | b);
}

// What every labelling of the block adds alike for its vertices' rows in
// ordering o, taken out of them: the block's labels each go to one of its
// vertices, so that the least any vertex adds for a label is added by every
// labelling, and their sum is a count the labellings share.  A star whose
// centre is placed, whose block vertices all have the same row, then looks
// no row up.
HOT int common_rows(const walk& w, order& o) {
    typedef std::uint8_t row16 __attribute__((vector_size(lookup_size)));
    row16 least, at, r;
    std::memcpy(&least, o.rows[0], sizeof least);
    for (int i = 1; i < w.k; ++i) {
        std::memcpy(&r, o.rows[i], sizeof r);
        least = r < least ? r : least;
    }
    for (int j = 0; j < lookup_size; ++j) at[j] = static_cast<std::uint8_t>(j);
    least = at < static_cast<std::uint8_t>(w.k) ? least : row16{};
    for (int i = 0; i < w.k; ++i) {
        std::memcpy(&r, o.rows[i], sizeof r);
        r -= least;
        std::memcpy(o.rows[i], &r, sizeof r);
    }
    int sum = 0;
    for (int j = 0; j < w.k; ++j) sum += least[j];
    return sum;
}

// The block's labels, the bits of `free`, lowest first, and their common
// factors as its own tables, for every ordering of the prefix that leaves
// them.
HOT void prepare(score& c, std::uint32_t free) {
    const walk& w = c.w;
    std::memset(c.lab, 0, sizeof c.lab);
    std::memset(c.g, 0, sizeof c.g);  // a part of four vertices or fewer fills only the first registers
    for (int i = 0; i < w.k; ++i, free &= free - 1) c.lab[i] = static_cast<std::uint8_t>(__builtin_ctz(free));
    make(c.L, c.lab, w.k);
    for (int i = 0; i < w.k; ++i) copy_row(c.share[i], tables.share[c.lab[i]], c.L);
    c.rest = tables.fact[w.x - w.depth];
    c.per = c.rest > 1 ? 2 : 1;
}

// o for the ordering of the prefix that the walk holds now, whose count is
// `base`: the block vertices' rows copied into own tables.
HOT void take(const score& c, order& o, int base) {
    const walk& w = c.w;
    for (int i = 0; i < w.k; ++i) copy_row(o.rows[i], w.cnt[w.tail + i], c.L);
    o.base = base + common_rows(w, o);
    o.npr = o.nqr = 0;
    for (int i = 0; i < w.p; ++i)
        if (!zero_row(o.rows[w.pv[i] - w.tail])) o.pr[o.npr++] = i;
    for (int d = 0; d < w.x; ++d)
        if (!zero_row(o.rows[w.qv[d] - w.tail])) o.qr[o.nqr++] = d;
}

// A block with a broadcast part after the prefix the walk holds now, whose
// count is `base`: every set scored, and, where base plus the lowest beats
// the best, the first labelling at it located, its key left in c.key.  The
// block's lowest count, or -1.
HOT int block_sets(score& c, std::uint32_t free, int base) {
    const walk& w = c.w;
    prepare(c, free);
    order mine;
    take(c, mine, base);
    c.o = &mine;
    int low = score_all(c, w.bad - mine.base);
    if (mine.base + low >= w.bad) return -1;
    c.low = static_cast<std::uint8_t>(low);
    c.key = ~std::uint64_t{0};
    key_shifts(c);
    earliest_keys(c);
    locate_all(c);
    return mine.base - base + low;
}

// Scores every labelling of the block; compares only the block's lowest
// count with the best so far, and only when it is strictly lower finds the
// lexicographically first labelling at that count and keeps it.
void block(walk& w, std::uint32_t free, int base) {
    score c(w);
    int low = w.x == 0 ? block_alone(c, free, base) : block_sets(c, free, base);
    if (low < 0) return;
    std::memcpy(w.ans, w.lab, static_cast<std::size_t>(w.tail));
    for (int i = 0; i < w.k; ++i) w.ans[w.tail + i] = static_cast<std::uint8_t>(c.key >> c.shift[w.tail + i] & label_mask);
    w.bad = base + low;
}

}  // namespace
