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
// sum of its rows (see whole_table()).
//
// block.h holds the walk itself, compiled once per instruction set over that
// set's primitives (avx512.h, avx2.h, ssse3.h, neon.h, portable.h); kinds.cpp holds the
// table of them and the processor check, tables.cpp the tables.  This file
// holds the set-up, the cost model, the whole table and the calls of
// search.h and hooks.h.

#include "hooks.h"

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
    // leaves() in block.h).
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
const weights& priced(isa c) { return kernel_of(c).block ? kernel_of(c).costs : kernel_of(isa::base).costs; }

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

split choose(const graph& tree, std::int32_t n, isa c, int largest) {
    if (n < lane_size || n > most) return split{0, 0};
    // Below eight vertices a block has too few labellings to pay for more
    // than one set: five vertices in lanes, none broadcast.
    if (n < 8) return split{0, 0};
    // From eight vertices on the block is the largest there is, with as
    // many broadcast vertices as the tree leaves, up to six; locating a
    // block's first labelling at its lowest scores only a few of its sets
    // again, so one large block costs less than many small ones.  A model
    // that priced every block size, weighing that locating as a quarter of
    // a block, chose the largest for all of 45,000 trees of each size from
    // 8 to 16 vertices (five shapes, every kind of code); 2,755 random
    // trees of ten vertices, of which the older model put 12% in blocks of
    // nine, ran in 0.89 of the time.  Only the split within the block is
    // priced.  An instruction set this build lacks is priced as the
    // baseline.
    const weights& costs = priced(c);
    int x = std::min({broadcast_most, n - lane_size, largest - lane_size}), k = x + lane_size;
    return split{x, cheapest_part(costs, k, x, inner_edges(tree, n - k), rows_of(tree, n, k))};
}

void block_with(walk& w, std::uint32_t free, int base, isa c) {
    if (!runs(c)) throw std::invalid_argument("this processor cannot run that code");
    kernel_of(c).block(w, free, base);
}

namespace {

// The vertices a walk leaves below each prefix between two ticks: some 50 ms
// of work with AVX2, which a call and a look at the clock cannot slow.
constexpr int tick_below = tick_least - 1;

// Walks the labellings below every prefix of vertices d..to, d..to-1 to be
// placed, in the order the walk itself takes them, and ticks after each.
void walk_ticking(walk& w, const kernel& k, int d, int to, std::uint32_t free, int base, const ticker& t,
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
void walk_into(const graph& tree, int n, split s, isa c, const std::uint8_t* prefix, int from, std::uint8_t* ans,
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
        walk_ticking(w, kernel_of(c), from, to, free, base, *t, done, each);
    } else {
        kernel_of(c).walk_from(w, from, free, base);
    }
    for (int v = 0; v < n; ++v) ans[v] = static_cast<std::uint8_t>(w.ans[v] + 1);
}

// Sets bits [from, from + len) of `row`.
void fill(std::uint64_t* row, std::size_t from, std::size_t len) {
    while (len) {
        std::size_t b = from % 64, k = std::min<std::size_t>(64 - b, len);
        row[from / 64] |= (k == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << k) - 1) << b;
        from += k;
        len -= k;
    }
}

// row |= the 24 bits `pat` from bit `from` on.
void put24(std::uint64_t* row, std::size_t from, std::uint64_t pat) {
    std::size_t b = from % 64;
    row[from / 64] |= pat << b;
    if (b > 40) row[from / 64 + 1] |= pat >> (64 - b);
}

// last[u][i]: the orderings, among the 24 of four labels, in which the u-th
// of four vertices takes the i-th lowest label, as bits.
struct four {
    std::uint64_t last[4][4] = {};
    four() {
        for (int j = 0; j < 24; ++j)
            for (int u = 0; u < 4; ++u) last[u][tables.at[4][u][j]] |= std::uint64_t{1} << j;
    }
};

// Labels up to whole_most have no prime factor past 7: the primes are 2, 3,
// 5 and 7, numbered 0 to 3.
static_assert(whole_most <= 10, "a label past 10 may have a prime factor past 7");

// The rows of multiples: row(k, v), bit r set when vertex v's label in
// labelling r is a multiple of prime k.  Walks the tree of labellings in
// lexicographic order: the label of vertex v stays the same over a run of
// (n - 1 - v)! labellings.  The last four vertices' 24 orderings are set at
// once, from the bits each of their four labels takes.
struct multiples {
    int n;
    std::size_t words;
    std::vector<std::uint64_t> bits;
    std::uint64_t* row(int k, int v) { return bits.data() + (static_cast<std::size_t>(k) * static_cast<std::size_t>(n) + static_cast<std::size_t>(v)) * words; }

