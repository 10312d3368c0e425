// The walk in the baseline code of x86-64, SSE2, which has no byte shuffle:
// the plain lookups of portable.h, which compile to SSE2's compares.

#include "portable.h"
#include "block.h"

// The cost model's weights (see `weights`), set with the model in cddbc8e
// with no measurement recorded.  A lookup is a compare, an and and an or per
// value and register: five values a row, ten a pair row.  callgrind's counts
// of each primitive alone, called in a loop with its lanes in memory: a row
// of five looked up 201, a pair looked up 925, a leaf about 13 an ordering,
// a node 17.
extern const kernel baseline_kernel = entry("sse2", {130, 250, 20, 20});
