// The whole table's sums, written once over each kind of code's vectors:
// a tree's rows added in bit planes, one labelling per bit, and the first
// labelling at the lowest count (see whole.cpp for the table itself).
#pragma once

#include "lanes.h"

#include <cstring>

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

// Which labellings of the vector at word i of `words` there are: all but
// in the last vector, whose bits past the last labelling `last` clears.
HOT bits labellings_at(std::size_t i, std::size_t words, bits last) { return i + per < words ? ~bits{} : last; }

// Whether any bit of v is set.
HOT bool any_bit(bits v) {
    std::uint64_t seen = 0;
    for (int w = 0; w < per; ++w) seen |= v[w];
    return seen != 0;
}

// The rank of the first labelling set in v, the vector at word i, or -1.
HOT std::int64_t first_bit(bits v, std::size_t i) {
    for (int w = 0; w < per; ++w)
        if (v[w]) return static_cast<std::int64_t>(64 * (i + w) + static_cast<std::size_t>(__builtin_ctzll(v[w])));
    return -1;
}

// The first labelling of `words` words whose bit hit(i) sets, hit(i) the
// vector at word i.  Some labelling is always set.
template <class F>
HOT std::uint32_t first_of(std::size_t words, F hit) {
    for (std::size_t i = 0; i < words; i += per) {
        std::int64_t r = first_bit(hit(i), i);
        if (r >= 0) return static_cast<std::uint32_t>(r);
    }
    return 0;  // not reached
}

// The counts of every labelling of the tree whose rows are rows[0..m), in
// `planes` bit planes at `plane`; the labellings at 0.
template <int m, int planes>
HOT bits form_planes(const std::uint64_t* const* rows, std::size_t words, bits last, bits* plane) {
    bits any{};
    for (std::size_t i = 0; i < words; i += per) {
        bits x[m], b[planes];
        #pragma GCC unroll 8
        for (int e = 0; e < m; ++e) x[e] = load_bits(rows[e] + i);
        sum<m, planes>(x, b);
        bits* at = plane + planes * (i / per);
        bits zero = b[0];
        #pragma GCC unroll 4
        for (int k = 0; k < planes; ++k) at[k] = b[k], zero |= b[k];
        any |= ~zero & labellings_at(i, words, last);
    }
    return any;
}

// The labellings at count `low` in the vector at word i, whose planes are
// at `at`.
template <int planes>
HOT bits at_count(const bits* at, int low, std::size_t i, std::size_t words, bits last) {
    bits differ{};
    #pragma GCC unroll 4
    for (int k = 0; k < planes; ++k) differ |= at[k] ^ (bits{} - (low >> k & 1));
    return ~differ & labellings_at(i, words, last);
}

// The lowest count of the tree whose rows are rows[0..m), m rows to the
// planes (unused ones an empty row), and the first labelling at it: the
// counts of all labellings are formed in one pass, the lowest found in a
// pass per count up to it, then the first vector that holds it.
template <int m, int planes>
std::uint32_t lowest_planes(const std::uint64_t* const* rows, const std::uint64_t* valid, std::size_t words, bits* plane) {
    // Only the last vector holds bits past the last labelling.
    bits last = load_bits(valid + words - per);
    bits any = form_planes<m, planes>(rows, words, last, plane);
    auto count_at = [&](int low) {
        return [=](std::size_t i) { return at_count<planes>(plane + planes * (i / per), low, i, words, last); };
    };
    // The lowest count: the first whose mask meets a labelling.  A count
    // reaches no more than m, below what the planes hold.
    int low = 0;
    for (; low < m; ++low) {
        if (low) {
            any = bits{};
            for (std::size_t i = 0; i < words; i += per) any |= count_at(low)(i);
        }
        if (any_bit(any)) break;
    }
    return first_of(words, count_at(low));
}

// The labellings with no bad edge in the vector at i: lowest_planes()
// without keeping the planes, for the usual tree, which has such
// labellings.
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

// lowest_planes() for a tree with a labelling without bad edges: one pass
// forms every count and finds whether any is 0, a second forms them again
// up to the first at 0.  Without one, lowest_planes() finds the lowest
// count.
template <int m, int planes>
std::uint32_t lowest_zero(const std::uint64_t* const* rows, const std::uint64_t* valid, std::size_t words, bits* plane) {
    bits any{}, last = load_bits(valid + words - per);
    auto zero = [&](std::size_t i) { return none_bad<m, planes>(rows, i) & labellings_at(i, words, last); };
    for (std::size_t i = 0; i < words; i += per) any |= zero(i);
    if (!any_bit(any)) return lowest_planes<m, planes>(rows, valid, words, plane);
    return first_of(words, zero);
}

// The whole table's entry point of a kind of code: the first labelling at
// the lowest count of the tree whose rows are rows[0..m), seven rows in
// three planes up to eight vertices, eight in four at nine.
std::uint32_t whole_first(const std::uint64_t* const* rows, int m, const std::uint64_t* valid, std::size_t words) {
    static bits plane[4 * whole_words / per];
    return m == 8 ? lowest_zero<8, 4>(rows, valid, words, plane) : lowest_zero<7, 3>(rows, valid, words, plane);
}

}  // namespace
