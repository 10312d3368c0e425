// The table of the kinds of code this build has, and which of them this
// processor runs.  The one place that asks which target this is: CMake
// decides it (TREELABEL_X86_64), compiles the kinds' files to match, and
// this table names those files' entries, so that the two cannot disagree.

#include "walk.h"

namespace {

#if TREELABEL_X86_64
// SSE2 always, SSSE3 with SSE4.1 and AVX2 where the processor has them.
const kind* const table[] = {&baseline_kind, &ssse3_kind, &avx2_kind};

bool has(code c) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    static const bool ssse3 = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
    return c == code::base || (c == code::ssse3 && ssse3) || (c == code::avx2 && avx2);
}
#else
// The baseline alone: NEON on 64-bit ARM, plain code elsewhere.
const kind no_ssse3{"ssse3", {}, nullptr, nullptr, nullptr}, no_avx2{"avx2", {}, nullptr, nullptr, nullptr};
const kind* const table[] = {&baseline_kind, &no_ssse3, &no_avx2};

bool has(code c) { return c == code::base; }
#endif

}  // namespace

const kind& kind_of(code c) { return *table[static_cast<int>(c)]; }

bool runs(code c) { return has(c); }

code fastest() {
    static const code best = runs(code::avx2) ? code::avx2 : runs(code::ssse3) ? code::ssse3 : code::base;
    return best;
}

const char* code_name(code c) { return kind_of(c).name; }
