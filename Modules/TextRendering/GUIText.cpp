/*
 * Draws a text component and computes the screen rectangle it covers. Both paths look up a
 * generator from the same text and settings, take the anchor shift from one helper, and then place
 * the result either on whole pixels or in a 0 to 1 viewport scaled by the transform. The placement
 * arithmetic is written out in each path, so a change to one has to be matched in the other.
 * Drawing needs a font and a material, with built-in ones filling in for what is unset, while the
 * rectangle needs only a font.
 */
#include "Modules/TextRendering/GUIText.h"

#include "Modules/TextRendering/Font.h"
#include "Modules/TextRendering/FontCore.h"
#include "Modules/TextRendering/TextMeshGenerator.h"
#include "Modules/TextRendering/internal/TextStoredForms.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/VertexFormats.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/DrawUtil.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/Shader.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/UTF16String.h"

#include <cmath>

TypeRecord GUIText::s_TypeRecord;

namespace
{
constexpr int32_t kLogPlainMode = 4;

// Gives Vector2f a type name and named fields for serialization without touching the math type.
// Transfer below copies the offset in, transfers it and copies it back.
struct StoredVector2
{
    static const char* GetTypeString() { return "Vector2f"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(value.x, "x");
        transfer.Transfer(value.y, "y");
    }
    Vector2f value;
};

// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2. std::round would give -3 for the
// latter, so the two aren't interchangeable here.
float Round(float value)
{
    return std::floor(value + 0.5f);
}
} // namespace

GUIText::GUIText(MemoryLabel label, CreationMode mode)
    : GUIElement(label, mode)
    , m_Text(kMemString)
{
}

GUIText::~GUIText() = default;

// Restores only the placement and spacing settings below, besides the base class's own. Text,
// font, material, font size, style, colour and the rich text switch keep their values.
void GUIText::Reset()
{
    GUIElement::Reset();
    m_PixelCorrect = true;
    m_Alignment = 0;
    m_Anchor = 0;
    m_LineSpacing = 1.0f;
    m_TabSize = 4.0f;
    m_PixelOffset = Vector2f(0.0f, 0.0f);
}

Font* GUIText::GetFont() const
{
    if (Font* font = PPtr<Font>(m_Font).Get())
        return font;
    return Font::GetBuiltinDefault();
}

// Only the instance ID is kept, with 0 for no material; GetFontAndMaterial turns the ID back into
// an object at each use.
void GUIText::SetMaterial(Material* material)
{
    m_Material = material != nullptr ? material->GetInstanceID() : 0;
}

// Returns the material that drawing would use, which can be the font's default or the built-in one
// instead of the one that was set.
Material* GUIText::GetMaterial() const
{
    Font* font = nullptr;
    Material* material = nullptr;
    GetFontAndMaterial(font, material);
    return material;
}

// Resolves in order: the set font and material, then the set font's default material, then the
// built-in pair for whatever is still null. The outputs are either both valid or both null, so
// Draw can give up on either one.
void GUIText::GetFontAndMaterial(Font*& font, Material*& material) const
{
    font = PPtr<Font>(m_Font).Get();
    material = PPtr<Material>(m_Material).Get();
    if (material == nullptr && font != nullptr)
        material = PPtr<Material>(font->GetDefaultMaterial()).Get();
    if (font != nullptr && material != nullptr)
        return;
    Font* builtin = Font::GetBuiltinDefault();
    if (builtin == nullptr)
    {
        LogMessage("Couldn't load default font!", 0, "", __LINE__, kLogPlainMode);
        font = nullptr;
        material = nullptr;
        return;
    }
    // Checked even when only the font is missing: with a material set but no font, a built-in font
    // lacking its material still yields two nulls.
    Material* builtinMaterial = PPtr<Material>(builtin->GetDefaultMaterial()).Get();
    if (builtinMaterial == nullptr)
    {
        LogMessage("Couldn't load default font material!", 0, "", __LINE__, kLogPlainMode);
        font = nullptr;
        material = nullptr;
        return;
    }
    if (font == nullptr)
        font = builtin;
    if (material == nullptr)
        material = builtinMaterial;
}

// Every setting that shapes the layout goes into this one lookup, so Draw and GetScreenRect
// measure the same text for the same font. A new layout setting has to be passed here to take
// effect in both.
TextMeshGenerator* GUIText::LookUpGenerator(Font& font) const
{
    return TextMeshGenerator::Get(UTF16String(m_Text.c_str()), &font.GetCore(), m_Anchor, m_Alignment, m_RichText, m_PixelCorrect, 0.0f,
        m_TabSize, m_LineSpacing, 1.0f, m_Color, m_FontSize, m_FontStyle);
}

