#include "Runtime/GfxDevice/BuiltinShaderValues.h"

#include <cstring>

void InitBuiltinValueBlock(BuiltinShaderValues& values)
{
    memset(static_cast<void*>(&values), 0, sizeof(values));
    for (int i = 0; i < 8; ++i)
        values.vectors[kBuiltinVectorLightAtten0 + i][1] = 1.0f;
    for (BuiltinTexEnvSlot& slot : values.texEnvs)
        slot = BuiltinTexEnvSlot{0, 0, 1, 0, 0, -1};
}
