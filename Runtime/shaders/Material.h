#pragma once

#include "Runtime/memory/LabelAllocator.h"
#include "Runtime/objects/NamedObject.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/shaders/ProceduralOutputRecord.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderKeywords.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/shaders/SubstanceInput.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/Hash128.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

class DeviceDisplayList;
class SubProgram;
class ShaderBindableTexture;
class Texture;
struct RenderStateOverride;
struct RuntimePass;
struct ShaderPassContext;

// The material system's statics, made once the graphics device exists and freed at
// engine clean-up after the objects are gone. Main thread only.
void InitializeMaterials();
void CleanupMaterials();
bool IsMaterialSystemInitialized();

// One pass's recordings of its application for up to four keyword sets, with a
// recency list (most recent first; low 7 bits a slot, bit 7 when the slot holds one).
struct MaterialPassCache
{
    struct Slot
    {
        DeviceDisplayList* recording = nullptr;
        uint64_t keywords[4] = {};
        SubProgram* programs[6] = {};
    };
    Slot slots[4];
    uint8_t recency[4] = {3, 2, 1, 0};
};

// A material's run-time state: the property sheet draws read, the keywords, the two
// state hashes, the pass switches and tag overrides, and the per-pass caches. Shared
// copy-on-write with the renderers that acquired it: never changed while another
// holder has it. The reference count is atomic; the holder that brings it to 0
// destroys it.
struct alignas(16) MaterialSharedState
{
    MaterialSharedState();
    virtual ~MaterialSharedState();
    MaterialSharedState(const MaterialSharedState&) = delete;
    MaterialSharedState& operator=(const MaterialSharedState&) = delete;

    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    enum Flags : uint8_t
    {
        kBuilt = 1,
        kInstancingVariants = 2,
        kHashesStale = 4,
    };
    bool IsBuilt() const { return (flags & kBuilt) != 0; }
    bool AreHashesStale() const { return (flags & kHashesStale) != 0; }

    // The pass's cache (made on first use); valid until the next append or release.
    MaterialPassCache* GetPassCache(RuntimePass* pass);
    // Applies the pass from a recording when one matches the context's keywords.
    int32_t ApplyPassCached(ShaderPassContext& context, Shader* passShader, RuntimePass* pass, int32_t passIndex, bool useCache,
        void* cameraGrabMap, SubProgram** outPrograms, const RenderStateOverride* stateOverride);
    // The same with this state's keywords added to the context's for the call.
    int32_t ApplyPassWithStateKeywords(ShaderPassContext& context, Shader* passShader, RuntimePass* pass, int32_t passIndex, bool useCache,
        void* cameraGrabMap, SubProgram** outPrograms, const RenderStateOverride* stateOverride);
    // Releases every recording and empties the cache lists (memory kept).
    void ReleasePassCaches();

    uint32_t memoryLabel;
    std::atomic<uint32_t> refCount{1};
    Shader* shader = nullptr;
    ShaderPropertySheet properties{kMemMaterial};
    ShaderKeywordSet keywords;
    uint32_t shadowCasterHash = 0;
    uint32_t renderStateHash = 0;
    uint8_t flags = 0;
    int32_t ownerMaterialID = 0;
    dynamic_array<int32_t> disabledPasses{kMemMaterial};
    std::vector<std::pair<int32_t, int32_t>> overrideTags;
    dynamic_array<RuntimePass*> cachedPasses{kMemDynamicArray};
    dynamic_array<MaterialPassCache> passCaches{kMemDynamicArray};
};

// A saved texture property: scale, offset and the texture's instance id.
struct MaterialTexEnv
{
    float scale[2] = {1.0f, 1.0f};
    float offset[2] = {0.0f, 0.0f};
    int32_t texture = 0;
    bool operator==(const MaterialTexEnv& other) const
    {
        return scale[0] == other.scale[0] && scale[1] == other.scale[1] && offset[0] == other.offset[0] && offset[1] == other.offset[1] &&
            texture == other.texture;
    }
};

