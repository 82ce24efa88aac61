// A style's background drawn on the recording device through the GUI clip shader: its
// rect (fixed sizes and overflow applied) and its colour (halved alpha when the GUI is
// disabled).
#include "Runtime/IMGUI/module/GUIClipTexture.h"
#include "Runtime/IMGUI/module/GUIContext.h"
#include "Runtime/IMGUI/module/GUIDispatcher.h"
#include "Runtime/IMGUI/module/GUIStyleDrawing.h"
#include "Runtime/IMGUI/GUIStyle.h"

#include "Runtime/GfxDevice/ImmediateModeRenderer.h"
#include "Runtime/cameras/tests/BlitTestSupport.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/textures/Texture2D.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// The bounds of one drawn batch of quads and the colour of its first vertex.
struct DrawnQuads
{
    Rectf bounds;
    float alpha;
    // Four for each quad: 4 for a plain background, 36 for nine slices.
    size_t vertices;
};

// Paint runs one style through the GUI context of display 0 and turns what the device recorded
// into DrawnQuads, so the tests compare rectangles and alpha instead of raw vertex floats.
class GUIStyleDrawingTest : public BlitTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the dispatcher, the shader and
        // the textures made here exist only while the base's state does.
        BlitTest::SetUp();
        GUIDispatcher::Create();
        ResetGUIStyleStatics();
        clipShader = MakeFixtureShader(FixtureShaderKind::GUIClip);
        mapper->AddShader(*clipShader);
        background = MakeTexture(8, 8);
    }
    void TearDown() override
    {
        // The casts give the material and the texture one common pointer type, which the braced
        // list needs. Both are fetched and destroyed before the style statics are reset and before
        // the shader is deleted.
        for (Object* object : {static_cast<Object*>(GetGUITextureClipMaterial()), static_cast<Object*>(GetGUIClipTexture())})
            DestroyObjectImmediate(object);
        ResetGUIStyleStatics();
        DeleteObject(clipShader);
        GUIDispatcher::Destroy();
        BlitTest::TearDown();
    }

    std::vector<DrawnQuads> Paint(GUIStyle& style, const Rectf& rect, bool enabled)
    {
        // Draws left by an earlier Paint in the same test would otherwise be counted again.
        device->draws.clear();
        PushGUIDisplay(0);
        // The enabled flag belongs to the display's context, not to the style, so it is set after
        // the push and put back to 1 before the pop. A disabled case therefore does not dim the
        // next one.
        GetGUIContext(0)->properties.enabled = enabled ? 1 : 0;
        // All four state flags are false, which is why the tests put their background into
        // m_Normal.
        PaintGUIStyleWithFlags(style, rect, GUIContent(), false, false, false, false);
        GetGUIContext(0)->properties.enabled = 1;
        PopGUIDisplay();
        std::vector<DrawnQuads> drawn;
        for (const RecordingBlitDevice::Draw& draw : device->draws)
        {
            // The device records plain floats. The float count times the float size, divided by
            // the vertex size, gives the number of whole vertices.
            const size_t count = draw.vertices.size() * sizeof(float) / sizeof(ImmediateModeRenderer::Vertex);
            std::vector<ImmediateModeRenderer::Vertex> vertices(count);
            std::memcpy(vertices.data(), draw.vertices.data(), count * sizeof(ImmediateModeRenderer::Vertex));
            // A draw without vertices adds no entry, and the code below may rely on vertices[0].
            if (count == 0)
                continue;
            // The bounds start at the first vertex rather than at zero, so a batch far from the
            // origin does not get stretched to include it.
            float left = vertices[0].position[0], right = left, top = vertices[0].position[1], bottom = top;
            for (const ImmediateModeRenderer::Vertex& vertex : vertices)
            {
                left = std::min(left, vertex.position[0]);
                right = std::max(right, vertex.position[0]);
                top = std::min(top, vertex.position[1]);
                bottom = std::max(bottom, vertex.position[1]);
            }
            drawn.push_back({Rectf{left, top, right - left, bottom - top}, vertices[0].color[3], count});
        }
        return drawn;
    }

    Shader* clipShader = nullptr;
    Texture2D* background = nullptr;
};

TEST_F(GUIStyleDrawingTest, TheBackgroundCoversTheRectGrownByTheOverflowAtTheFixedSizes)
{
    struct Case
    {
        const char* name;
        float fixedWidth, fixedHeight;
        RectOffset overflow;
        bool enabled;
        Rectf expected;
        float alpha;
    };
    // The overflow is given as left, right, top, bottom. For {2, 3, 4, 5} the rect {10, 20, 100,
    // 30} moves to x 10 - 2 = 8 and y 20 - 4 = 16, and grows to 100 + 2 + 3 = 105 by 30 + 4 + 5 =
    // 39.
    const Case cases[] = {
        {"plain", 0, 0, {0, 0, 0, 0}, true, {10, 20, 100, 30}, 1.0f},
        {"overflow", 0, 0, {2, 3, 4, 5}, true, {8, 16, 105, 39}, 1.0f},
        {"fixed width 100 of a narrow rect", 100, 0, {0, 0, 0, 0}, true, {10, 20, 100, 30}, 1.0f},
        {"fixed height", 0, 12, {0, 0, 0, 0}, true, {10, 20, 100, 12}, 1.0f},
        {"disabled: half alpha", 0, 0, {0, 0, 0, 0}, false, {10, 20, 100, 30}, 0.5f},
    };
    for (const Case& c : cases)
    {
        GUIStyle style;
        style.m_Normal.m_Background.instanceID = background->GetInstanceID();
        style.m_FixedWidth = c.fixedWidth;
        style.m_FixedHeight = c.fixedHeight;
        style.m_Overflow = c.overflow;
        // The fixed-width case passes a rect only 40 wide, so the expected 100 can come from
        // m_FixedWidth alone.
        const Rectf rect{10, 20, c.fixedWidth != 0 ? 40.0f : 100.0f, 30};
        const std::vector<DrawnQuads> drawn = Paint(style, rect, c.enabled);
        // An assertion, not an expectation: drawn[0] is read next and must exist.
        ASSERT_EQ(drawn.size(), 1u) << c.name;
        EXPECT_EQ(drawn[0].vertices, 4u) << c.name;
        EXPECT_EQ(drawn[0].bounds, c.expected) << c.name;
        // The tolerance leaves room for an alpha rounded to eight bits: 128 / 255 is about 0.502.
        EXPECT_NEAR(drawn[0].alpha, c.alpha, 0.005f) << c.name;
    }
}

TEST_F(GUIStyleDrawingTest, ABorderedBackgroundIsDrawnInNineSlices)
{
    GUIStyle style;
    style.m_Normal.m_Background.instanceID = background->GetInstanceID();
    style.m_Border = RectOffset{3, 3, 3, 3};
    const std::vector<DrawnQuads> drawn = Paint(style, Rectf{0, 0, 50, 40}, true);
    ASSERT_EQ(drawn.size(), 1u);
    // Nine slices of four vertices each, all in a single draw. Their joint bounds must still be
    // the whole rect.
    EXPECT_EQ(drawn[0].vertices, 36u);
    EXPECT_EQ(drawn[0].bounds, (Rectf{0, 0, 50, 40}));
    // Without a background nothing is drawn.
    GUIStyle bare;
    EXPECT_TRUE(Paint(bare, Rectf{0, 0, 50, 40}, true).empty());
}
} // namespace
