// The walk in AVX-512 code, compiled with -mavx512f -mavx512bw -mavx512vl
// -mavx512vbmi (see CMakeLists.txt) and run only where the processor has
// them all and the system saves the 64-byte registers and the mask
// registers.

#include "avx512.h"
#include "block.h"

// The cost model's weights (see `weights`), as `build/bench/weights`
// measured them on this project's machine (AMD EPYC, Zen 5).
extern const kernel avx512_kernel = entry("avx512",
                                   {{0, 0, 0, 108, 118, 244, 1125},
                                    {{}, {}, {},
                                     {0, 64, 173, 268},
                                     {0, 96, 257, 622, 894},
                                     {0, 107, 395, 1244, 2863, 4092},
                                     {0, 128, 522, 2231, 6923, 17807, 24044}},
                                    26, 8, {0, 0, 0, 18, 18, 26, 59}, {0, 0, 0, 39, 37, 60, 34}});
