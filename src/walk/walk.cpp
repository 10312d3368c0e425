// The fast exhaustive walk.  It visits the same n! labellings as plain() and
// forms the full count of every one of them; what it saves is the work per
// labelling.
//
// The labellings are walked as a depth-first extension of a prefix: vertex 1
// gets its label first, then vertex 2, and so on.  Each edge is counted once
// both its ends are labelled, at the later one.  For every vertex not yet
// placed, cnt[v][l] holds what giving it label l + 1 would add for the edges
// to vertices already placed (and for its own loops); placing a vertex adds
// one row of the common-factor table to each later neighbour, and taking the
// label back subtracts it.
//
// The last k vertices (up to eleven) form the final block: all k! orderings of
// the labels left after a prefix, a contiguous run of the lexicographic order.
// Inside it the count is a sum of two parts.  Five of the block's vertices
// form the lane part: for each set of five labels they may take, the 120
// orderings of those labels onto them are counted once, one ordering per byte
// lane.  The other x vertices, up to six, form the broadcast part: each of
// the x! orderings of the remaining labels onto them adds its own count, the
// same for all lanes, so one broadcast, one add and one minimum per register
// score a register of whole labellings at a time, or, once only a small
// count can matter, an add and an and two labellings to a byte.  An edge
// between the two parts depends on both; a broadcast vertex with such edges
// adds, for each label it takes, a vector that the set builds once.  Which
// vertices go where changes nothing in the counts, only the cost, so a cost
// model picks the split per tree.
//
// A block compares only its lowest count with the best so far.  Only when it
// is strictly lower, which happens at most n times per tree, are the sets
// that may hold its lexicographically first labelling at that count scored
// again to find it: the best labelling of the whole walk, exactly as the
// plain walk keeps it.
//
// Up to nine vertices none of that is needed: the whole table holds, for
// every pair of vertices, which of the n! labellings make an edge between
// them bad, one bit each, so that a tree's counts of all labellings are the
// sum of its rows (see whole.h).  Which walk answers a tree, ladder.h
// decides.
//
// algorithm.h is the walk itself, compiled once per kind of code over that
// kind's primitives (avx512.h, avx2.h, ssse3.h, neon.h, portable.h): the
// prefix walk (prefix.h), the final block (block.h), one set's scoring
// (score.h), the choice of packing (packing.h), locating (locate.h) and
// the whole table's sums (whole_sums.h).  kinds.cpp holds the table of the
// kinds and the processor check, tables.cpp the walk's tables, whole.cpp
// the whole table.  This file holds the set-up, the cost model, the ladder's
// walks and the calls of search.h and hooks.h.

#include "hooks.h"
#include "ladder.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace {

// The edges that join two vertices of a final block from vertex tail + 1 on,
// as the positions a < b of their ends in the block.  Loops count in their
// vertex's row, not here.
struct inner_edges {
    int m = 0;
    std::uint8_t ends[most][2];
    inner_edges(const graph& tree, int tail) {
        for (auto [u, v] : tree) {
            int a = std::min(u, v) - 1 - tail, b = std::max(u, v) - 1 - tail;
            if (a < 0 || a == b) continue;
            ends[m][0] = static_cast<std::uint8_t>(a);
            ends[m++][1] = static_cast<std::uint8_t>(b);
        }
    }
};

// A block without a broadcast part: its vertices in order in the lane part,
// its edges pairs of members.
void lay_lanes(walk& w, const inner_edges& in) {
    for (int i = 0; i < w.k; ++i) w.pv[i] = w.tail + i;
    for (int e = 0; e < in.m; ++e) {
        w.ppair[w.npair][0] = in.ends[e][0];
        w.ppair[w.npair++][1] = in.ends[e][1];
    }
}

