// The walk in SSSE3 and SSE4.1 code, compiled with -mssse3 -msse4.1 (see
// CMakeLists.txt) and run only where the processor has both but not AVX2.

#include "ssse3.h"
#include "block.h"

// The cost model's weights (see `weights`), as `build/bench/weights`
// measured them on this project's machine (AMD EPYC, Zen 5).
extern const kernel ssse3_kernel = entry("ssse3",
                                   {{0, 0, 0, 247, 318, 888, 4555},
                                    {{}, {}, {},
                                     {0, 130, 400, 596},
                                     {0, 199, 677, 1661, 2309},
                                     {0, 291, 1016, 3296, 7452, 11204},
                                     {0, 417, 1834, 5861, 18191, 46887, 66976}},
                                    29, 10, {0, 0, 0, 20, 11, 0, 73}, {0, 0, 0, 14, 56, 75, 99}});