struct MaterialColor
{
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
    bool operator==(const MaterialColor& other) const { return r == other.r && g == other.g && b == other.b && a == other.a; }
};

// An ordered map from property-name id to a value in one sorted array: a material has
// a handful of properties, and every setter looks its name up.
template<class Value>
class SortedIDMap
{
public:
    using Entry = std::pair<int32_t, Value>;
    using iterator = typename std::vector<Entry>::iterator;
    using const_iterator = typename std::vector<Entry>::const_iterator;

    iterator begin() { return m_Entries.begin(); }
    iterator end() { return m_Entries.end(); }
    const_iterator begin() const { return m_Entries.begin(); }
    const_iterator end() const { return m_Entries.end(); }
    size_t size() const { return m_Entries.size(); }
    bool empty() const { return m_Entries.empty(); }
    iterator find(int32_t key)
    {
        iterator it = LowerBound(key);
        return it != m_Entries.end() && it->first == key ? it : m_Entries.end();
    }
    const_iterator find(int32_t key) const { return const_cast<SortedIDMap*>(this)->find(key); }
    size_t count(int32_t key) const { return find(key) != end() ? 1 : 0; }
    const Value& at(int32_t key) const { return find(key)->second; }
    // Inserts when the key is absent; an existing entry keeps its value.
    std::pair<iterator, bool> emplace(int32_t key, const Value& value)
    {
        iterator it = LowerBound(key);
        if (it != m_Entries.end() && it->first == key)
            return {it, false};
        return {m_Entries.insert(it, Entry(key, value)), true};
    }
    std::pair<iterator, bool> emplace(const Entry& entry) { return emplace(entry.first, entry.second); }
    Value& operator[](int32_t key) { return emplace(key, Value()).first->second; }
    bool operator==(const SortedIDMap& other) const { return m_Entries == other.m_Entries; }

private:
    iterator LowerBound(int32_t key)
    {
        return std::lower_bound(m_Entries.begin(), m_Entries.end(), key, [](const Entry& entry, int32_t k) { return entry.first < k; });
    }
    std::vector<Entry> m_Entries;
};

// The saved properties, keyed by property-name id (ascending).
struct MaterialSavedProperties
{
    SortedIDMap<MaterialTexEnv> texEnvs;
    SortedIDMap<float> floats;
    SortedIDMap<MaterialColor> colors;
};

inline constexpr char kTextureReferenceTypeString[] = "PPtr<Texture>";

