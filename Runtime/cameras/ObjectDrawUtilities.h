#pragma once

#include "Runtime/math/Matrix4x4.h"

#include <cstdint>

class Material;

// Small steps of drawing one object, shared by the render loops, the batcher and the
// renderers.

// The object's world matrix and transform type on the calling thread's device. A
// render node's record begins with its object-to-world matrix, so a node can be
// passed as the matrix.
void ApplyObjectToWorldMatrix(const Matrix4x4f& matrix, int32_t transformType);
// The current quality level's soft-vegetation switch (off without quality levels).
uint8_t GetSoftVegetationSetting();
// Whether pass `passIndex` of the active subshader of the material's shader (the
// error shader without one) may draw: a pass that needs soft vegetation does not while
// the quality level has it off. Read anew at every call.
bool IsPassAllowedByQualitySettings(int32_t passIndex, const Material& material);
