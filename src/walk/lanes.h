// What the walk's algorithm (algorithm.h) and every kind of code's
// primitives share: the lanes of one part's orderings and the indices a
// lookup takes.  Included by a kind's header once it has named
// its vector `vec` and the register `index_reg` that holds sixteen indices;
// that header then defines the primitives declared here.
#pragma once

#include "packing.h"
#include "walk.h"

#include <cstring>
#include <utility>

namespace {

#define HOT inline __attribute__((always_inline))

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

// The byte lanes of v, each below 16, in both nibbles: a shift of 16-bit
// lanes moves no bit across a byte.
HOT vec nibbles(vec v) {
    typedef std::uint16_t words __attribute__((vector_size(vw)));
    words w;
    std::memcpy(&w, &v, sizeof w);
    w <<= 4;
    vec high;
    std::memcpy(&high, &w, sizeof high);
    return v | high;
}

// The byte lanes of v, counts of the lane part, saturated at t (every lane
// of `t`) and put in both nibbles.
HOT vec low_nibbles(vec v, vec t) { return nibbles(v < t ? v : t); }

// f + b in every byte of f, b a byte repeated in all four of a 32-bit word:
// no nibble of the sums passes 15, so no carry crosses a byte, and a word's
// broadcast is a plain load where a byte's is a shuffle too.
HOT vec add_words(vec f, std::uint32_t b) {
    typedef std::uint32_t words __attribute__((vector_size(vw)));
    words w;
    std::memcpy(&w, &f, sizeof w);
    w += b;
    vec s;
    std::memcpy(&s, &w, sizeof s);
    return s;
}

// The even bytes of p, each repeated in all four bytes of a 32-bit word:
// the first half of them in lo, the second half in hi.  Each instruction
// set's own; spread_quads() in plain generic vectors.
HOT void quads(vec p, vec& lo, vec& hi);

template <int from, std::size_t... i>
HOT vec quads_from(vec p, std::index_sequence<i...>) {
    return __builtin_shufflevector(p, p, (from + 2 * static_cast<int>(i / 4))...);
}

HOT void spread_quads(vec p, vec& lo, vec& hi) {
    lo = quads_from<0>(p, std::make_index_sequence<vw>());
    hi = quads_from<vw / 2>(p, std::make_index_sequence<vw>());
}

// v, a vector of bytes, in a register as it stands: the compiler may not
// move into it what comes later, such as reassociated ands, which would
// need more registers than there are.  Each kind's own.
template <class V>
HOT void pin(V& v);

HOT void add(lanes& a, const lanes& b) {
    #pragma GCC unroll 8
    for (int i = 0; i < regs; ++i) a.q[i] += b.q[i];
}

// Up to sixteen indices in increasing order, one per byte: positions into a
// block's own rows, or labels into the walk's.
struct ranks {
    std::uint8_t r[lookup_size];
    int m;
    index_reg v;  // the same, in the register the kind looks up with
};

// The index register of the eight bytes of `packed`, and of the sixteen at
// `b`: each kind's own.
HOT index_reg index_of(std::uint64_t packed);
HOT index_reg index_of(const std::uint8_t* b);

// From the first m of the eight bytes of `packed`.
HOT void make(ranks& k, std::uint64_t packed, int m) {
    std::memcpy(k.r, &packed, sizeof packed);
    std::memset(k.r + sizeof packed, 0, sizeof k.r - sizeof packed);
    k.m = m;
    k.v = index_of(packed);
}

// From the first m of the sixteen bytes at `b`.
HOT void make(ranks& k, const std::uint8_t* b, int m) {
    std::memcpy(k.r, b, sizeof k.r);
    k.m = m;
    k.v = index_of(b);
}

// Which rows a lookup reads: the block's own, by position, or the walk's, by
// label, where all labels are below 16 (one 16-byte shuffle reaches them)
// or below 32.
enum reach { own, below16, below32 };
static_assert(lookup_size == 16 && most == 2 * lookup_size, "below16 is one lookup, below32 two");

// The first lane of `e` that is not zero, or -1, the lowest lane of `m`, and
// the orderings at a count, lane by lane in plain code: for the instruction
// sets of 16-byte vectors without a byte mask or a horizontal minimum.
HOT int scan_first(vec e) {
    std::uint8_t b[vw];
    std::memcpy(b, &e, vw);
    std::uint64_t w0, w1;
    std::memcpy(&w0, b, 8);
    std::memcpy(&w1, b + 8, 8);
    if (w0 | w1)
        for (int l = 0; l < vw; ++l)
            if (b[l]) return l;
    return -1;
}

HOT int scan_min(vec m) {
    std::uint8_t b[vw];
    std::memcpy(b, &m, vw);
    int low = no_count;
    for (int l = 0; l < vw; ++l) low = b[l] < low ? b[l] : low;
    return low;
}

// f(t) for each ordering t from j to j + rest - 1 whose count g[t] is
// `need`, in increasing order: first gathered without a branch, then called.
template <class F>
HOT void scan_at(const std::uint8_t* g, int need, int j, int rest, F f) {
    int at[wide], n = 0;
    for (int t = j; t < j + rest; ++t) {
        at[n] = t;
        n += g[t] == need;
    }
    for (int h = 0; h < n; ++h) f(at[h]);
}

// The leaves' minimum where a broadcast costs nothing extra: every ordering
// from g[0] to g[rest - 1] adds its count to every lane of F, and acc keeps
// each lane's lowest.  Two orderings a round where there are two, which
// halves the loop's own instructions against the adds and minimums.
HOT void spread_min(lanes& acc, const lanes& F, const std::uint8_t* g, int rest) {
    lanes a = acc;
    const std::uint8_t* end = g + rest;
    #pragma GCC unroll 2
    for (; g < end; ++g) {
        std::uint8_t b = *g;
        #pragma GCC unroll 8
        for (int i = 0; i < regs; ++i) {
            vec s = F.q[i] + b;
            a.q[i] = s < a.q[i] ? s : a.q[i];
        }
    }
    acc = a;
}

// The leaves of the kinds whose broadcast is an operand of the
// add: no steps to prepare, spread_min() over the orderings g[j..j + rest).
struct no_steps {};
HOT void prepare_leaves(no_steps&, const std::uint8_t*, int) {}
HOT void leaves_min(lanes& acc, const lanes& F, const std::uint8_t* g, const no_steps&, int j, int rest) {
    spread_min(acc, F, g + j, rest);
}

}  // namespace