// A block with the broadcast part q: the vertices of each part, the
// broadcast ones in the order their labels are chosen, and each edge a pair
// inside one part or a crossing edge.
void lay_parts(walk& w, const inner_edges& in, std::uint32_t q) {
    // Which end of an edge lies in which part is taken as 0 or 1 in an int
    // and used arithmetically: GCC 12.2 at -O2 was seen to miscompile a
    // select on two bools of this kind (Lay.EveryEdgeGoesWhereItsEndsLie in
    // tests/walk_test.cpp checks every split's edges).
    int pidx[most], qidx[most], deg[most] = {};
    for (int e = 0; e < in.m; ++e) {
        int a = in.ends[e][0], b = in.ends[e][1];
        int qa = static_cast<int>(q >> a & 1), qb = static_cast<int>(q >> b & 1);
        if (qa + qb == 1) ++deg[qa * a + qb * b];
    }
    int np = 0, nq = 0;
    for (int i = 0; i < w.k; ++i)
        if (q >> i & 1) w.qv[nq++] = w.tail + i;
        else w.pv[np++] = w.tail + i;
    // Broadcast vertices with crossing edges first, most edges first; the
    // others keep their increasing order, which locating relies on (see
    // locate_leaves() in locate.h).
    for (int d = 1; d < nq; ++d)
        for (int e = d; e > 0 && deg[w.qv[e] - w.tail] > deg[w.qv[e - 1] - w.tail]; --e) std::swap(w.qv[e], w.qv[e - 1]);
    for (int d = 0; d < nq; ++d) {
        w.depth += deg[w.qv[d] - w.tail] > 0;
        qidx[w.qv[d] - w.tail] = d;
        w.ncross[d] = 0;
    }
    for (int i = 0; i < np; ++i) pidx[w.pv[i] - w.tail] = i;
    for (int e = 0; e < in.m; ++e) {
        int a = in.ends[e][0], b = in.ends[e][1];
        int qa = static_cast<int>(q >> a & 1), qb = static_cast<int>(q >> b & 1);
        if (qa + qb == 0) {
            w.ppair[w.npair][0] = static_cast<std::uint8_t>(pidx[a]);
            w.ppair[w.npair++][1] = static_cast<std::uint8_t>(pidx[b]);
        } else if (qa + qb == 2) {
            w.qpair[w.nqpair][0] = static_cast<std::uint8_t>(std::min(qidx[a], qidx[b]));
            w.qpair[w.nqpair++][1] = static_cast<std::uint8_t>(std::max(qidx[a], qidx[b]));
        } else {
            int d = qidx[qa * a + qb * b];
            w.cross[d][w.ncross[d]++] = static_cast<std::uint8_t>(pidx[qb * a + qa * b]);
        }
    }
}

// The block's split for a tree of n vertices: which block vertex goes to
// which part, and what the edges inside the block become.  Leaves cnt,
// later and bad to start().
void lay(walk& w, const graph& tree, int n, split s) {
    w.n = n;
    w.x = n < lane_size ? 0 : s.x;
    w.k = n < lane_size ? n : s.x + lane_size;
    w.p = w.k - w.x;
    w.tail = n - w.k;
    std::uint32_t q = w.x ? s.q : 0;
    w.npair = w.nqpair = 0;
    w.depth = 0;
    inner_edges in(tree, w.tail);
    if (q) lay_parts(w, in, q);
    else lay_lanes(w, in);
}

// Kind c's weights, or the baseline's where this build lacks c.
const weights& priced(kind c) { return entries_of(c).block ? entries_of(c).costs : entries_of(kind::base).costs; }

// The bits of each of n 16-bit masks counted, in place, bit-parallel so
// that the compiler vectorizes it.
void count_bits(std::uint16_t* m, int n) {
    for (int i = 0; i < n; ++i) {
        std::uint16_t d = m[i];
        d = static_cast<std::uint16_t>(d - ((d >> 1) & 0x5555));
        d = static_cast<std::uint16_t>((d & 0x3333) + ((d >> 2) & 0x3333));
        d = static_cast<std::uint16_t>((d + (d >> 4)) & 0x0f0f);
        m[i] = static_cast<std::uint16_t>((d + (d >> 8)) & 0x1f);
    }
}

// What one split of a block costs per set, by the counts the model weighs,
// for n splits at once: to[i] for the i-th split's.
struct counts {
    std::uint16_t pairs[most_sets];     // edges inside the lane part
    std::uint16_t qpairs[most_sets];    // edges inside the broadcast part
    std::uint16_t cross[most_sets];     // edges between the two
    std::uint16_t depth[most_sets];     // broadcast vertices with crossing edges
    std::uint16_t lrows[most_sets];     // lane part vertices with a row to look up
    std::uint16_t brows[most_sets];     // broadcast vertices with one
};

// Written without branches or a lookup by depth, so that the compiler
// vectorizes it: fold[x][depth] is built up step by step below depth[i].
void price(const weights& c, int x, int n, const counts& s, std::int32_t* to) {
    const std::int32_t look = c.look, wide = c.broadcast[x];
    for (int i = 0; i < n; ++i) {
        std::int32_t each = c.set[x] + c.crossing[x] * (s.cross[i] - s.depth[i]);
        each += (s.pairs[i] != 0) * c.pairs + look * (s.pairs[i] + s.lrows[i]);
        each += (s.qpairs[i] != 0) * c.broadcast_pairs[x] + wide * (s.qpairs[i] + s.brows[i]);
        to[i] = each;
    }
    for (int e = 1; e <= x; ++e)
        for (int i = 0; i < n; ++i) to[i] += (s.depth[i] >= e) * (c.fold[x][e] - c.fold[x][e - 1]);
}

