// The walk in AVX2 code, compiled with -mavx2 (see CMakeLists.txt) and run
// only where the processor has AVX2.

#include "avx2.h"
#include "block.h"

// The cost model's weights (see `weights`), set with the model in cddbc8e
// with no measurement recorded.  A lookup is one 32-byte shuffle and an add
// per register; a leaf an add and a minimum per register, a node an add.
// callgrind's counts of each primitive alone, called in a loop with its
// lanes in memory (a few loads and stores more than in the walk): a row of
// five looked up 18, a pair looked up 20, a leaf about 6 an ordering, a
// node 17.
extern const kernel avx2_kernel = entry("avx2", {15, 12, 12, 12});
