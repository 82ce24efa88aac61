// The legacy screen-overlay elements: their screen rectangles and hit tests, the
// element set a camera's GUI layer draws and searches, the nine-slice quads a GUI
// texture hands the device, and the texture element's stored form.
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/cameras/tests/BlitTestSupport.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/legacy-effects/GUIElement.h"
#include "Runtime/legacy-effects/GUITextureDraw.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/textures/Texture2D.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{
class GUIElementTestScreen : public ScreenManager
{
public:
    bool SetResolutionImmediate(int32_t, int32_t, bool, int32_t) override { return true; }
    int32_t GetWidth() const override { return 800; }
    int32_t GetHeight() const override { return 600; }
};

// An 800 x 600 screen, the element manager, the recording device and the GUI texture
// shader under its built-in name; a full-screen camera with a GUI layer.
class GUIElementTest : public BlitTest
{
protected:
    void SetUp() override
    {
        BlitTest::SetUp();
        SetScreenManager(new GUIElementTestScreen);
        CreateGUIElementManager();
        guiShader = MakeFixtureShader(FixtureShaderKind::GUITexture);
        mapper->AddShader(*guiShader);
        cameraObject = MakeGameObject("camera");
        camera = static_cast<Camera*>(AddComponent(*cameraObject, &Camera::s_TypeRecord, nullptr, nullptr));
        layer = static_cast<GUILayer*>(AddComponent(*cameraObject, &GUILayer::s_TypeRecord, nullptr, nullptr));
    }
    void TearDown() override
    {
        for (GameObject* gameObject : m_Elements)
            DestroyObjectImmediate(gameObject);
        DestroyObjectImmediate(cameraObject);
        DeleteObject(EnsureGUIMaterials());
        ForgetGUIMaterials();
        DestroyGUIElementManager();
        SetGUIMatrix(Matrix4x4f::identity, Matrix4x4f::identity);
        SetScreenManager(nullptr);
        DeleteObject(guiShader);
        BlitTest::TearDown();
    }

    GUITexture* MakeElement(const Vector3f& position, const Vector3f& scale, const Rectf& inset, uint32_t gameObjectLayer = 0)
    {
        GameObject* gameObject = MakeGameObject("element");
        m_Elements.push_back(gameObject);
        gameObject->SetLayer(gameObjectLayer);
        gameObject->GetTransformPtr()->SetLocalPosition(position);
        gameObject->GetTransformPtr()->SetLocalScale(scale);
        GUITexture* element = static_cast<GUITexture*>(AddComponent(*gameObject, &GUITexture::s_TypeRecord, nullptr, nullptr));
        element->SetPixelInset(inset);
        return element;
    }

    void RenderLayer()
    {
        device->draws.clear();
        camera->RenderGUILayer(*GetDefaultPassContextPtr());
    }

    GUIElement* HitAt(float x, float y) const { return layer->HitTest(Vector2f(x, y)); }

    Shader* guiShader = nullptr;
    GameObject* cameraObject = nullptr;
    Camera* camera = nullptr;
    GUILayer* layer = nullptr;

private:
    std::vector<GameObject*> m_Elements;
};

const Rectf kFullScreen = {0.0f, 0.0f, 800.0f, 600.0f};

void ExpectRect(const Rectf& expected, const Rectf& actual)
{
    EXPECT_FLOAT_EQ(expected.x, actual.x);
    EXPECT_FLOAT_EQ(expected.y, actual.y);
    EXPECT_FLOAT_EQ(expected.width, actual.width);
    EXPECT_FLOAT_EQ(expected.height, actual.height);
}

struct GUIDrawnVertex
{
    float x, y, z;
    uint32_t color;
    float u, v;
};

GUIDrawnVertex DrawnVertex(const RecordingBlitDevice::Draw& draw, size_t index)
{
    GUIDrawnVertex vertex;
    std::memcpy(&vertex, draw.vertices.data() + index * 6, sizeof(vertex));
    return vertex;
}
} // namespace

