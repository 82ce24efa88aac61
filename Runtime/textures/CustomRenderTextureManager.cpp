/*
 * Schedules custom render textures and tracks which of them read which others. A registered
 * texture is filed by its two modes into the pending, every-frame and continuous lists. Once per
 * frame Update refreshes dependencies, lets each texture catch up with its settings and material,
 * and then runs the initialisation passes followed by the update passes. Dependencies are kept as
 * instance ids on both ends, in the reader's m_Dependencies and the source's m_Dependents, so
 * either side can be taken down alone. GetAllDependencies follows those ids to give the sort key
 * for the update order. Lists hold plain pointers, so Unregister has to run before a texture is
 * destroyed.
 */
#include "Runtime/textures/CustomRenderTextureManager.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/objects/Object.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/textures/CustomRenderTexture.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <vector>

namespace
{
// The installed manager and the one made here are tracked apart: another manager may be installed
// through the setter, but only s_EngineManager is deleted at clean-up.
CustomRenderTextureManager* s_CustomRenderTextureManager = nullptr;
CustomRenderTextureManager* s_EngineManager = nullptr;

constexpr uint32_t kManagerHideFlags = 61;
constexpr int32_t kDepthCompareAlways = 8;

CustomRenderTexture* FindCustomRenderTexture(int32_t instanceID)
{
    // Null for an id that no longer resolves and for one that names an object of another type, so
    // callers can hold ids of textures that have since gone.
    Object* object = InstanceIDToObject(instanceID);
    return object != nullptr && object->IsDerivedFrom(&CustomRenderTexture::s_TypeRecord) ? static_cast<CustomRenderTexture*>(object)
                                                                                          : nullptr;
}

bool ListContains(const CustomRenderTextureManager::TextureList& list, const CustomRenderTexture* texture)
{
    return std::find(list.begin(), list.end(), texture) != list.end();
}

void AddUnlessListed(CustomRenderTextureManager::TextureList& list, CustomRenderTexture* texture)
{
    if (!ListContains(list, texture))
        list.push_back(texture);
}

void RemoveFirst(CustomRenderTextureManager::TextureList& list, const CustomRenderTexture* texture)
{
    auto it = std::find(list.begin(), list.end(), texture);
    if (it != list.end())
        list.erase(it);
}

void RemoveEvery(CustomRenderTextureManager::TextureList& list, const CustomRenderTexture* texture)
{
    // Keeps the order of the remaining entries, so a sorted continuous list stays sorted after a
    // removal.
    list.erase(std::remove(list.begin(), list.end(), texture), list.end());
}

// Scans the passes of every subshader, not just the active one. A material without a shader or
// runtime shader counts as having no grab pass.
bool HasGrabPass(Material& material)
{
    Shader* shader = material.GetShader();
    RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    if (runtime == nullptr)
        return false;
    for (int32_t s = 0; s < runtime->GetSubShaderCount(); ++s)
        for (const RuntimePass* pass : runtime->GetSubShader(s).passes)
            if (pass != nullptr && pass->kind == RuntimePass::kGrab)
                return true;
    return false;
}

// Zero stands for "no material", and is also the value ClearDependents writes to force a mismatch.
int32_t StateHashOf(Material* material)
{
    return material != nullptr ? int32_t(material->ComputeStateHash()) : 0;
}
} // namespace

// Life of the manager ---------------------------------------------------------

CustomRenderTextureManager::CustomRenderTextureManager()
    : m_CentersName(FastPropertyName("CustomRenderTextureCenters").index)
    , m_SizesAndRotationsName(FastPropertyName("CustomRenderTextureSizesAndRotations").index)
    , m_PrimitiveIDsName(FastPropertyName("CustomRenderTexturePrimitiveIDs").index)
    , m_ParametersName(FastPropertyName("CustomRenderTextureParameters").index)
    , m_InfoName(FastPropertyName("_CustomRenderTextureInfo").index)
    , m_SelfTexture2DName(FastPropertyName("_SelfTexture2D").index)
    , m_SelfTexture3DName(FastPropertyName("_SelfTexture3D").index)
    , m_SelfTextureCubeName(FastPropertyName("_SelfTextureCube").index)
{
}

