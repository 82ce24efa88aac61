/*
 * Holds a material's saved values, keywords and tags, builds from them the reference-counted state
 * that rendering reads, and applies shader passes with it. BuildProperties starts from the
 * shader's defaults and lays the saved values over them; a setter changes the built sheet
 * directly, so no rebuild is needed. Writers typically ensure the state, unshare it so that other
 * holders keep their version, change it, then drop recorded passes or mark the hashes stale.
 * SetPassWithShader builds and rehashes before drawing. Recorded passes are kept per pass and
 * keyword set and replayed on a match.
 */
#include "Runtime/shaders/Material.h"

#include "Runtime/GfxDevice/DeviceDisplayList.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderBindableTexture.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderTags.h"
#include "Runtime/shaders/SubProgram.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CRC32.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/StringUtilities.h"

#include <algorithm>
#include <cstring>

TypeRecord Material::s_TypeRecord;
TypeRecord ProceduralMaterial::s_TypeRecord;

namespace
{
bool s_MaterialSystemInitialized = false;
Material* s_DefaultMaterial = nullptr;
Material* s_DefaultStandardMaterial = nullptr;
Material* s_StencilWriteMaterial = nullptr;

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Looks the id up each time and checks the class, since the cast is only valid for a Shader; 0, an
// unknown id and an object of another class all give null.
Shader* ShaderFromID(int32_t id)
{
    if (id == 0)
        return nullptr;
    Object* object = InstanceIDToObject(id);
    return object != nullptr && object->IsDerivedFrom(&Shader::s_TypeRecord) ? static_cast<Shader*>(object) : nullptr;
}

// Textures are objects of their own classes; the cast finds the part the shaders bind.
ShaderBindableTexture* TextureFromInstanceID(int32_t id)
{
    if (id == 0)
        return nullptr;
    return dynamic_cast<ShaderBindableTexture*>(InstanceIDToObject(id));
}

// Gives up the slot's reference to its recording and forgets the programs. The keywords and the
// recency order stay, so the caller has to refill the slot or reset the order.
void ReleaseSlot(MaterialPassCache::Slot& slot)
{
    if (slot.recording != nullptr)
        slot.recording->Release();
    slot.recording = nullptr;
    for (SubProgram*& program : slot.programs)
        program = nullptr;
}

// Collects the list before the first call, so the function may change materials but must not
// destroy ones still waiting in the list.
void ForEachMaterial(void (*function)(Material&, void*), void* data)
{
    dynamic_array<Object*> materials(kMemTempAlloc);
    FindObjectsOfType(&Material::s_TypeRecord, materials);
    for (Object* object : materials)
        function(static_cast<Material&>(*object), data);
}

void CreateDefaultMaterialCallback()
{
    s_DefaultMaterial = Material::ProduceMaterial(4, kMemBaseObject);
    if (s_DefaultMaterial != nullptr)
        s_DefaultMaterial->SetHideFlags(61);
}

// The state that copy-on-write and instancing make: everything but the caches.
void CopyState(MaterialSharedState& target, const MaterialSharedState& source)
{
    target.memoryLabel = source.memoryLabel;
    target.shader = source.shader;
    target.properties.CopyFrom(source.properties);
    target.keywords = source.keywords;
    target.shadowCasterHash = source.shadowCasterHash;
    target.renderStateHash = source.renderStateHash;
    target.flags = source.flags & 7;
    target.ownerMaterialID = source.ownerMaterialID;
    target.disabledPasses.assign(source.disabledPasses.begin(), source.disabledPasses.end());
    target.overrideTags = source.overrideTags;
}
} // namespace

void InitializeMaterials()
{
    s_MaterialSystemInitialized = true;
}

void CleanupMaterials()
{
    s_MaterialSystemInitialized = false;
}

bool IsMaterialSystemInitialized()
{
    return s_MaterialSystemInitialized;
}

// ---- MaterialSharedState and its pass caches ----

MaterialSharedState::MaterialSharedState() : memoryLabel(uint32_t(kMemMaterial))
{
}

MaterialSharedState::~MaterialSharedState()
{
    ReleasePassCaches();
}

// The holder that takes the count from 1 to 0 deletes the state. Acquire-release ordering makes
// the other holders' writes visible before the destructor runs.
void MaterialSharedState::Release()
{
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        QuarnDelete(this, MemoryLabel(memoryLabel));
}

// Finds the cache by pass pointer or appends an empty one. cachedPasses and passCaches are
// parallel: the same index means the same pass. The returned pointer lasts only until another pass
// is added, as growing may move the entries.
MaterialPassCache* MaterialSharedState::GetPassCache(RuntimePass* pass)
{
    for (size_t i = 0; i < cachedPasses.size(); ++i)
    {
        if (cachedPasses[i] == pass)
            return &passCaches[i];
    }
    if (cachedPasses.size() == cachedPasses.capacity())
    {
        const size_t capacity = cachedPasses.empty() ? 1 : cachedPasses.capacity() * 2;
        cachedPasses.reserve(capacity);
        passCaches.reserve(capacity);
    }
    cachedPasses.push_back(pass);
    passCaches.push_back(MaterialPassCache());
    return &passCaches.back();
}

// Has to run when something baked into a recording changes, such as the material's values. The
// slots hold the references to the recordings, so each one is released before the entries vanish.
void MaterialSharedState::ReleasePassCaches()
{
    if (passCaches.empty())
        return;
    for (MaterialPassCache& cache : passCaches)
    {
        for (MaterialPassCache::Slot& slot : cache.slots)
            ReleaseSlot(slot);
        cache.recency[0] = 3;
        cache.recency[1] = 2;
        cache.recency[2] = 1;
        cache.recency[3] = 0;
    }
    cachedPasses.resize_uninitialized(0);
    passCaches.resize_uninitialized(0);
}

