// The walk in AVX2 code, compiled with -mavx2 (see CMakeLists.txt) and run
// only where the processor has AVX2.

#include "avx2.h"
#include "block.h"

// A lookup is one 32-byte shuffle per register, a leaf and a node an add and
// a minimum per register.
extern const kernel avx2_kernel = entry("avx2", {15, 12, 12, 12});
