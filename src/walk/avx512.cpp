// The walk in AVX-512 code, compiled with -mavx512f -mavx512bw -mavx512vl
// -mavx512vbmi (see CMakeLists.txt) and run only where the processor has
// them all and the system saves the 64-byte registers and the mask
// registers.

#include "avx512.h"
#include "algorithm.h"

// The cost model's weights (see `weights`), as `build/bench/weights`
// measured them on this project's machine (AMD EPYC, Zen 5).
extern const entries avx512_entries = entry("avx512",
                                   {{0, 0, 0, 117, 130, 258, 1179},
                                    {{}, {}, {},
                                     {0, 78, 200, 294},
                                     {0, 105, 290, 673, 987},
                                     {0, 101, 403, 1292, 3037, 4494},
                                     {0, 143, 539, 2297, 7313, 17581, 25323}},
                                    37, 0, {0, 0, 0, 17, 12, 19, 32}, {0, 0, 0, 56, 50, 62, 70},
                                    {0, 0, 0, 25, 32, 38, 66}});
