// How one set of a final block is scored: its counts in bytes, or, once
// only counts below a small t can matter, two counts to a byte in nibbles.
// A choice of the block and the best so far alone, apart from any kind of
// code, so that its bounds can be tested without a walk.
#pragma once

#include <cstdint>

namespace {

// Bytes of two four-bit fields, nibbles, for the pass that asks only
// whether a set has a labelling below a small count t (see leaves_nibbles()
// in score.h).  Each of the two parts of a labelling's count, the lane part
// with its crossing edges and the broadcast part, is taken saturated at t,
// and a nibble holds 8 - t plus both: at most 8 + t, which fits while t is
// at most 7, and its top bit is clear exactly where the count is below t.
// Each add and and of a byte forms and compares two labellings' counts,
// with no bound on the counts themselves.
constexpr int nibble_bits = 4;
constexpr int nibble_top = 1 << (nibble_bits - 1);    // a nibble's top bit, 8
constexpr int nibble_max = (1 << nibble_bits) - 1;    // the most a nibble holds, 15
constexpr int nibble_most = nibble_max - nibble_top;  // the largest t a nibble takes: 8 + t fits
constexpr std::uint8_t nibble_ones = 1 | 1 << nibble_bits;                    // 1 in each nibble of a byte
constexpr std::uint8_t nibble_tops = nibble_top | nibble_top << nibble_bits;  // each nibble's top bit

// A count no labelling reaches, above every count a byte lane holds: a
// set's lowest before any labelling is scored, or where it has none below t.
constexpr int no_count = 255;

// What a nibble holds for a labelling whose lane part counts `lane` and
// broadcast part `broadcast`, sought below t.
constexpr int nibble_of(int t, int lane, int broadcast) {
    return nibble_top - t + (lane < t ? lane : t) + (broadcast < t ? broadcast : t);
}

// How a set is scored: in nibbles below `t`, or, where t is 0, in bytes
// for its lowest count.
struct packing {
    int t;
};

// The packing of a set in a block whose labellings beat the best so far
// below `beat` (the best less the prefix's count) and whose lowest count so
// far is `low`: only counts below both beat and low + 1 can matter.  While
// that bound is at most nibble_most, nibbles; a bound of 0 or less, a block
// that cannot win, still forms and compares every count, below 1.  Above
// it, bytes.
constexpr packing packing_of(int beat, int low) {
    int below = beat < low + 1 ? beat : low + 1;
    if (below > nibble_most) return {0};
    return {below > 1 ? below : 1};
}

// The broadcast part's orderings a byte of its nibbles holds, one in each
// nibble, for fold nodes of `rest` orderings: two where a node has two or
// more, else one, the same in both nibbles.
constexpr int orderings_per_byte(int rest) { return rest > 1 ? 2 : 1; }

}  // namespace
