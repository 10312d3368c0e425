// The prefix walk and the final block's scorer, written once in the compilers'
// generic vectors and compiled twice: with AVX2 in walk_avx2.cpp and for the
// baseline processor in walk_base.cpp.  Only the table lookups differ between
// instruction sets.  Everything here has internal linkage and instantiates no
// library template, so the two copies never mix at link time.
#pragma once

#include "walk.h"

#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace {

#define HOT inline __attribute__((always_inline))

#if defined(__AVX2__)
typedef std::uint8_t vec __attribute__((vector_size(32)));
#else
typedef std::uint8_t vec __attribute__((vector_size(16)));
#endif
constexpr int vw = sizeof(vec);
constexpr int regs = width / vw;

// The counts of one part's orderings, one ordering per byte lane.
struct lanes {
    vec q[regs];
};

HOT vec load(const std::uint8_t* p) {
    vec v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

HOT void clear(lanes& a) {
    #pragma GCC unroll 8
    for (auto& v : a.q) v = vec{};
}

HOT void add(lanes& a, const lanes& b) {
    #pragma GCC unroll 8
    for (int i = 0; i < regs; ++i) a.q[i] += b.q[i];
}

// The labels of one part in increasing order, one per byte.
struct ranks {
    std::uint8_t r[8];
    int m;
#if defined(__AVX2__)
    __m128i v;
#elif defined(__aarch64__)
    uint8x16_t v;
#endif
};

HOT void make(ranks& k, std::uint64_t packed, int m) {
    std::memcpy(k.r, &packed, sizeof k.r);
    k.m = m;
#if defined(__AVX2__)
    k.v = _mm_cvtsi64_si128(static_cast<long long>(packed));
#elif defined(__aarch64__)
    k.v = vcombine_u8(vcreate_u8(packed), vcreate_u8(0));
#endif
}

// Up to sixteen values, looked up by the byte lanes of an index table.
struct tab {
#if defined(__AVX2__)
    __m256i v;  // the same sixteen bytes in both halves
#elif defined(__aarch64__)
    uint8x16_t v;
#else
    std::uint8_t b[16];
    int m;  // indices are below m
#endif
};

// t[a] = row[label of rank a].  The AVX2 walk takes labels below 16 only,
// which one 16-byte shuffle reaches.
HOT void gather(tab& t, const std::uint8_t* row, const ranks& k) {
#if defined(__AVX2__)
    t.v = _mm256_broadcastsi128_si256(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)), k.v));
#elif defined(__aarch64__)
    uint8x16x2_t both = {{vld1q_u8(row), vld1q_u8(row + 16)}};
    t.v = vqtbl2q_u8(both, k.v);
#else
    for (int a = 0; a < k.m; ++a) t.b[a] = row[k.r[a]];
    t.m = k.m;
#endif
}

// t[pair_index(a, b)]: the labels of ranks a < b in k share a factor.
HOT void pairs(tab& t, const ranks& k) {
#if defined(__AVX2__)
    __m128i m = _mm_setzero_si128();
    for (int a = 0; a + 1 < k.m; ++a) {
        __m128i row = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tabs.share[k.r[a]])), k.v);
        m = _mm_or_si128(m, _mm_shuffle_epi8(row, _mm_load_si128(reinterpret_cast<const __m128i*>(tabs.gap[a]))));
    }
    t.v = _mm256_broadcastsi128_si256(m);
#elif defined(__aarch64__)
    uint8x16_t m = vdupq_n_u8(0);
    for (int a = 0; a + 1 < k.m; ++a) {
        const std::uint8_t* s = tabs.share[k.r[a]];
        uint8x16x2_t both = {{vld1q_u8(s), vld1q_u8(s + 16)}};
        m = vorrq_u8(m, vqtbl1q_u8(vqtbl2q_u8(both, k.v), vld1q_u8(tabs.gap[a])));
    }
    t.v = m;
#else
    std::memset(t.b, 0, sizeof t.b);
    for (int a = 0; a < k.m; ++a)
        for (int b = a + 1; b < k.m; ++b) t.b[pair_index(a, b)] = tabs.share[k.r[a]][k.r[b]];
    t.m = 10;
#endif
}

// a += t[idx], lane by lane.
HOT void look(lanes& a, const tab& t, const std::uint8_t* idx) {
    #pragma GCC unroll 8
    for (int i = 0; i < regs; ++i) {
#if defined(__AVX2__)
        a.q[i] += (vec)_mm256_shuffle_epi8(t.v, _mm256_load_si256(reinterpret_cast<const __m256i*>(idx + vw * i)));
#elif defined(__aarch64__)
        a.q[i] += (vec)vqtbl1q_u8(t.v, vld1q_u8(idx + vw * i));
#else
        vec x = load(idx + vw * i), s{};
        for (int v = 0; v < t.m; ++v) s |= (vec)(x == static_cast<std::uint8_t>(v)) & t.b[v];
        a.q[i] += s;
#endif
    }
}