// Replays a recorded pass when this keyword set was applied before, otherwise runs the pass and
// tries to record it. context.keywords must already contain the material's keywords, because the
// whole set is the cache key. renderStateHash must be fresh, as it is handed to ApplyPass.
int32_t MaterialSharedState::ApplyPassCached(ShaderPassContext& context, Shader* passShader, RuntimePass* pass, int32_t passIndex,
    bool useCache, void* cameraGrabMap, SubProgram** outPrograms, const RenderStateOverride* stateOverride)
{
    const int mode = int(GetGfxThreadingMode());
    // A state override is not part of the cache key, so such a call can neither use nor leave a
    // recording.
    const bool cacheTakesPart = mode != 3 && mode != 4 && useCache && stateOverride == nullptr;
    bool recording = false;
    if (cacheTakesPart)
    {
        MaterialPassCache& cache = *GetPassCache(pass);
        // A recency entry holds a slot number in its low seven bits and a filled mark in the top
        // bit. Filled entries come before empty ones, so the first empty one ends the search.
        for (int k = 0; k < 4 && (cache.recency[k] & 0x80u) != 0; ++k)
        {
            MaterialPassCache::Slot& slot = cache.slots[cache.recency[k] & 0x7Fu];
            if (memcmp(slot.keywords, context.keywords.words, sizeof(slot.keywords)) != 0)
                continue;
            const uint8_t hit = cache.recency[k];
            // Moves the hit to the front and the ones before it back by one: slots 2, 0, 1, 3 with
            // a hit on 1 become 1, 2, 0, 3.
            for (int m = k; m > 0; --m)
                cache.recency[m] = cache.recency[m - 1];
            cache.recency[0] = hit;
            const GfxPropertyValues values = context.properties.GetDeviceValues();
            // The context's current values are handed to the replay, so they need not match those
            // at recording time. The material's own values are not, which is why BeginSheetUpdate
            // releases the caches.
            slot.recording->Call(&values);
            if (outPrograms != nullptr)
                memcpy(outPrograms, slot.programs, sizeof(slot.programs));
            // ApplyPass did not run, so the result comes from the remembered program in slot 1; -1
            // stands for none.
            return slot.programs[1] != nullptr ? slot.programs[1]->m_ChannelSourceMap : -1;
        }
        // Render states read from properties cannot be replayed.
        if (pass->kind != RuntimePass::kGrab && pass->state.stateProperties.empty() && !pass->state.stateReadsUndeclared)
        {
            // Without a device, or when it declines, the pass still runs below but leaves no
            // recording.
            GfxDevice* device = GetGfxDevice();
            recording = device != nullptr && device->BeginRecording();
        }
    }
    SubProgram* programs[6] = {};
    const int32_t result =
        pass->ApplyPass(renderStateHash, properties, context, passShader, passIndex, cameraGrabMap, programs, stateOverride);
    if (outPrograms != nullptr)
        memcpy(outPrograms, programs, sizeof(programs));
    if (!recording)
        return result;
    DeviceDisplayList* list = nullptr;
    const GfxPropertyValues values = context.properties.GetDeviceValues();
    // A failed recording does not change the result; the pass is just not cached.
    if (!GetGfxDevice()->EndRecording(&list, &values) || list == nullptr)
        return result;
    MaterialPassCache& cache = *GetPassCache(pass);
    // The last entry is an empty slot if one is left, else the least recently used. From 0, 1, 2,
    // 3, all filled, slot 3 is refilled and the order becomes 3, 0, 1, 2.
    const uint8_t slotIndex = cache.recency[3] & 0x7Fu;
    MaterialPassCache::Slot& slot = cache.slots[slotIndex];
    ReleaseSlot(slot);
    slot.recording = list;
    memcpy(slot.keywords, context.keywords.words, sizeof(slot.keywords));
    memcpy(slot.programs, programs, sizeof(programs));
    cache.recency[3] = cache.recency[2];
    cache.recency[2] = cache.recency[1];
    cache.recency[1] = cache.recency[0];
    cache.recency[0] = uint8_t(slotIndex | 0x80u);
    return result;
}

// Needs only the state, not its material. The state's keywords are added to the context for this
// one call and the former set is put back, so they do not leak into the next pass applied with the
// same context.
int32_t MaterialSharedState::ApplyPassWithStateKeywords(ShaderPassContext& context, Shader* passShader, RuntimePass* pass, int32_t passIndex,
    bool useCache, void* cameraGrabMap, SubProgram** outPrograms, const RenderStateOverride* stateOverride)
{
    const ShaderKeywordSet saved = context.keywords;
    context.keywords.Add(keywords);
    const int32_t result = ApplyPassCached(context, passShader, pass, passIndex, useCache, cameraGrabMap, outPrograms, stateOverride);
    context.keywords = saved;
    return result;
}

// ---- Material ----

Material::Material(MemoryLabel label, CreationMode mode) : NamedObject(label, mode)
{
}

// The shared defaults are forgotten when their material dies, so the getters do not return a dead
// pointer and CreateNamedDefault can make a new one.
Material::~Material()
{
    if (s_DefaultMaterial == this)
        s_DefaultMaterial = nullptr;
    if (s_DefaultStandardMaterial == this)
        s_DefaultStandardMaterial = nullptr;
    if (s_StencilWriteMaterial == this)
        s_StencilWriteMaterial = nullptr;
    ReleaseSharedMaterialData();
}

void Material::EnsureSharedState()
{
    if (m_SharedState == nullptr)
        m_SharedState = QUARN_NEW(MaterialSharedState, kMemMaterial)();
}

// Gives the material a copy of its own while the other holders go on reading the old state
// unchanged. Needs an existing state. Recorded passes are not copied, and a reference taken into
// the old state earlier no longer points at what the material uses.
void Material::UnshareShared()
{
    MaterialSharedState* old = m_SharedState;
    MaterialSharedState* copy = QUARN_NEW(MaterialSharedState, kMemMaterial)();
    // The sheet is destroyed and constructed again in place, so that it takes the old sheet's
    // memory label through its constructor.
    copy->properties.~ShaderPropertySheet();
    new (&copy->properties) ShaderPropertySheet(old->properties.GetMemoryLabel(), old->properties);
    const ShaderPropertySheet& keep = copy->properties;
    (void)keep;
    copy->memoryLabel = old->memoryLabel;
    copy->shader = old->shader;
    copy->keywords = old->keywords;
    copy->shadowCasterHash = old->shadowCasterHash;
    copy->renderStateHash = old->renderStateHash;
    copy->flags = old->flags & 7;
    copy->ownerMaterialID = old->ownerMaterialID;
    copy->disabledPasses.assign(old->disabledPasses.begin(), old->disabledPasses.end());
    copy->overrideTags = old->overrideTags;
    m_SharedState = copy;
    // Comes last, because it may delete the state the lines above copy from.
    old->Release();
}

Shader* Material::GetOwnShader() const
{
    return ShaderFromID(m_Shader.instanceID);
}

// Falls back to the error shader, while GetOwnShader gives the assigned shader or null. The result
// can still be null when there is no error shader.
Shader* Material::GetShader() const
{
    Shader* shader = GetOwnShader();
    return shader != nullptr ? shader : Shader::GetErrorShader();
}

// emplace leaves an existing entry alone, so a value already saved wins over the shader's default.
// The bounds of a section and of the next one enclose its indices.
void Material::AddMissingSavedProperties(const ShaderPropertySheet& defaults)
{
    for (int32_t i = defaults.GetSectionBound(kShaderPropFloat); i < defaults.GetSectionBound(kShaderPropFloat + 1); ++i)
        m_SavedProperties.floats.emplace(defaults.GetName(i), defaults.GetFloatAtIndex(i));
    for (int32_t i = defaults.GetSectionBound(kShaderPropVector); i < defaults.GetSectionBound(kShaderPropVector + 1); ++i)
    {
        if ((defaults.GetDescriptor(i) & kShaderPropCompanionBit) != 0)
            continue;
        float color[4];
        defaults.GetColorAtIndex(i, color);
        m_SavedProperties.colors.emplace(defaults.GetName(i), MaterialColor{color[0], color[1], color[2], color[3]});
    }
    for (int32_t i = defaults.GetSectionBound(kShaderPropTexture); i < defaults.GetSectionBound(kShaderPropTexture + 1); ++i)
    {
        const int32_t name = defaults.GetName(i);
        if (m_SavedProperties.texEnvs.count(name) != 0)
            continue;
        MaterialTexEnv env;
        const ShaderTextureEntry entry = defaults.GetTextureEntry(i);
        // stIndex counts from the start of the vector section: with that section at 5 and stIndex
        // 2, the vector at 7 holds the scale in its first two floats and the offset in the last
        // two. A negative index means there is no such vector, and env keeps its initial values.
        const int32_t st = entry.stIndex;
        if (st >= 0)
        {
            float value[4];
            memcpy(value, defaults.GetValue(defaults.GetSectionBound(kShaderPropVector) + st), sizeof(value));
            env.scale[0] = value[0];
            env.scale[1] = value[1];
            env.offset[0] = value[2];
            env.offset[1] = value[3];
        }
        m_SavedProperties.texEnvs.emplace(name, env);
    }
}