// Position and scale place the element in the camera's pixel size, the inset adds
// pixels; the camera rectangle's own corner is not added.
TEST_F(GUIElementTest, ScreenRectanglesComeFromPositionScaleAndInset)
{
    const struct
    {
        Vector3f position;
        Vector3f scale;
        Rectf inset;
        Rectf camera;
        Rectf expected;
    } cases[] = {
        {{0.5f, 0.5f, 0.0f}, {0.0f, 0.0f, 1.0f}, {-32.0f, -32.0f, 64.0f, 64.0f}, kFullScreen, {368.0f, 268.0f, 64.0f, 64.0f}},
        {{0.25f, 0.5f, 0.0f}, {0.5f, 0.25f, 1.0f}, {}, {100.0f, 50.0f, 800.0f, 600.0f}, {0.0f, 225.0f, 400.0f, 150.0f}},
        {{0.5f, 0.5f, 0.0f}, {1.0f, 1.0f, 1.0f}, {10.0f, 0.0f, -20.0f, 5.0f}, {0.0f, 0.0f, 400.0f, 300.0f}, {10.0f, 0.0f, 380.0f, 305.0f}},
    };
    for (const auto& c : cases)
    {
        GUITexture* element = MakeElement(c.position, c.scale, c.inset);
        ExpectRect(c.expected, element->GetScreenRect(c.camera));
    }
}

TEST_F(GUIElementTest, AHitTestHoldsTheLeftAndBottomEdgesButNotTheRightAndTop)
{
    GUITexture* element = MakeElement({0.5f, 0.5f, 0.0f}, {0.0f, 0.0f, 1.0f}, {-32.0f, -32.0f, 64.0f, 64.0f});
    const struct
    {
        float x, y;
        bool hit;
    } points[] = {{368.0f, 268.0f, true}, {431.9f, 331.9f, true}, {432.0f, 300.0f, false}, {400.0f, 332.0f, false},
        {367.9f, 300.0f, false}, {400.0f, 267.9f, false}};
    for (const auto& p : points)
        EXPECT_EQ(p.hit, element->HitTest(Vector2f(p.x, p.y), kFullScreen)) << p.x << ", " << p.y;
}

// Elements join the set when a layer renders; the deepest one in the camera's mask
// answers, layer 2 never does, and a removal shows only after the next render too.
TEST_F(GUIElementTest, TheLayerFindsTheDeepestElementItsCameraShows)
{
    const Rectf cover = {-50.0f, -50.0f, 100.0f, 100.0f};
    GUITexture* near = MakeElement({0.5f, 0.5f, 1.0f}, {0.0f, 0.0f, 1.0f}, cover);
    GUITexture* far = MakeElement({0.5f, 0.5f, 2.0f}, {0.0f, 0.0f, 1.0f}, cover);
    MakeElement({0.5f, 0.5f, 3.0f}, {0.0f, 0.0f, 1.0f}, cover, 2);
    GUITexture* hidden = MakeElement({0.5f, 0.5f, 4.0f}, {0.0f, 0.0f, 1.0f}, cover, 5);
    EXPECT_EQ(nullptr, HitAt(400.0f, 300.0f)) << "not in the set before a layer renders";

    camera->SetCullingMask(~(1u << 5));
    RenderLayer();
    EXPECT_EQ(4u, GetGUIElementCount());
    EXPECT_EQ(far, HitAt(400.0f, 300.0f));
    EXPECT_EQ(nullptr, HitAt(460.0f, 300.0f));
    camera->SetCullingMask(~0u);
    EXPECT_EQ(hidden, HitAt(400.0f, 300.0f));

    hidden->SetEnabled(false);
    far->SetEnabled(false);
    EXPECT_EQ(hidden, HitAt(400.0f, 300.0f)) << "the removal waits for a render";
    RenderLayer();
    EXPECT_EQ(near, HitAt(400.0f, 300.0f));
}