    // factors[l]: bit k set when label l + 1 is a multiple of prime k.
    static constexpr std::uint8_t factors[10] = {0, 1, 2, 1, 4, 3, 8, 1, 2, 5};

    void mark(int v, int label, std::size_t from, std::size_t len, std::uint64_t pat) {
        for (unsigned f = factors[label]; f; f &= f - 1) {
            int k = __builtin_ctz(f);
            if (pat) put24(row(k, v), from, pat);
            else fill(row(k, v), from, len);
        }
    }

    void down(int v, std::uint32_t free, std::size_t from) {
        if (n - v == 4) {
            static const four p;
            int l[4];
            for (int i = 0; i < 4; ++i, free &= free - 1) l[i] = __builtin_ctz(free);
            for (int u = 0; u < 4; ++u)
                for (int i = 0; i < 4; ++i) mark(v + u, l[i], from, 0, p.last[u][i]);
            return;
        }
        auto len = static_cast<std::size_t>(tables.fact[n - 1 - v]);
        for (std::uint32_t left = free; left; left &= left - 1, from += len) {
            int l = __builtin_ctz(left);
            mark(v, l, from, len, 0);
            if (v + 1 < n) down(v + 1, free & ~(UINT32_C(1) << l), from);
        }
    }
};

// to = the labellings in which vertices a and b both take multiples of one
// prime.
void both(std::uint64_t* __restrict to, multiples& m, int a, int b) {
    const std::uint64_t *__restrict a2 = m.row(0, a), *__restrict a3 = m.row(1, a), *__restrict a5 = m.row(2, a),
                                    *__restrict a7 = m.row(3, a), *__restrict b2 = m.row(0, b), *__restrict b3 = m.row(1, b),
                                    *__restrict b5 = m.row(2, b), *__restrict b7 = m.row(3, b);
    for (std::size_t i = 0; i < m.words; ++i) to[i] = (a2[i] & b2[i]) | (a3[i] & b3[i]) | (a5[i] & b5[i]) | (a7[i] & b7[i]);
}

// The rows of the whole table of n vertices: an edge is bad when its ends'
// labels are multiples of one prime, a loop when its label is a multiple of
// any.  Built the first time they are asked for, once per run: at nine
// vertices 2 MB in about 5 ms.
std::vector<std::uint64_t> build_whole(int n, std::size_t words) {
    std::size_t pairs = static_cast<std::size_t>(n * (n + 1) / 2);
    std::vector<std::uint64_t> row((pairs + 2) * words);  // and the empty row after the labellings' row
    // Where vertex 1's label spans whole words (from nine vertices on), the
    // table is built a label at a time, the multiples of that span only in
    // a buffer that stays in the cache and costs no fresh memory.
    auto all = static_cast<std::size_t>(tables.fact[n]), span = static_cast<std::size_t>(tables.fact[n - 1]);
    if (span % 64) span = all;
    std::size_t part = span == all ? words : span / 64;
    multiples m{n, part, std::vector<std::uint64_t>(4 * static_cast<std::size_t>(n) * part)};
    for (std::size_t from = 0; from < all; from += span) {
        std::uint32_t free = (UINT32_C(1) << n) - 1;
        if (span == all) {
            m.down(0, free, 0);
        } else {
            std::fill(m.bits.begin(), m.bits.end(), 0);
            auto d = static_cast<int>(from / span);
            m.mark(0, d, 0, span, 0);
            m.down(1, free & ~(UINT32_C(1) << d), 0);
        }
        std::uint64_t* to = row.data() + from / 64;
        for (int b = 0; b < n; ++b)
            for (int a = 0; a <= b; ++a, to += words) both(to, m, a, b);
    }
    fill(row.data() + pairs * words, 0, all);
    return row;
}

// The row of the edge u v in the whole table `t`: the pairs a <= b of
// vertices from 1 lie in the order of b, then a.
inline const std::uint64_t* edge_row(const whole_rows& t, int u, int v) {
    int a = u < v ? u : v, b = u < v ? v : u;
    return t.row + static_cast<std::size_t>(b * (b - 1) / 2 + a - 1) * t.words;
}

// The row of n vertices' labellings themselves, which follows the pairs' rows.
inline const std::uint64_t* labellings_row(const whole_rows& t, int n) {
    return t.row + static_cast<std::size_t>(n * (n + 1) / 2) * t.words;
}