// The material asset (class 21): a shader with property values and keywords. Every
// draw takes the current shared state and sets one of the shader's passes with it.
// Main thread, except TryAcquireSharedMaterialData.
class Material : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;

    Material(MemoryLabel label, CreationMode mode);
    ~Material() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CleanupOnMainThread() override;
    void Awake(int32_t mode) override;
    void Reset() override;
    size_t GetRuntimeMemorySize() const override;

    QUARN_DECLARE_OBJECT_SERIALIZE()

    // ---- Shared state ----
    // Copy-on-write: a state another holder also has is copied first.
    void UnshareMaterialData()
    {
        if (m_SharedState != nullptr && m_SharedState->refCount.load(std::memory_order_acquire) != 1)
            UnshareShared();
    }
    void BuildProperties();
    void RefreshStateHashes();
    MaterialSharedState* AcquireSharedMaterialData();
    MaterialSharedState* TryAcquireSharedMaterialData();
    bool IsSharedMaterialDataReady() const;
    void ReleaseSharedMaterialData();
    // Clears built: the next user builds again.
    void InvalidateProperties();
    MaterialSharedState* GetSharedState() const { return m_SharedState; }
    const ShaderPropertySheet& GetProperties();
    // The shader of m_Shader, else the error shader (may be null).
    Shader* GetShader() const;
    int32_t GetShaderInstanceID() const { return m_Shader.instanceID; }
    void SetShader(Shader* shader);
    void ApplyShader();
    void ResetWithShader(Shader* shader);

    void EnableKeyword(const char* name);
    void DisableKeyword(const char* name);
    bool IsKeywordEnabled(const char* name) const;
    void SetShaderKeywordSet(const ShaderKeywordSet& set);
    void SetShaderKeywords(const dynamic_array<EngineString>& names);
    void SetShaderKeywordString(const EngineString& text);
    void GetShaderKeywords(dynamic_array<EngineString>& out) const;
    const EngineString& GetShaderKeywordString() const { return m_ShaderKeywords; }
    void ApplyKeywordString();
    void RebuildKeywordString();

    int32_t GetPassCount() const;
    EngineString GetPassName(int32_t passIndex) const;
    int32_t FindPass(const char* passName) const;
    // Sets pass passIndex of subshader subShaderIndex; out of range logs and answers -1.
    int32_t SetPass(int32_t passIndex, ShaderPassContext& context, int32_t subShaderIndex, bool useCache);
    int32_t SetPassWithShader(RuntimePass* pass, ShaderPassContext& context, Shader* shader, int32_t passIndex, bool useCache);

    // Every loaded material's InvalidateProperties; also the engine clean-up's pass over
    // the materials still found after its last object sweep.
    static void InvalidateAllMaterials();
    static void ReplaceShaderInAllMaterials(Shader* shader);
    // Every loaded material's pass caches (the runtime shader they were made for went).
    static void ReleaseAllPassCaches();

    // ---- Properties ----
    void SetFloat(int32_t name, float value);
    void SetColor(int32_t name, const float value[4]);
    void SetColorComponent(int32_t name, int32_t component, float value);
    void SetVector(int32_t name, const float value[4]);
    void SetMatrix(int32_t name, const float value[16]);
    void SetFloatArray(int32_t name, const float* values, int32_t count);
    void SetVectorArray(int32_t name, const float* values, int32_t count);
    void SetMatrixArray(int32_t name, const float* values, int32_t count);
    void SetBuffer(int32_t name, uint32_t buffer);
    void SetTexture(int32_t name, ShaderBindableTexture* texture);
    // As SetTexture, but the draws bind the render texture's secondary (depth) texture;
    // the sheet is left alone when there is none.
    void SetTextureFromRenderTextureSecondary(int32_t name, ShaderBindableTexture* texture);
    void SetTextureScaleAndOffset(int32_t name, const float scale[2], const float offset[2]);
    void SetTextureScaleAndOffsetComponent(int32_t name, int32_t component, float value);
    float GetFloat(int32_t name);
    void GetColor(int32_t name, float out[4]);
    void GetVector(int32_t name, float out[4]);
    void GetMatrix(int32_t name, float out[16]);
    void GetTextureScaleAndOffset(int32_t name, float out[4]);
    Texture* GetTexture(int32_t name);
    bool HasProperty(int32_t name);
    void GetTexturePropertyNames(dynamic_array<const char*>& out) const;
    void GetTexturePropertyNameIDs(dynamic_array<int32_t>& out) const;
    void CopyPropertiesFromMaterial(Material& source);
    // This material's values become start's and end's interpolated by t, clamped to [0, 1].
    void LerpProperties(Material& start, Material& end, float t);
    void CopySettingsFromMaterial(Material& source);
    MaterialSavedProperties& GetSavedProperties() { return m_SavedProperties; }
    const MaterialSavedProperties& GetSavedProperties() const { return m_SavedProperties; }

    // ---- Tags, pass switches, settings ----
    void SetTagValue(int32_t tag, int32_t value);
    void SetOverrideTag(const EngineString& tag, const EngineString& value);
    int32_t GetOverrideTagValueID(int32_t tag) const;
    int32_t GetTagValueID(int32_t tag, bool currentSubShaderOnly) const;
    EngineString GetTag(const EngineString& tag, bool currentSubShaderOnly, const EngineString& defaultValue) const;
    void SetShaderPassEnabled(int32_t lightModeTag, bool enabled);
    bool GetShaderPassEnabled(int32_t lightModeTag) const;
    int32_t GetActualRenderQueue() const;
    int32_t GetCustomRenderQueue() const { return m_CustomRenderQueue; }
    void SetCustomRenderQueue(int32_t queue) { m_CustomRenderQueue = queue; }
    uint32_t GetLightmapFlags() const { return m_LightmapFlags; }
    void SetLightmapFlags(uint32_t flags) { m_LightmapFlags = flags; }
    bool GetDoubleSidedGI() const { return m_DoubleSidedGI; }
    void SetDoubleSidedGI(bool enabled) { m_DoubleSidedGI = enabled; }
    bool GetEnableInstancingVariants() const { return m_EnableInstancingVariants; }
    void SetEnableInstancingVariants(bool enabled);

    // ---- Creation ----
    static Material* ProduceMaterial(int32_t awakeMode, MemoryLabel label);
    // A null shader makes a material for the error shader (scripts reach it).
    static Material* CreateMaterial(Shader* shader, uint32_t hideFlags);
    static Material* CreateMaterialFromMaterial(Material& source, uint32_t hideFlags);
    // "Internal_CreateWithString": refused, with an error-shader material.
    static Material* CreateMaterialWithString();
    static Material* GetInstantiatedMaterial(Material* source, Object* owner, bool suppressWarning);
    static Material* GetDefault();
    static Material* GetDefaultStandardMaterial();
    static Material* GetStencilWriteMaterial();
    // The render pipeline asset's default material when it gives one, else the
    // built-in standard material.
    static Material* GetDefaultMaterial();
    // Who answers the render pipeline asset's default materials by kind (the cameras
    // install it); none gives null.
    using RenderPipelineMaterialSource = Material* (*)(int32_t kind);
    static void SetRenderPipelineMaterialSource(RenderPipelineMaterialSource source);
    static RenderPipelineMaterialSource GetRenderPipelineMaterialSource();
    // The render pipeline asset's default material of the kind (0..7), or null.
    static Material* GetRenderPipelineMaterial(int32_t kind);
    // Creates a missing shared state first.
    uint32_t ComputeStateHash();
    int32_t GetOwnerInstanceID() const { return m_OwnerInstanceID; }

    static void InitializeClass();
    static void CleanupClass();

