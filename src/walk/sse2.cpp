// The walk in the baseline code of x86-64, SSE2, which has no byte shuffle:
// the plain lookups of portable.h, which compile to SSE2's compares.

#include "portable.h"
#include "block.h"

// A lookup is a compare, an and and an or per value and register.
extern const kernel baseline_kernel = entry("sse2", {130, 250, 20, 20});
