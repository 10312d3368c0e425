// Locating: once a block's lowest count beats the best so far, its
// lexicographically first labelling at that count is found by scoring again
// the sets that hold the count, in the order of keys no labelling of theirs
// at the count comes before.  A labelling's key is its block labels, five
// bits each, the block's first vertex in the highest bits, so that keys
// compare as the labellings do.
#pragma once

#include "score.h"

#include <cstring>

namespace {

// Where each block vertex's label stands in a key: five bits each, the
// block's first vertex in the highest.
HOT void key_shifts(score& c) {
    const walk& w = c.w;
    for (int i = 0; i < w.k; ++i) c.shift[w.tail + i] = label_bits * (w.k - 1 - i);
}

// The key of the labelling in lane l of broadcast ordering j: the block's
// labels, five bits each, the block's first vertex in the highest bits, so
// that keys compare as the labellings do.
HOT std::uint64_t key_of(const score& c, int j, int l) {
    const walk& w = c.w;
    std::uint64_t k = 0;
    for (int i = 0; i < w.p; ++i) k |= static_cast<std::uint64_t>(c.lab[c.R.r[tables.at[w.p][i][l]]]) << c.shift[w.pv[i]];
    for (int d = 0; d < w.x; ++d) k |= static_cast<std::uint64_t>(c.lab[c.S.r[broadcast_at(w.x, d)[j]]]) << c.shift[w.qv[d]];
    return k;
}

// key_of() from the set's tables kr and ks.
HOT std::uint64_t key_at(const score& c, int j, int l) {
    const walk& w = c.w;
    std::uint64_t k = 0;
    for (int i = 0; i < w.p; ++i) k |= c.kr[i][tables.at[w.p][i][l]];
    for (int d = 0; d < w.x; ++d) k |= c.ks[d][broadcast_at(w.x, d)[j]];
    return k;
}

// The leaves while locating: the first ordering from j at the count
// sought, in the first lane of F at F's lowest, lowers c.key.
HOT void locate_leaves(score& c, const lanes& F, int j) {
    // The count sought is the block's lowest, and no lane goes below
    // it: ordering t reaches it exactly where t's count plus F's lowest
    // does, and then in the lanes where F holds its lowest.  So every
    // ordering that reaches it shares one first lane, the smallest
    // labelling of each.  The leaves' vertices come in increasing order
    // (lay_parts keeps the broadcast vertices without crossing edges in
    // the order they had), so within this node a later ordering only
    // raises the key: the first ordering at the count holds the node's
    // smallest labelling, and one key is made here.  Every count was
    // formed and compared when the block was scored; this only finds
    // which labelling at the lowest comes first.
    int least = lowest(F), at = -1;
    orderings_at(c.g, c.low - least, j, c.rest, [&](int t) { at = at < 0 ? t : at; });
    if (at >= 0) {
        std::uint64_t k = key_at(c, at, first_at(F, static_cast<std::uint8_t>(least)));
        c.key = k < c.key ? k : c.key;
    }
}

// What a label adds to a key while the set of set_labels() is located: kr
// for the lane part's members, ks for the broadcast part's vertices.
HOT void set_keys(score& c) {
    const walk& w = c.w;
    for (int i = 0; i < w.p; ++i)
        for (int r = 0; r < w.p; ++r) c.kr[i][r] = static_cast<std::uint64_t>(c.lab[c.R.r[r]]) << c.shift[w.pv[i]];
    for (int d = 0; d < w.x; ++d)
        for (int r = 0; r < w.x; ++r) c.ks[d][r] = static_cast<std::uint64_t>(c.lab[c.S.r[r]]) << c.shift[w.qv[d]];
}

// Scores one set again in the ordering c.o, lowering c.key to its first
// labelling at the count sought: the lane part takes the labels at the
// positions `rp`, the broadcast part those at `sp`.
HOT void locate_set(score& c, std::uint64_t rp, std::uint64_t sp) {
    set_labels(c, rp, sp);
    set_keys(c);
    score_order<pass::locate>(c);
}

// A key no labelling of a set at its lowest count comes before: the lane
// part's labels as in `lead`, the first lane at that count, and the
// broadcast part's in increasing order of its vertices.  A labelling at the
// lowest has a lane that holds it, so at or after `lead` in the lane part's
// own order: where it first differs from this key, at a lane vertex it has
// the larger label, and at a broadcast vertex, one of the labels left other
// than the smallest, which this key takes.
HOT std::uint64_t earliest(const score& c, std::uint64_t rp, std::uint64_t sp, int lead) {
    const walk& w = c.w;
    std::uint8_t r[sizeof rp], s[sizeof sp];
    std::memcpy(r, &rp, sizeof r);
    std::memcpy(s, &sp, sizeof s);
    std::uint64_t k = 0;
    for (int m = 0; m < w.p; ++m) k |= c.ep[m][r[tables.at[w.p][m][lead]]];
    for (int d = 0; d < w.x; ++d) k |= c.eq[d][s[d]];
    return k;
}

// What the labels of the block add to the keys earliest() makes: ep and eq,
// the broadcast part's vertices taken in increasing order.
HOT void earliest_keys(score& c) {
    const walk& w = c.w;
    int sorted[broadcast_most];
    for (int d = 0; d < w.x; ++d) {
        int v = w.qv[d], e = d;
        for (; e > 0 && sorted[e - 1] > v; --e) sorted[e] = sorted[e - 1];
        sorted[e] = v;
    }
    for (int i = 0; i < w.k; ++i) {
        auto l = static_cast<std::uint64_t>(c.lab[i]);
        for (int m = 0; m < w.p; ++m) c.ep[m][i] = l << c.shift[w.pv[m]];
        for (int d = 0; d < w.x; ++d) c.eq[d][i] = l << c.shift[sorted[d]];
    }
}

// Finds the first labelling at the count sought among the sets whose lowest
// it is, taking them in the order of the keys earliest() gives them: once a
// set's key comes after the first labelling found, none of its labellings at
// the count, nor any of the sets after it, comes first.  Usually the first
// set taken holds the answer.
HOT void locate_all(score& c) {
    const walk& w = c.w;
    std::uint64_t keys[most_sets];
    int n = 0, which[most_sets];
    for (int s = 0; s < tables.nsub[w.k]; ++s)
        if (c.lows[s] == c.low) {
            std::uint64_t rp, sp;
            positions(w, s, rp, sp);
            keys[n] = earliest(c, rp, sp, c.leads[s]);
            which[n++] = s;
        }
    for (;;) {
        // The set of the smallest key, by selects rather than
        // branches, which its scattered keys would mispredict.
        int pick = 0;
        std::uint64_t low = ~std::uint64_t{0};
        for (int i = 0; i < n; ++i) {
            pick = keys[i] < low ? i : pick;
            low = keys[i] < low ? keys[i] : low;
        }
        if (low >= c.key) return;
        std::uint64_t rp, sp;
        positions(w, which[pick], rp, sp);
        locate_set(c, rp, sp);
        // Only the sets whose key comes before the first labelling found so
        // far are kept.
        int kept = 0;
        for (int i = 0; i < n; ++i) {
            keys[kept] = keys[i];
            which[kept] = which[i];
            kept += keys[i] < c.key && i != pick;
        }
        n = kept;
    }
}

}  // namespace