private:
    void UnshareShared();
    void EnsureBuilt();
    void EnsureSharedState();
    // The setters' pattern: build, unshare, drop the caches.
    ShaderPropertySheet& BeginSheetUpdate();
    void NotifyPropertyChanged(int32_t name);
    // The shader of m_Shader without the error-shader substitute.
    Shader* GetOwnShader() const;
    bool ShouldReportMissing() const;
    void ReportMissing(const char* format, int32_t name) const;
    void AddMissingSavedProperties(const ShaderPropertySheet& defaults);

    ShaderReferenceByID m_Shader;
    int32_t m_CustomRenderQueue = -1;
    int32_t m_OwnerInstanceID = 0;
    MaterialSavedProperties m_SavedProperties;
    EngineString m_ShaderKeywords{kMemString};
    bool m_EnableInstancingVariants = false;
    bool m_DoubleSidedGI = false;
    uint32_t m_LightmapFlags = 4;
    MaterialSharedState* m_SharedState = nullptr;
};

// When a procedural material's textures are generated (m_LoadingBehavior).
enum ProceduralLoadingBehavior : int32_t
{
    kProceduralGenerateOnRequest = 0,
    kProceduralGenerateAtLoad = 1,
    kProceduralBakedWithSource = 2,
    kProceduralBakeAndDiscard = 3,
    kProceduralGenerateAtLoadCached = 4,
    kProceduralOnRequestCached = 5,
};

