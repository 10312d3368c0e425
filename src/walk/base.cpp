// The walk in portable code: generic vectors for the baseline processor of
// the target, NEON table lookups on 64-bit ARM.

#include "block.h"

void block_base(walk& w, std::uint32_t free, int base) { block(w, free, base); }

void walk_base(walk& w, int from, std::uint32_t free, int base) { run(w, from, free, base); }

std::uint32_t whole_base(const std::uint64_t* const* rows, int m, const std::uint64_t* valid, std::size_t words) {
    return whole_any(rows, m, valid, words);
}
