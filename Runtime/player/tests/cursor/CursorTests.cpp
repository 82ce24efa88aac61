// The project's default cursor applied at start (a hardware cursor with the stored hot
// spot, or the system's), and the software cursor a script sets drawn over the frame
// at the mouse position, once per display and eye after the other overlays.
#include "Runtime/player/PlayerRender.h"
#include "Runtime/player/SoftwareCursor.h"

#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/cameras/tests/BlitTestSupport.h"
#include "Runtime/legacy-effects/GUITextureDraw.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/input/InputManager.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/textures/Texture2D.h"
#include "platform/linux/window/Cursors.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
class CursorTestScreen final : public ScreenManager
{
public:
    bool SetResolutionImmediate(int32_t, int32_t, bool, int32_t) override { return true; }
    int32_t GetWidth() const override { return 800; }
    int32_t GetHeight() const override { return 600; }
    bool GetCursorVisible() const override { return visible; }
    bool IsStereoscopic() const override { return stereo; }
    bool visible = true;
    bool stereo = false;
};

// What a drawn immediate-mode quad tells: its corners and texture coordinates.
struct DrawnQuad
{
    float left, bottom, right, top;
    float uLeft, vBottom, uRight, vTop;
    float color[4];
};

DrawnQuad QuadOf(const RecordingBlitDevice::Draw& draw)
{
    DrawnQuad quad{};
    EXPECT_EQ(sizeof(GUIVertex), draw.stride);
    const size_t count = draw.vertices.size() * sizeof(float) / sizeof(GUIVertex);
    EXPECT_EQ(4u, count);
    if (count == 0)
        return quad;
    std::vector<GUIVertex> vertices(count);
    std::memcpy(vertices.data(), draw.vertices.data(), count * sizeof(GUIVertex));
    quad.left = quad.right = vertices[0].x;
    quad.bottom = quad.top = vertices[0].y;
    for (const GUIVertex& vertex : vertices)
    {
        if (vertex.x <= quad.left)
        {
            quad.left = vertex.x;
            quad.uLeft = vertex.u;
        }
        if (vertex.x >= quad.right)
        {
            quad.right = vertex.x;
            quad.uRight = vertex.u;
        }
        if (vertex.y <= quad.bottom)
        {
            quad.bottom = vertex.y;
            quad.vBottom = vertex.v;
        }
        if (vertex.y >= quad.top)
        {
            quad.top = vertex.y;
            quad.vTop = vertex.v;
        }
    }
    for (int channel = 0; channel < 4; ++channel)
        quad.color[channel] = float((vertices[0].color >> (8 * channel)) & 0xFFu) / 255.0f;
    return quad;
}

// The recording device with the GUI shader under its built-in name, an 800 x 600
// screen that shows the cursor, and an input manager for the mouse position.
class CursorTest : public BlitTest
{
protected:
    void SetUp() override
    {
        BlitTest::SetUp();
        CleanupCursors();
        screen = new CursorTestScreen;
        SetScreenManager(screen);
        guiShader = MakeFixtureShader(FixtureShaderKind::GUITexture);
        mapper->AddShader(*guiShader);
        input = static_cast<InputManager*>(
            Object::Produce(&InputManager::s_TypeRecord, &InputManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        input->Reset();
        GetManagerContext().SetManager(kManagerInputManager, input);
        ClearPlayerLoopTable();
    }
    void TearDown() override
    {
        ClearPlayerLoopTable();
        CleanupCursors();
        GetManagerContext().SetManager(kManagerInputManager, nullptr);
        DeleteObject(input);
        DeleteObject(EnsureGUIMaterials());
        ForgetGUIMaterials();
        SetScreenManager(nullptr);
        DeleteObject(guiShader);
        BlitTest::TearDown();
    }

    void DrawCursor()
    {
        device->draws.clear();
        DrawSoftwareCursor(0);
    }

    CursorTestScreen* screen = nullptr;
    Shader* guiShader = nullptr;
    InputManager* input = nullptr;
};

void ExpectMatrix(const Matrix4x4f& expected, const Matrix4x4f& actual, const char* name)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(expected.GetPtr()[i], actual.GetPtr()[i]) << name << " element " << i;
}
} // namespace

