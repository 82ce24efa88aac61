/*
 * Implements the sprite renderer component, which draws either the sprite's own mesh or, in the
 * sliced and tiled modes, a mesh of its own that a job generates for the renderer's size. Setters
 * that affect that mesh store their value, restart the job through RebuildTiledMesh and message
 * the GameObject. Before drawing, PrepareRenderData waits for the job, has the device buffers made
 * and binds the texture of whichever mesh will be drawn. m_TilingFence guards m_TiledRenderData:
 * the mesh is read only once the fence was waited for or found empty. The sprite is kept as an
 * instance ID and resolved again at each use.
 */
#include "Runtime/sprites/SpriteRenderer.h"

#include "Runtime/objects/Component.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/RendererUpdateManager.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/PluginInterfaces.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/sprites/SpriteBinding.h"
#include "Runtime/sprites/SpriteMessages.h"
#include "Runtime/sprites/SpriteRenderNodes.h"
#include "Runtime/sprites/SpriteTiling.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <cmath>

TypeRecord SpriteRenderer::s_TypeRecord;

namespace
{
// A named array because a string literal itself cannot be a template argument.
inline constexpr char kSpriteReferenceString[] = "PPtr<Sprite>";
using SpriteReference = ReferenceByID<kSpriteReferenceString>;

void OnSpriteGraphicsDeviceEvent(int32_t eventType)
{
    if (eventType == kGfxDeviceEventShutdown)
        ResetSpriteGraphicsState();
}

// An ID of 0, an ID without an object and an object of another type all give null, so callers need
// only the one test.
const Sprite* ResolveSprite(int32_t instanceID)
{
    Object* object = instanceID != 0 ? InstanceIDToObject(instanceID) : nullptr;
    return object != nullptr && object->IsDerivedFrom(&Sprite::s_TypeRecord) ? static_cast<const Sprite*>(object) : nullptr;
}

// What a RectTransform fitting its rectangle reads of the sprite renderer on its
// GameObject: the sprite's rectangle, pixels per unit and unflipped bounds.
RectTransformSpriteAccess::Result QueryRectTransformSprite(GameObject& gameObject, RectTransformSpriteInfo& out)
{
    // The output is filled only when the result is kSprite; the other two results leave it
    // untouched.
    const SpriteRenderer* renderer = gameObject.QueryComponent<SpriteRenderer>();
    if (renderer == nullptr)
        return RectTransformSpriteAccess::kNoSpriteRenderer;
    const Sprite* sprite = ResolveSprite(renderer->GetSprite());
    if (sprite == nullptr)
        return RectTransformSpriteAccess::kNoSprite;
    out.rectWidth = sprite->GetRect().width;
    out.rectHeight = sprite->GetRect().height;
    out.pixelsPerUnit = sprite->GetPixelsPerUnit();
    // No flips and a zero size, as GetSpriteBounds passes in simple mode, so the result does not
    // depend on the renderer's draw mode or size.
    const AABB bounds = sprite->ComputeBounds(false, false, Vector2f(0, 0));
    out.boundsCenter = bounds.m_Center;
    out.boundsExtent = bounds.m_Extent;
    return RectTransformSpriteAccess::kSprite;
}

// InitializeClass hands out the address of this object, so it needs static storage.
const RectTransformSpriteAccess kRectTransformSpriteAccess = {QueryRectTransformSprite};
} // namespace

SpriteRenderer::SpriteRenderer(MemoryLabel label, CreationMode mode) : Renderer(kRendererSprite, label, mode)
{
}

SpriteRenderer::~SpriteRenderer()
{
    // The job writes into the mesh of m_TiledRenderData, so it has to end before the members are
    // destroyed.
    WaitForTilingJob();
    // Keeps the device's shut-down from reaching this member after it is gone. A renderer that
    // stayed in simple mode arrives here without having added it.
    RemoveSlicedSpriteRenderData(&m_TiledRenderData);
}

