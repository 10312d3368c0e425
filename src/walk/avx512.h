// AVX-512's primitives for the walk's algorithm (algorithm.h), with AVX512BW's
// byte lanes and VBMI's byte permutes: 64-byte vectors, each lookup table
// held in all four 16-byte lanes of a register so that one shuffle
// (vpshufb) looks up 64 lanes, and the lanes scanned by mask registers.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace {
typedef std::uint8_t vec __attribute__((vector_size(64)));
typedef __m128i index_reg;
}  // namespace

#include "lanes.h"

namespace {

// Up to sixteen values, looked up by the byte lanes of an index table.
struct lut {
    __m512i v;  // the same sixteen bytes in all four lanes
};

// Here and below, the intrinsics masked with every bit set rather than
// the plain ones, which GCC 12 compiles the same but warns of the undefined
// lanes they start from.
HOT void hold(lut& t, __m128i v) { t.v = _mm512_maskz_broadcast_i32x4(static_cast<__mmask16>(-1), v); }

// Bit a set where lane a of e is not zero.
HOT std::uint64_t lane_bits(vec e) { return _mm512_test_epi8_mask((__m512i)e, (__m512i)e); }

}  // namespace

#include "ssse3_shuffles.h"

namespace {

// t[idx[a]] in lane a of one register.
HOT vec lookup(const lut& t, const std::uint8_t* idx) {
    return (vec)_mm512_shuffle_epi8(t.v, _mm512_loadu_si512(idx));
}

// The first lane of e that is not zero, or -1.
HOT int first_lane(vec e) {
    std::uint64_t hit = lane_bits(e);
    return hit ? __builtin_ctzll(hit) : -1;
}

// The lowest lane of m.
HOT int min_lane(vec m) {
    __m256i half[2];
    std::memcpy(half, &m, sizeof half);
    __m256i h = _mm256_min_epu8(half[0], half[1]);
    return min16(_mm_min_epu8(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1)));
}

// Any of the 32 registers.
template <class V>
HOT void pin(V& v) { __asm__("" : "+v"(v)); }

HOT void quads(vec p, vec& lo, vec& hi) {
    alignas(64) static constexpr std::uint8_t even[2][64] = {
        {0,  0,  0,  0,  2,  2,  2,  2,  4,  4,  4,  4,  6,  6,  6,  6,  8,  8,  8,  8,  10, 10,
         10, 10, 12, 12, 12, 12, 14, 14, 14, 14, 16, 16, 16, 16, 18, 18, 18, 18, 20, 20, 20, 20,
         22, 22, 22, 22, 24, 24, 24, 24, 26, 26, 26, 26, 28, 28, 28, 28, 30, 30, 30, 30},
        {32, 32, 32, 32, 34, 34, 34, 34, 36, 36, 36, 36, 38, 38, 38, 38, 40, 40, 40, 40, 42, 42,
         42, 42, 44, 44, 44, 44, 46, 46, 46, 46, 48, 48, 48, 48, 50, 50, 50, 50, 52, 52, 52, 52,
         54, 54, 54, 54, 56, 56, 56, 56, 58, 58, 58, 58, 60, 60, 60, 60, 62, 62, 62, 62}};
    const auto all = static_cast<__mmask64>(-1);
    lo = (vec)_mm512_maskz_permutexvar_epi8(all, _mm512_loadu_si512(even[0]), (__m512i)p);
    hi = (vec)_mm512_maskz_permutexvar_epi8(all, _mm512_loadu_si512(even[1]), (__m512i)p);
}

// A broadcast is an operand of the add: the leaves need no steps.
typedef no_steps leaf_steps;

}  // namespace
