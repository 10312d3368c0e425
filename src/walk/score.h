// One set of a final block scored: the lane part's counts, one ordering per
// byte lane, the broadcast part's, one per ordering, and the fold that adds
// the crossing edges, in the three passes of `pass`: each lane's lowest
// count, whether a count lies below a small t (see packing.h), or, while
// locating, the first labelling at the count sought (see locate.h).
// Written once over the primitives of each kind of code (see algorithm.h).
#pragma once

#include "lanes.h"

#include <cstring>

namespace {

// a += t[idx], lane by lane, or, when `fresh`, a = t[idx]: a sum's first
// term, with no cleared lanes to add it to.
// Only the first `n` registers where the lanes past them are not needed.
template <bool fresh = false, int n = regs, class L>
HOT void look(L& a, const lut& t, const std::uint8_t* idx) {
    #pragma GCC unroll 8
    for (int i = 0; i < n; ++i) {
        vec v = lookup(t, idx + vw * i);
        a.q[i] = fresh ? v : a.q[i] + v;
    }
}

// The first lane of `a` that holds `low`, or -1.
HOT int first_at(const lanes& a, std::uint8_t low) {
    #pragma GCC unroll 8
    for (int i = 0; i < regs; ++i) {
        int l = first_lane((vec)(a.q[i] == low));
        if (l >= 0) return vw * i + l;
    }
    return -1;
}

// What a pass over a set's labellings keeps: each lane's lowest count;
// only which lanes reach a count below a small t, once no count from t on
// can matter, two counts to a byte (see nibbles in lanes.h); or, while
// locating, the first labelling at the count sought.
enum class pass { low, nibbles, locate };

// What one ordering of the prefix makes of the block after it: the rows of
// the block's vertices as its own tables, by position in the block's labels,
// rows[i][j] what label j adds at block vertex i; the lane part's members
// and the broadcast part's places in qv whose rows are not all zero (the
// vertices with edges to the prefix whose labels share a factor with some
// of the block's, or with loops: only these rows are looked up for each
// set, the others add nothing); and the count that all its labellings
// share, the prefix's and what its rows add alike (see common_rows()).
struct order {
    alignas(lookup_size) std::uint8_t rows[biggest][lookup_size];
    int pr[lane_size], npr;
    int qr[broadcast_most], nqr;
    int base;
};

// One block's scoring: the walk, the block's own tables, the two parts'
// labels of the current set, and what the broadcast part adds.  Several
// orderings of the prefix with the same labels may share one: what depends
// on the labels alone is made once per set for all of them (see branch()).
struct score {
    explicit score(walk& v) : w(v) {}  // leaves the rest to be filled as needed
    walk& w;
    alignas(lookup_size) std::uint8_t lab[lookup_size];  // the block's labels in increasing order
    ranks L;                                             // the same as a lookup's labels
    // share[i][j]: whether lab[i] and lab[j] share a factor.
    alignas(lookup_size) std::uint8_t share[biggest][lookup_size];
    const order* o;  // the ordering of the prefix being scored
    ranks R, S;  // positions in lab of the lane part's and the broadcast part's labels
    // What the set's edges inside either part add, the same for every
    // ordering of the prefix: the lane part's in every lane, the broadcast
    // part's in each of its orderings.
    lanes pairs_lane;
    alignas(64) std::uint8_t pairs_broadcast[wide];
    int rest;    // orderings of the broadcast vertices after qv[depth - 1]
    lanes acc;   // the lowest count seen in each lane
    // While seeking counts below t in nibbles: the and of all nibbles seen
    // in each lane; t in every byte, and 8 - t in every nibble; and gn[o],
    // the broadcast part's counts of orderings per o and per o + 1 in the
    // low and the high nibble (one ordering in both where a fold node has
    // only one), each saturated at t plus 8 - t, the byte repeated in a
    // 32-bit word (see add_words()).
    lanes ands;
    vec sat, off;
    int per;  // orderings per byte of gn: 2, or 1 where a node has one
    alignas(64) std::uint32_t gn[wide];
    // cross[d][s]: what qv[d] adds to each lane for its edges to the lane
    // part when it takes the label of rank s in S.
    lanes cross[broadcast_most][broadcast_most];
    alignas(64) std::uint8_t g[wide];  // g[j]: the broadcast part's count in its ordering j
    leaf_steps steps;                   // what the kind's leaves prepare from g
    std::uint8_t lows[most_sets];       // each set's lowest count
    std::uint8_t leads[most_sets];      // ...and the first lane that holds it
    // While locating: the count sought and the lowest key found at it.
    std::uint8_t low;
    std::uint64_t key;
    int shift[most];  // where a block vertex's label stands in a key
    // While locating, what a label adds to a key: kr[i][r] when lane part
    // member i takes rank r of the set's lane labels, ks[d][r] when qv[d]
    // takes rank r of its broadcast labels.
    std::uint64_t kr[lane_size][lane_size], ks[broadcast_most][broadcast_most];
    // While locating, what the label at position i of lab adds to the key
    // earliest() makes: ep[m][i] at lane part member m, eq[d][i] at the
    // broadcast part's d-th vertex in increasing order.
    std::uint64_t ep[lane_size][biggest], eq[broadcast_most][biggest];
};

// The broadcast part's tables for x vertices: broadcast_at(x, d), the rank
// qv[d] takes in each ordering, and broadcast_pair(x, a, b), where the
// ranks of qv[a] and qv[b] stand among the pairs.
HOT const std::uint8_t* broadcast_at(int x, int d) { return x < parts ? tables.at[x][d] : tables.at6[d]; }
HOT const std::uint8_t* broadcast_pair(int x, int a, int b) { return x < parts ? tables.pair[x][a][b] : tables.pair6[a][b]; }

// The leaves while locating, defined in locate.h.
HOT void locate_leaves(score& c, const lanes& F, int j);

// The lowest count of all lanes.
HOT int lowest(const lanes& a) {
    vec m = a.q[0];
    #pragma GCC unroll 8
    for (int i = 1; i < regs; ++i) m = a.q[i] < m ? a.q[i] : m;
    return min_lane(m);
}

// The orderings of a broadcast part of four vertices, or fewer: they fit
// the first register of g.
constexpr int few = 24;

// For leaves_nibbles(): a &= f plus each word of gn[0..n), `group`
// registers in `ways` chains of ands that take the words in turn.
template <int group, int ways>
HOT void and_sums(vec (&a)[ways][group], const vec (&f)[group], const std::uint32_t* gn, int n) {
    int k = 0;
    #pragma GCC unroll 4
    for (; k + ways <= n; k += ways) {
        #pragma GCC unroll 4
        for (int w = 0; w < ways; ++w) {
            std::uint32_t b = gn[k + w];
            #pragma GCC unroll 4
            for (int i = 0; i < group; ++i) {
                a[w][i] &= add_words(f[i], b);
                pin(a[w][i]);  // no ands of later pairs taken in first
            }
        }
    }
    for (; k < n; ++k)
        #pragma GCC unroll 4
        for (int i = 0; i < group; ++i) a[0][i] &= add_words(f[i], gn[k]);
}

// The leaves while seeking counts below t: every ordering j of the
// broadcast part from here adds its count, as nibbles of gn, to every lane
// of F, the lane part's counts with the crossing edges of the fold, taken
// saturated at t in both nibbles; the sums are anded into c.ands.  Four
// byte registers at a time: their nibbles, four ands, the broadcast and a
// temporary fit every kind's registers.  Where the lanes fill
// fewer than four registers, each keeps as many ands as make four, taking
// the pairs in turn, so that four chains of ands run at once.
HOT void leaves_nibbles(score& c, const lanes& F, int j) {
    constexpr int group = regs < 4 ? regs : 4, ways = 4 / group;
    static_assert(regs % group == 0, "whole groups of registers");
    const std::uint32_t* gn = c.gn + j / c.per;
    const int n = c.rest / c.per;
    #pragma GCC unroll 2
    for (int h = 0; h < regs; h += group) {
        vec a[ways][group], f[group];
        #pragma GCC unroll 4
        for (int i = 0; i < group; ++i) {
            f[i] = low_nibbles(F.q[h + i], c.sat);
            a[0][i] = c.ands.q[h + i];
            #pragma GCC unroll 4
            for (int w = 1; w < ways; ++w) a[w][i] = ~vec{};
        }
        and_sums<group, ways>(a, f, gn, n);
        #pragma GCC unroll 4
        for (int i = 0; i < group; ++i) {
            #pragma GCC unroll 4
            for (int w = 1; w < ways; ++w) a[0][i] &= a[w][i];
            c.ands.q[h + i] = a[0][i];
        }
    }
}

// The first lane of ands where a nibble's top bit is clear, that is, where
// a labelling is below t, or -1.
HOT int first_nibble(const lanes& ands) {
    #pragma GCC unroll 8
    for (int i = 0; i < regs; ++i) {
        int l = first_lane((vec)((ands.q[i] & nibble_tops) != nibble_tops));
        if (l >= 0) return vw * i + l;
    }
    return -1;
}

// Whether some nibble of ands has its top bit clear: first_nibble() for a
// block that cannot win, where which lane it is does not matter.
HOT bool any_nibble(const lanes& ands) {
    vec all = ands.q[0];
    #pragma GCC unroll 8
    for (int i = 1; i < regs; ++i) all &= ands.q[i];
    return first_lane(~all & nibble_tops) >= 0;
}

// The leaves: every ordering j of the broadcast part from here adds its count
// to every lane of F.  Either the lanes' minimum is kept, or, while locating,
// the first lane at the count sought.  Within one j, lanes run in the
// lexicographic order of the lane part's labels, so the first hit is the
// smallest labelling of that j.
template <pass m>
HOT void leaves(score& c, const lanes& F, int j) {
    if constexpr (m == pass::low) {
        leaves_min(c.acc, F, c.g, c.steps, j, c.rest);
    } else if constexpr (m == pass::nibbles) {
        leaves_nibbles(c, F, j);
    } else {
        locate_leaves(c, F, j);
    }
}

// Chooses the labels of qv[d], qv[d + 1]... (levels left) in increasing
// order, adding each one's crossing edges to the lanes, then hands the
// remaining orderings to the leaves.  `j` counts broadcast orderings in
// lexicographic order.
template <int levels, pass p>
HOT void fold(score& c, const lanes& F, unsigned left, int d, int& j) {
    if constexpr (levels == 0) {
        (void)left;
        (void)d;
        leaves<p>(c, F, j);
        j += c.rest;
    } else {
        for (unsigned m = left; m; m &= m - 1) {
            int s = __builtin_ctz(m);
            lanes G = F;
            add(G, c.cross[d][s]);
            fold<levels - 1, p>(c, G, left & ~(1u << s), d + 1, j);
        }
    }
}

// a += the block's own rows, in the ordering being scored, of the vertices
// vertex[member[h]], h < m, looked up at the positions in k, member i's
// ranks as at[i] gives them (a table of `stride` lanes a member), in the
// first n registers.
template <int n, int stride, class L>
HOT void add_rows(const score& c, const ranks& k, const int* vertex, const int* member, int m, const std::uint8_t* at,
                  L& a) {
    lut t;
    for (int h = 0; h < m; ++h) {
        gather<own>(t, c.o->rows[vertex[member[h]] - c.w.tail], k);
        look<false, n>(a, t, at + stride * member[h]);
    }
}

// The counts of a block without a broadcast part for the labels at k, one
// ordering per lane, looked up in the walk's rows by label (labels below 16
// or below 32, as r says).  The lane part has five vertices unless the
// whole tree has fewer; `size` says so at compile time where it is known.
template <int size, reach r>
HOT void lane_part(const score& c, const ranks& k, lanes& F) {
    const walk& w = c.w;
    const int p = size ? size : w.p;
    lut t;
    if (p == 0) {
        clear(F);
        return;
    }
    gather<r>(t, w.cnt[w.pv[0]], k);
    look<true>(F, t, tables.at[p][0]);
    #pragma GCC unroll 4
    for (int i = 1; i < p; ++i) {
        gather<r>(t, w.cnt[w.pv[i]], k);
        look(F, t, tables.at[p][i]);
    }
    if (w.npair) {
        pairs<r>(t, k, tables.share[0]);
        for (int e = 0; e < w.npair; ++e) look(F, t, tables.pair[p][w.ppair[e][0]][w.ppair[e][1]]);
    }
}

// pairs_lane for the set's lane labels c.R.
HOT void lane_pairs(score& c) {
    const walk& w = c.w;
    if (!w.npair) {
        clear(c.pairs_lane);
        return;
    }
    lut t;
    pairs<own>(t, c.R, c.share[0]);
    look<true>(c.pairs_lane, t, tables.pair[w.p][w.ppair[0][0]][w.ppair[0][1]]);
    for (int e = 1; e < w.npair; ++e) look(c.pairs_lane, t, tables.pair[w.p][w.ppair[e][0]][w.ppair[e][1]]);
}

// The lane part's counts for the set, one ordering per lane: its edges
// inside and the rows of the ordering of the prefix being scored.
HOT void lane_part(const score& c, lanes& F) {
    const walk& w = c.w;
    F = c.pairs_lane;
    add_rows<regs, width>(c, c.R, w.pv, c.o->pr, c.o->npr, tables.at[w.p][0], F);
}

// gn[o..o + vw / 2) from b, the broadcast part's counts of the orderings
// from 2 o on: ordering 2 o + 2 i in the low nibble of byte i, 2 o + 2 i + 1
// in the high one.
HOT void pair_nibbles(score& c, int o, vec b) {
    typedef std::uint16_t words __attribute__((vector_size(vw)));
    b = b < c.sat ? b : c.sat;
    // Ordering 2 o + 2 i in the low byte of word i, the next in the high
    // one, each at most 7: the high byte shifted by four lands in the low
    // byte's high nibble.
    words h;
    std::memcpy(&h, &b, sizeof h);
    h |= h >> 4;
    std::memcpy(&b, &h, sizeof b);
    vec lo, hi;
    quads(b + c.off, lo, hi);
    std::memcpy(c.gn + o, &lo, sizeof lo);
    std::memcpy(c.gn + o + vw / 4, &hi, sizeof hi);
}

// gn from the first `count` orderings of g, one ordering to a byte, in both
// nibbles, where a fold node has one: half a register of g at a time,
// reading past the last ordering in g and writing past the last word in gn
// what is never read.
HOT void one_nibbles(score& c, int count) {
    typedef std::uint16_t words __attribute__((vector_size(vw)));
    typedef std::uint8_t half __attribute__((vector_size(vw / 2)));
    for (int o = 0; o < count; o += vw / 2) {
        half b;
        std::memcpy(&b, c.g + o, sizeof b);
        words h = __builtin_convertvector(b, words);
        vec p, lo, hi;
        std::memcpy(&p, &h, sizeof p);
        quads(nibbles(p < c.sat ? p : c.sat) + c.off, lo, hi);
        std::memcpy(c.gn + o, &lo, sizeof lo);
        std::memcpy(c.gn + o + vw / 4, &hi, sizeof hi);
    }
}

// pairs_broadcast for the set's broadcast labels c.S, in the first n
// registers, which hold all the broadcast part's orderings: four at a time,
// the table of pairs looked up for each edge inside the part.  Without such
// edges, left as it is.
template <int n>
HOT void broadcast_pairs(score& c) {
    const walk& w = c.w;
    constexpr int four = n < 4 ? n : 4;
    if (!w.nqpair) return;  // broadcast_part() starts from 0
    lut t;
    const std::uint8_t* at[most];
    pairs<own>(t, c.S, c.share[0]);
    for (int e = 0; e < w.nqpair; ++e) at[e] = broadcast_pair(w.x, w.qpair[e][0], w.qpair[e][1]);
    for (int i = 0; i < n; i += four) {
        vec s[four] = {};
        for (int e = 0; e < w.nqpair; ++e)
            #pragma GCC unroll 4
            for (int k = 0; k < four; ++k)
                if (n % four == 0 || i + k < n) s[k] += lookup(t, at[e] + vw * (i + k));
        #pragma GCC unroll 4
        for (int k = 0; k < four; ++k)
            if (n % four == 0 || i + k < n) std::memcpy(c.pairs_broadcast + vw * (i + k), &s[k], sizeof s[k]);
    }
}

// The tables of the broadcast part's rows not all zero in the ordering of
// the prefix being scored, for the labels at the positions in c.S, and
// where each member's ranks stand: t[h] and at[h] for member o.qr[h].
HOT void broadcast_rows(const score& c, lut* t, const std::uint8_t** at) {
    const walk& w = c.w;
    const order& o = *c.o;
    for (int h = 0; h < o.nqr; ++h) {
        gather<own>(t[h], o.rows[w.qv[o.qr[h]] - w.tail], c.S);
        at[h] = broadcast_at(w.x, o.qr[h]);
    }
}

// Registers i..i + four of the broadcast part's counts, of its first n: its
// edges inside plus the rows of broadcast_rows().
template <int n, int four>
HOT void broadcast_sums(const score& c, const lut* t, const std::uint8_t* const* at, int i, vec* s) {
    #pragma GCC unroll 4
    for (int k = 0; k < four; ++k) s[k] = c.w.nqpair ? load(c.pairs_broadcast + vw * (i + k)) : vec{};
    for (int h = 0; h < c.o->nqr; ++h)
        #pragma GCC unroll 4
        for (int k = 0; k < four; ++k)
            if (n % four == 0 || i + k < n) s[k] += lookup(t[h], at[h] + vw * (i + k));
}

// Registers i..i + four of broadcast_sums() stored in g, or, `packed`, put
// into gn two orderings to a byte.
template <int n, int four>
HOT void broadcast_store(score& c, bool packed, int i, const vec* s) {
    #pragma GCC unroll 4
    for (int k = 0; k < four; ++k) {
        if (n % four != 0 && i + k >= n) break;
        if (packed) pair_nibbles(c, vw / 2 * (i + k), s[k]);
        else std::memcpy(c.g + vw * (i + k), &s[k], sizeof s[k]);
    }
}

// The broadcast part's counts for the labels at the positions in c.S, in
// the lexicographic order of its orderings, its tables `stride` lanes a
// member: four registers at a time, each of the first n its edges inside
// plus the rows not all zero of the ordering of the prefix being scored,
// then stored in g, or, while seeking counts below t two orderings to a
// byte, put into gn at once.
template <int n, int stride, pass m>
HOT void broadcast_part(score& c) {
    constexpr int four = n < 4 ? n : 4;
    lut t[broadcast_most];
    const std::uint8_t* at[broadcast_most];
    broadcast_rows(c, t, at);
    const bool packed = m == pass::nibbles && c.per == 2;
    for (int i = 0; i < n; i += four) {
        vec s[four];
        broadcast_sums<n, four>(c, t, at, i, s);
        broadcast_store<n, four>(c, packed, i, s);
    }
    const int count = tables.fact[c.w.x];
    if constexpr (m == pass::nibbles) {
        if (!packed) one_nibbles(c, count);
    } else {
        prepare_leaves(c.steps, c.g, count);
    }
}

// What the set's labels alone decide, the same for every ordering of the
// prefix: the lane part takes the labels at the positions `rp` (packed
// bytes), the broadcast part those at `sp`; the edges inside either part,
// and the crossing vectors.
HOT void set_labels(score& c, std::uint64_t rp, std::uint64_t sp) {
    const walk& w = c.w;
    make(c.R, rp, w.p);
    make(c.S, sp, w.x);
    lane_pairs(c);
    if (w.x < part_most) broadcast_pairs<(few + vw - 1) / vw>(c);
    else if (w.x == part_most) broadcast_pairs<regs>(c);
    else broadcast_pairs<(720 + vw - 1) / vw>(c);
    lut t;
    for (int d = 0; d < w.depth; ++d)
        for (int s = 0; s < w.x; ++s) {
            gather<own>(t, c.share[c.S.r[s]], c.R);
            // qv[d] has crossing edges, being among the first `depth`.
            lanes& C = c.cross[d][s];
            look<true>(C, t, tables.at[w.p][w.cross[d][0]]);
            for (int e = 1; e < w.ncross[d]; ++e) look(C, t, tables.at[w.p][w.cross[d][e]]);
        }
}

// Scores the set of set_labels() in the ordering of the prefix c.o.
template <pass m>
HOT void score_order(score& c) {
    const walk& w = c.w;
    lanes F;
    lane_part(c, F);
    if (w.x < part_most) broadcast_part<(few + vw - 1) / vw, width, m>(c);
    else if (w.x == part_most) broadcast_part<regs, width, m>(c);
    else broadcast_part<(720 + vw - 1) / vw, wide, m>(c);
    unsigned all = (1u << w.x) - 1;
    int j = 0;
    switch (w.depth) {
    case 0: fold<0, m>(c, F, all, 0, j); break;
    case 1: fold<1, m>(c, F, all, 0, j); break;
    case 2: fold<2, m>(c, F, all, 0, j); break;
    case 3: fold<3, m>(c, F, all, 0, j); break;
    case 4: fold<4, m>(c, F, all, 0, j); break;
    case 5: fold<5, m>(c, F, all, 0, j); break;
    default: fold<6, m>(c, F, all, 0, j); break;
    }
}

// The positions of set s's labels, the lane part's in rp and the broadcast
// part's in sp; positions past the last are 0x80, which a shuffle takes as 0.
HOT void positions(const walk& w, int s, std::uint64_t& rp, std::uint64_t& sp) {
    const std::uint8_t* at = tables.pick[w.k][s];
    std::memcpy(&rp, at, sizeof rp);
    std::memcpy(&sp, at + 8, sizeof sp);
}

// The pass that seeks counts below t in the set of set_labels(), kept out
// of score_all(), whose other passes the compiler then lays out as it did
// without it: inlined there, it made the compiler spill one of the leaves'
// registers.  The first lane below t, or -1; for a
// block that cannot win (`lead` false), 0 where some lane is below t.
__attribute__((noinline)) int nibbles_set(score& c, int t, bool lead) {
    #pragma GCC unroll 8
    for (auto& v : c.ands.q) v = ~vec{};
    c.sat = vec{} + static_cast<std::uint8_t>(t);
    c.off = vec{} + static_cast<std::uint8_t>((8 - t) * nibble_ones);
    score_order<pass::nibbles>(c);
    if (lead) return first_nibble(c.ands);
    return any_nibble(c.ands) ? 0 : -1;
}

// Set s in nibbles below t, for score_one(): whether that decides it.  The
// nibbles tell only whether the set has a labelling below t; one without
// keeps no_count.  Below 1 the one it has is at 0, its lowest; below more,
// the set is scored again in bytes for its lowest.  A block that cannot
// win (`beat` 0 or less) still forms and compares every count, and only
// whether a set reaches 0 is kept.
HOT bool nibbles_decide(score& c, int s, int t, int beat, int& low, bool keep) {
    int l = nibbles_set(c, t, keep && beat > 0);
    if (keep) c.lows[s] = no_count;
    if (l < 0) return true;
    if (t > 1) return false;
    if (keep) {
        c.lows[s] = 0;
        c.leads[s] = static_cast<std::uint8_t>(l);
    }
    low = 0;
    return true;
}

// Scores set s, labelled by set_labels() already, in the ordering c.o:
// lowers `low`, the block's lowest count so far, where the set's is below
// it and below `beat`.  With `keep`, notes the set's lowest count, and
// where that is below `beat` its first lane at it, for locating.  Only
// counts below both can matter, in the packing packing_of() chooses.
HOT void score_one(score& c, int s, int beat, int& low, bool keep) {
    packing p = packing_of(beat, low);
    if (p.t && nibbles_decide(c, s, p.t, beat, low, keep)) return;
    #pragma GCC unroll 8
    for (auto& v : c.acc.q) v = vec{} + static_cast<std::uint8_t>(no_count);
    score_order<pass::low>(c);
    int l = lowest(c.acc);
    if (keep) {
        c.lows[s] = static_cast<std::uint8_t>(l);
        if (l < beat) c.leads[s] = static_cast<std::uint8_t>(first_at(c.acc, static_cast<std::uint8_t>(l)));
    }
    low = l < low ? l : low;
}

// Scores every set of the block in the ordering c.o, its labels split into
// the lane part's and the broadcast part's, notes each set's lowest count
// and returns the block's.  A set whose lowest is below `beat` has its
// first lane at that count noted too; no other set is ever located.
HOT int score_all(score& c, int beat) {
    const walk& w = c.w;
    int low = no_count;
    for (int s = 0; s < tables.nsub[w.k]; ++s) {
        std::uint64_t rp, sp;
        positions(w, s, rp, sp);
        set_labels(c, rp, sp);
        score_one(c, s, beat, low, true);
    }
    return low;
}

// Scores every set of the block in each of the n orderings of the prefix
// o[0..n), what the set's labels alone decide made once for all of them:
// lows[i], ordering i's lowest count where below beats[i], else at least
// that.
HOT void score_group(score& c, const order* o, int n, const int* beats, int* lows) {
    const walk& w = c.w;
    for (int i = 0; i < n; ++i) lows[i] = no_count;
    for (int s = 0; s < tables.nsub[w.k]; ++s) {
        std::uint64_t rp, sp;
        positions(w, s, rp, sp);
        set_labels(c, rp, sp);
        for (int i = 0; i < n; ++i) {
            c.o = &o[i];
            score_one(c, s, beats[i], lows[i], false);
        }
    }
}

}  // namespace
