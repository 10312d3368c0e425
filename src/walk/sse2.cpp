// The walk in the baseline code of x86-64, SSE2, which has no byte shuffle:
// the plain lookups of portable.h, which compile to SSE2's compares.

#include "portable.h"
#include "block.h"

// The cost model's weights (see `weights`), as `build/bench/weights`
// measured them on this project's machine (AMD EPYC, Zen 5).
extern const kernel baseline_kernel = entry("sse2",
                                   {{0, 0, 0, 357, 442, 1455, 8346},
                                    {{}, {}, {},
                                     {0, 521, 1122, 1694},
                                     {0, 690, 1821, 3150, 4406},
                                     {0, 891, 2229, 4985, 10317, 14500},
                                     {0, 923, 2937, 7545, 19799, 51426, 68962}},
                                    239, 235, {0, 0, 0, 157, 153, 510, 2824}, {0, 0, 0, 29, 64, 10, 0}});
