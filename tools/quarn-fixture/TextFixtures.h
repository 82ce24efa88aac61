#pragma once

#include <cstdint>

class SerializedFileWriter;

// The built-in font "Arial.ttf" of the built-in resources: a dynamic font of size 16
// named "Arial" embedding DejaVu Sans (Debian's fonts-dejavu-core), its atlas texture
// (8-bit alpha), its material and the "Font.shader" the material draws with, at the
// engine's fixed local ids (BuiltinShaderFixture.h). The shader type (class 48, with
// its tree) is the writer's already. False when the DejaVu file cannot be read.
bool AddBuiltinFontResources(SerializedFileWriter& writer, int32_t shaderType);
