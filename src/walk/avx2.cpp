// The walk in AVX2 code, compiled with -mavx2 (see CMakeLists.txt) and run
// only where the processor has AVX2.

#include "avx2.h"
#include "block.h"

// The cost model's weights (see `weights`), as `build/bench/weights`
// measured them on this project's machine (AMD EPYC, Zen 5).
extern const kernel avx2_kernel = entry("avx2",
                                   {{0, 0, 0, 97, 122, 365, 1976},
                                    {{}, {}, {},
                                     {0, 72, 197, 304},
                                     {0, 99, 302, 731, 1161},
                                     {0, 120, 399, 1437, 3706, 5208},
                                     {0, 141, 510, 2086, 8589, 19661, 31977}},
                                    42, 0, {0, 0, 0, 36, 21, 16, 33}, {0, 0, 0, 17, 42, 61, 82}});