// The first lane of `a` that holds `low`, or -1.
HOT int first(const lanes& a, std::uint8_t low) {
    #pragma GCC unroll 8
    for (int i = 0; i < regs; ++i) {
        vec e = (vec)(a.q[i] == low);
#if defined(__AVX2__)
        unsigned hit = static_cast<unsigned>(_mm256_movemask_epi8((__m256i)e));
        if (hit) return vw * i + __builtin_ctz(hit);
#else
        std::uint8_t b[vw];
        std::memcpy(b, &e, vw);
        std::uint64_t w0, w1;
        std::memcpy(&w0, b, 8);
        std::memcpy(&w1, b + 8, 8);
        if (w0 | w1)
            for (int l = 0; l < vw; ++l)
                if (b[l]) return vw * i + l;
#endif
    }
    return -1;
}

// One block's scoring: the walk, the two parts' labels of the current set,
// and what the broadcast part adds.
struct score {
    explicit score(walk& v) : w(v) {}  // leaves the rest to be filled as needed
    walk& w;
    ranks R, S;  // labels of the lane part and of the broadcast part
    int rest;    // orderings of the broadcast vertices after qv[depth - 1]
    lanes acc;   // the lowest count seen in each lane
    // cross[d][s]: what qv[d] adds to each lane for its edges to the lane
    // part when it takes the label of rank s in S.
    lanes cross[five][five];
    alignas(32) std::uint8_t g[width];  // g[j]: the broadcast part's count in its ordering j
    std::uint8_t lows[252];             // each set's lowest count
    int qsorted[five];                  // the broadcast part's vertices in increasing order
    // While locating: the count sought and the lowest key found at it.
    std::uint8_t low;
    std::uint64_t key;
    int shift[most];  // where a block vertex's label stands in a key
};

// The key of the labelling in lane l of broadcast ordering j: the block's
// labels, five bits each, the block's first vertex in the highest bits, so
// that keys compare as the labellings do.
HOT std::uint64_t key_of(const score& c, int j, int l) {
    const walk& w = c.w;
    std::uint64_t k = 0;
    for (int i = 0; i < w.p; ++i) k |= static_cast<std::uint64_t>(c.R.r[tabs.at[w.p][i][l]]) << c.shift[w.pv[i]];
    for (int d = 0; d < w.x; ++d) k |= static_cast<std::uint64_t>(c.S.r[tabs.at[w.x][d][j]]) << c.shift[w.qv[d]];
    return k;
}

// The leaves: every ordering j of the broadcast part from here adds its count
// to every lane of F.  Either the lanes' minimum is kept, or, while locating,
// the first lane at the count sought.  Within one j, lanes run in the
// lexicographic order of the lane part's labels, so the first hit is the
// smallest labelling of that j.
template <bool locate>
HOT void leaves(score& c, const lanes& F, int j) {
    if (!locate) {
        lanes a = c.acc;
        for (int t = j; t < j + c.rest; ++t) {
            std::uint8_t b = c.g[t];
            #pragma GCC unroll 8
            for (int i = 0; i < regs; ++i) {
                vec s = F.q[i] + b;
                a.q[i] = s < a.q[i] ? s : a.q[i];
            }
        }
        c.acc = a;
    } else {
        for (int t = j; t < j + c.rest; ++t) {
            lanes s = F;
            #pragma GCC unroll 8
            for (auto& v : s.q) v += c.g[t];
            int l = first(s, c.low);
            if (l >= 0) {
                std::uint64_t k = key_of(c, t, l);
                if (k < c.key) c.key = k;
            }
        }
    }
}

// Chooses the labels of qv[d], qv[d + 1]... (levels left) in increasing
// order, adding each one's crossing edges to the lanes, then hands the
// remaining orderings to the leaves.  `j` counts broadcast orderings in
// lexicographic order.
template <int levels, bool locate>
HOT void fold(score& c, const lanes& F, unsigned left, int d, int& j) {
    if constexpr (levels == 0) {
        (void)left;
        (void)d;
        leaves<locate>(c, F, j);
        j += c.rest;
    } else {
        for (unsigned m = left; m; m &= m - 1) {
            int s = __builtin_ctz(m);
            lanes G = F;
            add(G, c.cross[d][s]);
            fold<levels - 1, locate>(c, G, left & ~(1u << s), d + 1, j);
        }
    }
}

