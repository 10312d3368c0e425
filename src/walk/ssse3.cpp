// The walk in SSSE3 and SSE4.1 code: the same source as walk_base.cpp,
// compiled with -mssse3 -msse4.1 (see CMakeLists.txt) and run only where the
// processor has both but not AVX2.

#if defined(__SSSE3__) && defined(__SSE4_1__)
#include "block.h"

void block_ssse3(walk& w, std::uint32_t free, int base) { block(w, free, base); }

void walk_ssse3(walk& w, int from, std::uint32_t free, int base) { run(w, from, free, base); }
std::uint32_t whole_ssse3(const std::uint64_t* const* rows, int m, const std::uint64_t* valid, std::size_t words) {
    return whole_any(rows, m, valid, words);
}
#endif
