// The walk in SSSE3 and SSE4.1 code, compiled with -mssse3 -msse4.1 (see
// CMakeLists.txt) and run only where the processor has both but not AVX2.

#include "ssse3.h"
#include "block.h"

// The cost model's weights (see `weights`), set with the model in cddbc8e
// with no measurement recorded.  A lookup is one 16-byte shuffle and an add
// per register, twice AVX2's registers.  callgrind's counts of each
// primitive alone, called in a loop with its lanes in memory: a row of five
// looked up 35, a pair looked up 38, a leaf about 26 an ordering, a node 17.
extern const kernel ssse3_kernel = entry("ssse3", {20, 20, 20, 20});