// The status bits of a procedural material (m_Flags). Bits not named here are stored
// and copied unchanged.
enum ProceduralMaterialFlags : uint32_t
{
    kProceduralLegacyGenerateAtLoad = 0x1,
    kProceduralAnimated = 0x4,
    kProceduralNeedsOwnTextures = 0x8,
    kProceduralBuiltinInputsLinked = 0x20,
    kProceduralGenerateRequested = 0x40,
    kProceduralUseSavedLinkedData = 0x80,
    kProceduralReloaded = 0x200,
    kProceduralBroken = 0x800,
    kProceduralReadable = 0x1000,
    kProceduralLinked = 0x8000,
    kProceduralOutputsCached = 0x10000,
    kProceduralCachedOutputsStale = 0x20000,
    kProceduralFrozen = 0x40000,
    kProceduralAllInputsDirty = 0x80000,
};

// One image input of a procedural material, in the order of its image inputs: the
// texture a generation reads for it.
struct ProceduralTextureInputRecord
{
    int32_t textureID = 0;
};

// A counted record that a procedural material's generation state shares with the
// requests copied from it: the engine handle its package was linked into, the package's
// bytes. Counts change on the main thread and on the generation worker; the holder that
// lets go last frees it.
class ProceduralSharedRecord
{
public:
    virtual void AddReference() = 0;
    virtual void Release() = 0;

protected:
    ~ProceduralSharedRecord() = default;
};

// A counted block of one output's pixels ("Substance" memory), made with one holder;
// copies of a material's generation state share it, and the holder that lets go last
// frees the pixels and the block. Counts may change on any thread.
class SharedPixelBuffer
{
public:
    // A block of `bytes` zeroed bytes; null when the memory is not there.
    static SharedPixelBuffer* Create(int32_t value, size_t bytes);
    SharedPixelBuffer(const SharedPixelBuffer&) = delete;
    SharedPixelBuffer& operator=(const SharedPixelBuffer&) = delete;

    void AddReference() { m_References.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int32_t GetReferenceCount() const { return m_References.load(std::memory_order_relaxed); }
    int32_t GetValue() const { return m_Value; }
    uint8_t* GetPixels() const { return m_Pixels; }

private:
    SharedPixelBuffer() = default;
    ~SharedPixelBuffer() = default;

    int32_t m_Value = 0;
    std::atomic<int32_t> m_References{1};
    uint8_t* m_Pixels = nullptr;
};

// What one generation of a procedural material needs that the material itself keeps:
// its id, the shared records, the texture of each image input, the description of each
// output and the outputs' pixel blocks. Copies share the records and the blocks (a copy
// takes a reference of each).
struct ProceduralMaterialData
{
    ProceduralMaterialData() = default;
    ProceduralMaterialData(const ProceduralMaterialData& other);
    ProceduralMaterialData& operator=(const ProceduralMaterialData& other);
    ~ProceduralMaterialData();

    // Each takes a reference of the new record first, then lets go of the old one.
    void SetEngineHandle(ProceduralSharedRecord* record);
    void SetArchiveReference(ProceduralSharedRecord* record);
    // Lets go of both records and clears them.
    void ReleaseReferences();

    int32_t materialID = 0;
    ProceduralSharedRecord* engineHandle = nullptr;
    ProceduralSharedRecord* packageData = nullptr;
    std::vector<ProceduralTextureInputRecord> textureInputs;
    // One per entry of the material's texture list, in its order: the description of
    // the output that texture shows, copied from it when the textures are bound. The
    // generations work on these; a finished one hands them back to the textures.
    std::vector<ProceduralOutputRecord> outputs;
    // Keyed by output UID; each entry holds one reference of its block. Use
    // SetOutputBuffer to change an entry.
    std::map<uint32_t, SharedPixelBuffer*> outputBuffers;

