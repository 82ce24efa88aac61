/*
 * Holds the data of a lens flare, reads and writes it, and works out which part of the atlas
 * texture each image covers. Flare owns its elements and keeps the texture as an instance id only.
 * GetFlareImageRect keeps no state and turns a layout and an image number into texture
 * coordinates, which the flare vertex code asks for once per element.
 */
#include "Runtime/legacy-effects/Flare.h"

#include "Runtime/legacy-effects/FlareManager.h"

#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"

namespace
{
// A string literal cannot be a template argument, so the type name needs a named array with static
// storage.
inline constexpr char kFlareTextureReferenceTypeString[] = "PPtr<Texture>";
} // namespace

template<class TransferFunction>
void FlareElement::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_ImageIndex, "m_ImageIndex");
    transfer.Transfer(m_Position, "m_Position");
    transfer.Transfer(m_Size, "m_Size");
    transfer.Transfer(m_Color, "m_Color");
    transfer.Transfer(m_UseLightColor, "m_UseLightColor");
    transfer.Transfer(m_Rotate, "m_Rotate");
    transfer.Transfer(m_Zoom, "m_Zoom");
    transfer.Transfer(m_Fade, "m_Fade");
}

TypeRecord Flare::s_TypeRecord;

Flare::Flare(MemoryLabel label, CreationMode mode) : NamedObject(label, mode), m_Elements(label) {}

Flare::~Flare() = default;

// The texture stays.
void Flare::Reset()
{
    NamedObject::Reset();
    // Each field is set by hand because the defaults of FlareElement differ: they have size zero,
    // black colour and no zoom.
    FlareElement element;
    element.m_ImageIndex = 0;
    element.m_Position = 0.0f;
    element.m_Size = 0.5f;
    element.m_Color = ColorRGBA(1.0f, 1.0f, 1.0f, 0.0f);
    element.m_UseLightColor = true;
    element.m_Rotate = false;
    element.m_Zoom = true;
    element.m_Fade = true;
    m_Elements.clear();
    m_Elements.push_back(element);
    m_TextureLayout = 0;
    m_UseFog = true;
}

template<class TransferFunction>
void Flare::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    // The id passes through a temporary reference and is copied back, so the same code serves
    // reading and writing. The order of the transfers and the alignment before m_UseFog are part
    // of the stored format.
    ReferenceByID<kFlareTextureReferenceTypeString> texture;
    texture.instanceID = m_FlareTexture;
    transfer.Transfer(texture, "m_FlareTexture");
    m_FlareTexture = texture.instanceID;
    transfer.Transfer(m_TextureLayout, "m_TextureLayout");
    transfer.Transfer(m_Elements, "m_Elements");
    transfer.Align();
    transfer.Transfer(m_UseFog, "m_UseFog");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Flare)

void GetFlareImageRect(int32_t layout, int32_t image, float hx, float hy, float uv[4])
{
    float uL = 0.0f, uH = 0.0f, vL = 0.0f, vH = 0.0f;
    // The small cells' column and row from image - first small image.
    const auto cell = [image](int32_t first, int32_t& c, int32_t& r) {
        // Small cells run two to a row, so the low bit is the column and the rest is the row. In
        // layout 0, image 3 is the third small cell: 3 - 1 = 2 gives column 0, row 1.
        c = (image - first) & 1;
        r = (image - first) >> 1;
    };
    int32_t c = 0, r = 0;
    if (layout == 0)
    {
        if (image == 0)
            uL = hx, uH = 1.0f - hx, vL = hy, vH = 0.5f - hy;
        else
        {
            cell(1, c, r);
            uL = 0.5f * float(c) + hx, uH = 0.5f * float(c + 1) - hx;
            vL = 0.5f + 0.25f * float(r) + hy, vH = 0.5f + 0.25f * float(r + 1) - hy;
        }
    }
    else if (layout == 1)
    {
        // The wide and the two medium images have no inset at their low edges.
        if (image == 0)
            uL = 0.0f, uH = 1.0f - hx, vL = 0.0f, vH = 0.5f - hy;
        else if (image == 1)
            uL = 0.0f, uH = 0.5f - hx, vL = 0.5f, vH = 0.75f - hy;
        else if (image == 2)
            uL = 0.0f, uH = 0.5f - hx, vL = 0.75f, vH = 1.0f - hy;
        else
        {
            cell(3, c, r);
            // Image 6 gives 6 - 3 = 3, so column 1 and row 1: u from 0.75 to 1 and v from 0.625 to
            // 0.75, before insets and the flip.
            uL = 0.5f + 0.25f * float(c) + hx, uH = 0.5f + 0.25f * float(c + 1) - hx;
            vL = 0.5f + 0.125f * float(r) + hy, vH = 0.5f + 0.125f * float(r + 1) - hy;
        }
    }
    else
    {
        // A grid of t × t equal cells (layout 2 one image, 3 a 2 × 2 grid, ...).
        const int32_t t = layout - 1;
        const float tf = float(t);
        if (t != 0)
        {
            // Images are numbered along the rows. Layout 4 has t = 3, so image 5 lands in column
            // 2, row 1: u from 2/3 to 1 and v from 1/3 to 2/3, before insets.
            const int32_t column = image % t, row = image / t;
            uL = float(column) / tf + hx, uH = float(column + 1) / tf - hx;
            vL = float(row) / tf + hy, vH = float(row + 1) / tf - hy;
        }
    }
    uv[0] = uL;
    uv[1] = uH;
    uv[2] = 1.0f - vL;
    uv[3] = 1.0f - vH;
}

void RegisterFlareType()
{
    // The hooks go in before the early return, so they are set again even when the type is already
    // registered.
    InstallFlareHooks();
    if (Flare::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &Flare::s_TypeRecord, &NamedObject::s_TypeRecord, "Flare", "", Flare::kClassID, int32_t(sizeof(Flare)), false, false);
    s_Info.factory = ProduceObjectOfClass<Flare>;
    TypeRegistry::RegisterType(s_Info);
}
