// The passes of scale_passes_portable.cpp, compiled for the vector unit (AVX2 on
// x86-64, where scale_passes.h adds its AVX2 kernel and register transposes).
#define SWLUT_PASSES vector_passes
#include "scale/scale_passes.h"
#include "scale/scale_passes_instances.inc"
