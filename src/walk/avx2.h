// AVX2's primitives for the walk's algorithm (algorithm.h): 32-byte vectors,
// each lookup table held in both 16-byte halves of a register so that one
// shuffle (vpshufb) looks up 32 lanes.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace {
typedef std::uint8_t vec __attribute__((vector_size(32)));
typedef __m128i index_reg;
}  // namespace

#include "lanes.h"

namespace {

// Up to sixteen values, looked up by the byte lanes of an index table.
struct lut {
    __m256i v;  // the same sixteen bytes in both halves
};

// t holds v in both halves.
HOT void hold(lut& t, __m128i v) { t.v = _mm256_broadcastsi128_si256(v); }

// Bit a set where lane a of e is not zero.
HOT std::uint32_t lane_bits(vec e) { return static_cast<std::uint32_t>(_mm256_movemask_epi8((__m256i)e)); }

}  // namespace

#include "ssse3_shuffles.h"

namespace {

// t[idx[a]] in lane a of one register.
HOT vec lookup(const lut& t, const std::uint8_t* idx) {
    return (vec)_mm256_shuffle_epi8(t.v, _mm256_load_si256(reinterpret_cast<const __m256i*>(idx)));
}

// The first lane of e that is not zero, or -1.
HOT int first_lane(vec e) {
    unsigned hit = static_cast<unsigned>(_mm256_movemask_epi8((__m256i)e));
    return hit ? __builtin_ctz(hit) : -1;
}

// The lowest lane of m.
HOT int min_lane(vec m) {
    return min16(_mm_min_epu8(_mm256_castsi256_si128((__m256i)m), _mm256_extracti128_si256((__m256i)m, 1)));
}

template <class V>
HOT void pin(V& v) { __asm__("" : "+x"(v)); }

HOT void quads(vec p, vec& lo, vec& hi) {
    // Each 16-byte half shuffles the even bytes of one 8-byte quarter.
    const __m256i even = _mm256_setr_epi8(0, 0, 0, 0, 2, 2, 2, 2, 4, 4, 4, 4, 6, 6, 6, 6, 0, 0, 0, 0, 2, 2, 2, 2, 4, 4, 4, 4, 6, 6,
                                          6, 6);
    lo = (vec)_mm256_shuffle_epi8(_mm256_permute4x64_epi64((__m256i)p, 0x50), even);
    hi = (vec)_mm256_shuffle_epi8(_mm256_permute4x64_epi64((__m256i)p, 0xfa), even);
}

// A broadcast is an operand of the add: the leaves need no steps.
typedef no_steps leaf_steps;

}  // namespace