// Returns without a built state when no shader with runtime data is at hand, not even the error
// shader, and may then leave m_SharedState null; callers that go on to use it call
// EnsureSharedState themselves.
void Material::BuildProperties()
{
    Shader* shader = GetShader();
    if (shader == nullptr || shader->GetRuntimeShader() == nullptr)
        return;
    EnsureSharedState();
    UnshareMaterialData();
    const RuntimeShader& runtime = *shader->GetRuntimeShader();
    MaterialSharedState& state = *m_SharedState;
    if (runtime.defaultProperties != nullptr)
    {
        // Defaults come first: the saved values below are written only to names the sheet has in
        // the matching section.
        state.properties.CopyFrom(*runtime.defaultProperties);
        AddMissingSavedProperties(*runtime.defaultProperties);
    }
    else
        state.properties.Clear(true);
    ShaderPropertySheet& sheet = state.properties;
    for (const auto& [name, value] : m_SavedProperties.floats)
    {
        // A saved value the current shader does not know is skipped but stays saved, so it takes
        // effect again after a change to a shader that has it.
        if (sheet.FindProperty(name, kShaderPropFloat) >= 0)
            sheet.SetFloat(name, value, 0);
    }
    for (const auto& [name, color] : m_SavedProperties.colors)
    {
        if (sheet.FindProperty(name, kShaderPropVector) >= 0)
        {
            const float value[4] = {color.r, color.g, color.b, color.a};
            sheet.SetVector(name, value, 0);
        }
    }
    for (const auto& [name, env] : m_SavedProperties.texEnvs)
    {
        if (sheet.FindProperty(name, kShaderPropTexture) < 0)
            continue;
        // A saved id that is 0 or no longer leads to a texture sets null, yet scale and offset are
        // still applied.
        ShaderBindableTexture* texture = nullptr;
        if (env.texture != 0)
        {
            texture = TextureFromInstanceID(env.texture);
        }
        TexturePropertyName textureName;
        textureName.name = name;
        sheet.SetTextureWithScaleAndOffset(textureName, texture, env.scale, env.offset);
    }
    // Must be set before RefreshStateHashes, which leaves both hashes at 0 for an unbuilt state.
    state.flags |= MaterialSharedState::kBuilt;
    state.shader = shader;
    state.ownerMaterialID = GetInstanceID();
    RefreshStateHashes();
}

// Recomputes both hashes from the current keywords and values. They end at 0 when the assigned
// shader is missing, even if the state was built with the error shader, since GetOwnShader has no
// fallback.
void Material::RefreshStateHashes()
{
    if (m_SharedState == nullptr)
        return;
    UnshareMaterialData();
    MaterialSharedState& state = *m_SharedState;
    // The mark is cleared before the early return below, so a material without a shader is not
    // rehashed on every use.
    state.flags &= uint8_t(~MaterialSharedState::kHashesStale);
    state.shadowCasterHash = 0;
    state.renderStateHash = 0;
    Shader* shader = GetOwnShader();
    if (shader == nullptr || !state.IsBuilt() || shader->GetRuntimeShader() == nullptr)
        return;
    RuntimeShader& runtime = *shader->GetRuntimeShader();
    if (RuntimePass* caster = shader->GetShadowCasterPass())
        state.shadowCasterHash = HashPassParameterValues(*caster, state.keywords, state.properties, shader);
    ShaderPassContext* global = GetDefaultPassContextPtr();
    const ShaderPropertySheet* globalSheet = global != nullptr ? &global->properties : nullptr;
    state.renderStateHash = ComputeStateKey(runtime.stateProperties, &state.properties, globalSheet);
    runtime.PreparePassCaches(state.renderStateHash, &state.properties, globalSheet);
}

// Marks the hashes stale only if the name feeds one of them: a parameter of the shadow caster pass
// or a property that the render state reads. Other changes keep the hashes, which saves a rehash
// on the next draw. An unbuilt state is left alone, as building computes them anyway.
void Material::NotifyPropertyChanged(int32_t name)
{
    // The state built for the material's own shader holds it: no id lookup then.
    Shader* shader = m_SharedState != nullptr && m_SharedState->shader != nullptr && m_SharedState->shader->GetInstanceID() == m_Shader.instanceID
        ? m_SharedState->shader
        : GetOwnShader();
    if (shader == nullptr || m_SharedState == nullptr || !m_SharedState->IsBuilt())
        return;
    UnshareMaterialData();
    m_SharedState->shader = shader;
    if (RuntimePass* caster = shader->GetShadowCasterPass())
    {
        if (caster->propertyNames.ContainsLocked(name))
        {
            m_SharedState->flags |= MaterialSharedState::kHashesStale;
            return;
        }
    }
    if (const RuntimeShader* runtime = shader->GetRuntimeShader())
    {
        if (std::find(runtime->stateProperties.begin(), runtime->stateProperties.end(), name) != runtime->stateProperties.end())
            m_SharedState->flags |= MaterialSharedState::kHashesStale;
    }
}

// A state whose shader pointer is null counts as unbuilt, so building is tried again on each call
// until a shader turns up.
void Material::EnsureBuilt()
{
    if (m_SharedState == nullptr || !m_SharedState->IsBuilt() || m_SharedState->shader == nullptr)
        BuildProperties();
}

// Returns the state with a reference added, which the caller must give back through Release. The
// reference is taken last, because building and rehashing may replace m_SharedState.
MaterialSharedState* Material::AcquireSharedMaterialData()
{
    EnsureBuilt();
    EnsureSharedState();
    if (m_SharedState->AreHashesStale())
        RefreshStateHashes();
    m_SharedState->AddRef();
    return m_SharedState;
}

// Never builds or rehashes: null tells the caller that AcquireSharedMaterialData has work to do
// first.
MaterialSharedState* Material::TryAcquireSharedMaterialData()
{
    MaterialSharedState* state = m_SharedState;
    if (state == nullptr || !state->IsBuilt() || state->AreHashesStale())
        return nullptr;
    state->AddRef();
    return state;
}

bool Material::IsSharedMaterialDataReady() const
{
    return m_SharedState != nullptr && m_SharedState->IsBuilt() && !m_SharedState->AreHashesStale();
}

void Material::ReleaseSharedMaterialData()
{
    if (m_SharedState != nullptr)
        m_SharedState->Release();
    m_SharedState = nullptr;
}

// Empties the sheet and marks it unbuilt; the next EnsureBuilt refills it from the shader defaults
// and m_SavedProperties.
void Material::InvalidateProperties()
{
    if (m_SharedState == nullptr)
        return;
    UnshareMaterialData();
    m_SharedState->properties.Clear(false);
    m_SharedState->ReleasePassCaches();
    m_SharedState->flags &= uint8_t(~MaterialSharedState::kBuilt);
}

// Builds on demand, so reading a value can replace the state. Do not keep the reference across a
// change to the material.
const ShaderPropertySheet& Material::GetProperties()
{
    EnsureBuilt();
    EnsureSharedState();
    return m_SharedState->properties;
}

void Material::SetShader(Shader* shader)
{
    m_Shader.instanceID = shader != nullptr ? shader->GetInstanceID() : 0;
    ApplyShader();
}

// Starts afresh for a newly assigned shader: the shader's own queue and render type count again,
// while saved values and the keyword string stay. BuildProperties comes last because its hashes
// cover the keywords parsed here.
void Material::ApplyShader()
{
    m_CustomRenderQueue = -1;
    EnsureSharedState();
    SetTagValue(kShaderTagRenderType, 0);
    UnshareMaterialData();
    m_SharedState->keywords.Reset();
    ShaderKeywordSet::FromKeywordString(m_ShaderKeywords, m_SharedState->keywords);
    m_SharedState->ReleasePassCaches();
    BuildProperties();
}

// Besides the sheet this throws away the saved values, so the rebuild in ApplyShader fills them
// from the shader's defaults. With neither a shader nor an error shader it stops after clearing
// and stays unbuilt.
void Material::ResetWithShader(Shader* shader)
{
    EnsureSharedState();
    UnshareMaterialData();
    m_SharedState->properties.Clear(false);
    m_SharedState->ReleasePassCaches();
    m_SharedState->flags &= uint8_t(~MaterialSharedState::kBuilt);
    m_SavedProperties = MaterialSavedProperties();
    UnshareMaterialData();
    m_SharedState->shader = shader;
    if (shader == nullptr && Shader::GetErrorShader() == nullptr)
        return;
    m_DoubleSidedGI = false;
    m_EnableInstancingVariants = false;
    ApplyShader();
}

