/*
 * Turns a component's text and style settings into a mesh of its own and hands that mesh to the
 * MeshRenderer on the same GameObject. A setter that sees a changed value runs ApplyToMesh, which
 * looks the laid-out text up in the TextMeshGenerator cache and copies it through a scale-and-move
 * matrix. Waking runs SetupMeshRenderer first, which can also fill in a missing material, and then
 * ApplyToMesh. Components with equal layout settings share one cached source mesh, so what differs
 * in placement goes into the matrix. Transfer writes the fields without rebuilding anything.
 */
#include "Modules/TextRendering/TextMesh.h"

#include "Modules/TextRendering/Font.h"
#include "Modules/TextRendering/FontCore.h"
#include "Modules/TextRendering/TextMeshGenerator.h"
#include "Modules/TextRendering/internal/TextStoredForms.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/utilities/UTF16String.h"

#include <cstring>

TypeRecord TextMesh::s_TypeRecord;


TextMesh::TextMesh(MemoryLabel label, CreationMode mode)
    : Component(label, mode)
    , m_Text(kMemString)
{
}

TextMesh::~TextMesh() = default;

void TextMesh::Reset()
{
    Component::Reset();
    m_OffsetZ = 0.0f;
    m_CharacterSize = 1.0f;
    m_Anchor = 0;
    m_Alignment = 0;
    m_LineSpacing = 1.0f;
    m_TabSize = 4.0f;
}

void TextMesh::CleanupOnMainThread()
{
    // The component owns this mesh and the destructor does not delete it, so it has to go here.
    // Clearing the pointer lets a later GetMesh make a new one instead of returning a deleted
    // object.
    if (m_Mesh != nullptr)
    {
        DeleteObject(m_Mesh);
        m_Mesh = nullptr;
    }
    Component::CleanupOnMainThread();
}

void TextMesh::Awake(int32_t mode)
{
    Component::Awake(mode);
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject != nullptr && gameObject->IsActive())
    {
        SetupMeshRenderer();
        ApplyToMesh();
    }
}

Mesh* TextMesh::GetMesh()
{
    if (m_Mesh == nullptr)
    {
        // Object::Produce is followed by Reset and Awake by hand, the same sequence
        // TextLayout::FillMesh uses for the cached meshes.
        m_Mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        m_Mesh->Reset();
        m_Mesh->Awake(4);
        m_Mesh->SetHideFlags(61);
    }
    return m_Mesh;
}

Font* TextMesh::GetFont() const
{
    // The instance ID is resolved on every call instead of keeping a pointer, so a font that no
    // longer resolves gives way to the built-in one.
    if (Font* font = PPtr<Font>(m_Font).Get())
        return font;
    return Font::GetBuiltinDefault();
}

void TextMesh::ApplyToMesh()
{
    Font* font = GetFont();
    if (font == nullptr)
        return;
    Mesh* mesh = GetMesh();
    const UTF16String text(m_Text.c_str());
    // Character size is passed as 1 and the z offset not at all. Both are applied by the matrix
    // below, so changing them finds the same cached layout again.
    TextMeshGenerator* generator = TextMeshGenerator::Get(text, &font->GetCore(), m_Anchor, m_Alignment, m_RichText, false, 0.0f, m_TabSize,
        m_LineSpacing, 1.0f, m_Color, m_FontSize, m_FontStyle);
    if (generator == nullptr || generator->GetMesh() == nullptr)
        return;
    const Rectf& bounds = generator->GetBounds();
    float x = 0.0f;
    float y = 0.0f;
    // The generator's anchor is used, not m_Anchor: a request with anchor 9 matches an entry of
    // any anchor, and a new entry made for 9 stores 0. For anchor 5 (column 2, row 1) and bounds
    // of 40 by 10, x = -40 and y = 5.
    const int32_t anchor = generator->GetAnchor();
    if (anchor >= 0 && anchor <= 8)
    {
        x = -bounds.width * float(anchor % 3) / 2.0f;
        y = bounds.height * float(anchor / 3) / 2.0f;
    }
    // Alignment shifts the text back by half or all of its width. With width 40, anchor column 1
    // and alignment 1, x = -20 + 20 = 0.
    if (m_Alignment == 1)
        x += bounds.width / 2.0f;
    else if (m_Alignment == 2)
        x += bounds.width;
    const float s = m_CharacterSize * font->GetCore().m_PixelScale;
    Matrix4x4f matrix;
    // Layout y grows downwards, so the negative y scale turns the text upright. The anchor shift
    // is in layout units and needs the factor s, while m_OffsetZ is taken as it is.
    matrix.SetScale(Vector3f{s, -s, s});
    matrix.SetPosition(Vector3f{x * s, y * s, m_OffsetZ});
    Mesh& source = *generator->GetMesh();
    // The source belongs to the cache and may serve other components, so the transform goes into
    // the private copy.
    mesh->CopyTransformed(source, matrix);
    AABB sourceBounds(Vector3f{bounds.x + bounds.width / 2.0f, bounds.y + bounds.height / 2.0f, 0.0f},
        Vector3f{bounds.width / 2.0f, bounds.height / 2.0f, 0.0f});
    mesh->SetBounds(TransformAABB(sourceBounds, matrix));
    if (GameObject* gameObject = GetGameObjectPtr())
        if (MeshRenderer* renderer = gameObject->QueryComponent<MeshRenderer>())
            renderer->SetSharedMesh(mesh->GetInstanceID());
}

