// The walk in the baseline code of x86-64, SSE2, which has no byte shuffle:
// the plain lookups of portable.h, which compile to SSE2's compares.

#include "portable.h"
#include "algorithm.h"

// The cost model's weights (see `weights`), as `build/bench/weights`
// measured them on this project's machine (AMD EPYC, Zen 5).
extern const entries baseline_entries = entry("sse2",
                                   {{0, 0, 0, 385, 485, 1650, 9558},
                                    {{}, {}, {},
                                     {0, 626, 1221, 1894},
                                     {0, 825, 1860, 3665, 4938},
                                     {0, 1044, 2489, 5903, 12312, 16535},
                                     {0, 1310, 3535, 8966, 24066, 60732, 83333}},
                                    308, 60, {0, 0, 0, 45, 34, 190, 1403}, {0, 0, 0, 0, 24, 74, 365},
                                    {0, 0, 0, 457, 610, 769, 983}});
