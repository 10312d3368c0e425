// The walk in AVX2 code: the same source as walk_base.cpp, compiled with
// -mavx2 (see CMakeLists.txt) and run only where the processor has AVX2.

#if defined(__AVX2__)
#include "block.h"

void block_avx2(walk& w, std::uint32_t free, int base) { block(w, free, base); }

void walk_avx2(walk& w, int from, std::uint32_t free, int base) { run(w, from, free, base); }
std::uint32_t whole_avx2(const std::uint64_t* const* rows, int m, const std::uint64_t* valid, std::size_t words) {
    return whole_any(rows, m, valid, words);
}
#endif