// The blit material and the depth state belong to the object system and the device.
CustomRenderTextureManager::~CustomRenderTextureManager() = default;

CustomRenderTextureManager* GetCustomRenderTextureManagerPtr()
{
    return s_CustomRenderTextureManager;
}

CustomRenderTextureManager& GetCustomRenderTextureManager()
{
    return *s_CustomRenderTextureManager;
}

void SetCustomRenderTextureManager(CustomRenderTextureManager* manager)
{
    s_CustomRenderTextureManager = manager;
}

void InitializeCustomRenderTextureManager()
{
    // With a manager already installed nothing is made and no callback is registered.
    // s_EngineManager then stays null, which turns CleanupCustomRenderTextureManager into a no-op.
    if (s_CustomRenderTextureManager != nullptr)
        return;
    s_EngineManager = new CustomRenderTextureManager;
    s_CustomRenderTextureManager = s_EngineManager;
    GetGlobalCallbacks().engineCleanupStarted.Register(CustomRenderTextureManager::RecreateCallback);
}

void CleanupCustomRenderTextureManager()
{
    if (s_EngineManager == nullptr)
        return;
    // A different manager installed in the meantime stays in place; the pointer is cleared only
    // when it would dangle after the delete.
    if (s_CustomRenderTextureManager == s_EngineManager)
        s_CustomRenderTextureManager = nullptr;
    delete s_EngineManager;
    s_EngineManager = nullptr;
    GetGlobalCallbacks().engineCleanupStarted.Unregister(CustomRenderTextureManager::RecreateCallback);
}

void CustomRenderTextureManager::RecreateCallback()
{
    CustomRenderTextureManager* manager = GetCustomRenderTextureManagerPtr();
    if (manager == nullptr)
        return;
    manager->CreateResources();
    // Both requests are ignored for a mode that is continuous, since those textures are drawn from
    // their own lists anyway. The rest get one initialisation and one extra update in the next
    // frame update.
    for (CustomRenderTexture* texture : manager->m_Textures)
    {
        manager->ReserveMaterialArrays(*texture);
        manager->RequestInitialization(*texture);
        manager->RequestUpdate(*texture, 1);
    }
}

void CustomRenderTextureManager::CreateResources()
{
    // Set before the work, so Update does not try again each frame when the shader or the device
    // is absent. m_DepthState then stays null and UpdateSlice leaves the depth state alone.
    m_ResourcesCreated = true;
    ScriptMapper* mapper = GetScriptMapper();
    Shader* blitShader = mapper != nullptr ? mapper->FindShader(EngineString("Hidden/BlitCopy")) : nullptr;
    m_BlitMaterial = Material::CreateMaterial(blitShader, kManagerHideFlags);
    if (GfxDevice* device = GetGfxDevice())
    {
        GfxDepthState depth;
        depth.depthWrite = 0;
        depth.depthFunc = uint8_t(kDepthCompareAlways);
        m_DepthState = device->CreateDepthState(depth);
    }
}

void CustomRenderTextureManager::ReserveMaterialArrays(CustomRenderTexture& texture)
{
    Material* material = texture.GetMaterial();
    if (material == nullptr)
        return;
    // One zero block serves all three arrays: the vector arrays use four floats per zone, the
    // primitive ids just the first quarter of it.
    const float zeros[CustomRenderTexture::kMaxZonesPerBatch * 4] = {};
    material->SetVectorArray(m_CentersName, zeros, CustomRenderTexture::kMaxZonesPerBatch);
    material->SetVectorArray(m_SizesAndRotationsName, zeros, CustomRenderTexture::kMaxZonesPerBatch);
    material->SetFloatArray(m_PrimitiveIDsName, zeros, CustomRenderTexture::kMaxZonesPerBatch);
}

// Filing ----------------------------------------------------------------------

