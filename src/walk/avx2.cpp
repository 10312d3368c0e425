// The walk in AVX2 code, compiled with -mavx2 (see CMakeLists.txt) and run
// only where the processor has AVX2.

#include "avx2.h"
#include "algorithm.h"

// The cost model's weights (see `weights`), as `build/bench/weights`
// measured them on this project's machine (AMD EPYC, Zen 5).
extern const entries avx2_entries = entry("avx2",
                                   {{0, 0, 0, 110, 146, 439, 2376},
                                    {{}, {}, {},
                                     {0, 90, 204, 335},
                                     {0, 113, 336, 840, 1328},
                                     {0, 139, 437, 1770, 4334, 6301},
                                     {0, 148, 553, 2464, 10095, 25608, 37580}},
                                    46, 0, {0, 0, 0, 63, 9, 13, 58}, {0, 0, 0, 4, 53, 70, 108},
                                    {0, 0, 0, 27, 45, 38, 77}});