// Anchors 0 to 8 form a 3 by 3 grid: the remainder by 3 is the column and the quotient the row.
// Anything outside that range gives no shift.
Vector2f GUIText::AnchorOffset(const TextMeshGenerator& generator) const
{
    const Rectf& bounds = generator.GetBounds();
    const int32_t anchor = generator.GetAnchor();
    if (anchor < 0 || anchor > 8)
        return Vector2f(0.0f, 0.0f);
    // For bounds 100 wide and 20 high, anchor 4 is column 1, row 1 and gives (-50, 10); anchor 8
    // gives (-100, 20). Positive y is up, since both callers add it to an upward screen position.
    Vector2f offset(-bounds.width * float(anchor % 3) / 2.0f, bounds.height * float(anchor / 3) / 2.0f);
    if (m_PixelCorrect)
        offset = Vector2f(Round(offset.x), Round(offset.y));
    return offset;
}

void GUIText::Draw(const Rectf& cameraPixelRect, ShaderPassContext& context)
{
    if (m_Text.empty())
        return;
    Font* font = nullptr;
    Material* material = nullptr;
    GetFontAndMaterial(font, material);
    if (font == nullptr || material == nullptr || !IsGfxDevice())
        return;
    // A generator without a mesh, or whose first submesh has no indices, leaves nothing to draw,
    // so the device matrices are not touched.
    TextMeshGenerator* generator = LookUpGenerator(*font);
    if (generator == nullptr || generator->GetMesh() == nullptr || generator->GetMesh()->GetSubMeshCount() == 0 ||
        generator->GetMesh()->GetSubMesh(0).indexCount == 0)
        return;
    // Must stay in scope until the drawing is done, because the code below replaces the projection
    // and view matrices.
    GfxDeviceMatricesSaver saved;
    Vector2f offset = AnchorOffset(*generator);
    const float width = generator->GetBounds().width;
    // Alignment 1 moves the origin right by half the width and 2 by all of it, on top of the
    // anchor shift. Pixel-correct text rounds the half to stay on whole pixels: a width of 51
    // moves by 26.
    if (m_Alignment == 1)
        offset.x += m_PixelCorrect ? Round(width / 2.0f) : width / 2.0f;
    else if (m_Alignment == 2)
        offset.x += width;
    const Transform* transform = GetGameObjectPtr() != nullptr ? GetGameObjectPtr()->GetTransformPtr() : nullptr;
    const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f{0.0f, 0.0f, 0.0f};
    GfxDevice& device = *GetGfxDevice();
    Matrix4x4f placement;
    if (m_PixelCorrect)
    {
        LoadPixelMatrixForRect(Rectf{0.0f, 0.0f, cameraPixelRect.width, cameraPixelRect.height}, true);
        // The transform's position is a fraction of the camera rectangle and the offset is in
        // pixels: 0.5 in an 800 pixel width with an offset of 10 gives 410. Rounding the sum keeps
        // the text on the pixel grid.
        const float px = Round(position.x * cameraPixelRect.width + m_PixelOffset.x);
        const float py = Round(position.y * cameraPixelRect.height + m_PixelOffset.y);
        // translation (px, py) x scale (1, -1, 1) x translation (x, -y)
        placement.SetScale(Vector3f{1.0f, -1.0f, 1.0f});
        placement.SetPosition(Vector3f{px + offset.x, py + offset.y, 0.0f});
    }
    else
    {
        Matrix4x4f projection;
        projection.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 100.0f);
        device.SetProjectionMatrix(projection);
        const Vector3f scale = transform != nullptr ? transform->GetLossyScale() : Vector3f{1.0f, 1.0f, 1.0f};
        const float pixelScale = font->GetCore().m_PixelScale;
        // The factor for y is negative because the mesh's y runs opposite to the viewport's. The
        // position below subtracts sy times the offset for that reason: with sy at -0.05, an
        // offset of 10 moves the text up by 0.5.
        const float sx = pixelScale * 0.05f * scale.x;
        const float sy = pixelScale * -0.05f * scale.y;
        placement.SetScale(Vector3f{sx, sy, 1.0f});
        placement.SetPosition(Vector3f{offset.x * sx + position.x, position.y - sy * offset.y, 0.0f});
    }
    device.SetViewMatrix(placement);
    Shader* shader = material->GetShader();
    const int32_t subShader = shader != nullptr ? shader->GetActiveSubShaderIndex() : 0;
    const StaticVertexFormat& format = GetTextMeshVertexFormat();
    for (int32_t pass = 0; pass < material->GetPassCount(); pass++)
    {
        // SetPass returns the vertex channels the pass needs, or -1 for a pass to leave out. The
        // test has to come before the cast to unsigned.
        const int32_t channels = material->SetPass(pass, context, subShader, true);
        if (channels == -1)
            continue;
        DrawUtil::DrawMeshRaw(uint32_t(channels), *generator->GetMesh(), DrawUtil::VertexFormatDescriptor{format.channels, format.format});
    }
}

