// The definition of the passes: compiled with the vectorizer off.
#define SWLUT_PASSES portable_passes
#include "scale/scale_passes.h"
#include "scale/scale_passes_instances.inc"
