#pragma once

#include <cstdint>

// The image-conversion module: the script calls of QuarnEngine.ImageConversion
// (encoding readable textures as PNG, JPG or EXR bytes, loading PNG or JPG bytes).

// The module's registration: its script calls join the engine modules' binding list.
void RegisterImageConversionModule();
// "QuarnEngine.ImageConversion::EncodeToPNG", "::EncodeToJPG", "::EncodeToEXR" and
// "::LoadImage", in this order.
void RegisterImageConversionBindings();
// A script's JPG quality as the encoder takes it: 0 to 100.
int32_t ClampJPGQuality(int32_t quality);