void SpriteRenderer::WaitForTilingJob()
{
    // Threaded preparation reaches here only with no job pending: nothing is written.
    if (m_TilingFence.IsEmpty())
        return;
    WaitForJobs(m_TilingFence);
    // An empty fence is what the check-only path of PrepareRenderData takes as "no job pending".
    m_TilingFence = JobWaitHandle();
}

void SpriteRenderer::RebuildTiledMesh()
{
    // An earlier job may still be writing the mesh that is about to be replaced.
    WaitForTilingJob();
    const Sprite* sprite = ResolveSprite(m_Sprite);
    // In simple mode older tiled data may stay behind; the readers test the draw mode before they
    // use it.
    if (m_DrawMode == kSpriteDrawModeSimple || sprite == nullptr || sprite->GetRenderData().GetTexture() == nullptr)
        return;
    // The sprite's texture mapping with a mesh of the renderer's own: nodes that still
    // draw the previous mesh keep it.
    m_TiledRenderData = sprite->GetRenderData();
    m_TiledRenderData.Invalidate();
    AddSlicedSpriteRenderData(&m_TiledRenderData);
    // The job is tracked by the fence, so the mesh may be unfinished when this returns. Tile mode
    // 1 is the adaptive one, the only mode the threshold is meant for.
    GenerateTiledSpriteMesh(m_TilingFence, m_TiledRenderData.AcquireWritableSharedMesh(), m_Size, m_DrawMode, m_TileMode == 1, *sprite,
        m_AdaptiveModeThreshold);
}

// What GetRenderData gives once no tiling job is pending.
const SpriteRenderData* SpriteRenderer::DrawnRenderData() const
{
    const Sprite* sprite = ResolveSprite(m_Sprite);
    if (sprite == nullptr)
        return nullptr;
    // The generated mesh counts only when it is drawable and has exactly one submesh. Otherwise
    // the sprite's own mesh is drawn, even in a sliced or tiled mode.
    if (m_DrawMode != kSpriteDrawModeSimple && m_TiledRenderData.IsDrawable() && m_TiledRenderData.GetSharedMesh().m_SubMeshes.size() == 1)
        return &m_TiledRenderData;
    return &sprite->GetRenderData();
}

void SpriteRenderer::BindTexture(const SpriteRenderData& data)
{
    // The property sheet is written and hashed again only when the texture differs from the last
    // one bound.
    if (data.texture == m_BoundTexture)
        return;
    static const int32_t s_MainTex = FastPropertyName("_MainTex").index;
    ShaderPropertySheet& properties = GetWritableCustomProperties();
    properties.SetTextureByNameID(s_MainTex, data.GetTexture());
    properties.ComputeHash();
    m_BoundTexture = data.texture;
}

// With checkOnly the answer is whether drawing can go ahead as things stand: no waiting and no
// binding. Without it the work is done here, and false means there is no sprite or its own
// preparation failed.
bool SpriteRenderer::PrepareRenderData(bool checkOnly)
{
    Sprite* sprite = const_cast<Sprite*>(ResolveSprite(m_Sprite));
    if (sprite == nullptr)
        return false;
    const bool tiled = m_DrawMode != kSpriteDrawModeSimple;
    if (checkOnly)
    {
        // The fence is tested first, and the short-circuit keeps the tiled data from being read
        // while a job writes it.
        const bool ready = tiled ? m_TilingFence.IsEmpty() && m_TiledRenderData.IsReady() : sprite->GetRenderData().IsReady();
        const SpriteRenderData* drawn = ready ? DrawnRenderData() : nullptr;
        // After a change to a sprite with another texture this is false, even if its data is
        // ready, until a full run has called BindTexture.
        return drawn != nullptr && drawn->texture == m_BoundTexture;
    }
    if (!tiled)
    {
        if (!sprite->PrepareRenderData(true))
            return false;
    }
    else
    {
        // The device buffers are made from the mesh the job writes, so the job must be done first.
        WaitForTilingJob();
        m_TiledRenderData.CreateGPUMesh();
    }
    if (const SpriteRenderData* drawn = DrawnRenderData())
        BindTexture(*drawn);
    return true;
}

