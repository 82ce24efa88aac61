#pragma once

#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/tests/FakeGL.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/utilities/CommandLine.h"

#include <initializer_list>
#include <string>
#include <vector>

// Texture format numbers the texture tests upload with.
inline constexpr int kTextureFormatRGBA32 = 4;
inline constexpr int kTextureFormatDXT5 = 12;

// Replaces the command line for one scope ("test" and the given options).
class ScopedCommandLine
{
public:
    explicit ScopedCommandLine(std::initializer_list<const char*> options)
    {
        m_Arguments.push_back("test");
        for (const char* option : options)
            m_Arguments.push_back(option);
        SetupCommandLine(int(m_Arguments.size()), m_Arguments.data());
    }
    ~ScopedCommandLine()
    {
        static const char* const kPlain[] = {"test"};
        SetupCommandLine(1, const_cast<const char**>(kPlain));
    }

private:
    std::vector<const char*> m_Arguments;
};

// A fake GL installed for each test, the graphics globals reset around it.
class FakeGLTest : public GfxDeviceTest
{
protected:
    void SetUp() override
    {
        GfxDeviceTest::SetUp();
        GetGLCaps().Clear();
    }
    void TearDown() override
    {
        GetGLCaps().Clear();
        SetCurrentGLCallLayer(nullptr);
        GfxDeviceTest::TearDown();
    }

    // Initialises the layer at a level, returns the granted level.
    int InitLayer(GLCallLayer& layer, int level)
    {
        int granted = level;
        layer.Init(granted);
        return granted;
    }
    void InitAndReset(GLCallLayer& layer, int level)
    {
        InitLayer(layer, level);
        layer.ResetState(GLObjectRef{0, kFakeGLContext}, GLObjectRef{0, kFakeGLContext});
        fake.ClearCalls();
    }

    FakeGL fake;
};