TEST_F(GUIElementTest, APositionOutsideTheCamerasViewportFindsNothing)
{
    camera->SetNormalizedViewportRect(Rectf{0.0f, 0.0f, 0.5f, 1.0f});
    GUITexture* wide = MakeElement({0.5f, 0.5f, 0.0f}, {4.0f, 1.0f, 1.0f}, {});
    RenderLayer();
    EXPECT_EQ(nullptr, HitAt(600.0f, 300.0f));
    EXPECT_EQ(nullptr, HitAt(100.0f, -1.0f));
    EXPECT_EQ(wide, HitAt(100.0f, 300.0f));
}

// One nine-slice grid per element in ascending depth, on the camera's layers only,
// with the packed colour and the element's texture; nothing without an enabled layer.
TEST_F(GUIElementTest, TheLayerDrawsItsElementsInDepthOrderAsNineSliceGrids)
{
    Texture2D* texture = MakeTexture(64, 32);
    GUITexture* top = MakeElement({0.5f, 0.5f, 2.0f}, {0.0f, 0.0f, 1.0f}, {-32.0f, -16.0f, 64.0f, 32.0f});
    GUITexture* bottom = MakeElement({0.25f, 0.25f, 1.0f}, {0.0f, 0.0f, 1.0f}, {-10.4f, -10.6f, 20.0f, 20.0f});
    GUITexture* culled = MakeElement({0.5f, 0.5f, 3.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 10.0f, 10.0f}, 5);
    MakeElement({0.5f, 0.5f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 10.0f, 10.0f});
    for (GUITexture* element : {top, bottom, culled})
        element->SetTexture(texture);
    top->SetBorder(GUITexture::Border{8, 4, 2, 6});
    bottom->SetColor(ColorRGBA(2.0f, -1.0f, 0.25f, 1.0f));
    camera->SetCullingMask(~(1u << 5));

    RenderLayer();
    ASSERT_EQ(2u, device->draws.size()) << "the element without a texture and the culled one draw nothing";
    const RecordingBlitDevice::Draw& first = device->draws[0];
    ASSERT_EQ(16u * 6u, first.vertices.size());
    const ShaderPropertySheet* sheet = bottom->GetPropertySheet();
    ASSERT_NE(nullptr, sheet);
    const int32_t mainTex = sheet->FindProperty(FastPropertyName("_MainTex").index, kShaderPropTexture);
    ASSERT_NE(-1, mainTex);
    EXPECT_EQ(texture->GetTextureID(), sheet->GetTextureEntry(mainTex).textureID);
    const GUIDrawnVertex lowLeft = DrawnVertex(first, 0);
    const GUIDrawnVertex highRight = DrawnVertex(first, 15);
    EXPECT_EQ(190.0f, lowLeft.x);
    EXPECT_EQ(139.0f, lowLeft.y) << "corners snap to the nearest pixel";
    EXPECT_EQ(210.0f, highRight.x);
    EXPECT_EQ(159.0f, highRight.y);
    EXPECT_EQ(0xFF4000FFu, lowLeft.color);

    const RecordingBlitDevice::Draw& second = device->draws[1];
    const GUIDrawnVertex corner = DrawnVertex(second, 0);
    const GUIDrawnVertex inner = DrawnVertex(second, 5);
    const GUIDrawnVertex far = DrawnVertex(second, 15);
    EXPECT_EQ(0x80808080u, corner.color) << "the default tint";
    EXPECT_EQ(368.0f, corner.x);
    EXPECT_EQ(284.0f, corner.y);
    EXPECT_EQ(376.0f, inner.x);
    EXPECT_EQ(290.0f, inner.y);
    EXPECT_FLOAT_EQ(8.0f / 64.0f, inner.u);
    EXPECT_FLOAT_EQ(6.0f / 32.0f, inner.v);
    EXPECT_EQ(432.0f, far.x);
    EXPECT_EQ(316.0f, far.y);
    EXPECT_EQ(1.0f, far.u);
    EXPECT_EQ(1.0f, far.v);

    layer->SetEnabled(false);
    RenderLayer();
    EXPECT_TRUE(device->draws.empty());
}

