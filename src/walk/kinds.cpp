// The table of the kinds of code this build has, and which of them this
// processor runs.  The one place that asks which target this is: CMake
// decides it (TREELABEL_X86_64), compiles the kinds' files to match, and
// this table names those files' entries, so that the two cannot disagree.

#include "walk.h"

#if TREELABEL_X86_64
#include <cpuid.h>
#endif

namespace {

#if TREELABEL_X86_64
// SSE2 always, SSSE3 with SSE4.1, AVX2 and AVX-512 where the processor has
// them.
const entries* const table[] = {&baseline_entries, &ssse3_entries, &avx2_entries, &avx512_entries};

// The processor is asked directly, not through __builtin_cpu_supports: that
// links in the compiler runtime's constructor, which asks it a dozen
// questions at every start, and in a virtual machine each question leaves
// it, a few percent of a run of one tiny tree.  AVX2 counts only where the
// system saves the 32-byte registers' state, as the compiler's check has it,
// and AVX-512 only where it saves the 64-byte registers and the mask
// registers too.
struct features {
    bool ssse3, avx2, avx512;
};

features ask() {
    features f{};
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
    f.ssse3 = (c & bit_SSSE3) && (c & bit_SSE4_1);
    bool ymm = false, zmm = false;
    if ((c & bit_OSXSAVE) && (c & bit_AVX)) {
        unsigned lo, hi;
        __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        ymm = (lo & 6) == 6;         // XMM and YMM state
        zmm = (lo & 0xe6) == 0xe6;   // and the mask registers, ZMM0-15's upper halves and ZMM16-31
    }
    if (!ymm || !__get_cpuid_count(7, 0, &a, &b, &c, &d)) return f;
    f.avx2 = b & bit_AVX2;
    f.avx512 = zmm && f.avx2 && (b & bit_AVX512F) && (b & bit_AVX512BW) && (b & bit_AVX512VL) && (c & bit_AVX512VBMI);
    return f;
}

bool has(kind c) {
    static const features f = ask();
    return c == kind::base || (c == kind::ssse3 && f.ssse3) || (c == kind::avx2 && f.avx2) || (c == kind::avx512 && f.avx512);
}
#else
// The baseline alone: NEON on 64-bit ARM, plain code elsewhere.
const entries no_ssse3_entries{"ssse3", {}, nullptr, nullptr, nullptr}, no_avx2_entries{"avx2", {}, nullptr, nullptr, nullptr},
    no_avx512_entries{"avx512", {}, nullptr, nullptr, nullptr};
const entries* const table[] = {&baseline_entries, &no_ssse3_entries, &no_avx2_entries, &no_avx512_entries};

bool has(kind c) { return c == kind::base; }
#endif

}  // namespace

const entries& entries_of(kind c) { return *table[static_cast<int>(c)]; }

bool runs(kind c) { return has(c); }

kind fastest() {
    static const kind best = runs(kind::avx512) ? kind::avx512
                            : runs(kind::avx2) ? kind::avx2
                            : runs(kind::ssse3) ? kind::ssse3
                                               : kind::base;
    return best;
}

const char* kind_name(kind c) { return entries_of(c).name; }
