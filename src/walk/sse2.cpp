// The walk in the baseline code of x86-64, SSE2, which has no byte shuffle:
// the plain lookups of portable.h, which compile to SSE2's compares.

#include "portable.h"
#include "block.h"

// The cost model's weights (see `weights`), compared as AVX2's are (see
// avx2.cpp).  callgrind's counts of each primitive alone {201, 925, 13, 17}
// change 127 of 900 trees, nearly all slower (medians 1.35 at 8 vertices,
// 1.10 at 9, 1.14 to 1.23 on stars of 12 to 15 vertices), and so does each
// weight at 1/2, 3/4, 5/4 or 3/2 of its value but leaf 10, which changes 3 of
// 9,000 trees, of 8 and 9 vertices, to 0.49 to 0.65 of the time: too few
// trees to rest a change on, so the weights stay as they were set.
extern const kernel baseline_kernel = entry("sse2", {130, 250, 20, 20});
