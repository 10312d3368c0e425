// The walk in plain code over the compilers' generic vectors, for a target
// with no file of its own.

#include "portable.h"
#include "block.h"

// The weights of SSE2 (see sse2.cpp), whose code this is.
extern const kernel baseline_kernel = entry("portable", {130, 250, 20, 20});
