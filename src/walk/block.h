// The prefix walk, the final block's scorer and the whole table's sums,
// written once over the few primitives each instruction set defines in the
// header named for it (avx512.h, avx2.h, ssse3.h, neon.h, portable.h), which
// its file (avx2.cpp...) includes before this one.  Only the table lookups,
// the lane scans, the byte shuffle that repeats the broadcast nibbles and
// the SSSE3 leaves differ between instruction sets.  Everything
// here has internal linkage and instantiates no library template, so the
// copies never mix at link time.
//
// A block takes any eleven of the 32 labels, but a 16-byte table lookup
// reaches only 16 entries.  So each block first copies the rows it needs,
// its vertices' counts and its labels' common factors, into tables of its
// own, indexed by the position of a label among the block's labels, below
// eleven.
// Those copies are the only lookups by label (a wide lookup: two 16-byte
// halves of a row); the many lookups per set of labels are by position.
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
HOT int first(const lanes& a, std::uint8_t low) {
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
    alignas(16) std::uint8_t rows[biggest][16];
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
    alignas(16) std::uint8_t lab[16];  // the block's labels in increasing order
    ranks L;                           // the same as a lookup's labels
    // share[i][j]: whether lab[i] and lab[j] share a factor.
    alignas(16) std::uint8_t share[biggest][16];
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
    leaf_steps steps;                   // what the instruction set's leaves prepare from g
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

// The leaves while seeking counts below t: every ordering j of the
// broadcast part from here adds its count, as nibbles of gn, to every lane
// of F, the lane part's counts with the crossing edges of the fold, taken
// saturated at t in both nibbles; the sums are anded into c.ands.  Four
// byte registers at a time: their nibbles, four ands, the broadcast and a
// temporary fit every instruction set's registers.  Where the lanes fill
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
            std::uint64_t k = key_at(c, at, first(F, static_cast<std::uint8_t>(least)));
            c.key = k < c.key ? k : c.key;
        }
    }
}