void CustomRenderTextureManager::Register(CustomRenderTexture& texture)
{
    // Refused textures are not listed, so a later call checks them afresh, for example once their
    // material has been changed. A second call for a listed texture does nothing.
    if (ListContains(m_Textures, &texture))
        return;
    if (Material* material = texture.GetMaterial())
    {
        Shader* shader = material->GetShader();
        // An unusable shader is refused without a message, unlike a grab pass. A texture with no
        // material at all is accepted: it can still be initialised, and UpdateSlice skips it.
        if (shader == nullptr || !shader->IsSupported() || shader->GetRuntimeShader() == nullptr)
            return;
        if (HasGrabPass(*material))
        {
            LogMessage(FormatString("Material %s used in Custom Render Texture %s uses Grab Pass which is not allowed with Custom Render "
                                    "Texture. Texture will not be rendered.",
                           material->GetName(), texture.GetName())
                           .c_str(),
                0, "", __LINE__, 1, texture.GetInstanceID());
            return;
        }
        material->GetProperties();
        ReserveMaterialArrays(texture);
    }
    if (Material* init = texture.GetInitializationMaterial(); init != nullptr && HasGrabPass(*init))
    {
        LogMessage(FormatString("Initialization Material %s used in Custom Render Texture %s uses Grab Pass which is not allowed with "
                                "Custom Render Texture. Texture will not be rendered.",
                       init->GetName(), texture.GetName())
                       .c_str(),
            0, "", __LINE__, 1, texture.GetInstanceID());
        return;
    }
    // The texture must be in m_Textures before UpdateTextureLists, which ignores unlisted ones.
    // Its dependencies are collected later, in Update, from the new-texture list.
    m_NewTextures[m_CurrentNewList].push_back(&texture);
    m_Textures.push_back(&texture);
    UpdateTextureLists(texture);
}

// Only registered textures are filed: one refused for a grab pass (or not awake yet)
// must never be drawn.
void CustomRenderTextureManager::UpdateTextureLists(CustomRenderTexture& texture)
{
    if (!ListContains(m_Textures, &texture))
        return;
    const int32_t update = texture.GetUpdateMode();
    const int32_t init = texture.GetInitializationMode();
    // A continuous mode makes a queued one-off pass redundant, so the pending entry goes.
    if (update == kCustomRenderTextureUpdateContinuous)
        RemoveFirst(m_PendingUpdates, &texture);
    if (init == kCustomRenderTextureUpdateContinuous)
        RemoveFirst(m_PendingInitializations, &texture);
    // Taken out first and added back below if the mode still asks for it. A texture switched from
    // continuous to on demand therefore leaves the list, and one that stays continuous moves to
    // the end, which is why the order is marked dirty.
    RemoveFirst(m_ContinuousUpdates, &texture);
    RemoveFirst(m_InitializeEveryFrame, &texture);

    if (init == kCustomRenderTextureUpdateOnce)
        AddUnlessListed(m_PendingInitializations, &texture);
    else if (init == kCustomRenderTextureUpdateContinuous)
        AddUnlessListed(m_InitializeEveryFrame, &texture);

    if (update == kCustomRenderTextureUpdateContinuous)
    {
        AddUnlessListed(m_ContinuousUpdates, &texture);
        m_ContinuousOrderDirty = true;
    }
    else if (update == kCustomRenderTextureUpdateOnce)
        AddUnlessListed(m_PendingUpdates, &texture);
}

void CustomRenderTextureManager::RequestUpdate(CustomRenderTexture& texture, int32_t count)
{
    if (texture.GetUpdateMode() == kCustomRenderTextureUpdateContinuous || !ListContains(m_Textures, &texture))
        return;
    // Duplicates are intended here: each entry is one pass. A count of 3 adds three entries, and
    // UpdateTextures draws the texture three times in the frame. A count of zero or less adds
    // nothing.
    for (int32_t i = 0; i < count; ++i)
        m_PendingUpdates.push_back(&texture);
}

void CustomRenderTextureManager::RequestInitialization(CustomRenderTexture& texture)
{
    if (texture.GetInitializationMode() == kCustomRenderTextureUpdateContinuous || !ListContains(m_Textures, &texture))
        return;
    // Unlike updates, repeated requests collapse into one, as a second initialisation in the same
    // frame would only repeat the first.
    AddUnlessListed(m_PendingInitializations, &texture);
}

