// The walk in SSSE3 and SSE4.1 code, compiled with -mssse3 -msse4.1 (see
// CMakeLists.txt) and run only where the processor has both but not AVX2.

#include "ssse3.h"
#include "algorithm.h"

// The cost model's weights (see `weights`), as `build/bench/weights`
// measured them on this project's machine (AMD EPYC, Zen 5).
extern const entries ssse3_entries = entry("ssse3",
                                   {{0, 0, 0, 151, 261, 908, 4939},
                                    {{}, {}, {},
                                     {0, 222, 413, 667},
                                     {0, 277, 692, 1843, 2519},
                                     {0, 385, 1041, 3617, 8535, 12415},
                                     {0, 512, 1779, 6388, 20746, 49288, 72619}},
                                    37, 21, {0, 0, 0, 18, 23, 11, 0}, {0, 0, 0, 42, 39, 59, 377},
                                    {0, 0, 0, 92, 84, 101, 40}});
