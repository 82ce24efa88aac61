#pragma once

#include <cstdint>

// The project's colour space: gamma (0) or linear (1). The player settings set it
// when they load; until then it is gamma.
enum ColorSpace : int32_t
{
    kGammaColorSpace = 0,
    kLinearColorSpace = 1,
};

ColorSpace GetActiveColorSpace();
void SetActiveColorSpace(ColorSpace colorSpace);
