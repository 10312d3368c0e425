// SSSE3's primitives, with SSE4.1's minimum, for the walk's algorithm
// (algorithm.h): 16-byte vectors and shuffles (pshufb), and leaves that climb
// from one broadcast ordering to the next by steps.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace {
typedef std::uint8_t vec __attribute__((vector_size(16)));
typedef __m128i index_reg;
}  // namespace

#include "lanes.h"

namespace {

// Up to sixteen values, looked up by the byte lanes of an index table.
struct lut {
    __m128i v;
};

HOT void hold(lut& t, __m128i v) { t.v = v; }

// Bit a set where lane a of e is not zero.
HOT std::uint32_t lane_bits(vec e) { return static_cast<std::uint32_t>(_mm_movemask_epi8((__m128i)e)); }

}  // namespace

#include "ssse3_shuffles.h"

namespace {

template <class V>
HOT void pin(V& v) { __asm__("" : "+x"(v)); }

HOT void quads(vec p, vec& lo, vec& hi) {
    lo = (vec)_mm_shuffle_epi8((__m128i)p, _mm_setr_epi8(0, 0, 0, 0, 2, 2, 2, 2, 4, 4, 4, 4, 6, 6, 6, 6));
    hi = (vec)_mm_shuffle_epi8((__m128i)p, _mm_setr_epi8(8, 8, 8, 8, 10, 10, 10, 10, 12, 12, 12, 12, 14, 14, 14, 14));
}

// t[idx[a]] in lane a of one register.
HOT vec lookup(const lut& t, const std::uint8_t* idx) {
    return (vec)_mm_shuffle_epi8(t.v, _mm_load_si128(reinterpret_cast<const __m128i*>(idx)));
}

// The first lane of e that is not zero, or -1.
HOT int first_lane(vec e) {
    unsigned hit = static_cast<unsigned>(_mm_movemask_epi8((__m128i)e));
    return hit ? __builtin_ctz(hit) : -1;
}

// The lowest lane of m.
HOT int min_lane(vec m) { return min16((__m128i)m); }

// The leaves, scoring, in SSSE3 code: each lane's count in ordering t is
// formed as its count in ordering t - 1 plus the step from the one to the
// other, and compared.  That costs one add and one minimum per register,
// where F plus a broadcast would cost a copy as well in SSE's two-operand
// instructions.  step[j]: g[j] - g[j - 1] in every lane.
struct leaf_steps {
    vec step[wide];
};

// The steps of the broadcast part's counts g, its first `count` orderings:
// each lane's g less the lane before it (the first lane's less the last of
// the register before), then each lane spread to all.
HOT void prepare_leaves(leaf_steps& s, const std::uint8_t* g, int count) {
    for (int j = 0; j < count; j += vw) {
        __m128i now = (__m128i)load(g + j), before = j ? (__m128i)load(g + j - vw) : _mm_setzero_si128();
        __m128i up = _mm_sub_epi8(now, _mm_alignr_epi8(now, before, 15));
        #pragma GCC unroll 16
        for (int k = 0; k < vw; ++k) s.step[j + k] = (vec)_mm_shuffle_epi8(up, _mm_set1_epi8(static_cast<char>(k)));
    }
}

// The orderings g[j..j + rest) of the broadcast part over every lane of F,
// each lane's lowest kept in acc.  Out of line, since inlined into the fold
// it had GCC keep more than sixteen registers live and spill minimums in the
// loop.
__attribute__((noinline)) void leaves_min(lanes& acc, const lanes& F, const std::uint8_t* g, const leaf_steps& s, int j,
                                          int rest) {
    vec b = vec{} + g[j];
    // Four registers at a time, which with their minimums and the step fit
    // in the sixteen registers there are.
    #pragma GCC unroll 2
    for (int h = 0; h < regs; h += 4) {
        vec a[4], y[4];
        #pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            y[i] = F.q[h + i] + b;
            a[i] = y[i] < acc.q[h + i] ? y[i] : acc.q[h + i];
        }
        for (const vec* up = s.step + j + 1; up < s.step + j + rest; ++up) {
            #pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) {
                y[i] += *up;
                a[i] = y[i] < a[i] ? y[i] : a[i];
            }
        }
        #pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) acc.q[h + i] = a[i];
    }
}

}  // namespace
