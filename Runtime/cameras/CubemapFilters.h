#pragma once

#include <cstdint>

// The mip level of the blurred chain that glossy mip `mip` of a reflection cubemap
// `width` texels wide samples: the blur chain holds levels 0 .. 7, each level twice
// as wide a kernel as the one before, and the glossy mips walk it with a power curve.
float CalculateGlossyMipLevel(int32_t width, int32_t mip);
