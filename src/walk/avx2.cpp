// The walk in AVX2 code, compiled with -mavx2 (see CMakeLists.txt) and run
// only where the processor has AVX2.

#include "avx2.h"
#include "block.h"

// The cost model's weights (see `weights`), as `build/bench/weights`
// measured them on this project's machine (AMD EPYC, Zen 5).
extern const kernel avx2_kernel = entry("avx2",
                                   {{0, 0, 0, 104, 132, 391, 2103},
                                    {{}, {}, {},
                                     {0, 77, 192, 313},
                                     {0, 107, 288, 746, 1166},
                                     {0, 124, 385, 1521, 3807, 5539},
                                     {0, 144, 497, 2244, 8892, 21080, 31797}},
                                    35, 2, {0, 0, 0, 56, 14, 9, 65}, {0, 0, 0, 4, 41, 67, 79}});