// Gives vertex d, before the final block, the label l as the walk does:
// adds l's common-factor row to the counts of d's later neighbours.
void assign(walk& w, int d, int l) {
    w.lab[d] = static_cast<std::uint8_t>(l);
    for (int e = 0; e < w.nlater[d]; ++e) {
        std::uint8_t* row = w.cnt[w.later[d][e]];
        for (int b = 0; b < most; ++b) row[b] = static_cast<std::uint8_t>(row[b] + tables.share[l][b]);
    }
}

// Takes label l from vertex d again.
void unassign(walk& w, int d, int l) {
    for (int e = 0; e < w.nlater[d]; ++e) {
        std::uint8_t* row = w.cnt[w.later[d][e]];
        for (int b = 0; b < most; ++b) row[b] = static_cast<std::uint8_t>(row[b] - tables.share[l][b]);
    }
}

}  // namespace

void start(walk& w, const graph& tree, int n, split s) {
    lay(w, tree, n, s);
    w.bad = n;  // above any count n - 1 edges can reach
    for (int v = 0; v < n; ++v) {
        std::memset(w.cnt[v], 0, sizeof w.cnt[v]);
        w.nlater[v] = 0;
    }
    for (auto [u, v] : tree) {
        int a = std::min(u, v) - 1, b = std::max(u, v) - 1;
        if (a == b) {
            for (int l = 1; l < n; ++l) ++w.cnt[a][l];  // a loop is bad unless its label is 1
        } else if (a < w.tail) {
            w.later[a][w.nlater[a]++] = static_cast<std::uint8_t>(b);
        }
    }
}

std::vector<split> splits(std::int32_t n) {
    if (n < lane_size) return {split{0, 0}};
    std::vector<split> all;
    for (int x = 0; x <= broadcast_most && x <= n - lane_size; ++x)
        for (std::uint32_t q = 0; q < 1u << (x + lane_size); ++q)
            if (__builtin_popcount(q) == x) all.push_back(split{x, q});
    return all;
}

namespace {

// The broadcast part of x vertices that costs least per set in a block of k
// vertices whose edges are `in`, as a mask over the block's vertices;
// `rows` has a bit for each block vertex with a row to look up.
std::uint32_t cheapest_part(const weights& costs, int k, int x, const inner_edges& in, std::uint16_t rows) {
    // The edges, each as the bits of its two ends over the block's vertices.
    std::uint16_t ends[most];
    for (int e = 0; e < in.m; ++e) ends[e] = static_cast<std::uint16_t>(1u << in.ends[e][0] | 1u << in.ends[e][1]);
    // All the block's splits at once, edge by edge, in 16-bit lanes the
    // compiler vectorizes: for each, the edges inside the lane part (both
    // ends in sub), inside the broadcast part (neither), and between the
    // two, with the broadcast ends of those.
    int nsub = tables.nsub[k];
    const std::uint16_t* sub = tables.sub[k];
    const auto block = static_cast<std::uint16_t>((1u << k) - 1);
    counts s;
    for (int i = 0; i < nsub; ++i) {
        s.pairs[i] = s.qpairs[i] = s.cross[i] = s.depth[i] = 0;
        s.lrows[i] = static_cast<std::uint16_t>(sub[i] & rows);
        s.brows[i] = static_cast<std::uint16_t>(~sub[i] & rows & block);
    }
    for (int e = 0; e < in.m; ++e) {
        std::uint16_t ab = ends[e];
        for (int i = 0; i < nsub; ++i) {
            std::uint16_t lane = sub[i] & ab;
            s.pairs[i] = static_cast<std::uint16_t>(s.pairs[i] + (lane == ab));
            s.qpairs[i] = static_cast<std::uint16_t>(s.qpairs[i] + (lane == 0));
            s.cross[i] = static_cast<std::uint16_t>(s.cross[i] + (lane != 0 && lane != ab));
            s.depth[i] = static_cast<std::uint16_t>(s.depth[i] | (lane != 0 && lane != ab ? ab & ~lane : 0));
        }
    }
    count_bits(s.depth, nsub);
    count_bits(s.lrows, nsub);
    count_bits(s.brows, nsub);
    std::int32_t each[most_sets];
    price(costs, x, nsub, s, each);
    // The first of the cheapest.
    std::int32_t cheapest = INT32_MAX;
    for (int i = 0; i < nsub; ++i) cheapest = each[i] < cheapest ? each[i] : cheapest;
    int at = 0;
    while (each[at] != cheapest) ++at;
    return ~std::uint32_t{sub[at]} & block;
}

// The vertices of a final block of k that have a row to look up: an edge to
// a vertex before the block, or a loop, as bits over the block's vertices.
// Where every one has, the rows are likely the same, as in a star whose
// centre is placed, and go into the block's base count (see common_rows()
// in block.h): none is counted.
std::uint16_t rows_of(const graph& tree, int n, int k) {
    int tail = n - k;
    unsigned rows = 0;
    for (auto [u, v] : tree) {
        int a = std::min(u, v) - 1, b = std::max(u, v) - 1;
        if (b >= tail && (a < tail || a == b)) rows |= 1u << (b - tail);
    }
    return static_cast<std::uint16_t>(rows == (1u << k) - 1 ? 0 : rows);
}

}  // namespace

