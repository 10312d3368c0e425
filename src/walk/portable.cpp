// The walk in plain code over the compilers' generic vectors, for a target
// with no file of its own.

#include "portable.h"
#include "algorithm.h"
#include "shared_weights.h"

// The cost model's weights: SSE2's (see shared_weights.h).
extern const entries baseline_entries = entry("portable", sse2_weights);
