// The walk in plain code over the compilers' generic vectors, for a target
// with no file of its own.

#include "portable.h"
#include "block.h"

// The cost model's weights: SSE2's (see sse2.cpp), measured there on the same
// plain lookups; never measured on a target that builds this file.
extern const kernel baseline_kernel = entry("portable", {130, 250, 20, 20});