// Rows are padded to whole 256-bit blocks, so up to five vertices every row
// is four words long and an edge's row lies at a place known when compiled:
// this table of places saves the ordering of the ends and the multiply of
// edge_row() on every edge of the many small trees.
constexpr int block_words = 4;
constexpr int small_whole_most = 5;  // 5! labellings fill two of a row's words
struct small_rows {
    std::uint16_t at[small_whole_most + 1][small_whole_most + 1];
    constexpr small_rows() : at() {
        for (int u = 1; u <= small_whole_most; ++u)
            for (int v = 1; v <= small_whole_most; ++v) {
                int a = u < v ? u : v, b = u < v ? v : u;
                at[u][v] = static_cast<std::uint16_t>((b * (b - 1) / 2 + a - 1) * block_words);
            }
    }
};
constexpr small_rows small_at;

// Up to five vertices the labellings fill at most two words of a row, scored
// here in plain 64-bit words as the tree's edges come: the same sums and the
// same search for the lowest as block.h's whole(), without a call into one
// kind of code or another.

inline std::uint32_t whole_small(const graph& tree, const whole_rows& t, const std::uint64_t* valid) {
    std::uint64_t p0[2] = {}, p1[2] = {}, p2[2] = {};
    for (auto [u, v] : tree) {
        const std::uint64_t* row = t.row + small_at.at[u][v];
        for (int w = 0; w < 2; ++w) {
            std::uint64_t x = row[w], c0 = p0[w] & x, c1 = p1[w] & c0;
            p0[w] ^= x;
            p1[w] ^= c0;
            p2[w] |= c1;
        }
    }
    for (std::uint64_t low = 0; low < 8; ++low) {
        std::uint64_t k0 = 0 - (low & 1), k1 = 0 - (low >> 1 & 1), k2 = 0 - (low >> 2 & 1);
        std::uint64_t hit[2];
        for (int w = 0; w < 2; ++w) hit[w] = ~((p0[w] ^ k0) | (p1[w] ^ k1) | (p2[w] ^ k2)) & valid[w];
        if (hit[0]) return static_cast<std::uint32_t>(__builtin_ctzll(hit[0]));
        if (hit[1]) return static_cast<std::uint32_t>(64 + __builtin_ctzll(hit[1]));
    }
    return 0;  // not reached: some count up to four is always there
}

// The whole table's rows, once built: rows[n] for n vertices.
whole_rows built[whole_most + 1];

// The whole table of n vertices, built the first time it is asked for.
inline const whole_rows& whole_rows_of(int n) { return built[n].row ? built[n] : (whole_table(n), built[n]); }

// The whole-table walk up to five vertices, small enough to be inlined
// where it is called.
inline void small_into(const graph& tree, int n, std::uint8_t* ans) {
    const whole_rows& t = whole_rows_of(n);
    const std::uint64_t* valid = labellings_row(t, n);
    std::memcpy(ans, &t.labels[whole_small(tree, t, valid)], sizeof t.labels[0]);
}

// The labelling of rank r in the lexicographic order of n vertices'
// labellings, as labels from 1 in ans[0..n): the digits of r in the
// factorial base pick each vertex's label among those left, the bits of
// `left`.
void labelling_of_rank(std::uint32_t r, int n, std::uint8_t* ans) {
    unsigned left = (1u << n) - 1;
    for (int i = 0; i < n; ++i) {
        auto f = static_cast<std::uint32_t>(tables.fact[n - 1 - i]);
        std::uint32_t d = r / f;
        r -= d * f;
        unsigned m2 = left;
        for (; d; --d) m2 &= m2 - 1;
        int l = __builtin_ctz(m2);
        left &= ~(1u << l);
        ans[i] = static_cast<std::uint8_t>(l + 1);
    }
}

// The whole-table walk of a tree of n vertices and fewer edges, in code c.
void whole_into(const graph& tree, int n, isa c, std::uint8_t* ans) {
    if (n <= small_whole_most) return small_into(tree, n, ans);
    const whole_rows& t = whole_rows_of(n);
    const std::uint64_t* valid = labellings_row(t, n);
    const std::uint64_t* rows[whole_most];
    int m = 0;
    for (auto [u, v] : tree) {
        rows[m++] = edge_row(t, u, v);
    }
    // Seven rows to add up to eight vertices, eight at nine, the ones the
    // tree lacks empty.
    for (int full = n <= 8 ? 7 : 8; m < full; ++m) rows[m] = valid + t.words;
    std::uint32_t r = kernel_of(c).whole_first(rows, m, valid, t.words);
    if (t.labels) {
        std::memcpy(ans, &t.labels[r], sizeof t.labels[r]);
        return;
    }
    labelling_of_rank(r, n, ans);
}