// Follows Draw's placement but leaves out the alignment shift, and measures against the screen
// manager's size, not the rectangle passed in. Empty text, no font or no generator gives an empty
// rectangle.
Rectf GUIText::GetScreenRect(const Rectf&) const
{
    if (m_Text.empty())
        return Rectf();
    Font* font = GetFont();
    if (font == nullptr)
        return Rectf();
    TextMeshGenerator* generator = LookUpGenerator(*font);
    if (generator == nullptr)
        return Rectf();
    const Vector2f offset = AnchorOffset(*generator);
    const Rectf& bounds = generator->GetBounds();
    const ScreenManager* screen = GetScreenManagerPtr();
    // Without a screen manager the size counts as 0, so the position contributes nothing.
    const float screenWidth = screen != nullptr ? float(screen->GetWidth()) : 0.0f;
    const float screenHeight = screen != nullptr ? float(screen->GetHeight()) : 0.0f;
    const Transform* transform = GetGameObjectPtr() != nullptr ? GetGameObjectPtr()->GetTransformPtr() : nullptr;
    const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f{0.0f, 0.0f, 0.0f};
    Rectf rect;
    if (m_PixelCorrect)
    {
        rect.x = Round(screenWidth * position.x + m_PixelOffset.x) + offset.x;
        rect.y = Round(screenHeight * position.y + m_PixelOffset.y) + offset.y;
        rect.width = bounds.width;
        rect.height = -bounds.height;
    }
    else
    {
        const Vector3f scale = transform != nullptr ? transform->GetLossyScale() : Vector3f{1.0f, 1.0f, 1.0f};
        const float pixelScale = font->GetCore().m_PixelScale;
        const float sx = pixelScale * 0.05f * scale.x;
        const float sy = pixelScale * -0.05f * scale.y;
        rect.x = (offset.x * sx + position.x) * screenWidth;
        rect.y = (position.y - offset.y * sy) * screenHeight;
        rect.width = bounds.width * sx * screenWidth;
        rect.height = bounds.height * sy * screenHeight;
    }
    // The height comes out negative when the text extends down from its top edge. Moving y to the
    // bottom edge makes it positive: y 100 with height -20 becomes y 80 with height 20.
    if (rect.height < 0.0f)
    {
        rect.y += rect.height;
        rect.height = -rect.height;
    }
    return rect;
}

// One function serves both reading and writing, so wrapped values are copied in before their
// transfer and back after it. The order of calls and the name strings define the stored form;
// changing them affects data already saved.
template<class TransferFunction>
void GUIText::Transfer(TransferFunction& transfer)
{
    GUIElement::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Text, "m_Text");
    // The text can have any byte length, so the stream is realigned before the fixed-size fields
    // that follow.
    transfer.Align();
    transfer.Transfer(m_Anchor, "m_Anchor");
    transfer.Transfer(m_Alignment, "m_Alignment");
    StoredVector2 offset{m_PixelOffset};
    transfer.Transfer(offset, "m_PixelOffset");
    m_PixelOffset = offset.value;
    transfer.Transfer(m_LineSpacing, "m_LineSpacing");
    transfer.Transfer(m_TabSize, "m_TabSize");
    // The member is a plain instance ID; the wrapper makes it travel as a font reference. The
    // material below works the same way.
    TextStoredReference<&kStoredFontReference> font;
    font.instanceID = m_Font;
    transfer.Transfer(font, "m_Font");
    m_Font = font.instanceID;
    TextStoredReference<&kStoredMaterialReference> material;
    material.instanceID = m_Material;
    transfer.Transfer(material, "m_Material");
    m_Material = material.instanceID;
    transfer.Transfer(m_FontSize, "m_FontSize");
    transfer.Transfer(m_FontStyle, "m_FontStyle", 0x800000);
    TextStoredColor color{m_Color};
    transfer.Transfer(color, "m_Color");
    m_Color = color.color;
    transfer.Transfer(m_PixelCorrect, "m_PixelCorrect");
    transfer.Transfer(m_RichText, "m_RichText");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(GUIText)

QUARN_INSTANTIATE_TRANSFERS(GUIText);

void RegisterGUITextType()
{
    // Static storage keeps the record alive after this returns. The factory and module name are
    // filled in before RegisterType sees it.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&GUIText::s_TypeRecord, &GUIElement::s_TypeRecord, "GUIText", "",
        GUIText::kClassID, int32_t(sizeof(GUIText)), false, true);
    s_Info.factory = ProduceObjectOfClass<GUIText>;
    s_Info.module = "TextRendering";
    TypeRegistry::RegisterType(s_Info);
}
