#pragma once

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/math/ColorSpace.h"

#include <gtest/gtest.h>

// The graphics globals a test leaves behind are reset: no device registered,
// capabilities back at their reset values. Apart from the device tests' other support
// (their log capture and runtime start), so that a binary with a support of its own,
// such as the object tests' engine start, can use it too.
class GfxDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override { GetGraphicsCaps().Reset(); }
    void TearDown() override
    {
        DestroyGfxDevice();
        SetGfxDeviceForThread(nullptr);
        SetRealGfxDevice(nullptr);
        SetRealGfxDeviceOwner(GetCurrentGfxThreadID());
        SetGfxThreadingMode(kGfxThreadingDirect);
        SetActiveColorSpaceQuery([] { return int(kGammaColorSpace); });
        GetGraphicsCaps().Reset();
    }
};
