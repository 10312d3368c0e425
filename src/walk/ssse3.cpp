// The walk in SSSE3 and SSE4.1 code, compiled with -mssse3 -msse4.1 (see
// CMakeLists.txt) and run only where the processor has both but not AVX2.

#include "ssse3.h"
#include "block.h"

// The cost model's weights (see `weights`), as `build/bench/weights`
// measured them on this project's machine (AMD EPYC, Zen 5).
extern const kernel ssse3_kernel = entry("ssse3",
                                   {{0, 0, 0, 146, 252, 881, 4862},
                                    {{}, {}, {},
                                     {0, 146, 416, 670},
                                     {0, 198, 656, 1727, 2564},
                                     {0, 306, 988, 3468, 8331, 12020},
                                     {0, 215, 1749, 6108, 19821, 47882, 71107}},
                                    47, 0, {0, 0, 0, 29, 3, 11, 26}, {0, 0, 0, 26, 66, 56, 215}});
