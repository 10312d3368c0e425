// The walk in SSSE3 and SSE4.1 code, compiled with -mssse3 -msse4.1 (see
// CMakeLists.txt) and run only where the processor has both but not AVX2.

#include "ssse3.h"
#include "block.h"

// A lookup is one 16-byte shuffle per register.
extern const kernel ssse3_kernel = entry("ssse3", {20, 20, 20, 20});
