#pragma once

#include "Runtime/GfxDevice/FastPropertyName.h"

#include <cstdint>

// The global shader texture properties, as far as the device needs them: a sub-pass
// of an emulated render pass binds its input attachments to "_QuarnFBInput0" … by
// setting global textures. Main thread (or the device's thread) only.
void SetGlobalTextureProperty(const FastPropertyName& name, int32_t textureID, int32_t dimension);
// False when the property was never set.
bool GetGlobalTextureProperty(const FastPropertyName& name, int32_t& outTextureID, int32_t& outDimension);
void ClearGlobalTextureProperties();
// At engine clean-up, before the objects are deleted: every global shader property
// is forgotten, so none still names a texture that goes.
void CleanupShaderProperties();
