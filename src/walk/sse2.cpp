// The walk in the baseline code of x86-64, SSE2, which has no byte shuffle:
// the plain lookups of portable.h, which compile to SSE2's compares.

#include "portable.h"
#include "algorithm.h"
#include "shared_weights.h"

// The cost model's weights: SSE2's, which the generic code takes too
// (shared_weights.h).
extern const entries baseline_entries = entry("sse2", sse2_weights);
