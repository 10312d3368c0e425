// The walk in plain code over the compilers' generic vectors, for a target
// with no file of its own.

#include "portable.h"
#include "block.h"

// A lookup is a compare, an and and an or per value and register.
extern const kernel baseline_kernel = entry("portable", {130, 250, 20, 20});
