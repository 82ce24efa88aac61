/*
 * Puts a device's block of built-in shader values into its start state and assigns textures to its
 * entries. Both work in place on the caller's block, and only the assignment marks it dirty.
 */
#include "Runtime/GfxDevice/BuiltinShaderValues.h"

#include "Runtime/GfxDevice/BuiltinShaderParamNames.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

namespace
{
const char* BuiltinDimensionName(int32_t dimension)
{
    static const char* const kNames[] = {"NONE", "any", "2D", "3D", "cubemap", "texarray", "cubearray"};
    return dimension >= 0 && dimension < 7 ? kNames[dimension] : "unknown";
}
}

void BuiltinShaderParamValues::Reset()
{
    // This clears the dirty byte too, so a reset by itself requests no upload; the loops below add
    // the defaults that are not zero.
    memset(static_cast<void*>(this), 0, sizeof(*this));
    for (int i = 0; i < 8; ++i)
        vectors[kBuiltinVectorLightPosition0 + i][0] = 1.0f;
    for (BuiltinTexEnvSlot& slot : texEnvs)
        slot = BuiltinTexEnvSlot{0, 0, 1, 0, 0, -1};
}

void InitBuiltinValueBlock(BuiltinShaderValues& values)
{
    values.Reset();
}

void SetBuiltinTexture(BuiltinShaderParamValues& values, int32_t index, int32_t textureID, int32_t dimension)
{
    values.changed = true;
    BuiltinTexEnvSlot& slot = values.texEnvs[index];
    slot.textureID = textureID;
    slot.dimension = dimension;
    // Declared 2 with an assigned 4 logs "cubemap texture to 2D texture property"; declared 1
    // accepts every dimension.
    if (slot.declaredDimension != 1 && slot.declaredDimension != dimension)
    {
        LogMessage(FormatString("Error assigning %s texture to %s texture property '%s': Dimensions must match",
                       BuiltinDimensionName(dimension), BuiltinDimensionName(slot.declaredDimension), GetBuiltinTexEnvName(index))
                       .c_str(),
            0, "", 0, 1, 0);
    }
    slot.multisampled = 0;
    slot.reserved = 0;
}
