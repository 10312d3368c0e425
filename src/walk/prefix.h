// The prefix walk: the vertices before the final block labelled depth
// first, vertex 1's label first, each placement adding its common factors
// to the rows of its later neighbours; the last vertices before a block
// with a broadcast part walked in groups that share each set's labels.
#pragma once

#include "block.h"

#include <cstring>

namespace {

// A row of the walk's counts, `most` bytes: in registers of up to 32 bytes,
// whatever the kind's own are.
typedef std::uint8_t row_bytes __attribute__((vector_size(vw < most ? vw : most)));

HOT void add_row(std::uint8_t* to, const std::uint8_t* row) {
    for (int i = 0; i < most; i += static_cast<int>(sizeof(row_bytes))) {
        row_bytes a, b;
        std::memcpy(&a, to + i, sizeof a);
        std::memcpy(&b, row + i, sizeof b);
        a += b;
        std::memcpy(to + i, &a, sizeof a);
    }
}

HOT void sub_row(std::uint8_t* to, const std::uint8_t* row) {
    for (int i = 0; i < most; i += static_cast<int>(sizeof(row_bytes))) {
        row_bytes a, b;
        std::memcpy(&a, to + i, sizeof a);
        std::memcpy(&b, row + i, sizeof b);
        a -= b;
        std::memcpy(to + i, &a, sizeof a);
    }
}

// Vertex d takes label l, adding l's common factors to the rows of its later
// neighbours, and gives it back.
HOT void put(walk& w, int d, int l) {
    w.lab[d] = static_cast<std::uint8_t>(l);
    for (int k = 0; k < w.nlater[d]; ++k) add_row(w.cnt[w.later[d][k]], tables.share[l]);
}

HOT void unput(walk& w, int d, int l) {
    for (int k = 0; k < w.nlater[d]; ++k) sub_row(w.cnt[w.later[d][k]], tables.share[l]);
}

void branch(walk& w, int d, std::uint32_t free, int base);

// Places vertex d with every label left in `free`, smallest first, then hands
// the rest to the block, the last vertices before it in groups where the
// walk has them so.  The depth is bounded by `most`, not by the input.
void place(walk& w, int d, std::uint32_t free, int base) {
    if (d == w.tail) {
        block(w, free, base);
        return;
    }
    if (d == w.group) {
        branch(w, d, free, base);
        return;
    }
    for (std::uint32_t left = free; left; left &= left - 1) {
        int l = __builtin_ctz(left);
        put(w, d, l);
        place(w, d + 1, free & ~(UINT32_C(1) << l), base + w.cnt[d][l]);
        unput(w, d, l);
    }
}

// The most vertices before the block walked as one group: the orderings of
// three labels, six of them, share each set's labels (see branch()).
constexpr int group_most = 3;
// The orderings of the last three vertices before a block of eleven, the
// most one group's branch holds.
constexpr int branch_most = (biggest + 3) * (biggest + 2) * (biggest + 1);

// Each ordering of the labels in `set` on the vertices from d to the block,
// in lexicographic order, into o[n], and the labels of each into at[n], n
// counting them; `base` is the count of the prefix so far, `labels` its
// group's labels so far, five bits each, the first vertex's highest.
void orderings(score& c, int d, std::uint32_t set, int base, std::uint32_t labels, order* o, std::uint32_t* at, int& n) {
    walk& w = c.w;
    if (d == w.tail) {
        take(c, o[n], base);
        at[n++] = labels;
        return;
    }
    for (std::uint32_t left = set; left; left &= left - 1) {
        int l = __builtin_ctz(left);
        put(w, d, l);
        orderings(c, d + 1, set & ~(UINT32_C(1) << l), base + w.cnt[d][l], labels << label_bits | static_cast<std::uint32_t>(l), o,
                  at, n);
        unput(w, d, l);
    }
}

// Where the ordering of the labels `labels` (five bits each, as above) on
// the t vertices from d stands among all orderings of t of the labels in
// `free`, in lexicographic order: each label's rank among those left is a
// digit.
int rank_of(std::uint32_t labels, int t, std::uint32_t free) {
    int rank = 0, left = __builtin_popcount(free);
    for (int i = t - 1; i >= 0; --i, --left) {
        int l = labels >> (label_bits * i) & label_mask;
        rank = rank * left + __builtin_popcount(free & ((UINT32_C(1) << l) - 1));
        free &= ~(UINT32_C(1) << l);
    }
    return rank;
}

// Calls f for each set of t of the labels in `free`, with those in `chosen`.
template <class F>
void subsets(std::uint32_t free, int t, std::uint32_t chosen, F& f) {
    if (!t) {
        f(chosen);
        return;
    }
    for (std::uint32_t left = free; left; left &= left - 1) subsets(left & (left - 1), t - 1, chosen | (left & -left), f);
}

// The vertices from d to the block walked as one group: each set of labels
// they may take has its orderings' blocks scored together, what the set's
// labels alone decide made once for all of them (see score_group()).  The
// sets come in another order than the walk's, so no block updates the best
// while they are scored; a block is scored only for counts at or below the
// lowest any ordering has reached so far, or below the best.  Then the
// orderings are taken in the walk's order, and one whose block beats the
// best so far, as it stands by then, is scored again alone, as place()
// would have scored it, and found its first labelling at its lowest.
void branch(walk& w, int d, std::uint32_t free, int base) {
    const int t = w.tail - d;
    // By rank in the walk's order: each ordering's labels, and its total, the
    // prefix's count plus the block's lowest, or 255 where it cannot beat
    // the best.
    std::uint32_t labelled[branch_most];
    std::uint8_t total[branch_most];
    int n = 0, seen = no_count;
    auto group = [&](std::uint32_t set) {
        score c(w);
        prepare(c, free & ~set);
        order o[6];
        std::uint32_t labels[6];
        int m = 0, beats[6], lows[6];
        orderings(c, d, set, base, 0, o, labels, m);
        for (int i = 0; i < m; ++i) beats[i] = (w.bad < seen + 1 ? w.bad : seen + 1) - o[i].base;
        score_group(c, o, m, beats, lows);
        for (int i = 0; i < m; ++i) {
            int r = rank_of(labels[i], t, free), low = lows[i] < beats[i] ? o[i].base + lows[i] : no_count;
            labelled[r] = labels[i];
            total[r] = static_cast<std::uint8_t>(low);
            seen = low < seen ? low : seen;
            ++n;
        }
    };
    subsets(free, t, 0, group);
    for (int i = 0; i < n; ++i) {
        if (total[i] >= w.bad) continue;
        std::uint32_t left = free;
        int count = base;
        for (int v = d; v < w.tail; ++v) {
            int l = labelled[i] >> (label_bits * (w.tail - 1 - v)) & label_mask;
            count += w.cnt[v][l];
            left &= ~(UINT32_C(1) << l);
            put(w, v, l);
        }
        block(w, left, count);
        for (int v = w.tail - 1; v >= d; --v) unput(w, v, labelled[i] >> (label_bits * (w.tail - 1 - v)) & label_mask);
    }
}

// Walks the labellings below the first `from` vertices, placed already, the
// last vertices before a block with a broadcast part in groups of up to
// three.  The common call, from the first vertex, is the one the compiler
// unrolls the first levels of.
void walk_from(walk& w, int from, std::uint32_t free, int base) {
    int t = w.tail - from < group_most ? w.tail - from : group_most;
    w.group = w.x && t >= 2 ? w.tail - t : -1;
    if (from == 0) place(w, 0, free, 0);
    else place(w, from, free, base);
}

}  // namespace