void Material::Reset()
{
    NamedObject::Reset();
    ResetWithShader(GetOwnShader());
}

// Derives the state from the stored fields: keywords from the string, the instancing flag from its
// field, values from m_SavedProperties. BuildProperties runs last since it hashes the keywords.
void Material::Awake(int32_t)
{
    EnsureSharedState();
    UnshareMaterialData();
    m_SharedState->keywords.Reset();
    ShaderKeywordSet::FromKeywordString(m_ShaderKeywords, m_SharedState->keywords);
    UnshareMaterialData();
    m_SharedState->properties.Clear(false);
    m_SharedState->ReleasePassCaches();
    m_SharedState->flags &= uint8_t(~MaterialSharedState::kBuilt);
    if (m_EnableInstancingVariants)
        m_SharedState->flags |= MaterialSharedState::kInstancingVariants;
    else
        m_SharedState->flags &= uint8_t(~MaterialSharedState::kInstancingVariants);
    BuildProperties();
}

void Material::CleanupOnMainThread()
{
    if (m_SharedState != nullptr)
        m_SharedState->flags &= uint8_t(~MaterialSharedState::kBuilt);
    ReleaseSharedMaterialData();
}

size_t Material::GetRuntimeMemorySize() const
{
    size_t size = Object::GetRuntimeMemorySize();
    if (m_SharedState != nullptr && m_SharedState->IsBuilt())
        size += m_SharedState->properties.GetFlattenedSize() + 152;
    return size;
}

// Keeps set and string in step, since Awake and ApplyShader parse the string again and would
// otherwise lose the change. A name without an index and a keyword already on return early, which
// keeps the recordings. The shadow caster hash covers the keywords and so becomes stale.
void Material::EnableKeyword(const char* name)
{
    EnsureSharedState();
    UnshareMaterialData();
    const int index = GetShaderKeywordIndex(name);
    if (index < 0 || m_SharedState->keywords.IsEnabled(index))
        return;
    m_SharedState->keywords.Enable(index);
    m_SharedState->keywords.ToKeywordString(m_ShaderKeywords);
    UnshareMaterialData();
    m_SharedState->flags |= MaterialSharedState::kHashesStale;
    m_SharedState->ReleasePassCaches();
}

void Material::DisableKeyword(const char* name)
{
    EnsureSharedState();
    UnshareMaterialData();
    const int index = GetShaderKeywordIndex(name);
    if (index < 0 || !m_SharedState->keywords.IsEnabled(index))
        return;
    m_SharedState->keywords.Disable(index);
    m_SharedState->keywords.ToKeywordString(m_ShaderKeywords);
    UnshareMaterialData();
    m_SharedState->flags |= MaterialSharedState::kHashesStale;
    m_SharedState->ReleasePassCaches();
}

bool Material::IsKeywordEnabled(const char* name) const
{
    const int index = GetShaderKeywordIndex(name);
    return index >= 0 && m_SharedState != nullptr && m_SharedState->keywords.IsEnabled(index);
}

// An equal set returns early and keeps recordings and hashes.
void Material::SetShaderKeywordSet(const ShaderKeywordSet& set)
{
    EnsureSharedState();
    UnshareMaterialData();
    if (m_SharedState->keywords == set)
        return;
    m_SharedState->keywords = set;
    set.ToKeywordString(m_ShaderKeywords);
    UnshareMaterialData();
    m_SharedState->flags |= MaterialSharedState::kHashesStale;
    m_SharedState->ReleasePassCaches();
}

void Material::SetShaderKeywords(const dynamic_array<EngineString>& names)
{
    EngineString text;
    BuildKeywordString(names, text);
    ShaderKeywordSet set;
    ShaderKeywordSet::FromKeywordString(text, set);
    SetShaderKeywordSet(set);
}

void Material::SetShaderKeywordString(const EngineString& text)
{
    ShaderKeywordSet set;
    ShaderKeywordSet::FromKeywordString(text, set);
    SetShaderKeywordSet(set);
}

void Material::GetShaderKeywords(dynamic_array<EngineString>& out) const
{
    out.clear();
    if (m_SharedState != nullptr)
        m_SharedState->keywords.GetKeywordNames(out);
}

void Material::ApplyKeywordString()
{
    EnsureSharedState();
    UnshareMaterialData();
    m_SharedState->keywords.Reset();
    ShaderKeywordSet::FromKeywordString(m_ShaderKeywords, m_SharedState->keywords);
}

// Works opposite to ApplyKeywordString: here the set is the source and the string is rewritten
// from it.
void Material::RebuildKeywordString()
{
    EnsureSharedState();
    m_SharedState->keywords.ToKeywordString(m_ShaderKeywords);
    UnshareMaterialData();
    m_SharedState->flags |= MaterialSharedState::kHashesStale;
}

int32_t Material::GetPassCount() const
{
    Shader* shader = GetShader();
    const RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    const RuntimeSubShader* active = runtime != nullptr ? runtime->GetActiveSubShader() : nullptr;
    return active != nullptr ? active->passCount : 0;
}

EngineString Material::GetPassName(int32_t passIndex) const
{
    Shader* shader = GetShader();
    if (shader == nullptr)
    {
        LogMessage(FormatString("Trying to access pass %d, but material '%s' has no shader.", passIndex, GetName()).c_str(), 0, "", 0, 1,
            GetInstanceID());
        return EngineString();
    }
    const int32_t count = GetPassCount();
    if (passIndex < 0 || passIndex >= count)
    {
        LogMessage(FormatString("Trying to access pass %d, but material '%s' has only %d passes.", passIndex, GetName(), count).c_str(), 0, "",
            0, 1, GetInstanceID());
        return EngineString();
    }
    // No null checks are needed: GetPassCount gives 0 without a runtime shader or an active
    // sub-shader, so the range check above has then refused the index.
    return shader->GetRuntimeShader()->GetActiveSubShader()->passes[size_t(passIndex)]->name;
}

// Compares names case-sensitively in the active sub-shader; the first match wins and -1 means
// none.
int32_t Material::FindPass(const char* passName) const
{
    Shader* shader = GetShader();
    if (shader == nullptr)
    {
        LogMessage(FormatString("Trying to find pass %s, but material '%s' has no shader.", passName, GetName()).c_str(), 0, "", 0, 1,
            GetInstanceID());
        return -1;
    }
    const RuntimeShader* runtime = shader->GetRuntimeShader();
    const RuntimeSubShader* active = runtime != nullptr ? runtime->GetActiveSubShader() : nullptr;
    if (active == nullptr)
        return -1;
    for (int32_t i = 0; i < active->passCount; ++i)
    {
        if (strcmp(active->passes[size_t(i)]->name.c_str(), passName) == 0)
            return i;
    }
    return -1;
}

// passIndex counts within the given sub-shader, which need not be the active one that GetPassCount
// looks at. An index out of range gives -1 and applies nothing.
int32_t Material::SetPass(int32_t passIndex, ShaderPassContext& context, int32_t subShaderIndex, bool useCache)
{
    Shader* shader = GetShader();
    RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    // A null runtime shader (no error shader, or after the default shaders went) has
    // nothing to draw.
    if (runtime == nullptr || subShaderIndex < 0 || subShaderIndex >= runtime->GetSubShaderCount())
        return -1;
    RuntimeSubShader& subShader = runtime->GetSubShader(subShaderIndex);
    if (passIndex < 0 || passIndex >= subShader.passCount)
    {
        LogMessage(FormatString("Trying to access pass %d, but material '%s' has only %d passes.", passIndex, GetName(), subShader.passCount)
                       .c_str(),
            0, "", 0, 1, GetInstanceID());
        return -1;
    }
    return SetPassWithShader(subShader.passes[size_t(passIndex)], context, shader, passIndex, useCache);
}