TEST_F(CursorTest, TheSoftwareCursorIsDrawnUprightWithItsHotspotOnTheMouse)
{
    Texture2D* texture = MakeTexture(16, 8);
    SetCursor(texture, Vector2f(3.5f, 2.25f), kCursorModeForceSoftware);
    input->m_MousePosition = Vector2f(100.75f, 50.5f);
    Matrix4x4f world;
    world.SetTranslate(Vector3f(1.0f, 2.0f, 3.0f));
    device->SetWorldMatrix(world);
    const Matrix4x4f view = device->GetViewMatrix();
    const Matrix4x4f projection = device->GetProjectionMatrix();

    DrawCursor();
    ASSERT_EQ(1u, device->draws.size());
    // The hot spot counts down from the image's top-left corner, pixel space has y up:
    // the top edge at trunc(50.5 + 2.25), the left one at trunc(100.75 - 3.5).
    const DrawnQuad quad = QuadOf(device->draws[0]);
    EXPECT_EQ(97.0f, quad.left);
    EXPECT_EQ(113.0f, quad.right);
    EXPECT_EQ(52.0f, quad.top);
    EXPECT_EQ(44.0f, quad.bottom);
    EXPECT_EQ(0.0f, quad.uLeft);
    EXPECT_EQ(1.0f, quad.uRight);
    EXPECT_EQ(0.0f, quad.vBottom);
    EXPECT_EQ(1.0f, quad.vTop);
    for (float channel : quad.color)
        EXPECT_FLOAT_EQ(128.0f / 255.0f, channel);
    // The vertices carry what the GUI pass reads (position, colour, first coordinates),
    // in the layout its vertex program is bound to.
    EXPECT_EQ(kGUIVertexChannels, device->draws[0].shaderChannels);
    // Drawn with the GUI material, the cursor's texture as its image.
    ASSERT_NE(nullptr, EnsureGUIMaterials());
    const ShaderPropertySheet& sheet = EnsureGUIMaterials()->GetProperties();
    const int32_t mainTex = sheet.FindProperty(FastPropertyName("_MainTex").index, kShaderPropTexture);
    ASSERT_NE(-1, mainTex);
    EXPECT_EQ(texture->GetTextureID(), sheet.GetTextureEntry(mainTex).textureID);
    const RectInt viewport = device->GetViewport();
    EXPECT_EQ(0, viewport.x);
    EXPECT_EQ(800, viewport.width);
    EXPECT_EQ(600, viewport.height);
    // The frame's matrices are back once the cursor is drawn.
    ExpectMatrix(world, device->GetWorldMatrix(), "world");
    ExpectMatrix(view, device->GetViewMatrix(), "view");
    ExpectMatrix(projection, device->GetProjectionMatrix(), "projection");
}

TEST_F(CursorTest, NothingIsDrawnWithoutASoftwareCursorOrWhileTheCursorIsHidden)
{
    // Destroyed by the last case, so not one of the fixture's objects.
    Texture2D* texture =
        static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ASSERT_TRUE(texture->InitTexture(4, 4, 4));
    texture->UploadTexture(false);
    const struct
    {
        const char* name;
        std::function<void()> arrange;
        size_t draws;
    } cases[] = {
        {"no cursor set", [] {}, 0},
        {"software cursor", [&] { SetCursor(texture, Vector2f(0.0f, 0.0f), kCursorModeForceSoftware); }, 1},
        {"hidden", [&] { screen->visible = false; }, 0},
        {"shown again", [&] { screen->visible = true; }, 1},
        {"hardware cursor of the same texture", [&] { SetCursor(texture, Vector2f(0.0f, 0.0f), kCursorModeAuto); }, 0},
        {"software again", [&] { SetCursor(texture, Vector2f(1.0f, 1.0f), kCursorModeForceSoftware); }, 1},
        {"back to the default", [&] { SetCursor(nullptr, Vector2f(1.0f, 1.0f), kCursorModeForceSoftware); }, 0},
        {"software again", [&] { SetCursor(texture, Vector2f(2.0f, 1.0f), kCursorModeForceSoftware); }, 1},
        {"texture destroyed", [&] { DestroyObjectImmediate(texture); }, 0},
    };
    for (const auto& c : cases)
    {
        c.arrange();
        DrawCursor();
        EXPECT_EQ(c.draws, device->draws.size()) << c.name;
    }
}

