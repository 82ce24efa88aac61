#include "Runtime/math/ColorSpace.h"

#include <atomic>

namespace
{
std::atomic<ColorSpace> s_ActiveColorSpace{kGammaColorSpace};
}

ColorSpace GetActiveColorSpace()
{
    return s_ActiveColorSpace.load(std::memory_order_relaxed);
}

void SetActiveColorSpace(ColorSpace colorSpace)
{
    s_ActiveColorSpace.store(colorSpace, std::memory_order_relaxed);
}
