#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class GLCallLayer;

// The GL equation of an engine blend operation: 0 to 4 the plain equations, 5 to 20
// the logic operations, 21 to 35 the advanced equations; GL_FUNC_ADD otherwise.
uint32_t GetGLBlendEquation(int operation);

// Applies a blend description against the one applied before it (null: unknown),
// with the given number of active colour targets: only the GL calls for what
// changed, per target when the description blends per target. Min/max equations
// are skipped where the context lacks them; an advanced equation is set alone, and
// only where the context has advanced equations.
void ApplyGLBlendState(GLCallLayer& layer, const GfxBlendState* old, bool oldEnabled, const GfxBlendState& next, bool nextEnabled,
    int targetCount);