TEST_F(CursorTest, ThePlayerFrameDrawsTheCursorOverTheOverlaysOncePerEye)
{
    static std::vector<size_t>* s_DrawsAtGui = nullptr;
    static RecordingBlitDevice* s_Device = nullptr;
    std::vector<size_t> drawsAtGui;
    s_DrawsAtGui = &drawsAtGui;
    s_Device = device;
    PlayerLoopTable[kPlayerLoopHookImmediateGui] = [] { s_DrawsAtGui->push_back(s_Device->draws.size()); };

    PlayerRender(false);
    EXPECT_TRUE(device->draws.empty());

    SetCursor(MakeTexture(8, 8), Vector2f(0.0f, 0.0f), kCursorModeForceSoftware);
    input->m_MousePosition = Vector2f(10.0f, 20.0f);
    for (bool stereo : {false, true})
    {
        screen->stereo = stereo;
        device->draws.clear();
        drawsAtGui.clear();
        PlayerRender(false);
        // Each overlay pass runs the GUI first, then the cursor over it.
        EXPECT_EQ(stereo ? (std::vector<size_t>{0, 1}) : (std::vector<size_t>{0}), drawsAtGui);
        ASSERT_EQ(stereo ? 2u : 1u, device->draws.size());
        EXPECT_EQ(20.0f, QuadOf(device->draws.back()).top);
    }
    s_DrawsAtGui = nullptr;
    s_Device = nullptr;
}

TEST_F(CursorTest, TheDefaultCursorIsTheStoredTextureAsAHardwareCursorWithItsHotspot)
{
    PlayerSettings* settings = Keep(static_cast<PlayerSettings*>(
        Object::Produce(&PlayerSettings::s_TypeRecord, &PlayerSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default)));
    settings->Reset();
    settings->cursorHotspot.x = 2.9f;
    settings->cursorHotspot.y = 3.9f;
    Texture2D* texture = MakeTexture(8, 8);
    const struct
    {
        const char* name;
        int32_t reference;
        float hotspotX;
    } cases[] = {
        {"the texture", texture->GetInstanceID(), 2.9f},
        {"no reference", 0, 0.0f},
        {"an object that is no 2D texture", guiShader->GetInstanceID(), 0.0f},
        {"an object that does not exist", 987654, 0.0f},
    };
    for (const auto& c : cases)
    {
        CleanupCursors();
        settings->defaultCursor.instanceID = c.reference;
        settings->ApplyDefaultCursor();
        // A texture gives a hardware cursor with the stored hot spot; anything else the
        // system's cursor, whose hot spot is SDL's own.
        EXPECT_EQ(c.hotspotX, GetCursorHotspot().x) << c.name;
        EXPECT_EQ(c.hotspotX == 0.0f ? 0.0f : 3.9f, GetCursorHotspot().y) << c.name;
        EXPECT_EQ(nullptr, GetCurrentCursorTexture()) << c.name;
        DrawCursor();
        EXPECT_TRUE(device->draws.empty()) << c.name;
    }

    // At start, once the graphics exist: the settings in their slot apply theirs, and a
    // script's cursor set back to none returns to it.
    CleanupCursors();
    settings->defaultCursor.instanceID = texture->GetInstanceID();
    GetManagerContext().SetManager(kManagerPlayerSettings, settings);
    PlayerSettings::PostInitializeClass();
    GetManagerContext().SetManager(kManagerPlayerSettings, nullptr);
    EXPECT_EQ(2.9f, GetCursorHotspot().x);
    SetCursor(texture, Vector2f(1.0f, 1.0f), kCursorModeForceSoftware);
    EXPECT_EQ(1.0f, GetCursorHotspot().x);
    SetCursor(nullptr, Vector2f(0.0f, 0.0f), kCursorModeAuto);
    EXPECT_EQ(2.9f, GetCursorHotspot().x);
    EXPECT_EQ(3.9f, GetCursorHotspot().y);
}
