/*
 * Holds the settings of a render texture that fills itself, its tie to the manager and its stored
 * form. A setter stores its value and then, depending on the setting, refiles the texture with the
 * manager, zeroes the remembered material hash or marks the update zones dirty. Awake registers
 * the texture and CleanupOnMainThread unregisters it; with no manager present, these calls and the
 * requests do nothing. Materials and the initialisation texture are kept as instance ids and
 * looked up at each use, so they may stop resolving at any time.
 */
#include "Runtime/textures/CustomRenderTexture.h"

#include "Runtime/math/ColorSpace.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/textures/CustomRenderTextureManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

TypeRecord CustomRenderTexture::s_TypeRecord;

namespace
{
constexpr int32_t kCustomRenderTextureLogWarning = 0x200;

// Named arrays rather than literals, because a string literal cannot be a template argument and
// TransferReference takes the type string as one.
inline constexpr char kCustomRenderTextureMaterialReference[] = "PPtr<Material>";
inline constexpr char kCustomRenderTextureTextureReference[] = "PPtr<Texture>";

// The class is checked before the cast, since an id may resolve to an object of another class;
// that gives null, as an unknown id does.
template<class T>
T* ResolveAs(int32_t instanceID)
{
    Object* object = InstanceIDToObject(instanceID);
    return object != nullptr && object->IsDerivedFrom(&T::s_TypeRecord) ? static_cast<T*>(object) : nullptr;
}

// Wraps the plain id in a typed reference for the transfer. The id is copied back only when
// reading or remapping, so writing leaves the member untouched.
template<const char* TypeString, class TransferFunction>
void TransferReference(int32_t& instanceID, const char* name, TransferFunction& transfer)
{
    ReferenceByID<TypeString> reference;
    reference.instanceID = instanceID;
    transfer.Transfer(reference, name);
    if constexpr (TransferFunction::IsReading() || IsRemapTransfer<TransferFunction>())
        instanceID = reference.instanceID;
}
} // namespace

CustomRenderTexture::CustomRenderTexture(MemoryLabel label, CreationMode mode) : RenderTexture(label, mode) {}

CustomRenderTexture::~CustomRenderTexture() = default;

Object* CustomRenderTexture::FactoryCreate(MemoryLabel label, CreationMode mode)
{
    return ProduceObjectOfClass<CustomRenderTexture>(label, mode);
}

// The instance id is assigned before Awake, which registers the texture with the manager. The sRGB
// choice comes last, so neither Reset nor Awake can override it: mode 0 gives sRGB in a linear
// project and not otherwise, mode 1 never does, mode 2 always does.
CustomRenderTexture* CustomRenderTexture::CreateForScript(int32_t readWriteMode)
{
    auto* texture = static_cast<CustomRenderTexture*>(FactoryCreate(kMemBaseObject, CreationMode::Default));
    if (texture == nullptr)
        return nullptr;
    Object::AssignNewInstanceID(texture);
    texture->SetScriptCreated(true);
    texture->Reset();
    texture->Awake(kAwakeComponentCreation);
    texture->SetSRGBReadWrite(readWriteMode != 0 ? readWriteMode == 2 : GetActiveColorSpace() == kLinearColorSpace);
    return texture;
}

void CustomRenderTexture::Awake(int32_t mode)
{
    // Cleared before the base class wakes, so that a stored depth format has no effect there.
    m_DepthFormat = 0;
    RenderTexture::Awake(mode);
    // Awake may run more than once; the lookup avoids a second entry for the same id.
    if (TextureIdMap::Find(GetTextureID()) == nullptr)
        TextureIdMap::Insert(GetTextureID(), this);
    if (CustomRenderTextureManager* manager = GetCustomRenderTextureManagerPtr())
        manager->Register(*this);
}

void CustomRenderTexture::CleanupOnMainThread()
{
    // Unregisters first, while the texture's own resources are still in place.
    if (CustomRenderTextureManager* manager = GetCustomRenderTextureManagerPtr())
        manager->Unregister(*this);
    RenderTexture::CleanupOnMainThread();
    if (m_SecondBuffer != nullptr)
    {
        m_SecondBuffer->Release();
        m_SecondBuffer = nullptr;
    }
}