// Makes the same choice as DrawnRenderData but may block on the tiling job, which is why it is not
// const.
const SpriteRenderData* SpriteRenderer::GetRenderData()
{
    const Sprite* sprite = ResolveSprite(m_Sprite);
    if (sprite == nullptr)
        return nullptr;
    if (m_DrawMode != kSpriteDrawModeSimple)
    {
        WaitForTilingJob();
        if (m_TiledRenderData.IsDrawable() && m_TiledRenderData.GetSharedMesh().m_SubMeshes.size() == 1)
            return &m_TiledRenderData;
    }
    return &sprite->GetRenderData();
}

void SpriteRenderer::SetSprite(int32_t spriteInstanceID)
{
    if (spriteInstanceID == m_Sprite)
        return;
    // The size is taken over only when no sprite was resolved before; swapping one sprite for
    // another keeps m_Size. A 200 by 100 rectangle at 100 pixels per unit gives 2 by 1, and zero
    // pixels per unit gives a zero size instead of a division by zero.
    if (ResolveSprite(m_Sprite) == nullptr)
    {
        // In units, as every draw-size user reads it.
        if (const Sprite* sprite = ResolveSprite(spriteInstanceID))
        {
            const float ppu = sprite->GetPixelsPerUnit();
            m_Size = ppu != 0.0f ? Vector2f(sprite->GetRect().width / ppu, sprite->GetRect().height / ppu) : Vector2f(0.0f, 0.0f);
        }
    }
    // Stored before the calls below, since each of them resolves m_Sprite again.
    m_Sprite = spriteInstanceID;
    RebuildTiledMesh();
    Refresh();
    SendTilingPropertyChange();
}

void SpriteRenderer::Awake(int32_t mode)
{
    Renderer::Awake(mode);
    // Transfer writes m_Sprite directly, without the work SetSprite does, so the mesh and the box
    // are derived here from the loaded values.
    RebuildTiledMesh();
    Refresh();
    SendTilingPropertyChange();
}

void SpriteRenderer::Refresh()
{
    ++m_RefreshCount;
    // The sprite's own box around its pivot (at its draw size when sliced or tiled).
    GetTransformInfoInternal().localAABB = GetSpriteBounds();
    // Comes after the box is stored, so that whatever reacts to the change finds the new one.
    BoundsChanged();
}

// Flips are applied to the positions when drawing, so the tiled mesh stays valid and only the box
// is computed again.
void SpriteRenderer::SetFlipX(bool flip)
{
    if (flip == m_FlipX)
        return;
    m_FlipX = flip;
    Refresh();
}

void SpriteRenderer::SetFlipY(bool flip)
{
    if (flip == m_FlipY)
        return;
    m_FlipY = flip;
    Refresh();
}

void SpriteRenderer::SetDrawMode(int32_t mode)
{
    if (mode == m_DrawMode)
        return;
    const Sprite* sprite = ResolveSprite(m_Sprite);
    // This only warns; the mode is applied all the same.
    if (mode != 0 && sprite != nullptr && (sprite->GetSettings() & Sprite::kSettingTightMesh) != 0)
        LogMessage("Sprite Tiling might not appear correctly because the Sprite used is not generated with Full Rect. To fix this, change the "
                   "Mesh Type in the Sprite's import setting to Full Rect",
            0, "", __LINE__, 0x200, GetInstanceID());
    m_DrawMode = mode;
    ++m_RebuildCount;
    RebuildTiledMesh();
    Refresh();
    SendTilingPropertyChange();
}

// No Refresh is needed, as GetSpriteBounds does not depend on the tile mode.
void SpriteRenderer::SetTileMode(int32_t mode)
{
    if (mode == m_TileMode)
        return;
    m_TileMode = mode;
    ++m_RebuildCount;
    RebuildTiledMesh();
    SendTilingPropertyChange();
}

