#pragma once

// The built-in effect units of System::createDSPByType. Only the kit's sources
// include this header.

#include "Modules/Audio/kit/KitInternal.h"

namespace audiokit
{
    // Fills the description (name, callbacks) and the default parameters of a built-in
    // unit; false for a type the kit has no unit of.
    bool DescribeBuiltinUnit(FMOD_DSP_TYPE type, FMOD_DSP_DESCRIPTION& description, float* parameters);
}
