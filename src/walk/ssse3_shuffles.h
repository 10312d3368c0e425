// The lookups AVX2 and SSSE3 code share: byte shuffles (pshufb) of sixteen
// entries, SSE4.1's phminposuw for the lowest lane, and the orderings at a
// count found by byte masks.  Included by avx2.h and ssse3.h after lanes.h,
// once they have defined `lut`, hold() and lane_bits().
#pragma once

#include "lanes.h"

#include <immintrin.h>

namespace {

HOT index_reg index_of(std::uint64_t packed) { return _mm_cvtsi64_si128(static_cast<long long>(packed)); }
HOT index_reg index_of(const std::uint8_t* b) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)); }

// row[k.r[a]] in lane a, for indices below 16 (a block's own row by
// position, or the walk's by label), or, when `wide`, for labels below 32 in
// one of the walk's rows.  A wide lookup shuffles each 16-byte half of the
// row, the lanes whose label lies in the other half zeroed by bit 7 of their
// index (0x70 sets it for labels 16..31, -16 for 0..15), and ors the two.
template <bool wide>
HOT __m128i fetch(const std::uint8_t* row, const ranks& k) {
    const __m128i* half = reinterpret_cast<const __m128i*>(row);
    if constexpr (!wide) return _mm_shuffle_epi8(_mm_loadu_si128(half), k.v);
    __m128i lo = _mm_add_epi8(k.v, _mm_set1_epi8(0x70)), hi = _mm_sub_epi8(k.v, _mm_set1_epi8(16));
    return _mm_or_si128(_mm_shuffle_epi8(_mm_loadu_si128(half), lo), _mm_shuffle_epi8(_mm_loadu_si128(half + 1), hi));
}

// to[a] = row[k.r[a]], labels below 32: a block's own row from one of the
// walk's.
HOT void copy_row(std::uint8_t* to, const std::uint8_t* row, const ranks& k) {
    _mm_store_si128(reinterpret_cast<__m128i*>(to), fetch<true>(row, k));
}

// t[a] = row[k.r[a]].
template <reach r>
HOT void gather(lut& t, const std::uint8_t* row, const ranks& k) {
    hold(t, fetch<r == below32>(row, k));
}

// t[pair_index(a, b)]: the indices of ranks a < b in k share a factor, as
// the table `share` says: the block's own, or tables.share.
template <reach r>
HOT void pairs(lut& t, const ranks& k, const std::uint8_t* share) {
    constexpr int stride = r == own ? 16 : most;
    __m128i all = _mm_setzero_si128();
    for (int a = 0; a + 1 < k.m; ++a) {
        __m128i gap = _mm_load_si128(reinterpret_cast<const __m128i*>(tables.gap[a]));
        all = _mm_or_si128(all, _mm_shuffle_epi8(fetch<r == below32>(share + stride * k.r[a], k), gap));
    }
    hold(t, all);
}

// The lowest of sixteen bytes.
HOT int min16(__m128i h) {
    h = _mm_min_epu8(h, _mm_srli_epi16(h, 8));  // each word: the smaller of its two bytes
    return _mm_cvtsi128_si32(_mm_minpos_epu16(h)) & 0xff;
}

// f(t) for each ordering t from j to j + rest - 1 whose count g[t] is
// `need`, in increasing order.  The counts are compared with it a register
// at a time, and the hits taken from the bits of those in the range: a scan
// that gathered them one by one would carry its count from each ordering to
// the next, a chain of four or so cycles per ordering.  A `need` below 0,
// taken as a byte above any count of a tree's edges, matches none.
template <class F>
HOT void orderings_at(const std::uint8_t* g, int need, int j, int rest, F f) {
    const vec sought = vec{} + static_cast<std::uint8_t>(need);
    for (int from = j / vw * vw; from < j + rest; from += vw) {
        std::uint64_t hit = lane_bits((vec)(load(g + from) == sought));
        if (from < j) hit &= ~std::uint64_t{0} << (j - from);
        if (j + rest - from < vw) hit &= (std::uint64_t{1} << (j + rest - from)) - 1;
        for (; hit; hit &= hit - 1) f(from + __builtin_ctzll(hit));
    }
}

}  // namespace