void SpriteRenderer::SetAdaptiveModeThreshold(float threshold)
{
    // Written as a negated comparison so that a NaN threshold is rejected too. Differences up to
    // 1e-6 count as no change: going from 0.5 to 0.5000001 does nothing.
    if (!(std::fabs(threshold - m_AdaptiveModeThreshold) > 1e-6f))
        return;
    m_AdaptiveModeThreshold = threshold;
    ++m_RebuildCount;
    RebuildTiledMesh();
    SendTilingPropertyChange();
}

void SpriteRenderer::SetSize(const Vector2f& size)
{
    m_Size = size;
    ++m_RebuildCount;
    RebuildTiledMesh();
    // The size enters the box in the sliced and tiled modes only; simple mode passes zero in its
    // place.
    Refresh();
    SendTilingPropertyChange();
}

bool SpriteRenderer::GetTilingProperty(SpriteTilingProperty& property) const
{
    property = SpriteTilingProperty();
    property.drawMode = m_DrawMode;
    property.adaptiveTiling = m_TileMode == 1;
    property.adaptiveTilingThreshold = m_AdaptiveModeThreshold;
    const Sprite* sprite = ResolveSprite(m_Sprite);
    // Without a sprite only the mode, the adaptive flag and the threshold are filled in. That
    // counts as success in simple mode and as failure in the others, where
    // SendTilingPropertyChange then sends nothing.
    if (sprite == nullptr)
        return m_DrawMode == kSpriteDrawModeSimple;
    // Converts pixels to units: at 100 pixels per unit a border of 20 becomes 0.2. Zero pixels per
    // unit turns the border and the old size into zeros.
    const float unit = sprite->GetPixelsPerUnit() != 0.0f ? 1.0f / sprite->GetPixelsPerUnit() : 0.0f;
    const Vector4f& border = sprite->GetBorder();
    property.border = Vector4f(border.x * unit, border.y * unit, border.z * unit, border.w * unit);
    property.pivot = sprite->GetPivot();
    property.oldSize = Vector2f(sprite->GetRect().width * unit, sprite->GetRect().height * unit);
    property.newSize = m_Size;
    return true;
}

void SpriteRenderer::SendTilingPropertyChange()
{
    GameObject* gameObject = GetGameObjectPtr();
    SpriteTilingProperty property;
    if (gameObject == nullptr || !GetTilingProperty(property))
        return;
    MessageData data;
    data.parameterType = kOnSpriteTilingPropertyChange.parameterType;
    // The message carries the address of a local, so receivers may use it only during the call and
    // must copy what they want to keep.
    data.value = uint64_t(reinterpret_cast<uintptr_t>(&property));
    SendMessageToGameObject(gameObject, kOnSpriteTilingPropertyChange, data);
}

void SpriteRenderer::SetMaskInteraction(int32_t interaction)
{
    m_MaskInteraction = interaction;
    UpdateMaskInteraction();
}

void SpriteRenderer::UpdateMaskInteraction()
{
    static const int32_t s_MaskInteractionEnabledName = FastPropertyName("_MaskInteractionEnabled").index;
    ShaderPropertySheet& properties = GetWritableCustomProperties();
    properties.ReserveProperties(1);
    // The shader learns only whether there is an interaction: 1 and 2 both give 1.0. What tells
    // them apart is the stencil state.
    properties.SetFloat(s_MaskInteractionEnabledName, m_MaskInteraction != 0 ? 1.0f : 0.0f);
    properties.ComputeHash();
}

bool SpriteRenderer::ShouldSupportTiling() const
{
    const Sprite* sprite = ResolveSprite(m_Sprite);
    // No sprite counts as supporting tiling. The flag is the one SetDrawMode warns about.
    return sprite == nullptr || (sprite->GetSettings() & Sprite::kSettingTightMesh) == 0;
}

