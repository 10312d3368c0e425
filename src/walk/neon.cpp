// The walk in NEON code, the baseline of 64-bit ARM.

#include "neon.h"
#include "block.h"

// The cost model's weights (see `weights`): SSSE3's, set with the model in
// cddbc8e, since a lookup is one 16-byte table lookup and an add per
// register as there.  Not measured on an ARM processor.
extern const kernel baseline_kernel = entry("neon", {20, 20, 20, 20});