split choose(const graph& tree, std::int32_t n, kind c, int largest) {
    if (n < lane_size || n > most) return split{0, 0};
    // Below eight vertices a block has too few labellings to pay for more
    // than one set: five vertices in lanes, none broadcast.
    if (n < 8) return split{0, 0};
    // From eight vertices on the block is the largest there is, with as
    // many broadcast vertices as the tree leaves, up to six; locating a
    // block's first labelling at its lowest scores only a few of its sets
    // again, so one large block costs less than many small ones, and a
    // model that priced every block size chose the largest for every tree
    // it was tried on.  Only the split within the block is priced, with
    // the weights `bench/weights` measures.  A kind this build lacks is
    // priced as the baseline.
    const weights& costs = priced(c);
    int x = std::min({broadcast_most, n - lane_size, largest - lane_size}), k = x + lane_size;
    return split{x, cheapest_part(costs, k, x, inner_edges(tree, n - k), rows_of(tree, n, k))};
}

void block_with(walk& w, std::uint32_t free, int base, kind c) {
    if (!runs(c)) throw std::invalid_argument("this processor cannot run that code");
    entries_of(c).block(w, free, base);
}

namespace {

// The vertices a walk leaves below each prefix between two ticks: the work
// of a whole tree of that many vertices (`bench/speed 13 13` times one),
// which a call and a look at the clock cannot slow.
constexpr int tick_below = tick_least - 1;

// Walks the labellings below every prefix of vertices d..to, d..to-1 to be
// placed, in the order the walk itself takes them, and ticks after each.
void walk_ticking(walk& w, const entries& k, int d, int to, std::uint32_t free, int base, const ticker& t,
                  double& done, double each) {
    if (d == to) {
        k.walk_from(w, d, free, base);
        done += each;
        t.tick(t.to, done);
        return;
    }
    for (std::uint32_t left = free; left; left &= left - 1) {
        int l = __builtin_ctz(left);
        int at = base + w.cnt[d][l];
        assign(w, d, l);
        walk_ticking(w, k, d + 1, to, free & ~(UINT32_C(1) << l), at, t, done, each);
        unassign(w, d, l);
    }
}

// The walk of `tree` with split s in code c below the labels `prefix` (from
// 0), its answer written to `ans` as labels from 1.  A long walk reports to
// `t`, if given, between the runs below its prefixes of n - below vertices.
void walk_into(const graph& tree, int n, split s, kind c, const std::uint8_t* prefix, int from, std::uint8_t* ans,
               const ticker* t = nullptr, int below = tick_below) {
    walk w;
    start(w, tree, n, s);
    if (from > w.tail) throw std::invalid_argument("the prefix reaches into the final block");
    std::uint32_t free = (n == most ? 0 : UINT32_C(1) << n) - 1;
    int base = 0;
    for (int d = 0; d < from; ++d) {
        int l = prefix[d];
        if (l >= n || !(free >> l & 1)) throw std::invalid_argument("the prefix repeats a label or takes one past n");
        base += w.cnt[d][l];
        free &= ~(UINT32_C(1) << l);
        assign(w, d, l);
    }
    int to = n - below;
    if (t && to > from) {
        // Each prefix of `to` vertices below the given ones is this share of the labellings.
        double each = 1;
        for (int k = n - from; k > n - to; --k) each /= k;
        double done = 0;
        walk_ticking(w, entries_of(c), from, to, free, base, *t, done, each);
    } else {
        entries_of(c).walk_from(w, from, free, base);
    }
    for (int v = 0; v < n; ++v) ans[v] = static_cast<std::uint8_t>(w.ans[v] + 1);
}

std::vector<std::int32_t> labelling(const std::uint8_t* lab, int n) { return std::vector<std::int32_t>(lab, lab + n); }

}  // namespace

