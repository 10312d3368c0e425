// The walk in SSSE3 and SSE4.1 code, compiled with -mssse3 -msse4.1 (see
// CMakeLists.txt) and run only where the processor has both but not AVX2.

#include "ssse3.h"
#include "algorithm.h"
#include "shared_weights.h"

// The cost model's weights: SSSE3's, which NEON takes too (shared_weights.h).
extern const entries ssse3_entries = entry("ssse3", ssse3_weights);