    // Takes a reference of the block (null removes the entry) and lets go of the old one.
    void SetOutputBuffer(uint32_t outputUID, SharedPixelBuffer* buffer);

private:
    void ReleaseOutputBuffers();
};

class ProceduralMaterial;

// What procedural materials need of the areas above the materials (their textures,
// their packages, the generation system): installed by the procedural module at
// start-up. Without it a material binds nothing and is never generated.
struct ProceduralMaterialHooks
{
    // Resolves the package and the textures, fills the output records from the
    // textures and gives the textures their owner.
    void (*bindTextures)(ProceduralMaterial& material) = nullptr;
    // Replaces each texture by a copy owned by the material (renamed " (Clone)" when
    // asked); returns the copy's instance id, 0 when none was made.
    int32_t (*cloneTexture)(ProceduralMaterial& material, int32_t textureID, bool rename) = nullptr;
    // The texture half of a reload: unloads each texture showing a baked or generated
    // image; false when one showed neither (nothing to regenerate). With regenerate,
    // a baked-and-discarded material's textures upload their baked pixels again.
    bool (*reloadTextures)(ProceduralMaterial& material, bool unload, bool regenerate) = nullptr;
    // Readies a generated copy's textures: uncompressed RGBA, and each its own alpha
    // source unless the sources are kept.
    void (*prepareGeneratedCopy)(ProceduralMaterial& copy, bool keepAlphaSources) = nullptr;
    // Attaches the linked data of the material's package to its data record again, when
    // the package resolves.
    void (*attachPackage)(ProceduralMaterial& material) = nullptr;
    // The class's post-initialiser and clean-up: make and destroy the generation system.
    void (*createSystem)() = nullptr;
    void (*destroySystem)() = nullptr;
};
void SetProceduralMaterialHooks(const ProceduralMaterialHooks& hooks);
const ProceduralMaterialHooks& GetProceduralMaterialHooks();

// The comma-separated parts of attribute="..." in a preset line (the first occurrence
// followed by '=' and a quote); their number, 0 when the attribute is absent.
size_t ExtractPresetAttribute(std::vector<EngineString>& parts, const char* attribute, const EngineString& line);

// A material whose textures are generated at run time from a procedural package. For
// rendering it is an ordinary material; on top of that it keeps its output size, its
// loading behaviour and its status flags, and answers the material-level script
// properties from them.
class ProceduralMaterial : public Material
{
public:
    static TypeRecord s_TypeRecord;
    ProceduralMaterial(MemoryLabel label, CreationMode mode) : Material(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    static ProceduralMaterial* Clone(const ProceduralMaterial& source);
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Binds the textures and links the alpha sources; under the generate-at-load
    // behaviours queues the first generation; registers an animated material.
    void Awake(int32_t mode) override;
    void AwakeOnLoadThread() override {}
    // Invalidates and leaves the animated list.
    void CleanupOnMainThread() override;

    // A broken material without textures, a package or a texture, else bound: one
    // output record per texture, copied from it.
    void BindTextures();
    // Gives each output record whose alpha source is a type, and not yet an output, the
    // own-package UID of the first output of that type. The textures take it with the
    // next finished request.
    void LinkAlphaSources();
    // Queues a generation (private textures first for a clone that still shares its
    // source's); nothing while a baked-and-discarded material plays or when broken.
    void RebuildTextures();
    // RebuildTextures, then waits for the generation.
    void RebuildTexturesImmediately();
    // Replaces the shared textures by private copies and queues a link.
    void MakeOwnTextures(bool rename);
    // Sets "$time" and rebuilds once the update interval has passed (or the clock went
    // back). Seconds.
    void UpdateAnimation(float now);
    float GetLastAnimationUpdate() const { return m_LastTimeUpdate; }
    // Clears the cached marks and asks for the cache to be cleared.
    void ClearCache();
    // Cancels the queued generations, and with wait, waits until none runs.
    void StopRebuilds(bool wait);
    // Clone, private readable copies of the textures, generated before it returns.
    ProceduralMaterial* CreateGeneratedCopy(bool keepAlphaSources, bool rename);
    // Reloads every procedural material's textures and regenerates them (the texture
    // reload after a change of the texture limit).
    static void ReloadAll(bool reloadTextures, bool regenerate);
    void AddPendingGeneration() { ++m_PendingGenerations; }
    void SetPendingGenerations(int32_t count) { m_PendingGenerations = count; }
    void GivePendingGenerationBack() { if (m_PendingGenerations > 0) --m_PendingGenerations; }
    // Whether one of its inputs of type Texture names an object that resolves.
    bool HasTextureInput() const;

    uint32_t GetFlags() const { return m_Flags; }
    void SetFlags(uint32_t flags) { m_Flags = flags; }
    bool HasFlag(uint32_t flag) const { return (m_Flags & flag) != 0; }
    void SetFlag(uint32_t flag, bool on) { m_Flags = on ? (m_Flags | flag) : (m_Flags & ~flag); }

    // Applies what every read of stored flags does: old data's generate-at-load bit
    // becomes the loading behaviour, and neither it nor the stale-cache bit is kept.
    // Data that stores a loading behaviour reads it afterwards and overrides this one.
    void ApplyReadFlags(uint32_t stored);

    int32_t GetPendingGenerations() const { return m_PendingGenerations; }
    bool IsProcessing() const { return m_PendingGenerations != 0; }
    bool IsFrozen() const { return HasFlag(kProceduralFrozen); }
    bool IsReadable() const { return HasFlag(kProceduralReadable); }
    void SetReadable(bool readable) { SetFlag(kProceduralReadable, readable); }
    int32_t GetLoadingBehavior() const { return m_LoadingBehavior; }
    void SetLoadingBehavior(int32_t behavior) { m_LoadingBehavior = behavior; }
    // True when animated, or when the behaviour generates without being asked.
    bool IsLoadTimeGenerated() const;
    void SetLoadTimeGenerated(bool generated);
    int32_t GetAnimationUpdateRate() const { return m_AnimationUpdateRate; }
    void SetAnimationUpdateRate(int32_t milliseconds) { m_AnimationUpdateRate = milliseconds; }

    // The base-2 logarithms of the output size (9 = 512 pixels).
    int32_t GetWidthLog2() const { return m_Width; }
    int32_t GetHeightLog2() const { return m_Height; }
    bool GetGenerateMipmaps() const { return m_GenerateMipmaps; }
    // The package (a SubstanceArchive's instance id), the textures it fills (instance
    // ids of ProceduralTextures, one per output), its graph's name in the package and
    // the hash that names its output cache.
    int32_t GetSubstancePackage() const { return m_SubstancePackage; }
    void SetSubstancePackage(int32_t archiveInstanceID) { m_SubstancePackage = archiveInstanceID; }
    void SetPrototypeName(const EngineString& name) { m_PrototypeName = name; }
    void SetHash(const Hash128& hash) { m_Hash = hash; }
    // Stores the two logarithms and, when the material has a "$outputsize" input, writes
    // them into its first two scalars (not flagged as changed: the size goes with the
    // next generation that is asked for anyway).
    void SetOutputSize(int32_t widthLog2, int32_t heightLog2);
    using TextureList = std::vector<int32_t, LabelAllocator<int32_t, kMemSubstance>>;
    TextureList& GetTextures() { return m_Textures; }
    const TextureList& GetTextures() const { return m_Textures; }
    const EngineString& GetPrototypeName() const { return m_PrototypeName; }
    const Hash128& GetHash() const { return m_Hash; }

    // Inputs. Lookups try every input's name, then every label. The setters store
    // through SetInputValue after CanSetInputs allows; a setter whose input is not found
    // does nothing, a getter answers its not-found value. Scripts make the frozen check.
    std::vector<SubstanceInput>& GetInputs() { return m_Inputs; }
    const std::vector<SubstanceInput>& GetInputs() const { return m_Inputs; }
    SubstanceInput* FindInput(const char* name) { return FindSubstanceInput(m_Inputs, name); }
    const SubstanceInput* FindInput(const char* name) const { return FindSubstanceInput(m_Inputs, name); }
    std::vector<EngineString> GetInputNames() const;
    // False, after the warning, while the world plays a material baked and discarded.
    bool CanSetInputs() const;
    // Nothing on a broken material; otherwise SetInputValue.
    void ForwardInputChange(SubstanceInput& input, SubstanceValue& value);
    // Clamps, rounds and stores the value; a change flags the input (and, under the cached
    // behaviours, marks the cache stale and every input dirty). Storing into a built-in
    // size or seed input that linked data fixed unfixes them and invalidates.
    void SetInputValue(SubstanceInput& input, SubstanceValue& value);
    void SetProceduralFloat(const char* name, float value);
    void SetProceduralBoolean(const char* name, bool value);
    void SetProceduralVector(const char* name, const float value[4]);
    void SetProceduralEnum(const char* name, int32_t index);
    // The input is found by name only (its label finds nothing, unlike the other
    // setters) and must be a texture input with a texture-input record.
    void SetProceduralTexture(const char* name, int32_t textureInstanceID);
    void SetProceduralString(const char* name, const char* text);
    void CacheProceduralProperty(const char* name, bool cached);
    float GetProceduralFloat(const char* name) const;
    bool GetProceduralBoolean(const char* name) const;
    void GetProceduralVector(const char* name, float value[4]) const;
    // The index of the item the value names; -1 when there is none.
    int32_t GetProceduralEnum(const char* name) const;
    // The texture of an image input (0 for other inputs); the caller resolves it.
    int32_t GetProceduralTextureID(const char* name) const;
    EngineString GetProceduralString(const char* name) const;
    bool HasProceduralProperty(const char* name) const { return FindInput(name) != nullptr; }
    bool IsProceduralPropertyCached(const char* name) const;
    // Whether the input (by name, then label) should be shown for the current values of
    // the others, from its visibility expression; true on every failure.
    bool IsInputVisible(const EngineString& name) const;
    // The preset text of every input's value; applying one sets the values it recognises
    // (false, and nothing done, without the version on its first line).
    EngineString GetPreset() const;
    bool SetPreset(const EngineString& preset);
    // Clears every input's cached mark (the first half of clearing the material's cache).
    void ClearCachedInputs();
    // Drops what generation held and marks every input to be sent again.
    void Invalidate();
    void SetAllInputsDirty();

    ProceduralMaterialData& GetData() { return m_Data; }
    const ProceduralMaterialData& GetData() const { return m_Data; }

    // The alpha-source table its procedural textures fill and read: a flag byte (the
    // source is grayscale) per output UID in its own package. Not stored.
    using KeptOutputUIDs = std::map<uint32_t, uint8_t, std::less<uint32_t>, LabelAllocator<std::pair<const uint32_t, uint8_t>, kMemSubstance>>;
    KeptOutputUIDs& GetKeptOutputUIDs() { return m_KeptOutputUIDs; }

    // Marks the source data released: the guarded operations refuse from then on and
    // the generated textures stay as they are. A second call does nothing.
    void FreezeAndReleaseSourceData();

    // The message of a guarded operation on a frozen material, empty when the material
    // is not frozen; the script calls raise it as an invalid-operation exception.
    EngineString FrozenMessage(const char* operation) const;

private:
    int32_t m_PendingGenerations = 0;
    int32_t m_Width = 9;
    int32_t m_Height = 9;
    bool m_GenerateMipmaps = true;
    uint32_t m_Flags = 0;
    int32_t m_LoadingBehavior = kProceduralGenerateAtLoad;
    int32_t m_AnimationUpdateRate = 42;
    std::vector<SubstanceInput> m_Inputs;
    ProceduralMaterialData m_Data;
    int32_t m_SubstancePackage = 0;
    TextureList m_Textures;
    EngineString m_PrototypeName{kMemString};
    Hash128 m_Hash;
    KeptOutputUIDs m_KeptOutputUIDs;
    float m_LastTimeUpdate = 0.0f;
};