std::vector<std::int32_t> walk_below(const graph& tree, std::int32_t n, split s, kind c,
                                     const std::vector<std::int32_t>& prefix) {
    if (n <= 0) return {};
    if (n > most) throw std::invalid_argument("the walk takes at most 32 vertices");
    if (!runs(c)) throw std::invalid_argument("this processor cannot run that code");
    std::uint8_t p[most] = {}, ans[most];
    if (prefix.size() > most) throw std::invalid_argument("the prefix reaches into the final block");
    for (std::size_t d = 0; d < prefix.size(); ++d) {
        std::int32_t l = prefix[d] - 1;
        if (l < 0 || l >= n) throw std::invalid_argument("the prefix repeats a label or takes one past n");
        p[d] = static_cast<std::uint8_t>(l);
    }
    walk_into(tree, n, s, c, p, static_cast<int>(prefix.size()), ans);
    return labelling(ans, n);
}

std::vector<std::int32_t> walk_ticked(const graph& tree, std::int32_t n, split s, kind c, int below, const ticker& t) {
    if (n <= 0 || n > most) throw std::invalid_argument("the walk takes 1 to 32 vertices");
    if (!runs(c)) throw std::invalid_argument("this processor cannot run that code");
    if (below < std::min(n, s.x + lane_size)) throw std::invalid_argument("the prefix reaches into the final block");
    std::uint8_t ans[most];
    walk_into(tree, n, s, c, nullptr, 0, ans, &t, below);
    return labelling(ans, n);
}

std::vector<std::int32_t> walk_with(const graph& tree, std::int32_t n, split s, kind c) {
    return walk_below(tree, n, s, c, {});
}

std::vector<std::int32_t> whole_with(const graph& tree, std::int32_t n, kind c) {
    if (n <= 0) return {};
    if (!whole_fits(tree.size(), n)) throw std::invalid_argument("the whole table takes up to 9 vertices and n - 1 edges");
    if (!runs(c)) throw std::invalid_argument("this processor cannot run that code");
    std::uint8_t ans[whole_most];
    whole_into(tree, n, c, ans);
    return labelling(ans, n);
}

std::vector<std::int32_t> baseline(const graph& tree, std::int32_t n) {
    return walk_with(tree, n, choose(tree, n, kind::base), kind::base);
}

std::vector<std::int32_t> vectored(const graph& tree, std::int32_t n) {
    kind c = fastest();
    return walk_with(tree, n, choose(tree, n, c), c);
}

int seen[whole_most + 1];

const char* rung_name(rung r) {
    switch (r) {
    case rung::small_table: return "small table";
    case rung::whole_table: return "whole table";
    case rung::block_walk: return "block walk";
    case rung::plain_walk: break;
    }
    return "plain walk";
}

namespace {

// Apart from walk_case(), so as not to burden the call for the smallest
// trees.
__attribute__((noinline)) void walk_larger(rung r, const graph& tree, std::int32_t n, std::uint8_t* labels, const ticker* t) {
    kind c = fastest();
    if (r == rung::whole_table) return whole_into(tree, n, c, labels);
    walk_into(tree, n, choose(tree, n, c), c, nullptr, 0, labels, t);
}

}  // namespace

rung walk_case(const graph& tree, std::int32_t n, std::uint8_t* labels, const ticker* t) {
    rung r = ladder(tree, n);
    if (r == rung::small_table) {
        if (n > 0) small_into(tree, n, labels);
    } else if (r != rung::plain_walk) {
        walk_larger(r, tree, n, labels, t);
    }
    return r;
}

std::vector<std::int32_t> search(const graph& tree, std::int32_t n) {
    if (n > most) throw std::invalid_argument("the walk takes at most 32 vertices");
    std::uint8_t ans[most];
    walk_case(tree, n, ans);
    return labelling(ans, n > 0 ? n : 0);
}

const char* walk_name(std::int32_t n) { return rung_name(pick(static_cast<std::size_t>(n > 0 ? n - 1 : 0), n)); }

const char* code_name() { return kind_name(fastest()); }
