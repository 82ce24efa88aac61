#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

// Turns a render-target setup into a render pass of one sub-pass that writes every
// colour target and the depth target. Back ends that draw only inside render passes
// call it when render targets are set. The caller owns the filled setup.
void MakeRenderPassSetupFromTargets(RenderPassSetup& out, const RenderTargetSetup& targets);
