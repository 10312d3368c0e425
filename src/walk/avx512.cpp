// The walk in AVX-512 code, compiled with -mavx512f -mavx512bw -mavx512vl
// -mavx512vbmi (see CMakeLists.txt) and run only where the processor has
// them all and the system saves the 64-byte registers and the mask
// registers.

#include "avx512.h"
#include "block.h"

// The cost model's weights (see `weights`), as `build/bench/weights`
// measured them on this project's machine (AMD EPYC, Zen 5).
extern const kernel avx512_kernel = entry("avx512",
                                   {{0, 0, 0, 93, 105, 233, 1018},
                                    {{}, {}, {},
                                     {0, 71, 206, 292},
                                     {0, 102, 296, 650, 921},
                                     {0, 102, 399, 1196, 2723, 3932},
                                     {0, 117, 514, 2014, 6449, 15385, 22182}},
                                    22, 0, {0, 0, 0, 21, 22, 24, 25}, {0, 0, 0, 38, 41, 66, 77}});
