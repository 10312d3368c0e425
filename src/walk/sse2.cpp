// The walk in the baseline code of x86-64, SSE2, which has no byte shuffle:
// the plain lookups of portable.h, which compile to SSE2's compares.

#include "portable.h"
#include "block.h"

// The cost model's weights (see `weights`), as `build/bench/weights`
// measured them on this project's machine (AMD EPYC, Zen 5).
extern const kernel baseline_kernel = entry("sse2",
                                   {{0, 0, 0, 386, 484, 1664, 9662},
                                    {{}, {}, {},
                                     {0, 615, 1214, 1905},
                                     {0, 816, 1838, 3635, 5038},
                                     {0, 1020, 2460, 5901, 12203, 16440},
                                     {0, 1105, 3364, 8844, 23151, 59471, 81814}},
                                    247, 100, {0, 0, 0, 36, 38, 195, 1433}, {0, 0, 0, 10, 23, 43, 124}});