// Each rank's labelling of n vertices, one label a byte, vertex 1's lowest,
// the bytes past n holding n + 1 to 8.
std::vector<std::uint64_t> ranked_labellings(int n) {
    std::vector<std::uint64_t> all;
    for (int r = 0; r < tables.fact[n]; ++r) {
        std::uint8_t lab[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        labelling_of_rank(static_cast<std::uint32_t>(r), n, lab);
        std::uint64_t packed;
        std::memcpy(&packed, lab, sizeof packed);
        all.push_back(packed);
    }
    return all;
}

bool whole_fits(const graph& tree, int n) { return n <= whole_most && tree.size() < static_cast<std::size_t>(n); }

std::vector<std::int32_t> labelling(const std::uint8_t* lab, int n) { return std::vector<std::int32_t>(lab, lab + n); }

}  // namespace

whole_rows whole_table(int n) {
    if (n < 1 || n > whole_most) throw std::invalid_argument("the whole table takes 1 to 9 vertices");
    static std::vector<std::uint64_t> rows[whole_most + 1], labels[whole_most + 1];
    // Whole 32-byte vectors, so that every kind of code reads whole ones.
    std::size_t words = (static_cast<std::size_t>(tables.fact[n]) + 255) / 256 * block_words;
    if (rows[n].empty()) {
        rows[n] = build_whole(n, words);
        // Up to six vertices, each rank's labelling too, one label a byte.
        if (n <= 6) labels[n] = ranked_labellings(n);
        built[n] = {words, rows[n].data(), n <= 6 ? labels[n].data() : nullptr};
    }
    return built[n];
}

std::vector<std::int32_t> walk_below(const graph& tree, std::int32_t n, split s, isa c,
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

std::vector<std::int32_t> walk_ticked(const graph& tree, std::int32_t n, split s, isa c, int below, const ticker& t) {
    if (n <= 0 || n > most) throw std::invalid_argument("the walk takes 1 to 32 vertices");
    if (!runs(c)) throw std::invalid_argument("this processor cannot run that code");
    if (below < std::min(n, s.x + lane_size)) throw std::invalid_argument("the prefix reaches into the final block");
    std::uint8_t ans[most];
    walk_into(tree, n, s, c, nullptr, 0, ans, &t, below);
    return labelling(ans, n);
}

std::vector<std::int32_t> walk_with(const graph& tree, std::int32_t n, split s, isa c) {
    return walk_below(tree, n, s, c, {});
}

std::vector<std::int32_t> whole_with(const graph& tree, std::int32_t n, isa c) {
    if (n <= 0) return {};
    if (!whole_fits(tree, n)) throw std::invalid_argument("the whole table takes up to 9 vertices and n - 1 edges");
    if (!runs(c)) throw std::invalid_argument("this processor cannot run that code");
    std::uint8_t ans[whole_most];
    whole_into(tree, n, c, ans);
    return labelling(ans, n);
}

std::vector<std::int32_t> portable(const graph& tree, std::int32_t n) {
    return walk_with(tree, n, choose(tree, n, isa::base), isa::base);
}

std::vector<std::int32_t> vectored(const graph& tree, std::int32_t n) {
    isa c = fastest();
    return walk_with(tree, n, choose(tree, n, c), c);
}

namespace {

// Trees of n vertices the block walk takes before the whole table is built:
// about as many as save what building it costs (0.5 ms at eight vertices,
// 4 to 5 ms at nine, where the table saves some 8 and 15 µs a tree), so that
// a data set with few such trees does not wait for it.  Either way every
// labelling is scored, and the answers are the same.
constexpr int before_whole[whole_most + 1] = {0, 0, 0, 0, 0, 0, 0, 0, 64, 256};
int seen[whole_most + 1];

// search_into() past five vertices, apart so as not to burden the call for
// the smallest trees.
__attribute__((noinline)) void search_larger(const graph& tree, std::int32_t n, std::uint8_t* labels, const ticker* t) {
    if (whole_fits(tree, n) && (built[n].row || ++seen[n] > before_whole[n])) return whole_into(tree, n, fastest(), labels);
    isa c = fastest();
    walk_into(tree, n, choose(tree, n, c), c, nullptr, 0, labels, t);
}

}  // namespace

void search_into(const graph& tree, std::int32_t n, std::uint8_t* labels, const ticker* t) {
    if (n <= 0) return;
    if (n <= small_whole_most && whole_fits(tree, n)) return small_into(tree, n, labels);
    search_larger(tree, n, labels, t);
}

std::vector<std::int32_t> search(const graph& tree, std::int32_t n) {
    if (n > most) throw std::invalid_argument("the walk takes at most 32 vertices");
    std::uint8_t ans[most];
    search_into(tree, n, ans);
    return labelling(ans, n > 0 ? n : 0);
}

const char* walk_name(std::int32_t n) { return n > most ? "none" : isa_name(fastest()); }