// Chooses the labels of qv[d], qv[d + 1]... (levels left) in increasing
// order, adding each one's crossing edges to the lanes, then hands the
// remaining orderings to the leaves.  `j` counts broadcast orderings in
// lexicographic order.
template <int levels, pass kind>
HOT void fold(score& c, const lanes& F, unsigned left, int d, int& j) {
    if constexpr (levels == 0) {
        (void)left;
        (void)d;
        leaves<kind>(c, F, j);
        j += c.rest;
    } else {
        for (unsigned m = left; m; m &= m - 1) {
            int s = __builtin_ctz(m);
            lanes G = F;
            add(G, c.cross[d][s]);
            fold<levels - 1, kind>(c, G, left & ~(1u << s), d + 1, j);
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

// The broadcast part's counts for the labels at the positions in c.S, in
// the lexicographic order of its orderings, its tables `stride` lanes a
// member: a register at a time, four at a time, each of the first n its
// edges inside plus the rows not all zero of the ordering of the prefix
// being scored, then stored in g, or, while seeking counts below t two
// orderings to a byte, put into gn at once.
template <int n, int stride, pass m>
HOT void broadcast_part(score& c) {
    const walk& w = c.w;
    const order& o = *c.o;
    constexpr int four = n < 4 ? n : 4;
    lut t[broadcast_most];
    const std::uint8_t* at[broadcast_most];
    for (int h = 0; h < o.nqr; ++h) {
        gather<own>(t[h], o.rows[w.qv[o.qr[h]] - w.tail], c.S);
        at[h] = broadcast_at(w.x, o.qr[h]);
    }
    const bool packed = m == pass::nibbles && c.per == 2;
    for (int i = 0; i < n; i += four) {
        vec s[four];
        #pragma GCC unroll 4
        for (int k = 0; k < four; ++k) s[k] = w.nqpair ? load(c.pairs_broadcast + vw * (i + k)) : vec{};
        for (int h = 0; h < o.nqr; ++h)
            #pragma GCC unroll 4
            for (int k = 0; k < four; ++k)
                if (n % four == 0 || i + k < n) s[k] += lookup(t[h], at[h] + vw * (i + k));
        #pragma GCC unroll 4
        for (int k = 0; k < four; ++k) {
            if (n % four != 0 && i + k >= n) break;
            if (packed) pair_nibbles(c, vw / 2 * (i + k), s[k]);
            else std::memcpy(c.g + vw * (i + k), &s[k], sizeof s[k]);
        }
    }
    if constexpr (m == pass::nibbles) {
        if (!packed) one_nibbles(c, tables.fact[w.x]);
    } else {
        prepare_leaves(c.steps, c.g, tables.fact[w.x]);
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

// Scores one set in the ordering c.o: the lane part takes the labels at the
// positions `rp`, the broadcast part those at `sp`.
template <pass m>
HOT void score_set(score& c, std::uint64_t rp, std::uint64_t sp) {
    const walk& w = c.w;
    set_labels(c, rp, sp);
    if constexpr (m == pass::locate) {
        for (int i = 0; i < w.p; ++i)
            for (int r = 0; r < w.p; ++r) c.kr[i][r] = static_cast<std::uint64_t>(c.lab[c.R.r[r]]) << c.shift[w.pv[i]];
        for (int d = 0; d < w.x; ++d)
            for (int r = 0; r < w.x; ++r) c.ks[d][r] = static_cast<std::uint64_t>(c.lab[c.S.r[r]]) << c.shift[w.qv[d]];
    }
    score_order<m>(c);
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

// The positions of set s's labels, the lane part's in rp and the broadcast
// part's in sp; positions past the last are 0x80, which a shuffle takes as 0.
HOT void positions(const walk& w, int s, std::uint64_t& rp, std::uint64_t& sp) {
    const std::uint8_t* at = tables.pick[w.k][s];
    std::memcpy(&rp, at, sizeof rp);
    std::memcpy(&sp, at + 8, sizeof sp);
}

// The pass that seeks counts below t in the set of set_labels(), kept out
// of score_all(), whose other passes the compiler then lays out as it did
// without it: inlined there, one spilled one of the leaves' registers, 5%
// more instructions at 13 vertices.  The first lane below t, or -1; for a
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

// Scores set s, labelled by set_labels() already, in the ordering c.o:
// lowers `low`, the block's lowest count so far, where the set's is below
// it and below `beat`.  With `keep`, notes the set's lowest count, and
// where that is below `beat` its first lane at it, for locating.
HOT void score_one(score& c, int s, int beat, int& low, bool keep) {
    // Only counts below `below` can matter now: those that beat the best
    // and, once the block has a lowest, are at it or under.  While that is a
    // small count, the set is scored in nibbles, which tell only whether it
    // has a labelling below; one without keeps 255, above every count.
    // Below 1 the one it has is at 0, its lowest; below more, the set is
    // scored again in bytes for its lowest.  A block that cannot win still
    // forms and compares every count, and only whether a set reaches 0 is
    // kept.
    int below = beat < low + 1 ? beat : low + 1;
    if (below <= nibble_most) {
        int t = below > 1 ? below : 1;
        int l = nibbles_set(c, t, keep && beat > 0);
        if (keep) c.lows[s] = 255;
        if (l < 0) return;
        if (t == 1) {
            if (keep) {
                c.lows[s] = 0;
                c.leads[s] = static_cast<std::uint8_t>(l);
            }
            low = 0;
            return;
        }
    }
    #pragma GCC unroll 8
    for (auto& v : c.acc.q) v = vec{} + static_cast<std::uint8_t>(255);
    score_order<pass::low>(c);
    int l = lowest(c.acc);
    if (keep) {
        c.lows[s] = static_cast<std::uint8_t>(l);
        if (l < beat) c.leads[s] = static_cast<std::uint8_t>(first(c.acc, static_cast<std::uint8_t>(l)));
    }
    low = l < low ? l : low;
}

// Scores every set of the block in the ordering c.o, its labels split into
// the lane part's and the broadcast part's, notes each set's lowest count
// and returns the block's.  A set whose lowest is below `beat` has its
// first lane at that count noted too; no other set is ever located.
HOT int score_all(score& c, int beat) {
    const walk& w = c.w;
    int low = 255;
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
    for (int i = 0; i < n; ++i) lows[i] = 255;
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

// Finds the first labelling at the count sought among the sets whose lowest
// it is, taking them in the order of the keys earliest() gives them: once a
// set's key comes after the first labelling found, none of its labellings at
// the count, nor any of the sets after it, comes first.  Usually the first
// set taken holds the answer.
HOT void locate_all(score& c) {
    const walk& w = c.w;
    std::uint64_t first[most_sets];
    int n = 0, which[most_sets];
    for (int s = 0; s < tables.nsub[w.k]; ++s)
        if (c.lows[s] == c.low) {
            std::uint64_t rp, sp;
            positions(w, s, rp, sp);
            first[n] = earliest(c, rp, sp, c.leads[s]);
            which[n++] = s;
        }
    for (;;) {
        // The set of the smallest first labelling, by selects rather than
        // branches, which its scattered keys would mispredict.
        int next = 0;
        std::uint64_t low = ~std::uint64_t{0};
        for (int i = 0; i < n; ++i) {
            next = first[i] < low ? i : next;
            low = first[i] < low ? first[i] : low;
        }
        if (low >= c.key) return;
        std::uint64_t rp, sp;
        positions(w, which[next], rp, sp);
        score_set<pass::locate>(c, rp, sp);
        // Only the sets whose key comes before the first labelling found so
        // far are kept.
        int kept = 0;
        for (int i = 0; i < n; ++i) {
            first[kept] = first[i];
            which[kept] = which[i];
            kept += first[i] < c.key && i != next;
        }
        n = kept;
    }
}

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

// Where each block vertex's label stands in a key: five bits each, the
// block's first vertex in the highest.
HOT void key_shifts(score& c) {
    const walk& w = c.w;
    for (int i = 0; i < w.k; ++i) c.shift[w.tail + i] = 5 * (w.k - 1 - i);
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
    if (free >> 16) alone<below32>(c, L, F);
    else alone<below16>(c, L, F);
    int low = lowest(F);
    if (base + low >= w.bad) return -1;
    std::memcpy(c.lab, &packed, sizeof packed);
    make(c.R, UINT64_C(0x0706050403020100), w.p);  // position i holds label lab[i]
    key_shifts(c);
    c.key = key_of(c, 0, first(F, static_cast<std::uint8_t>(low)));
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
    typedef std::uint8_t row16 __attribute__((vector_size(16)));
    row16 least, at, r;
    std::memcpy(&least, o.rows[0], sizeof least);
    for (int i = 1; i < w.k; ++i) {
        std::memcpy(&r, o.rows[i], sizeof r);
        least = r < least ? r : least;
    }
    for (int j = 0; j < 16; ++j) at[j] = static_cast<std::uint8_t>(j);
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
    for (int i = 0; i < w.k; ++i) w.ans[w.tail + i] = static_cast<std::uint8_t>(c.key >> c.shift[w.tail + i] & 31);
    w.bad = base + low;
}

// A row of the walk's counts, `most` bytes: in registers of up to 32 bytes,
// whatever the instruction set's own are.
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
        orderings(c, d + 1, set & ~(UINT32_C(1) << l), base + w.cnt[d][l], labels << 5 | static_cast<std::uint32_t>(l), o,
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
        int l = labels >> (5 * i) & 31;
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
    int n = 0, seen = 255;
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
            int r = rank_of(labels[i], t, free), low = lows[i] < beats[i] ? o[i].base + lows[i] : 255;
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
            int l = labelled[i] >> (5 * (w.tail - 1 - v)) & 31;
            count += w.cnt[v][l];
            left &= ~(UINT32_C(1) << l);
            put(w, v, l);
        }
        block(w, left, count);
        for (int v = w.tail - 1; v >= d; --v) unput(w, v, labelled[i] >> (5 * (w.tail - 1 - v)) & 31);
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

namespace {

// Every labelling of a tree of up to `whole_most` vertices at once: bit r of
// a row of the whole table says whether an edge is bad in labelling r of the
// lexicographic order, so a count is the sum of the tree's rows.  The sums
// are kept in bit planes, one labelling per bit: three, for counts up to
// seven, or four at nine vertices.  The rows are padded to whole 32-byte
// vectors, and the sums go in vectors of at most 32 bytes: 64-byte ones
// would read past the rows at six vertices, whose 720 labellings fill three
// 32-byte vectors, and took 1.03 of the time there when the rows were
// padded for them.
typedef std::uint64_t bits __attribute__((vector_size(vw < 32 ? vw : 32)));
constexpr int per = sizeof(bits) / 8;  // words per vector

HOT bits load_bits(const std::uint64_t* p) {
    bits v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// s and carry: the sum of three rows, bit by bit.
HOT void add3(bits a, bits b, bits c, bits& s, bits& carry) {
    bits t = a ^ b;
    s = t ^ c;
    carry = (a & b) | (t & c);
}

// The sum of `m` rows in `planes` bit planes, the lowest first: seven rows
// into three planes, eight into four, by adders of three rows each.
template <int m, int planes>
HOT void sum(const bits* x, bits* b) {
    static_assert((m == 7 && planes == 3) || (m == 8 && planes == 4), "seven rows in three planes or eight in four");
    bits s1, c1, s2, c2;
    add3(x[0], x[1], x[2], s1, c1);
    add3(x[3], x[4], x[5], s2, c2);
    if constexpr (m == 7) {
        bits c3;
        add3(s1, s2, x[6], b[0], c3);
        add3(c1, c2, c3, b[1], b[2]);
    } else {
        bits s3 = x[6] ^ x[7], c3 = x[6] & x[7], c4, t, d1;
        add3(s1, s2, s3, b[0], c4);
        add3(c1, c2, c3, t, d1);
        b[1] = c4 ^ t;
        bits d2 = c4 & t;
        b[2] = d1 ^ d2;
        b[3] = d1 & d2;
    }
}

// The lowest count of the tree whose rows are rows[0..m), m rows to the
// planes (unused ones an empty row), and the first labelling at it: the
// counts of all labellings are formed in one pass, the lowest found in a
// pass per count up to it, then the first vector that holds it.
template <int m, int planes>
std::uint32_t whole(const std::uint64_t* const* rows, const std::uint64_t* valid, std::size_t words, bits* plane) {
    // Only the last vector holds bits past the last labelling.
    bits none{}, any{}, all = ~none, last = load_bits(valid + words - per);
    for (std::size_t i = 0; i < words; i += per) {
        bits x[m], b[planes];
        #pragma GCC unroll 8
        for (int e = 0; e < m; ++e) x[e] = load_bits(rows[e] + i);
        sum<m, planes>(x, b);
        bits* at = plane + planes * (i / per);
        bits zero = b[0];
        #pragma GCC unroll 4
        for (int k = 0; k < planes; ++k) at[k] = b[k], zero |= b[k];
        any |= ~zero & (i + per < words ? all : last);
    }
    // The mask of the labellings at count `low` in the vector at plane.
    auto at_count = [&](const bits* at, int low, std::size_t i) {
        bits differ = none;
        #pragma GCC unroll 4
        for (int k = 0; k < planes; ++k) differ |= at[k] ^ (none - (low >> k & 1));
        return ~differ & (i + per < words ? all : last);
    };
    // The lowest count: the first whose mask meets a labelling.  A count
    // reaches no more than m, below what the planes hold.
    int low = 0;
    for (; low < m; ++low) {
        if (low) {
            any = none;
            for (std::size_t i = 0; i < words; i += per) any |= at_count(plane + planes * (i / per), low, i);
        }
        std::uint64_t seen = 0;
        for (int w = 0; w < per; ++w) seen |= any[w];
        if (seen) break;
    }
    for (std::size_t i = 0; i < words; i += per) {
        bits hit = at_count(plane + planes * (i / per), low, i);
        for (int w = 0; w < per; ++w)
            if (hit[w]) return static_cast<std::uint32_t>(64 * (i + w) + __builtin_ctzll(hit[w]));
    }
    return 0;  // not reached: some count up to m is always there
}

// The labellings with no bad edge in the vector at i: whole() without
// keeping the planes, for the usual tree, which has such labellings.
template <int m, int planes>
HOT bits none_bad(const std::uint64_t* const* rows, std::size_t i) {
    bits x[m], b[planes];
    #pragma GCC unroll 8
    for (int e = 0; e < m; ++e) x[e] = load_bits(rows[e] + i);
    sum<m, planes>(x, b);
    bits bad = b[0];
    #pragma GCC unroll 4
    for (int k = 1; k < planes; ++k) bad |= b[k];
    return ~bad;
}

// whole() for a tree with a labelling without bad edges: one pass forms
// every count and finds whether any is 0, a second forms them again up to
// the first at 0.  Without one, whole() finds the lowest count.
template <int m, int planes>
std::uint32_t lowest_zero(const std::uint64_t* const* rows, const std::uint64_t* valid, std::size_t words, bits* plane) {
    bits any{}, all = ~bits{}, last = load_bits(valid + words - per);
    for (std::size_t i = 0; i < words; i += per) any |= none_bad<m, planes>(rows, i) & (i + per < words ? all : last);
    std::uint64_t seen = 0;
    for (int w = 0; w < per; ++w) seen |= any[w];
    if (!seen) return whole<m, planes>(rows, valid, words, plane);
    for (std::size_t i = 0; i < words; i += per) {
        bits hit = none_bad<m, planes>(rows, i) & (i + per < words ? all : last);
        for (int w = 0; w < per; ++w)
            if (hit[w]) return static_cast<std::uint32_t>(64 * (i + w) + __builtin_ctzll(hit[w]));
    }
    return 0;  // not reached: a labelling at 0 was seen
}

// Seven rows in three planes up to eight vertices, eight in four at nine.
std::uint32_t whole_any(const std::uint64_t* const* rows, int m, const std::uint64_t* valid, std::size_t words) {
    static bits plane[4 * whole_words / per];
    return m == 8 ? lowest_zero<8, 4>(rows, valid, words, plane) : lowest_zero<7, 3>(rows, valid, words, plane);
}

// This instruction set's entry points, named and weighed by its file, for
// the walk's table of kinds.
constexpr kernel entry(const char* name, weights costs) { return kernel{name, costs, block, walk_from, whole_any}; }

}  // namespace
