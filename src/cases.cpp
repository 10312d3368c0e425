// The packed cases, read back: what the case loop calls out of line.

#include "cases.h"

std::uint32_t unpacker::wide_number(const unsigned char* p, std::size_t& at) {
    std::uint32_t v = 0;
    for (unsigned shift = 0;; shift += 7) {
        unsigned char b = p[at++];
        v |= static_cast<std::uint32_t>(b & (more_follows - 1)) << shift;
        if (b < more_follows) return v;
    }
}

std::int32_t unpacker::large_case(edge_list& edges) {
    auto n = static_cast<std::int32_t>(number());
    edges.clear();
    for (std::int32_t i = 1; i < n; ++i) {
        auto u = static_cast<std::int32_t>(number());
        auto v = static_cast<std::int32_t>(number());
        edges.emplace_back(u, v);
    }
    return n;
}

// Below 128 vertices every number of a case packs into one byte, and every
// edge of a small case, so such a case is skipped whole.
void unpacker::skip_case() {
    constexpr std::int32_t one_byte_most = more_follows - 1;
    auto n = static_cast<std::int32_t>(number());
    if (n <= small_most) at += n > 0 ? static_cast<std::size_t>(n - 1) : 0;
    else if (n <= one_byte_most) at += 2 * static_cast<std::size_t>(n - 1);
    else
        for (std::int32_t i = 1; i < n; ++i) number(), number();
}

namespace {

// Bytes of the answer line of a case of n vertices, for labels of one or
// two digits: 2n + 1 for n labels below 10, 3n - 8 from 10 on.
std::size_t line_length(std::int32_t n) { return static_cast<std::size_t>(n < 10 ? 2 * n + 1 : 3 * n - 8); }

// The length of the answer lines of the cases in `d`.  A case of more than
// 99 vertices, a search that never ends, is left out.
std::size_t answer_length(const dataset& d) {
    constexpr std::int32_t two_digits_most = 99;
    unpacker cases(d);
    std::size_t length = 0;
    for (std::int32_t c = 0; c < d.t; ++c) {
        std::int32_t n = cases.vertices();
        cases.skip_case();
        if (n <= two_digits_most) length += line_length(n);
    }
    return length;
}

}  // namespace

// A case of n vertices packs into n bytes up to small_most, its answer
// taking 2n + 1, and from there up to 99 vertices into 2n - 1 bytes, its
// answer taking at most 3n - 8: twice the packed bytes and one a case, and
// a few to spare, hold the answers.  Where that bound is large, the lengths
// are counted instead, so that no more is reserved than written.
std::size_t answer_room(const dataset& d) {
    constexpr std::size_t counted_from = std::size_t{1} << 26;  // 64 MB
    constexpr std::size_t spare = 16;
    std::size_t bound = 2 * d.packed.size() + static_cast<std::size_t>(d.t) + spare;
    return bound < counted_from ? bound : answer_length(d);
}
