// The packed cases: the numbers of a checked data set without its text, as
// the reader writes them (packer) and the case loop reads them back
// (unpacker).  Nothing else knows their layout.
//
// Each case is its vertex count, then its edges in input order, every
// number in groups of seven bits, lowest first, the high bit of a byte set
// where another follows: a number below 128 takes one byte.  A case of up
// to small_most vertices takes one byte an edge instead (edge_byte()).  So
// a case's first byte says which it is: a small case's is its vertex count,
// at most small_most; any other case's is above that, for a count of 128 or
// more begins with a byte of 128 or more.  A case of no vertices is the one
// byte 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

constexpr std::int32_t small_most = 8;  // the largest small case

// The edge u v of a small case in one byte: u - 1 in the low edge_shift
// bits, v - 1 above them.
constexpr unsigned edge_shift = 3;
static_assert(small_most <= 1 << edge_shift, "a small case's vertex, less one, fits its edge_shift bits");
constexpr std::uint8_t edge_byte(std::uint32_t u, std::uint32_t v) {
    return static_cast<std::uint8_t>((u - 1) | (v - 1) << edge_shift);
}

// The high bit of a byte of a packed number: another byte follows.
constexpr unsigned more_follows = 0x80;

// A checked data set: its case count and its cases, packed.
struct dataset {
    std::int32_t t = 0;
    std::string packed;
};

using edge_list = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Appends cases to a data set's packed bytes.  They gather first in a few
// kilobytes that the caller keeps apart (a packer::buffer on its stack), so
// that a case costs no call, and so that neither the writes of a small
// case's edges nor the bytes handed over can reach the count of those held,
// which then stays in a register of the reader's loop; flush() hands them
// over.
class packer {
public:
    static constexpr std::size_t gathered = 1 << 12;  // bytes held before they join the data set's
    struct buffer {
        char bytes[gathered];
    };
    packer(std::string& packed, buffer& b) : to(packed), pending(b.bytes) {}
    packer(const packer&) = delete;
    packer& operator=(const packer&) = delete;

    // A number, in groups of seven bits.
    void number(std::uint32_t v) {
        if (held > gathered - longest) flush();
        for (; v >= more_follows; v >>= 7) pending[held++] = static_cast<char>(v | more_follows);
        pending[held++] = static_cast<char>(v);
    }
    // Case by case as the reader checks it: the vertex count, then each edge.
    void vertex_count(std::uint32_t n) { number(n); }
    void edge(std::uint32_t u, std::uint32_t v, std::int32_t n) {
        if (n <= small_most) {
            number(edge_byte(u, v));
        } else {
            number(u);
            number(v);
        }
    }
    // Or a small case whole: its edge bytes written where small_edges()
    // points, then small_case() with its vertex count, from 1.
    unsigned char* small_edges() {
        if (held > gathered - (1 + small_most)) flush();
        return reinterpret_cast<unsigned char*>(pending + held + 1);
    }
    void small_case(std::int32_t n) {
        pending[held] = static_cast<char>(n);
        held += static_cast<std::size_t>(n);
    }
    // Appends the bytes held so far to the data set's: at the latest once
    // the last case is packed.
    void flush() {
        to.append(pending, held);
        held = 0;
    }

private:
    static constexpr std::size_t longest = (32 + 6) / 7;  // the bytes of the widest number
    std::string& to;
    char* pending;
    std::size_t held = 0;
};

// The edge of each edge byte.
constexpr unsigned edge_bytes = 1 << (2 * edge_shift);
struct small_edge_table {
    std::pair<std::int32_t, std::int32_t> of[edge_bytes];
};
constexpr small_edge_table small_edge_pairs() {
    small_edge_table t{};
    for (unsigned b = 0; b < edge_bytes; ++b) {
        t.of[b].first = static_cast<std::int32_t>(b & ((1 << edge_shift) - 1)) + 1;
        t.of[b].second = static_cast<std::int32_t>(b >> edge_shift) + 1;
    }
    return t;
}
inline constexpr small_edge_table small_edges = small_edge_pairs();

// Reads a data set's packed cases, in order, from the byte `at`.
class unpacker {
public:
    explicit unpacker(const dataset& d, std::size_t at = 0)
        : p(reinterpret_cast<const unsigned char*>(d.packed.data())), at(at) {}

    // Where the next case begins.
    std::size_t position() const { return at; }
    // Whether the next case is a small one.
    bool small() const { return p[at] <= small_most; }
    // The next case's vertex count.
    std::int32_t vertices() const {
        if (small()) return p[at];
        std::size_t from = at;
        return static_cast<std::int32_t>(wide_number(p, from));
    }
    // Reads the next case, a small one, into `edges` and returns its vertex
    // count.
    std::int32_t small_case(edge_list& edges) {
        std::int32_t n = p[at];
        const unsigned char* e = p + at + 1;
        at += n > 0 ? static_cast<std::size_t>(n) : 1;
        std::size_t m = n > 0 ? static_cast<std::size_t>(n - 1) : 0;
        if (edges.size() != m) edges.resize(m);
        auto to = edges.data();
        for (std::size_t i = 0; i < m; ++i) to[i] = small_edges.of[e[i] & (edge_bytes - 1)];
        return n;
    }
    // The same for any other case.
    std::int32_t large_case(edge_list& edges);
    // Moves past the next case.
    void skip_case();
    // The next number.
    std::uint32_t number() {
        unsigned char b = p[at];
        if (b < more_follows) return ++at, b;
        return wide_number(p, at);
    }

private:
    const unsigned char* p;
    std::size_t at;
    // The number at p[at], of any width; moves `at` past it.
    static std::uint32_t wide_number(const unsigned char* p, std::size_t& at);
};

// Room for the answer lines of `d`: at least their length, and not much
// more, so that the answers are never copied as they grow.
std::size_t answer_room(const dataset& d);
