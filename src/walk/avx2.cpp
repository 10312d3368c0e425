// The walk in AVX2 code, compiled with -mavx2 (see CMakeLists.txt) and run
// only where the processor has AVX2.

#include "avx2.h"
#include "block.h"

// The cost model's weights (see `weights`), kept after a comparison of the
// splits choose() takes, on 20 trees of each shape and size from 8 to 16
// vertices, with callgrind's counts of each primitive alone {18, 20, 6, 17}
// and with each weight at 1/2, 3/4, 5/4 and 3/2 of its value: none picks
// splits that are never slower.  The counts change 6 of 100 trees at 10
// vertices, 0.65 to 0.88 of the time on caterpillars, 1.7 to 2.0 on
// multigraphs; node 6 or 9 and pair 15 speed most trees they change at 8 to
// 10 vertices (0.57 to 0.86, over 200 seeds) but one takes 2.1 times as long.
// To repeat: each tree from `bench/gen N SHAPE SEED`, its split from
// choose() and each walk timed by walk_with() of src/walk/hooks.h (from 12
// vertices walk_below() a fixed prefix of n - 11 labels), the two splits
// alternated in one process, a ratio the median of 61 to 2001 pairs.
extern const kernel avx2_kernel = entry("avx2", {15, 12, 12, 12});
