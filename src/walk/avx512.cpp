// The walk in AVX-512 code, compiled with -mavx512f -mavx512bw -mavx512vl
// -mavx512vbmi (see CMakeLists.txt) and run only where the processor has
// them all and the system saves the 64-byte registers and the mask
// registers.

#include "avx512.h"
#include "block.h"

// The cost model's weights (see `weights`): AVX2's until measured.
extern const kernel avx512_kernel = entry("avx512", {15, 12, 12, 12});