void TextMesh::SetupMeshRenderer()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActive())
        return;
    MeshRenderer* renderer = gameObject->QueryComponent<MeshRenderer>();
    if (renderer == nullptr)
        return;
    renderer->SetSharedMesh(GetMesh()->GetInstanceID());
    // The count is checked before slot 0 is read. A material that resolves is left alone, and a
    // renderer without slots gets none.
    if (renderer->GetMaterialCount() > 0 && PPtr<Material>(renderer->GetMaterial(0)).Get() == nullptr)
    {
        if (Font* font = GetFont())
            renderer->SetMaterialPPtrAt(font->GetDefaultMaterial(), 0);
    }
}

void TextMesh::SetText(const EngineString& text)
{
    // Sizes are compared first so that memcmp stays within both strings.
    if (text.size() == m_Text.size() && std::memcmp(text.c_str(), m_Text.c_str(), text.size()) == 0)
        return;
    m_Text = text;
    ApplyToMesh();
}

void TextMesh::SetFont(int32_t instanceID) { Change(m_Font, instanceID); }
void TextMesh::SetFontSize(int32_t size) { Change(m_FontSize, size); }
void TextMesh::SetFontStyle(int32_t style) { Change(m_FontStyle, style); }
void TextMesh::SetOffsetZ(float offset) { Change(m_OffsetZ, offset); }
void TextMesh::SetAlignment(int16_t alignment) { Change(m_Alignment, alignment); }
void TextMesh::SetAnchor(int16_t anchor) { Change(m_Anchor, anchor); }
void TextMesh::SetCharacterSize(float size) { Change(m_CharacterSize, size); }
void TextMesh::SetLineSpacing(float spacing) { Change(m_LineSpacing, spacing); }
void TextMesh::SetTabSize(float size) { Change(m_TabSize, size); }
void TextMesh::SetRichText(bool richText) { Change(m_RichText, richText); }
void TextMesh::SetColor(ColorRGBA32 color) { Change(m_Color, color); }

// One body serves every transfer function, so the order of the fields and the Align calls define
// the stored layout.
template<class TransferFunction>
void TextMesh::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Text, "m_Text");
    transfer.Align();
    transfer.Transfer(m_OffsetZ, "m_OffsetZ");
    transfer.Transfer(m_CharacterSize, "m_CharacterSize");
    transfer.Transfer(m_LineSpacing, "m_LineSpacing");
    transfer.Transfer(m_Anchor, "m_Anchor");
    transfer.Transfer(m_Alignment, "m_Alignment");
    transfer.Transfer(m_TabSize, "m_TabSize");
    transfer.Transfer(m_FontSize, "m_FontSize");
    transfer.Transfer(m_FontStyle, "m_FontStyle", 0x800000);
    transfer.Transfer(m_RichText, "m_RichText");
    transfer.Align();
    // Font and colour pass through local wrappers: filled from the fields first for writing,
    // copied back afterwards for reading.
    TextStoredReference<&kStoredFontReference> font;
    font.instanceID = m_Font;
    transfer.Transfer(font, "m_Font");
    m_Font = font.instanceID;
    TextStoredColor color{m_Color};
    transfer.Transfer(color, "m_Color");
    m_Color = color.color;
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(TextMesh)

QUARN_INSTANTIATE_TRANSFERS(TextMesh);

void TextMesh::InitializeClass()
{
    // Running the set-up again on this message gives the mesh and material to a MeshRenderer that
    // was not there when the component woke.
    GetMessageHandler().RegisterMessageCallback(&TextMesh::s_TypeRecord, kOnDidAddComponent,
        [](Object* receiver, int32_t, MessageData&) { static_cast<TextMesh*>(receiver)->SetupMeshRenderer(); }, &Component::s_TypeRecord);
}

void ApplyAllTextMeshes()
{
    // An entry still in the generator cache is reused with its old glyph coordinates, so moved
    // glyphs show up only if the cache was flushed before this call.
    dynamic_array<Object*> meshes(kMemTempAlloc);
    FindObjectsOfType(&TextMesh::s_TypeRecord, meshes);
    for (Object* mesh : meshes)
        static_cast<TextMesh*>(mesh)->ApplyToMesh();
}

void RegisterTextMeshType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&TextMesh::s_TypeRecord, &Component::s_TypeRecord, "TextMesh", "",
        TextMesh::kClassID, int32_t(sizeof(TextMesh)), false, true);
    s_Info.factory = ProduceObjectOfClass<TextMesh>;
    s_Info.module = "TextRendering";
    s_Info.initializeClass = TextMesh::InitializeClass;
    TypeRegistry::RegisterType(s_Info);
}