TEST_F(GUIElementTest, ATextureElementsStoredFormAndDefaults)
{
    GUITexture* source = MakeElement({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {});
    source->Reset();
    EXPECT_EQ(0x80808080u, source->GetPackedColor());
    source->SetTexture(MakeTexture(4, 4));
    source->SetColor(ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f));
    source->SetPixelInset(Rectf{1.0f, 2.0f, 3.0f, 4.0f});
    source->SetBorder(GUITexture::Border{5, 6, 7, 8});
    std::vector<std::string> names;
    const TypeTree tree = GenerateObjectTree(*source);
    int16_t insetVersion = 0;
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
    {
        names.push_back(child.GetName());
        if (names.back() == "m_PixelInset")
            insetVersion = child->m_Version;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"m_GameObject", "m_Enabled", "m_Texture", "m_Color", "m_PixelInset", "m_LeftBorder",
                         "m_RightBorder", "m_TopBorder", "m_BottomBorder"}));
    EXPECT_EQ(2, insetVersion) << "the inset is stored as every Rectf is, at version 2";

    GUITexture* read = static_cast<GUITexture*>(
        Object::Produce(&GUITexture::s_TypeRecord, &GUITexture::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ReadObject(*read, WriteObject(*source));
    EXPECT_EQ(source->GetTextureInstanceID(), read->GetTextureInstanceID());
    EXPECT_EQ(source->GetColor(), read->GetColor());
    EXPECT_EQ(source->GetPixelInset(), read->GetPixelInset());
    EXPECT_EQ(8, read->GetBorder().bottom);
    EXPECT_EQ(5, read->GetBorder().left);
    EXPECT_EQ(nullptr, read->GetPropertySheet()) << "the sheet is rebuilt by Awake";
    DeleteObject(read);
}

// A texture stored padded to a power-of-two size scales its coordinates down to its
// data; one that is not padded draws with the identity scale.
TEST_F(GUIElementTest, APaddedTextureScalesItsCoordinatesToItsData)
{
    const auto mainTexST = [](const GUITexture& element) {
        const ShaderPropertySheet* sheet = element.GetPropertySheet();
        const int32_t index = sheet != nullptr ? sheet->FindProperty(FastPropertyName("_MainTex_ST").index, kShaderPropVector) : -1;
        std::vector<float> value(4, -1.0f);
        if (index != -1)
            std::memcpy(value.data(), sheet->GetValue(index), 4 * sizeof(float));
        return value;
    };
    GUITexture* element = MakeElement({0.5f, 0.5f, 0.0f}, {0.0f, 0.0f, 1.0f}, {});
    element->SetTexture(MakeTexture(100, 60));
    EXPECT_EQ(mainTexST(*element), (std::vector<float>{1.0f, 1.0f, 0.0f, 0.0f})) << "the device holds the size as it is";

    GetGraphicsCaps().npotSupport = 0;
    Texture2D* padded = MakeTexture(100, 60);
    ASSERT_EQ(128, padded->GetGPUWidth());
    ASSERT_EQ(64, padded->GetGPUHeight());
    element->SetTexture(padded);
    EXPECT_EQ(mainTexST(*element), (std::vector<float>{0.78125f, 0.9375f, 0.0f, 0.0f}));
}

namespace
{
// The GUI vertices of one chunk the screen-texture drawing handed the device.
std::vector<GUIVertex> GUIVerticesOf(const RecordingBlitDevice::Draw& draw)
{
    EXPECT_EQ(sizeof(GUIVertex), draw.stride);
    std::vector<GUIVertex> vertices(draw.vertices.size() * sizeof(float) / sizeof(GUIVertex));
    std::memcpy(vertices.data(), draw.vertices.data(), vertices.size() * sizeof(GUIVertex));
    return vertices;
}

// The distinct x and y positions of the vertices the screen-texture drawing handed the
// device, over all its draws.
struct DrawnPositions
{
    std::set<float> xs, ys;
};

DrawnPositions Positions(const std::vector<RecordingBlitDevice::Draw>& draws)
{
    DrawnPositions positions;
    for (const RecordingBlitDevice::Draw& draw : draws)
    {
        for (const GUIVertex& vertex : GUIVerticesOf(draw))
        {
            positions.xs.insert(vertex.x);
            positions.ys.insert(vertex.y);
        }
    }
    return positions;
}

// A texture whose content is stored flipped: its texel height is negative.
class FlippedGUITexture : public Texture
{
public:
    FlippedGUITexture(int32_t width, int32_t height) : m_Width(width), m_Height(height)
    {
        m_TexelSizeX = 1.0f / float(width);
        m_TexelSizeY = -1.0f / float(height);
    }
    int32_t GetDataWidth() const override { return m_Width; }
    int32_t GetDataHeight() const override { return m_Height; }
    int32_t GetDimension() const override { return kTexDim2D; }

private:
    int32_t m_Width, m_Height;
};
} // namespace

// The quads' rectangle and the inner corners of its borders land on whole pixels, in
// the GUI matrix's space when there is one (here a scale of 2, so half pixels before
// it); the material still gets the rectangle as given.
TEST_F(GUIElementTest, AScreenTexturesQuadsAreSnappedToWholePixels)
{
    Texture2D* texture = MakeTexture(8, 8);
    Matrix4x4f doubled, halved;
    doubled.SetScale(Vector3f(2.0f, 2.0f, 1.0f));
    halved.SetScale(Vector3f(0.5f, 0.5f, 1.0f));
    const struct Case
    {
        Rectf rect;
        int32_t border;
        float borderScale;
        bool scaled;
        std::set<float> xs, ys;
    } cases[] = {
        {{10.4f, 20.6f, 100.2f, 50.5f}, 0, 1.0f, false, {10.0f, 111.0f}, {21.0f, 71.0f}},
        {{0.4f, 0.4f, 50.0f, 40.0f}, 3, 1.5f, false, {0.0f, 3.0f, 47.0f, 50.0f}, {0.0f, 3.0f, 37.0f, 40.0f}},
        {{10.3f, 20.3f, 10.0f, 10.0f}, 0, 1.0f, true, {10.5f, 20.5f}, {20.5f, 30.5f}},
        // No width or no height is still drawn: a bordered one's border cells reach
        // past its edges (an empty bar keeps its frame).
        {{100.0f, 0.0f, 0.0f, 20.0f}, 4, 1.0f, false, {96.0f, 100.0f, 104.0f}, {0.0f, 4.0f, 16.0f, 20.0f}},
        {{10.0f, 20.0f, 30.0f, 0.0f}, 0, 1.0f, false, {10.0f, 40.0f}, {20.0f}},
    };
    const FastPropertyName rectName("_Rect");
    for (const Case& c : cases)
    {
        SetGUIMatrix(c.scaled ? doubled : Matrix4x4f::identity, c.scaled ? halved : Matrix4x4f::identity);
        device->draws.clear();
        DrawGUITexture(c.rect, texture, Rectf{0, 0, 1, 1}, c.border, c.border, c.border, c.borderScale, c.border, 0xFFFFFFFFu, nullptr, 0);
        ASSERT_EQ(1u, device->draws.size());
        const DrawnPositions drawn = Positions(device->draws);
        EXPECT_EQ(c.xs, drawn.xs) << c.rect.x << " border " << c.border;
        EXPECT_EQ(c.ys, drawn.ys) << c.rect.x << " border " << c.border;
        float rect[4];
        EnsureGUIMaterials()->GetVector(rectName.index, rect);
        EXPECT_EQ((std::vector<float>{c.rect.x, c.rect.y, c.rect.width, c.rect.height}), std::vector<float>(rect, rect + 4));
    }
}

// Pass -1 draws the quads once with each pass of the material; a pass at or past its
// pass count is refused with the error and draws nothing.
TEST_F(GUIElementTest, PassMinusOneDrawsEveryPassAndAPassPastTheCountIsRefused)
{
    Texture2D* texture = MakeTexture(8, 8);
    Shader* sixPasses = Keep(MakeFixtureShader(FixtureShaderKind::Skybox6));
    Material* material = MakeMaterial(sixPasses);
    material->SetName("six passes");
    ASSERT_EQ(6, material->GetPassCount());
    const struct
    {
        int32_t pass;
        size_t draws;
    } cases[] = {{-1, 6}, {0, 1}, {5, 1}, {6, 0}, {9, 0}};
    for (const auto& c : cases)
    {
        LogCapture log;
        device->draws.clear();
        DrawGUITextureSimple(Rectf{0, 0, 20, 10}, texture, 0xFFFFFFFFu, material, c.pass);
        EXPECT_EQ(c.draws, device->draws.size()) << "pass " << c.pass;
        const std::string message =
            "Invalid pass number (" + std::to_string(c.pass) + ") for Graphics.DrawTexture. Material=six passes, npasses=6";
        EXPECT_EQ(c.pass >= 6 ? 1 : 0, log.Count(message)) << "pass " << c.pass;
    }
}

// The drawing is one chunk of 24-byte GUI vertices: a quad of 4 vertices and 6 indices
// without borders, the whole 16-vertex nine-slice as soon as any one border is set.
TEST_F(GUIElementTest, AScreenTextureIsOneChunkAQuadOrTheWholeNineSlice)
{
    Texture2D* texture = MakeTexture(8, 8);
    const struct
    {
        int32_t left, right, top, bottom;
        uint32_t vertices, indices;
    } cases[] = {{0, 0, 0, 0, 4, 6}, {2, 0, 0, 0, 16, 54}, {0, 0, 0, 1, 16, 54}, {1, 2, 3, 4, 16, 54}};
    for (const auto& c : cases)
    {
        device->draws.clear();
        DrawGUITexture(Rectf{0, 0, 40, 30}, texture, Rectf{0, 0, 1, 1}, c.left, c.right, c.top, c.bottom, 0x80402010u, nullptr, 0);
        ASSERT_EQ(1u, device->draws.size()) << c.left << c.right << c.top << c.bottom;
        EXPECT_EQ(c.vertices, device->draws[0].vertexCount);
        EXPECT_EQ(c.indices, device->draws[0].indexCount);
        EXPECT_EQ(kGUIVertexChannels, device->draws[0].shaderChannels);
        const std::vector<GUIVertex> vertices = GUIVerticesOf(device->draws[0]);
        ASSERT_EQ(size_t(c.vertices), vertices.size());
        for (const GUIVertex& vertex : vertices)
            EXPECT_EQ(0x80402010u, vertex.color);
    }
}

// Each vertex of the nine-slice, row by row from the rectangle's y + height: the
// borders are screen pixels, the border scale makes them texels, the row at y + height
// takes the source's low v; content stored flipped gets negative v.
TEST_F(GUIElementTest, TheBorderScaleActsOnTextureCoordinatesAndTheLowVIsAtTheRectanglesFarRow)
{
    Texture2D* upright = MakeTexture(16, 8);
    FlippedGUITexture flipped(16, 8);
    const Rectf source{0.25f, 0.5f, 0.5f, 0.25f};
    // Borders left 2, right 4, top 1, bottom 3 at scale 0.5: in texels 1, 2, 0.5, 1.5.
    const float xs[4] = {10.0f, 12.0f, 106.0f, 110.0f};
    const float ys[4] = {70.0f, 67.0f, 21.0f, 20.0f};
    const float us[4] = {0.25f, 0.25f + 1.0f / 16.0f, 0.75f - 2.0f / 16.0f, 0.75f};
    const float vs[4] = {0.5f, 0.5f + 1.5f / 8.0f, 0.75f - 0.5f / 8.0f, 0.75f};
    const struct
    {
        Texture* texture;
        float vSign;
    } cases[] = {{upright, 1.0f}, {&flipped, -1.0f}};
    for (const auto& c : cases)
    {
        device->draws.clear();
        DrawGUITexture(Rectf{10, 20, 100, 50}, c.texture, source, 2, 4, 1, 0.5f, 3, 0xFFFFFFFFu, nullptr, 0);
        ASSERT_EQ(1u, device->draws.size());
        const std::vector<GUIVertex> vertices = GUIVerticesOf(device->draws[0]);
        ASSERT_EQ(16u, vertices.size());
        for (int k = 0; k < 16; ++k)
        {
            EXPECT_EQ(xs[k % 4], vertices[k].x) << "vertex " << k << " v sign " << c.vSign;
            EXPECT_EQ(ys[k / 4], vertices[k].y) << "vertex " << k << " v sign " << c.vSign;
            EXPECT_FLOAT_EQ(us[k % 4], vertices[k].u) << "vertex " << k << " v sign " << c.vSign;
            EXPECT_FLOAT_EQ(c.vSign * vs[k / 4], vertices[k].v) << "vertex " << k << " v sign " << c.vSign;
        }
    }
    // Without borders the quad's four corners: (x0, y1), (x1, y1), (x0, y0), (x1, y0).
    device->draws.clear();
    DrawGUITexture(Rectf{10, 20, 100, 50}, upright, source, 0xFFFFFFFFu, nullptr, 0);
    ASSERT_EQ(1u, device->draws.size());
    const std::vector<GUIVertex> quad = GUIVerticesOf(device->draws[0]);
    ASSERT_EQ(4u, quad.size());
    const float expected[4][4] = {{10, 70, 0.25f, 0.5f}, {110, 70, 0.75f, 0.5f}, {10, 20, 0.25f, 0.75f}, {110, 20, 0.75f, 0.75f}};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ((std::vector<float>{expected[k][0], expected[k][1], expected[k][2], expected[k][3]}),
            (std::vector<float>{quad[k].x, quad[k].y, quad[k].u, quad[k].v}))
            << "corner " << k;
}

// The material gets the texture through the GUI texture property: a texture stored
// padded to a power-of-two size draws with its coordinates scaled down to its data.
TEST_F(GUIElementTest, TheDrawnMaterialScalesAPaddedTexturesCoordinatesToItsData)
{
    const FastPropertyName mainTexST("_MainTex_ST");
    const auto drawnScaleAndOffset = [&](Texture* texture) {
        device->draws.clear();
        DrawGUITexture(Rectf{1, 2, 30, 40}, texture, Rectf{0, 0, 1, 1}, 0xFFFFFFFFu, nullptr, 0);
        EXPECT_EQ(1u, device->draws.size());
        const ShaderPropertySheet& sheet = EnsureGUIMaterials()->GetProperties();
        const int32_t index = sheet.FindProperty(mainTexST.index, kShaderPropVector);
        std::vector<float> value(4, -1.0f);
        if (index != -1)
            std::memcpy(value.data(), sheet.GetValue(index), 4 * sizeof(float));
        return value;
    };
    EXPECT_EQ(drawnScaleAndOffset(MakeTexture(100, 60)), (std::vector<float>{1.0f, 1.0f, 0.0f, 0.0f}));
    GetGraphicsCaps().npotSupport = 0;
    EXPECT_EQ(drawnScaleAndOffset(MakeTexture(100, 60)), (std::vector<float>{0.78125f, 0.9375f, 0.0f, 0.0f}));
    EXPECT_EQ(drawnScaleAndOffset(MakeTexture(64, 32)), (std::vector<float>{1.0f, 1.0f, 0.0f, 0.0f}));
}
