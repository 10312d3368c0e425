// The table of the kinds of code this build has, and which of them this
// processor runs.  The one place that asks which target this is: CMake
// decides it (TREELABEL_X86_64), compiles the kinds' files to match, and
// this table names those files' entries, so that the two cannot disagree.

#include "walk.h"

namespace {

#if TREELABEL_X86_64
// SSE2 always, SSSE3 with SSE4.1 and AVX2 where the processor has them.
const kernel* const table[] = {&baseline_kernel, &ssse3_kernel, &avx2_kernel};

bool has(isa c) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    static const bool ssse3 = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
    return c == isa::base || (c == isa::ssse3 && ssse3) || (c == isa::avx2 && avx2);
}
#else
// The baseline alone: NEON on 64-bit ARM, plain code elsewhere.
const kernel no_ssse3_kernel{"ssse3", {}, nullptr, nullptr, nullptr}, no_avx2_kernel{"avx2", {}, nullptr, nullptr, nullptr};
const kernel* const table[] = {&baseline_kernel, &no_ssse3_kernel, &no_avx2_kernel};

bool has(isa c) { return c == isa::base; }
#endif

}  // namespace

const kernel& kernel_of(isa c) { return *table[static_cast<int>(c)]; }

bool runs(isa c) { return has(c); }

isa fastest() {
    static const isa best = runs(isa::avx2) ? isa::avx2 : runs(isa::ssse3) ? isa::ssse3 : isa::base;
    return best;
}

const char* isa_name(isa c) { return kernel_of(c).name; }
