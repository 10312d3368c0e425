// The walk in NEON code, the baseline of 64-bit ARM.

#include "neon.h"
#include "block.h"

// The cost model's weights (see `weights`): SSSE3's before any was measured,
// since a lookup is one 16-byte table lookup and an add per register as
// there.  Never measured on an ARM processor; timings under qemu follow no
// processor's, so they would not tell.
extern const kernel baseline_kernel = entry("neon", {20, 20, 20, 20});
