// The walk in SSSE3 and SSE4.1 code, compiled with -mssse3 -msse4.1 (see
// CMakeLists.txt) and run only where the processor has both but not AVX2.

#include "ssse3.h"
#include "block.h"

// The cost model's weights (see `weights`), compared as AVX2's are (see
// avx2.cpp), the SSSE3 walk run on an AVX2 processor.  callgrind's counts of
// each primitive alone {35, 38, 26, 17} change 10 of 900 trees: 0.65 to 0.96
// of the time on paths and multigraphs of 10 vertices, but 1.16 on a star of
// 8 and 1.05 on a random tree of 10.  Of the weights at 1/2, 3/4, 5/4 and 3/2
// of their values, only node 15 (from 20) is never slower, so it is taken: it
// changes 26 of 9,000 trees, all of 8 and 9 vertices, to 0.65 to 0.81 of the
// time.
extern const kernel ssse3_kernel = entry("ssse3", {20, 20, 20, 15});