// The material's keywords join the context only for this call. Build and rehash come before
// ApplyPassCached, because it hands the sheet and renderStateHash to the pass; m_SharedState is
// read again there, as both steps may replace it.
int32_t Material::SetPassWithShader(RuntimePass* pass, ShaderPassContext& context, Shader* shader, int32_t passIndex, bool useCache)
{
    EnsureSharedState();
    const ShaderKeywordSet saved = context.keywords;
    context.keywords.Add(m_SharedState->keywords);
    EnsureBuilt();
    if (m_SharedState->AreHashesStale())
        RefreshStateHashes();
    const int32_t result = m_SharedState->ApplyPassCached(context, shader, pass, passIndex, useCache, nullptr, nullptr, nullptr);
    context.keywords = saved;
    return result;
}

void Material::InvalidateAllMaterials()
{
    ForEachMaterial([](Material& material, void*) { material.InvalidateProperties(); }, nullptr);
}

// Removes a shader pointer from the states that hold it, leaving the error shader, or null if that
// is not loaded, in its place. m_Shader keeps its id. The caches go in every listed material that
// has a state, whatever its shader.
void Material::ReplaceShaderInAllMaterials(Shader* shader)
{
    ForEachMaterial(
        [](Material& material, void* data) {
            MaterialSharedState* state = material.m_SharedState;
            if (state == nullptr)
                return;
            material.UnshareMaterialData();
            // Read again, because unsharing may have put a copy in place.
            state = material.m_SharedState;
            if (state->shader == static_cast<Shader*>(data))
                state->shader = Shader::GetErrorShaderIfLoaded();
            state->ReleasePassCaches();
        },
        shader);
}

void Material::ReleaseAllPassCaches()
{
    ForEachMaterial(
        [](Material& material, void*) {
            if (material.m_SharedState != nullptr)
                material.m_SharedState->ReleasePassCaches();
        },
        nullptr);
}

// ---- Properties ----

ShaderPropertySheet& Material::BeginSheetUpdate()
{
    // The order matters: an unbuilt sheet is filled first, so a later build does not wipe the new
    // value; then the state is unshared, so other holders do not see the write; then recordings
    // made with the old values go. Setters such as SetFloat follow their write with
    // NotifyPropertyChanged.
    EnsureBuilt();
    EnsureSharedState();
    UnshareMaterialData();
    m_SharedState->ReleasePassCaches();
    return m_SharedState->properties;
}

void Material::LerpProperties(Material& start, Material& end, float t)
{
    const ShaderPropertySheet& from = start.GetProperties();
    const ShaderPropertySheet& to = end.GetProperties();
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    BeginSheetUpdate().LerpProperties(from, to, t);
}

// The saved copy changes only if the name already has one, as the shader's own floats do after a
// build; another name lives in the sheet alone and is not restored by a rebuild.
void Material::SetFloat(int32_t name, float value)
{
    auto saved = m_SavedProperties.floats.find(name);
    if (saved != m_SavedProperties.floats.end())
        saved->second = value;
    BeginSheetUpdate().SetFloat(name, value, 0);
    NotifyPropertyChanged(name);
}

void Material::SetColor(int32_t name, const float value[4])
{
    auto saved = m_SavedProperties.colors.find(name);
    if (saved != m_SavedProperties.colors.end())
        saved->second = MaterialColor{value[0], value[1], value[2], value[3]};
    BeginSheetUpdate().SetVector(name, value, 0);
    NotifyPropertyChanged(name);
}

void Material::SetColorComponent(int32_t name, int32_t component, float value)
{
    auto saved = m_SavedProperties.colors.find(name);
    // Indexing from r needs the four floats of MaterialColor to lie in the order r, g, b, a
    // without gaps.
    if (saved != m_SavedProperties.colors.end() && component >= 0 && component < 4)
        (&saved->second.r)[component] = value;
    const float zero[4] = {};
    BeginSheetUpdate().SetVectorComponent(name, component, zero, value, 0);
    NotifyPropertyChanged(name);
}

void Material::SetVector(int32_t name, const float value[4])
{
    BeginSheetUpdate().SetVector(name, value, 0);
    NotifyPropertyChanged(name);
}

// The matrix, array and buffer setters write no saved copy, so a rebuild from the saved values
// does not bring these back.
void Material::SetMatrix(int32_t name, const float value[16])
{
    BeginSheetUpdate().SetMatrix(name, value, 0);
    NotifyPropertyChanged(name);
}

void Material::SetFloatArray(int32_t name, const float* values, int32_t count)
{
    BeginSheetUpdate().SetArrayProperty(name, kShaderPropFloat, values, count);
    NotifyPropertyChanged(name);
}

void Material::SetVectorArray(int32_t name, const float* values, int32_t count)
{
    BeginSheetUpdate().SetArrayProperty(name, kShaderPropVector, values, count);
    NotifyPropertyChanged(name);
}

void Material::SetMatrixArray(int32_t name, const float* values, int32_t count)
{
    BeginSheetUpdate().SetArrayProperty(name, kShaderPropMatrix, values, count);
    NotifyPropertyChanged(name);
}

void Material::SetBuffer(int32_t name, uint32_t buffer)
{
    BeginSheetUpdate().SetBuffer(name, buffer, 0);
    NotifyPropertyChanged(name);
}

// The saved id is updated before the shader check, so a texture set while the shader is missing
// can still be bound by a later BuildProperties. An id is stored instead of a pointer; it resolves
// to null if the texture can no longer be found.
void Material::SetTexture(int32_t name, ShaderBindableTexture* texture)
{
    auto saved = m_SavedProperties.texEnvs.find(name);
    if (saved != m_SavedProperties.texEnvs.end())
        saved->second.texture = texture != nullptr ? texture->GetBindableInstanceID() : 0;
    Shader* shader = GetOwnShader();
    if (shader == nullptr || shader->GetRuntimeShader() == nullptr)
        return;
    TexturePropertyName textureName;
    textureName.name = name;
    BeginSheetUpdate().SetTexture(textureName, texture);
    NotifyPropertyChanged(name);
}

void Material::SetTextureFromRenderTextureSecondary(int32_t name, ShaderBindableTexture* texture)
{
    auto saved = m_SavedProperties.texEnvs.find(name);
    if (saved != m_SavedProperties.texEnvs.end())
        saved->second.texture = texture != nullptr ? texture->GetBindableInstanceID() : 0;
    Shader* shader = GetOwnShader();
    if (shader == nullptr || shader->GetRuntimeShader() == nullptr || texture == nullptr || texture->GetSecondaryTextureID() == 0)
        return;
    TexturePropertyName textureName;
    textureName.name = name;
    BeginSheetUpdate().SetTextureFromRenderTextureSecondary(textureName, texture);
    NotifyPropertyChanged(name);
}

void Material::SetTextureScaleAndOffset(int32_t name, const float scale[2], const float offset[2])
{
    auto saved = m_SavedProperties.texEnvs.find(name);
    if (saved != m_SavedProperties.texEnvs.end())
    {
        saved->second.scale[0] = scale[0];
        saved->second.scale[1] = scale[1];
        saved->second.offset[0] = offset[0];
        saved->second.offset[1] = offset[1];
    }
    TexturePropertyName textureName;
    textureName.name = name;
    BeginSheetUpdate().SetTextureScaleAndOffset(textureName, scale, offset);
    NotifyPropertyChanged(name);
}