void CustomRenderTextureManager::Unregister(CustomRenderTexture& texture)
{
    // Every entry has to go, since the pending updates may hold the same texture several times and
    // a leftover pointer would be drawn after its texture is gone.
    RemoveEvery(m_PendingUpdates, &texture);
    RemoveEvery(m_PendingInitializations, &texture);
    RemoveEvery(m_ContinuousUpdates, &texture);
    RemoveEvery(m_InitializeEveryFrame, &texture);
    RemoveEvery(m_NewTextures[0], &texture);
    RemoveEvery(m_NewTextures[1], &texture);
    // Cuts the links in both directions, so no other texture keeps this one's id and its readers
    // collect their dependencies again.
    texture.ClearDependencies();
    texture.ClearDependents();
    RemoveEvery(m_Textures, &texture);
}

// The frame update ------------------------------------------------------------

void CustomRenderTextureManager::Update(int32_t)
{
    TimeManager* time = GetTimeManagerPtr();
    if (time != nullptr)
    {
        // A second call within the same frame count does nothing. Without a time manager the check
        // is skipped and each call runs, with a delta time of zero.
        if (time->GetFrameCount() == m_LastFrame)
            return;
        m_LastFrame = time->GetFrameCount();
    }
    if (!m_ResourcesCreated)
        CreateResources();

    // Textures registered while their lists are refreshed land in the other list and
    // are refreshed by the next round.
    while (!m_NewTextures[0].empty() || !m_NewTextures[1].empty())
    {
        // Registrations go to list m_CurrentNewList while the other is walked. With the index at 0
        // and a texture in list 0, the first round walks the empty list 1 and flips the index; the
        // second walks list 0 while new arrivals land in list 1. The loop ends when both are
        // empty.
        TextureList& refreshed = m_NewTextures[1 - m_CurrentNewList];
        for (size_t i = 0; i < refreshed.size(); ++i)
            refreshed[i]->RefreshDependencies();
        refreshed.clear();
        m_CurrentNewList = 1 - m_CurrentNewList;
    }

    const float deltaTime = time != nullptr ? time->GetActiveClock().m_DeltaTime : 0.0f;
    // Runs before the passes because it creates the textures, rebuilds the zone batches and
    // matches the second buffers that the passes use. Updates queued while it runs are drawn in
    // this same frame.
    for (size_t i = 0; i < m_Textures.size(); ++i)
        m_Textures[i]->UpdateState(deltaTime);

    // Initialisation precedes updates, so an update draws over the initial content instead of
    // being wiped by it.
    InitializeTextures(m_PendingInitializations);
    InitializeTextures(m_InitializeEveryFrame);
    UpdateTextures(m_PendingUpdates, true);
    // The sort writes its order back into the list, so continuous textures are sorted only after
    // the list was marked dirty. The pending list is new each frame and is sorted each time.
    UpdateTextures(m_ContinuousUpdates, m_ContinuousOrderDirty);

    // Pending entries last for one frame; the every-frame and continuous lists stay as they are.
    m_PendingUpdates.clear();
    m_PendingUpdates.shrink_to_fit();
    m_PendingInitializations.clear();
    m_PendingInitializations.shrink_to_fit();
    m_ContinuousOrderDirty = false;
}

void CustomRenderTexture::UpdateState(float deltaTime)
{
    m_TimeSinceLastUpdate += deltaTime;
    RenderTexture::CreateIfNeeded(this);
    RebuildUpdateZoneBatches();
    SyncSecondBuffer();
    Material* material = GetMaterial();
    Material* init = m_InitSource == kCustomRenderTextureInitMaterialPass ? GetInitializationMaterial() : nullptr;
    // A changed state hash is how edits to a material reach a texture that is not continuous: it
    // gets new dependencies and one update. The initialisation material counts only while it is
    // the chosen source.
    const bool changed = (material != nullptr && StateHashOf(material) != m_MaterialStateHash)
        || (init != nullptr && StateHashOf(init) != m_InitMaterialStateHash);
    if (!changed)
        return;
    RefreshDependencies();
    RequestUpdate(1);
}