void CustomRenderTexture::CheckConsistency()
{
    RefileWithManager();
    // Written as a comparison so that NaN, like a negative period, ends up as 0.
    m_UpdatePeriod = m_UpdatePeriod > 0.0f ? m_UpdatePeriod : 0.0f;
    m_UpdateZonesDirty = true;
    // The two spaces differ when the wanted one changed without SetUpdateZoneSpace, for instance
    // through stored data. Making them equal afterwards keeps the next call from converting the
    // zones twice.
    if (m_UpdateZoneSpace != m_CurrentUpdateZoneSpace)
    {
        ConvertUpdateZones();
        m_CurrentUpdateZoneSpace = m_UpdateZoneSpace;
    }
}

void CustomRenderTexture::RefileWithManager()
{
    if (CustomRenderTextureManager* manager = GetCustomRenderTextureManagerPtr())
        manager->UpdateTextureLists(*this);
}

// Properties ------------------------------------------------------------------

Material* CustomRenderTexture::GetMaterial() const
{
    return ResolveAs<Material>(m_Material);
}

Material* CustomRenderTexture::GetInitializationMaterial() const
{
    return ResolveAs<Material>(m_InitMaterial);
}

Texture* CustomRenderTexture::GetInitializationTexture() const
{
    return ResolveAs<Texture>(m_InitTexture);
}

bool CustomRenderTexture::UsesInitializationMaterial() const
{
    return m_InitSource == kCustomRenderTextureInitMaterialPass && GetInitializationMaterial() != nullptr;
}

void CustomRenderTexture::SetMaterial(int32_t materialID)
{
    if (materialID == m_Material)
        return;
    m_Material = materialID;
    RefileWithManager();
}

// The range check needs a resolving material; without one any pass is stored as given. Pass 3 on a
// material with 2 passes logs a warning and stores 0.
void CustomRenderTexture::SetShaderPass(uint32_t pass)
{
    if (pass == m_ShaderPass)
        return;
    if (Material* material = GetMaterial(); material != nullptr && pass >= uint32_t(material->GetPassCount()))
    {
        const EngineString message =
            FormatString("Trying to set a non existing pass %d on material %s for Custom Render Texture %s. Setting pass to 0 instead.",
                int32_t(pass), material->GetName(), GetName());
        LogMessage(message.c_str(), 0, "", __LINE__, kCustomRenderTextureLogWarning, GetInstanceID());
        m_ShaderPass = 0;
        return;
    }
    m_ShaderPass = pass;
}

void CustomRenderTexture::SetUpdateMode(int32_t mode)
{
    if (mode == m_UpdateMode)
        return;
    m_UpdateMode = mode;
    RefileWithManager();
}

void CustomRenderTexture::SetInitializationMode(int32_t mode)
{
    if (mode == m_InitializationMode)
        return;
    m_InitializationMode = mode;
    RefileWithManager();
}

void CustomRenderTexture::SetInitializationSource(int32_t source)
{
    if (source == m_InitSource)
        return;
    m_InitSource = source;
    // The manager is not told here; only the remembered material state is forgotten.
    m_MaterialStateHash = 0;
}

void CustomRenderTexture::SetInitializationTexture(int32_t textureID)
{
    if (textureID == m_InitTexture)
        return;
    m_InitTexture = textureID;
    m_MaterialStateHash = 0;
}

// A resolving material displaces the other initial content: the texture id becomes 0 and the
// colour white. An id of 0, or one that does not resolve, leaves both alone. m_InitSource is not
// switched, so UsesInitializationMaterial stays false until the source is set to the material
// pass.
void CustomRenderTexture::SetInitializationMaterial(int32_t materialID)
{
    if (materialID == m_InitMaterial)
        return;
    m_InitMaterial = materialID;
    if (materialID != 0 && GetInitializationMaterial() != nullptr)
    {
        if (m_InitTexture != 0)
        {
            m_InitTexture = 0;
            m_MaterialStateHash = 0;
        }
        if (m_InitColor != ColorRGBA::white)
            m_InitColor = ColorRGBA::white;
    }
    RefileWithManager();
}

void CustomRenderTexture::SetInitializationColor(const ColorRGBA& color)
{
    if (color == m_InitColor)
        return;
    m_InitColor = color;
    RefileWithManager();
}

void CustomRenderTexture::SetUpdateZoneSpace(int32_t space)
{
    if (space == m_UpdateZoneSpace)
        return;
    m_UpdateZoneSpace = space;
    // Both fields move together, so a later CheckConsistency finds nothing left to convert.
    m_CurrentUpdateZoneSpace = space;
    ConvertUpdateZones();
    m_UpdateZonesDirty = true;
}