// Components 0 and 1 are the scale, 2 and 3 the offset, so 3 goes to offset[1]. Other numbers
// leave the saved entry untouched.
void Material::SetTextureScaleAndOffsetComponent(int32_t name, int32_t component, float value)
{
    auto saved = m_SavedProperties.texEnvs.find(name);
    if (saved != m_SavedProperties.texEnvs.end() && component >= 0 && component < 4)
    {
        if (component < 2)
            saved->second.scale[component] = value;
        else
            saved->second.offset[component - 2] = value;
    }
    TexturePropertyName textureName;
    textureName.name = name;
    BeginSheetUpdate().SetTextureScaleAndOffsetComponent(textureName, component, value);
    NotifyPropertyChanged(name);
}

// With a missing or unsupported shader, absent properties are to be expected, so the getters stay
// quiet.
bool Material::ShouldReportMissing() const
{
    Shader* shader = GetOwnShader();
    return shader != nullptr && shader->IsSupported();
}

void Material::ReportMissing(const char* format, int32_t name) const
{
    if (!ShouldReportMissing())
        return;
    LogMessage(FormatString(format, FastPropertyName::GetNameOf(name)).c_str(), 0, "", 0, 1, GetInstanceID());
}

float Material::GetFloat(int32_t name)
{
    const ShaderPropertySheet& sheet = GetProperties();
    const int32_t index = sheet.FindProperty(name, kShaderPropFloat);
    if (index < 0)
    {
        ReportMissing("Material doesn't have a float or range property '%s'", name);
        return 0.0f;
    }
    return sheet.GetFloatAtIndex(index);
}

