// The walk in NEON code, the baseline of 64-bit ARM.

#include "neon.h"
#include "block.h"

// A lookup is one 16-byte table lookup per register.
extern const kernel baseline_kernel = entry("neon", {20, 20, 20, 20});