// Without a sprite the result is a default-constructed box.
AABB SpriteRenderer::GetSpriteBounds() const
{
    const Sprite* sprite = ResolveSprite(m_Sprite);
    if (sprite == nullptr)
        return AABB();
    return sprite->ComputeBounds(m_FlipX, m_FlipY, m_DrawMode != 0 ? m_Size : Vector2f(0, 0));
}

void SpriteRenderer::InitializeClass()
{
    RegisterSpriteBinding();
    RegisterSpriteRenderNodeCallbacks();
    SetRectTransformSpriteAccess(&kRectTransformSpriteAccess);
    // The mask-interaction stencil states follow the device; its shut-down also
    // invalidates the device buffers of sliced and tiled renderers.
    if (!GetGlobalCallbacks().engineGraphicsInitialized.IsRegistered(CreateSpriteMaskInteractionStencilStates))
        GetGlobalCallbacks().engineGraphicsInitialized.Register(CreateSpriteMaskInteractionStencilStates);
    // The same reset also runs on the device's shutdown event, so it has to cope with being called
    // more than once.
    if (!GetGlobalCallbacks().engineCleanupStarted.IsRegistered(ResetSpriteGraphicsState))
        GetGlobalCallbacks().engineCleanupStarted.Register(ResetSpriteGraphicsState);
    if (!GetGlobalCallbacks().graphicsDeviceEvent.IsRegistered(OnSpriteGraphicsDeviceEvent))
        GetGlobalCallbacks().graphicsDeviceEvent.Register(OnSpriteGraphicsDeviceEvent);
    // World matrices and bounds follow the transforms as the other renderers' do.
    if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
        manager->RegisterDispatchUpdate(kRendererSprite, RendererUpdateManager::UpdateRenderersOfType<kRendererSprite>, CreateRendererUpdateJobData,
            CreateRendererUpdateJobDataForRenderer, DestroyRendererUpdateJobData);
}

void SpriteRenderer::CleanupClass()
{
    UnregisterSpriteBinding();
    // Withdraws the pointer that InitializeClass handed out.
    SetRectTransformSpriteAccess(nullptr);
    GetGlobalCallbacks().engineGraphicsInitialized.Unregister(CreateSpriteMaskInteractionStencilStates);
    GetGlobalCallbacks().engineCleanupStarted.Unregister(ResetSpriteGraphicsState);
    GetGlobalCallbacks().graphicsDeviceEvent.Unregister(OnSpriteGraphicsDeviceEvent);
}

template<class TransferFunction>
void SpriteRenderer::Transfer(TransferFunction& transfer)
{
    Renderer::Transfer(transfer);
    SpriteReference sprite;
    // One path serves reading and writing: the ID goes into the reference, through the transfer
    // and back, so writing leaves m_Sprite as it was. The name string is part of the serialized
    // data and has to stay the same for existing data to load.
    sprite.instanceID = m_Sprite;
    transfer.Transfer(sprite, "m_Sprite");
    m_Sprite = sprite.instanceID;
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(SpriteRenderer)

QUARN_INSTANTIATE_TRANSFERS(SpriteRenderer);

void RegisterSpriteRendererType()
{
    // An ID of -1 marks a type that is not registered yet, so a repeated call does nothing.
    if (SpriteRenderer::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&SpriteRenderer::s_TypeRecord, &Renderer::s_TypeRecord,
        "SpriteRenderer", "", SpriteRenderer::kClassID, int32_t(sizeof(SpriteRenderer)), false, true);
    // The factory and the class callbacks are set before the record is handed to the registry.
    s_Info.factory = ProduceObjectOfClass<SpriteRenderer>;
    s_Info.initializeClass = SpriteRenderer::InitializeClass;
    s_Info.cleanupClass = SpriteRenderer::CleanupClass;
    TypeRegistry::RegisterType(s_Info);
}