// The lane part's counts for the labels in c.R, one ordering per lane.  The
// lane part has five vertices unless the whole tree has fewer; `size` says
// so at compile time where it is known.
template <int size>
HOT void lane_part(const score& c, lanes& F) {
    const walk& w = c.w;
    const int p = size ? size : w.p;
    tab t;
    clear(F);
    #pragma GCC unroll 5
    for (int i = 0; i < p; ++i) {
        gather(t, w.cnt[w.pv[i]], c.R);
        look(F, t, tabs.at[p][i]);
    }
    if (w.npair) {
        pairs(t, c.R);
        for (int e = 0; e < w.npair; ++e) look(F, t, tabs.pair[p][w.ppair[e][0]][w.ppair[e][1]]);
    }
}

// The lowest count of all lanes.
HOT int lowest(const lanes& a) {
    vec m = a.q[0];
    #pragma GCC unroll 8
    for (int i = 1; i < regs; ++i) m = a.q[i] < m ? a.q[i] : m;
#if defined(__AVX2__)
    __m128i h = _mm_min_epu8(_mm256_castsi256_si128((__m256i)m), _mm256_extracti128_si256((__m256i)m, 1));
    h = _mm_min_epu8(h, _mm_srli_epi16(h, 8));  // each word: the smaller of its two bytes
    return _mm_cvtsi128_si32(_mm_minpos_epu16(h)) & 0xff;
#else
    std::uint8_t b[vw];
    std::memcpy(b, &m, vw);
    int low = 255;
    for (int l = 0; l < vw; ++l) low = b[l] < low ? b[l] : low;
    return low;
#endif
}

// Scores one set: the lane part takes the labels `rp` (packed bytes), the
// broadcast part the labels `sp`.
template <bool locate>
HOT void score_set(score& c, std::uint64_t rp, std::uint64_t sp) {
    walk& w = c.w;
    make(c.R, rp, w.p);
    make(c.S, sp, w.x);
    tab t;
    lanes F;
    if (w.p == five) lane_part<five>(c, F);
    else lane_part<0>(c, F);
    if (!w.x) {
        c.g[0] = 0;
    } else {
        lanes G;
        clear(G);
        for (int d = 0; d < w.x; ++d) {
            gather(t, w.cnt[w.qv[d]], c.S);
            look(G, t, tabs.at[w.x][d]);
        }
        if (w.nqpair) {
            pairs(t, c.S);
            for (int e = 0; e < w.nqpair; ++e) look(G, t, tabs.pair[w.x][w.qpair[e][0]][w.qpair[e][1]]);
        }
        std::memcpy(c.g, &G, sizeof c.g);
    }
    for (int d = 0; d < w.depth; ++d)
        for (int s = 0; s < w.x; ++s) {
            gather(t, tabs.share[c.S.r[s]], c.R);
            lanes& C = c.cross[d][s];
            clear(C);
            for (int e = 0; e < w.ncross[d]; ++e) look(C, t, tabs.at[w.p][w.cross[d][e]]);
        }
    unsigned all = (1u << w.x) - 1;
    int j = 0;
    switch (w.depth) {
    case 0: fold<0, locate>(c, F, all, 0, j); break;
    case 1: fold<1, locate>(c, F, all, 0, j); break;
    case 2: fold<2, locate>(c, F, all, 0, j); break;
    case 3: fold<3, locate>(c, F, all, 0, j); break;
    case 4: fold<4, locate>(c, F, all, 0, j); break;
    default: fold<5, locate>(c, F, all, 0, j); break;
    }
}

// The smallest key of any labelling of a set: both parts' labels in
// increasing order of their vertices.
HOT std::uint64_t smallest(const score& c, std::uint64_t rp, std::uint64_t sp) {
    const walk& w = c.w;
    std::uint64_t k = 0;
    for (int i = 0; i < w.p; ++i) k |= (rp >> (8 * i) & 255) << c.shift[w.pv[i]];
    for (int d = 0; d < w.x; ++d) k |= (sp >> (8 * d) & 255) << c.shift[c.qsorted[d]];
    return k;
}