void CustomRenderTexture::SetCubemapFaceMask(uint32_t mask)
{
    if (mask == m_CubemapFaceMask)
        return;
    m_CubemapFaceMask = mask;
    RefileWithManager();
}

void CustomRenderTexture::SetWrapUpdateZones(bool wrap)
{
    if (wrap == m_WrapUpdateZones)
        return;
    m_WrapUpdateZones = wrap;
    m_UpdateZonesDirty = true;
}

// Replaces all zones and marks them dirty even if they are equal to the old ones. The source must
// hold count records and lie outside m_UpdateZones, whose storage the resize may move. The new
// elements need no initial values because the copy fills them: 3 zones take 108 bytes. With a
// count of 0, zones may be null.
void CustomRenderTexture::SetUpdateZones(const UpdateZoneInfo* zones, size_t count)
{
    m_UpdateZonesDirty = true;
    m_UpdateZones.resize_uninitialized(count);
    if (count != 0)
        memcpy(m_UpdateZones.data(), zones, count * sizeof(UpdateZoneInfo));
}

void CustomRenderTexture::ClearUpdateZones()
{
    m_UpdateZones.clear();
    // Also gives the memory back, which SetUpdateZones with a count of 0 does not ask for.
    m_UpdateZones.shrink_to_fit();
    m_UpdateZonesDirty = true;
}

void CustomRenderTexture::RequestUpdate(int32_t count)
{
    if (CustomRenderTextureManager* manager = GetCustomRenderTextureManagerPtr())
        manager->RequestUpdate(*this, count);
}

void CustomRenderTexture::RequestInitialization()
{
    if (CustomRenderTextureManager* manager = GetCustomRenderTextureManagerPtr())
        manager->RequestInitialization(*this);
}

// Serialization ---------------------------------------------------------------

template<class TransferFunction>
void CustomRenderTexture::Transfer(TransferFunction& transfer)
{
    RenderTexture::Transfer(transfer);
    TransferReference<kCustomRenderTextureMaterialReference>(m_Material, "m_Material", transfer);
    transfer.Transfer(m_InitSource, "m_InitSource");
    TransferReference<kCustomRenderTextureMaterialReference>(m_InitMaterial, "m_InitMaterial", transfer);
    transfer.Transfer(m_InitColor, "m_InitColor");
    TransferReference<kCustomRenderTextureTextureReference>(m_InitTexture, "m_InitTexture", transfer);
    transfer.Transfer(m_UpdateMode, "m_UpdateMode");
    transfer.Transfer(m_InitializationMode, "m_InitializationMode");
    transfer.Transfer(m_UpdateZoneSpace, "m_UpdateZoneSpace");
    // Stored beside the wanted space, so that CheckConsistency can tell after loading whether the
    // zones still await conversion.
    transfer.Transfer(m_CurrentUpdateZoneSpace, "m_CurrentUpdateZoneSpace");
    transfer.Transfer(m_UpdateZones, "m_UpdateZones");
    transfer.Align();
    transfer.Transfer(m_UpdatePeriod, "m_UpdatePeriod");
    transfer.Align();
    transfer.Transfer(m_ShaderPass, "m_ShaderPass");
    transfer.Transfer(m_CubemapFaceMask, "m_CubemapFaceMask");
    transfer.Transfer(m_DoubleBuffered, "m_DoubleBuffered");
    transfer.Align();
    transfer.Transfer(m_WrapUpdateZones, "m_WrapUpdateZones");
    transfer.Align();
    if constexpr (TransferFunction::IsReading())
    {
        NormalizeStoredBool(m_DoubleBuffered);
        NormalizeStoredBool(m_WrapUpdateZones);
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(CustomRenderTexture)

void RegisterCustomRenderTextureType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&CustomRenderTexture::s_TypeRecord, &RenderTexture::s_TypeRecord,
        "CustomRenderTexture", "", 86, int32_t(sizeof(CustomRenderTexture)), false, true);
    s_Info.factory = CustomRenderTexture::FactoryCreate;
    // Unlike the other textures it refers to what it draws with (its material and its
    // initialisation material and texture): the unused-asset collection follows those
    // references, or a material made at run time for a live texture would be destroyed
    // under it.
    TypeRegistry::RegisterType(s_Info);
}