void Material::GetColor(int32_t name, float out[4])
{
    const ShaderPropertySheet& sheet = GetProperties();
    const int32_t index = sheet.FindProperty(name, kShaderPropVector);
    if (index < 0)
    {
        ReportMissing("Material doesn't have a color property '%s'", name);
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    sheet.GetColorAtIndex(index, out);
}

void Material::GetVector(int32_t name, float out[4])
{
    const ShaderPropertySheet& sheet = GetProperties();
    const int32_t index = sheet.FindProperty(name, kShaderPropVector);
    if (index < 0)
    {
        ReportMissing("Material doesn't have a vector property '%s'", name);
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    memcpy(out, sheet.GetValue(index), 16);
}

void Material::GetMatrix(int32_t name, float out[16])
{
    const ShaderPropertySheet& sheet = GetProperties();
    const int32_t index = sheet.FindProperty(name, kShaderPropMatrix);
    if (index < 0)
    {
        ReportMissing("Material doesn't have a matrix property '%s'", name);
        memcpy(out, kIdentity, sizeof(kIdentity));
        return;
    }
    memcpy(out, sheet.GetValue(index), 64);
}

// Looks in the sheet first, then in the saved values, which may also know textures the current
// shader lacks. A texture found in the sheet without a scale vector leaves the neutral 1, 1, 0, 0.
void Material::GetTextureScaleAndOffset(int32_t name, float out[4])
{
    const ShaderPropertySheet& sheet = GetProperties();
    out[0] = out[1] = 1.0f;
    out[2] = out[3] = 0.0f;
    const int32_t index = sheet.FindProperty(name, kShaderPropTexture);
    if (index >= 0)
    {
        const ShaderTextureEntry entry = sheet.GetTextureEntry(index);
        if (entry.stIndex >= 0)
            memcpy(out, sheet.GetValue(sheet.GetSectionBound(kShaderPropVector) + entry.stIndex), 16);
        return;
    }
    auto saved = m_SavedProperties.texEnvs.find(name);
    if (saved != m_SavedProperties.texEnvs.end())
    {
        out[0] = saved->second.scale[0];
        out[1] = saved->second.scale[1];
        out[2] = saved->second.offset[0];
        out[3] = saved->second.offset[1];
        return;
    }
    ReportMissing("Material doesn't have a texture property '%s'", name);
}

// Reads the saved id, not the sheet. EnsureBuilt comes first since building adds the shader's
// textures to the saved set. An empty entry, or one whose texture is gone, gives null without a
// message.
Texture* Material::GetTexture(int32_t name)
{
    EnsureBuilt();
    auto saved = m_SavedProperties.texEnvs.find(name);
    if (saved == m_SavedProperties.texEnvs.end())
    {
        ReportMissing("Material doesn't have a texture property '%s'", name);
        return nullptr;
    }
    if (saved->second.texture == 0)
        return nullptr;
    ShaderBindableTexture* texture = TextureFromInstanceID(saved->second.texture);
    return texture != nullptr ? texture->GetBindableTexture() : nullptr;
}

bool Material::HasProperty(int32_t name)
{
    return GetProperties().HasProperty(name);
}

// Lists the saved textures, which can include names left over from an earlier shader.
void Material::GetTexturePropertyNames(dynamic_array<const char*>& out) const
{
    out.clear();
    for (const auto& entry : m_SavedProperties.texEnvs)
        out.push_back(FastPropertyName::GetNameOf(entry.first));
}

void Material::GetTexturePropertyNameIDs(dynamic_array<int32_t>& out) const
{
    out.clear();
    for (const auto& entry : m_SavedProperties.texEnvs)
        out.push_back(entry.first);
}

// Takes the source's sheet and saved values but keeps this material's shader. When source is this
// material, both copies are skipped.
void Material::CopyPropertiesFromMaterial(Material& source)
{
    if (&source != this)
        m_SavedProperties = source.m_SavedProperties;
    EnsureSharedState();
    UnshareMaterialData();
    source.EnsureBuilt();
    source.EnsureSharedState();
    if (&source != this)
        m_SharedState->properties.CopyFrom(source.m_SharedState->properties);
    m_SharedState->ReleasePassCaches();
    // Marks the copied sheet as built, so EnsureBuilt in CopySettingsFromMaterial does not rebuild
    // it while the state has a shader.
    m_SharedState->flags |= MaterialSharedState::kBuilt;
    CopySettingsFromMaterial(source);
    UnshareMaterialData();
    m_SharedState->flags |= MaterialSharedState::kHashesStale;
}

void Material::CopySettingsFromMaterial(Material& source)
{
    EnsureBuilt();
    m_ShaderKeywords = source.m_ShaderKeywords;
    m_EnableInstancingVariants = source.m_EnableInstancingVariants;
    m_DoubleSidedGI = source.m_DoubleSidedGI;
    m_CustomRenderQueue = source.m_CustomRenderQueue;
    m_LightmapFlags = source.m_LightmapFlags;
    EnsureSharedState();
    UnshareMaterialData();
    source.EnsureSharedState();
    MaterialSharedState& target = *m_SharedState;
    const MaterialSharedState& from = *source.m_SharedState;
    target.keywords = from.keywords;
    target.overrideTags = from.overrideTags;
    // Source and target are the same state when a material copies from itself; a list must not be
    // assigned from its own elements.
    if (&target != &from)
        target.disabledPasses.assign(from.disabledPasses.begin(), from.disabledPasses.end());
    // Takes over the instancing bit alone; the rest, such as kBuilt, describes the target's own
    // sheet.
    target.flags = uint8_t((target.flags & ~MaterialSharedState::kInstancingVariants) | (from.flags & MaterialSharedState::kInstancingVariants));
}

// ---- Tags, pass switches, settings ----

void Material::SetTagValue(int32_t tag, int32_t value)
{
    // The list stays sorted by tag id, which the binary searches here and in GetOverrideTagValueID
    // rely on. Setting tag 5 in a list with 3 and 9 inserts it between them; a value below 1
    // removes the entry.
    EnsureSharedState();
    UnshareMaterialData();
    auto& tags = m_SharedState->overrideTags;
    auto it = std::lower_bound(tags.begin(), tags.end(), tag, [](const std::pair<int32_t, int32_t>& entry, int32_t key) { return entry.first < key; });
    const bool present = it != tags.end() && it->first == tag;
    if (value < 1)
    {
        if (present)
            tags.erase(it);
        return;
    }
    if (present)
        it->second = value;
    else
        tags.insert(it, {tag, value});
}

void Material::SetOverrideTag(const EngineString& tag, const EngineString& value)
{
    SetTagValue(GetShaderTagID(tag), GetShaderTagID(value));
}

int32_t Material::GetOverrideTagValueID(int32_t tag) const
{
    if (m_SharedState == nullptr)
        return 0;
    const auto& tags = m_SharedState->overrideTags;
    auto it = std::lower_bound(tags.begin(), tags.end(), tag, [](const std::pair<int32_t, int32_t>& entry, int32_t key) { return entry.first < key; });
    return it != tags.end() && it->first == tag ? it->second : 0;
}

// An override on the material wins over the tag of its shader; with neither an override nor a
// shader the result is 0.
int32_t Material::GetTagValueID(int32_t tag, bool currentSubShaderOnly) const
{
    const int32_t overridden = GetOverrideTagValueID(tag);
    if (overridden >= 1)
        return overridden;
    Shader* shader = GetOwnShader();
    if (shader != nullptr && shader->GetRuntimeShader() != nullptr)
        return shader->GetRuntimeShader()->GetTag(tag, currentSubShaderOnly);
    return 0;
}

EngineString Material::GetTag(const EngineString& tag, bool currentSubShaderOnly, const EngineString& defaultValue) const
{
    const int32_t value = GetTagValueID(GetShaderTagID(tag), currentSubShaderOnly);
    if (value >= 1)
    {
        EngineString text;
        GetShaderTagName(text, value);
        return text;
    }
    return EngineString(defaultValue.c_str(), defaultValue.size());
}

void Material::SetShaderPassEnabled(int32_t lightModeTag, bool enabled)
{
    EnsureSharedState();
    UnshareMaterialData();
    // The list names the disabled passes. Enabling fills the gap with the last entry and looks at
    // that index again, since the moved entry has not been checked: 4, 7, 9 without 4 becomes 9,
    // 7. The order carries no meaning.
    dynamic_array<int32_t>& passes = m_SharedState->disabledPasses;
    if (enabled)
    {
        for (size_t i = 0; i < passes.size();)
        {
            if (passes[i] == lightModeTag)
            {
                passes[i] = passes.back();
                passes.pop_back();
            }
            else
                ++i;
        }
        return;
    }
    if (std::find(passes.begin(), passes.end(), lightModeTag) == passes.end())
        passes.push_back(lightModeTag);
}

bool Material::GetShaderPassEnabled(int32_t lightModeTag) const
{
    if (m_SharedState == nullptr)
        return true;
    const dynamic_array<int32_t>& passes = m_SharedState->disabledPasses;
    return std::find(passes.begin(), passes.end(), lightModeTag) == passes.end();
}

// A custom queue of 0 or more wins, else the shader's queue counts, and 2000 if no runtime shader
// can be had.
int32_t Material::GetActualRenderQueue() const
{
    if (m_CustomRenderQueue >= 0)
        return m_CustomRenderQueue;
    Shader* shader = GetShader();
    const RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    return runtime != nullptr ? runtime->renderQueue : 2000;
}

void Material::SetEnableInstancingVariants(bool enabled)
{
    m_EnableInstancingVariants = enabled;
    EnsureSharedState();
    UnshareMaterialData();
    if (enabled)
        m_SharedState->flags |= MaterialSharedState::kInstancingVariants;
    else
        m_SharedState->flags &= uint8_t(~MaterialSharedState::kInstancingVariants);
}

// ---- Creation ----

Material* Material::ProduceMaterial(int32_t awakeMode, MemoryLabel label)
{
    Material* material = static_cast<Material*>(Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, label, CreationMode::Default));
    if (material == nullptr)
        return nullptr;
    // Both steps must run before the object is used: Reset gives it default fields, Awake then
    // derives the state from them.
    material->Reset();
    material->Awake(awakeMode);
    return material;
}

Material* Material::CreateMaterial(Shader* shader, uint32_t hideFlags)
{
    // Scripts reach this with null: the material draws the error shader.
    if (shader == nullptr)
        shader = Shader::GetErrorShader();
    Material* material = ProduceMaterial(4, kMemBaseObject);
    if (material == nullptr)
        return nullptr;
    material->SetHideFlags(hideFlags);
    if (shader != nullptr)
        material->SetName(shader->GetName());
    material->EnsureSharedState();
    material->UnshareMaterialData();
    material->m_Shader.instanceID = shader != nullptr ? shader->GetInstanceID() : 0;
    material->m_SharedState->shader = shader;
    // ProduceMaterial has gone through a build already, before the shader was assigned; this one
    // brings in the shader's own defaults.
    material->BuildProperties();
    return material;
}

Material* Material::CreateMaterialWithString()
{
    LogMessage("Trying to create a material from string - this is no longer supported.", 0, "", 0, 1);
    return CreateMaterial(Shader::GetErrorShader(), 0);
}

// Builds from the source's saved values, so what was written to the source's sheet alone is not
// taken over; GetInstantiatedMaterial copies the sheet itself.
Material* Material::CreateMaterialFromMaterial(Material& source, uint32_t hideFlags)
{
    Material* material = ProduceMaterial(4, kMemBaseObject);
    if (material == nullptr)
        return nullptr;
    material->SetHideFlags(hideFlags);
    material->SetName(source.GetName());
    material->EnsureSharedState();
    material->UnshareMaterialData();
    material->m_Shader = source.m_Shader;
    material->m_SharedState->shader = material->GetOwnShader();
    for (const auto& entry : source.m_SavedProperties.floats)
        material->m_SavedProperties.floats.emplace(entry);
    for (const auto& entry : source.m_SavedProperties.colors)
        material->m_SavedProperties.colors.emplace(entry);
    for (const auto& entry : source.m_SavedProperties.texEnvs)
        material->m_SavedProperties.texEnvs.emplace(entry);
    material->BuildProperties();
    material->CopySettingsFromMaterial(source);
    return material;
}

// Gives an owner a private copy and marks it with the owner's id. Asked again with that copy and
// the same owner, it returns the copy itself: owner 12 gets a copy marked 12, and a second call
// makes no other. A null source means the default material; null comes back if there is none or
// creation fails.
Material* Material::GetInstantiatedMaterial(Material* source, Object* owner, bool suppressWarning)
{
    if (source == nullptr)
        source = GetDefaultMaterial();
    if (source == nullptr)
        return nullptr;
    const int32_t ownerID = owner != nullptr ? owner->GetInstanceID() : 0;
    if (ownerID == source->m_OwnerInstanceID)
        return source;
    if (!suppressWarning && !IsWorldPlaying())
        LogMessage("Instantiating material due to calling renderer.material during edit mode. This will leak materials into the scene. You "
                   "most likely want to use renderer.sharedMaterial instead.",
            0, "", 0, 1, ownerID);
    // An unbuilt source would hand an incomplete sheet to the copy.
    source->EnsureBuilt();
    source->EnsureSharedState();
    Material* copy = nullptr;
    if (source->GetType() == &ProceduralMaterial::s_TypeRecord)
        copy = ProceduralMaterial::Clone(static_cast<const ProceduralMaterial&>(*source));
    else
        copy = ProduceMaterial(4, kMemBaseObject);
    if (copy == nullptr)
        return nullptr;
    const EngineString name = StringConcat(source->GetName(), " (Instance)");
    copy->SetName(name.c_str());
    copy->m_Shader = source->m_Shader;
    copy->m_OwnerInstanceID = ownerID;
    // Drops the state that creation made and starts a new one, into which CopyState brings the
    // source's values.
    copy->ReleaseSharedMaterialData();
    copy->m_SharedState = QUARN_NEW(MaterialSharedState, kMemMaterial)();
    CopyState(*copy->m_SharedState, *source->m_SharedState);
    copy->m_SharedState->ownerMaterialID = copy->GetInstanceID();
    copy->CopySettingsFromMaterial(*source);
    copy->m_SavedProperties = source->m_SavedProperties;
    return copy;
}

Material* Material::GetDefault()
{
    return s_DefaultMaterial;
}

namespace
{
// Makes the material on first request and keeps it in the variable passed in. One made with the
// error shader is kept as well, so the named shader is not looked for again while it lives. With
// no shader at all nothing is kept and the next call tries again.
Material* CreateNamedDefault(const char* shaderName, Material*& cache)
{
    if (cache != nullptr)
        return cache;
    Shader* shader = nullptr;
    if (ScriptMapper* mapper = GetScriptMapper())
        shader = mapper->FindShader(EngineString(shaderName));
    if (shader == nullptr)
        shader = Shader::GetErrorShader();
    if (shader == nullptr)
        return nullptr;
    cache = Material::CreateMaterial(shader, 61);
    return cache;
}
} // namespace

Material* Material::GetDefaultStandardMaterial()
{
    return CreateNamedDefault("Standard", s_DefaultStandardMaterial);
}

Material* Material::GetStencilWriteMaterial()
{
    return CreateNamedDefault("Hidden/Internal-StencilWrite", s_StencilWriteMaterial);
}

namespace
{
Material::RenderPipelineMaterialSource s_RenderPipelineMaterialSource = nullptr;
}

void Material::SetRenderPipelineMaterialSource(RenderPipelineMaterialSource source)
{
    s_RenderPipelineMaterialSource = source;
}

Material::RenderPipelineMaterialSource Material::GetRenderPipelineMaterialSource()
{
    return s_RenderPipelineMaterialSource;
}

Material* Material::GetRenderPipelineMaterial(int32_t kind)
{
    return s_RenderPipelineMaterialSource != nullptr ? s_RenderPipelineMaterialSource(kind) : nullptr;
}

// Kind 0 asks the render pipeline for its default; a null answer leads to the Standard material.
Material* Material::GetDefaultMaterial()
{
    if (Material* pipeline = GetRenderPipelineMaterial(0))
        return pipeline;
    return GetDefaultStandardMaterial();
}

// Covers shader id, keywords and saved values; tags, queue and values present only in the sheet do
// not count. Texture entries are fed field by field, so padding in them cannot alter the result.
uint32_t Material::ComputeStateHash()
{
    EnsureSharedState();
    uint32_t crc = CRC32Begin();
    crc = CRC32Update(crc, &m_Shader.instanceID, 4);
    crc = CRC32Update(crc, m_SharedState->keywords.words, sizeof(m_SharedState->keywords.words));
    for (const auto& [name, env] : m_SavedProperties.texEnvs)
    {
        crc = CRC32Update(crc, &name, 4);
        crc = CRC32Update(crc, env.scale, 8);
        crc = CRC32Update(crc, env.offset, 8);
        crc = CRC32Update(crc, &env.texture, 4);
    }
    for (const auto& [name, value] : m_SavedProperties.floats)
    {
        crc = CRC32Update(crc, &name, 4);
        crc = CRC32Update(crc, &value, 4);
    }
    for (const auto& [name, color] : m_SavedProperties.colors)
    {
        crc = CRC32Update(crc, &name, 4);
        crc = CRC32Update(crc, &color, 16);
    }
    return CRC32End(crc);
}

void Material::InitializeClass()
{
    CallbackRegistry::EventCallbacks& initialized = GetGlobalCallbacks().engineGraphicsInitialized;
    // Calling InitializeClass twice must not register the callback twice, as each run of it
    // creates another default material.
    if (!initialized.IsRegistered(CreateDefaultMaterialCallback))
        initialized.Register(CreateDefaultMaterialCallback);
}

void Material::CleanupClass()
{
    GetGlobalCallbacks().engineGraphicsInitialized.Unregister(CreateDefaultMaterialCallback);
    s_DefaultMaterial = nullptr;
    s_DefaultStandardMaterial = nullptr;
    s_StencilWriteMaterial = nullptr;
}

// Splits the stored word: the legacy load bit becomes the loading behaviour as its plain number,
// and the stale mark is dropped, so it does not carry over from stored data. All other bits go to
// m_Flags.
void ProceduralMaterial::ApplyReadFlags(uint32_t stored)
{
    m_LoadingBehavior = int32_t(stored & kProceduralLegacyGenerateAtLoad);
    m_Flags = stored & ~uint32_t(kProceduralLegacyGenerateAtLoad | kProceduralCachedOutputsStale);
}

// Animated materials count as generated at load whatever their behaviour, even after
// SetLoadTimeGenerated(false). For the others, every behaviour but the two on-request ones counts.
bool ProceduralMaterial::IsLoadTimeGenerated() const
{
    if (HasFlag(kProceduralAnimated))
        return true;
    return m_LoadingBehavior != kProceduralGenerateOnRequest && m_LoadingBehavior != kProceduralOnRequestCached;
}

void ProceduralMaterial::SetLoadTimeGenerated(bool generated)
{
    m_LoadingBehavior = generated ? kProceduralGenerateAtLoad : kProceduralGenerateOnRequest;
}

// An empty string means that freezing does not block the operation.
EngineString ProceduralMaterial::FrozenMessage(const char* operation) const
{
    if (!IsFrozen())
        return EngineString(kMemString);
    return FormatString("ProceduralMaterial %s has been frozen with FreezeAndReleaseSourceData() and %s() cannot be used anymore.", GetName(),
        operation);
}


// Copies the procedural part only; name, shader, owner and property values are set by
// GetInstantiatedMaterial after the call. Reset and Awake run before the fields are copied, so
// they cannot overwrite them.
ProceduralMaterial* ProceduralMaterial::Clone(const ProceduralMaterial& source)
{
    ProceduralMaterial* copy = static_cast<ProceduralMaterial*>(
        Object::Produce(&ProceduralMaterial::s_TypeRecord, &ProceduralMaterial::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    if (copy == nullptr)
        return nullptr;
    copy->Reset();
    copy->Awake(4);
    copy->m_Width = source.m_Width;
    copy->m_Height = source.m_Height;
    copy->m_GenerateMipmaps = source.m_GenerateMipmaps;
    copy->m_AnimationUpdateRate = source.m_AnimationUpdateRate;
    copy->m_LoadingBehavior = source.m_LoadingBehavior;
    copy->m_SubstancePackage = source.m_SubstancePackage;
    copy->m_PrototypeName = source.m_PrototypeName;
    copy->m_Textures = source.m_Textures;
    copy->m_Hash = source.m_Hash;
    copy->m_Inputs = source.m_Inputs;
    // The characters last sent belong to the source's generations.
    for (SubstanceInput& input : copy->m_Inputs)
        input.stringBuffer.reset();
    // The clone's built-in inputs are no longer fixed by linked data, and it still shares
    // the source's textures while it may reuse the saved linked data.
    copy->m_Flags = (source.m_Flags & ~uint32_t(kProceduralBuiltinInputsLinked)) | kProceduralNeedsOwnTextures | kProceduralUseSavedLinkedData;
    copy->m_Data.SetArchiveReference(source.m_Data.packageData);
    if (!source.IsFrozen())
        copy->BindTextures();
    return copy;
}