// Dependencies ----------------------------------------------------------------

void CustomRenderTexture::RefreshDependencies()
{
    // Storing the hashes first makes the next UpdateState see no change until a material is edited
    // again.
    m_MaterialStateHash = StateHashOf(GetMaterial());
    m_InitMaterialStateHash = m_InitSource == kCustomRenderTextureInitMaterialPass ? StateHashOf(GetInitializationMaterial()) : 0;
    // Old links are removed before new ones are collected; otherwise a texture the material no
    // longer reads would go on counting in the update order.
    ClearDependencies();
    if (Texture* initTexture = GetInitializationTexture(); initTexture != nullptr && initTexture != this
        && initTexture->IsDerivedFrom(&CustomRenderTexture::s_TypeRecord))
    {
        auto* source = static_cast<CustomRenderTexture*>(initTexture);
        m_Dependencies.insert(source->GetInstanceID());
        source->m_Dependents.insert(GetInstanceID());
    }
    CollectMaterialDependencies(GetMaterial());
    CollectMaterialDependencies(GetInitializationMaterial());
}

void CustomRenderTexture::CollectMaterialDependencies(Material* material)
{
    if (material == nullptr)
        return;
    const ShaderPropertySheet& sheet = material->GetProperties();
    // Texture entries occupy the half-open range from their own section bound to the next
    // section's.
    for (int32_t i = sheet.GetSectionBound(kShaderPropTexture); i < sheet.GetSectionBound(kShaderPropTexture + 1); ++i)
    {
        const int32_t textureID = sheet.GetTextureEntry(i).textureID;
        if (textureID == 0)
            continue;
        Texture* texture = TextureIdMap::Find(textureID);
        // The texture itself turns up here when UpdateSlice has bound it as its own _SelfTexture;
        // skipping it keeps a texture from depending on itself.
        if (texture == nullptr || texture == this || texture->GetType() != &CustomRenderTexture::s_TypeRecord)
            continue;
        auto* source = static_cast<CustomRenderTexture*>(texture);
        m_Dependencies.insert(source->GetInstanceID());
        source->m_Dependents.insert(GetInstanceID());
    }
}

void CustomRenderTexture::ClearDependencies()
{
    for (int32_t id : m_Dependencies)
        if (CustomRenderTexture* source = FindCustomRenderTexture(id))
            source->m_Dependents.erase(GetInstanceID());
    m_Dependencies.clear();
}

void CustomRenderTexture::ClearDependents()
{
    for (int32_t id : m_Dependents)
    {
        if (CustomRenderTexture* reader = FindCustomRenderTexture(id))
        {
            // Zeroed hashes no longer match the reader's materials, so its next UpdateState
            // collects dependencies again and requests an update.
            reader->m_MaterialStateHash = 0;
            reader->m_InitMaterialStateHash = 0;
            reader->m_Dependencies.erase(GetInstanceID());
        }
    }
    m_Dependents.clear();
}

std::set<int32_t> GetAllDependencies(const CustomRenderTexture& texture)
{
    // Depth-first walk with an explicit stack. If A reads B and C and both read D, the result for
    // A is {B, C, D}, with D expanded once.
    std::set<int32_t> reached;
    std::vector<const CustomRenderTexture*> pending{&texture};
    while (!pending.empty())
    {
        const CustomRenderTexture* current = pending.back();
        pending.pop_back();
        for (int32_t id : current->GetDependencies())
        {
            // The failed insert is what ends the walk on cycles: with A and B reading each other,
            // A yields {B} and B yields {A}.
            if (id == texture.GetInstanceID() || !reached.insert(id).second)
                continue;
            // An id that no longer resolves stays in the result but leads no further.
            if (const CustomRenderTexture* next = FindCustomRenderTexture(id))
                pending.push_back(next);
        }
    }
    return reached;
}
