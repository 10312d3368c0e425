// The walk in NEON code, the baseline of 64-bit ARM.

#include "neon.h"
#include "algorithm.h"
#include "shared_weights.h"

// The cost model's weights: SSSE3's (see shared_weights.h).
extern const entries baseline_entries = entry("neon", ssse3_weights);