// Runs every set of the block: the labels of `r` (k of them, increasing)
// split into the lane part's and the broadcast part's.  Scoring, it notes
// each set's lowest count and returns the block's; locating, it runs only
// the sets whose lowest is the count sought.
template <bool locate>
int score_all(score& c, const std::uint8_t* r) {
    const walk& w = c.w;
#if defined(__AVX2__)
    __m128i labels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
#endif
    int low = 255;
    for (int s = 0; s < tabs.nsub[w.k]; ++s) {
        if (locate && c.lows[s] != c.low) continue;
        const std::uint8_t* at = tabs.pick[w.k][s];
#if defined(__AVX2__)
        __m128i both = _mm_shuffle_epi8(labels, _mm_load_si128(reinterpret_cast<const __m128i*>(at)));
        auto rp = static_cast<std::uint64_t>(_mm_cvtsi128_si64(both));
        auto sp = static_cast<std::uint64_t>(_mm_extract_epi64(both, 1));
#else
        std::uint64_t rp = 0, sp = 0;
        for (int i = 0; i < w.p; ++i) rp |= static_cast<std::uint64_t>(r[at[i]]) << (8 * i);
        for (int i = 0; i < w.x; ++i) sp |= static_cast<std::uint64_t>(r[at[8 + i]]) << (8 * i);
#endif
        if (locate && smallest(c, rp, sp) >= c.key) continue;  // no labelling of the set comes first
        if (!locate) {
            #pragma GCC unroll 8
            for (auto& v : c.acc.q) v = vec{} + static_cast<std::uint8_t>(255);
        }
        score_set<locate>(c, rp, sp);
        if (!locate) {
            int l = lowest(c.acc);
            c.lows[s] = static_cast<std::uint8_t>(l);
            low = l < low ? l : low;
        }
    }
    return low;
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

// Scores every labelling of the block; compares only the block's lowest
// count with the best so far, and only when it is strictly lower finds the
// lexicographically first labelling at that count.
void block(walk& w, std::uint32_t free, int base) {
    score c(w);
    int low;
    if (w.x == 0) {
        // One set and no broadcast part: the lane part's lanes are the
        // counts, and the first lane at the lowest is the labelling sought.
        make(c.R, w.k == five ? labels<five>(free, five) : labels<0>(free, w.k), w.p);
        make(c.S, 0, 0);
        lanes F;
        if (w.p == five) lane_part<five>(c, F);
        else lane_part<0>(c, F);
        low = lowest(F);
        if (base + low >= w.bad) return;
        for (int i = 0; i < w.k; ++i) c.shift[w.tail + i] = 5 * (w.k - 1 - i);
        c.key = key_of(c, 0, first(F, static_cast<std::uint8_t>(low)));
    } else {
        std::uint8_t r[most] = {};
        for (int i = 0; i < w.k; ++i, free &= free - 1) r[i] = static_cast<std::uint8_t>(__builtin_ctz(free));
        c.rest = tabs.fact[w.x - w.depth];
        low = score_all<false>(c, r);
        if (base + low >= w.bad) return;
        c.low = static_cast<std::uint8_t>(low);
        c.key = ~std::uint64_t{0};
        for (int i = 0; i < w.k; ++i) c.shift[w.tail + i] = 5 * (w.k - 1 - i);
        for (int d = 0; d < w.x; ++d) {
            int v = w.qv[d], e = d;
            for (; e > 0 && c.qsorted[e - 1] > v; --e) c.qsorted[e] = c.qsorted[e - 1];
            c.qsorted[e] = v;
        }
        score_all<true>(c, r);
    }
    std::memcpy(w.ans, w.lab, static_cast<std::size_t>(w.tail));
    for (int i = 0; i < w.k; ++i) w.ans[w.tail + i] = static_cast<std::uint8_t>(c.key >> c.shift[w.tail + i] & 31);
    w.bad = base + low;
}

HOT void add_row(std::uint8_t* to, const std::uint8_t* row) {
    for (int i = 0; i < most; i += vw) {
        vec v = load(to + i) + load(row + i);
        std::memcpy(to + i, &v, vw);
    }
}

HOT void sub_row(std::uint8_t* to, const std::uint8_t* row) {
    for (int i = 0; i < most; i += vw) {
        vec v = load(to + i) - load(row + i);
        std::memcpy(to + i, &v, vw);
    }
}

// Places vertex d with every label left in `free`, smallest first, then hands
// the rest to the block.  The depth is bounded by `most`, not by the input.
void place(walk& w, int d, std::uint32_t free, int base) {
    if (d == w.tail) {
        block(w, free, base);
        return;
    }
    const std::uint8_t* next = w.later[d];
    int many = w.nlater[d];
    for (std::uint32_t left = free; left; left &= left - 1) {
        int l = __builtin_ctz(left);
        w.lab[d] = static_cast<std::uint8_t>(l);
        for (int k = 0; k < many; ++k) add_row(w.cnt[next[k]], tabs.share[l]);
        place(w, d + 1, free & ~(UINT32_C(1) << l), base + w.cnt[d][l]);
        for (int k = 0; k < many; ++k) sub_row(w.cnt[next[k]], tabs.share[l]);
    }
}

void run(walk& w) { place(w, 0, (w.n == most ? 0 : UINT32_C(1) << w.n) - 1, 0); }

}  // namespace
