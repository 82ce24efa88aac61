#pragma once

#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/shaders/RuntimePassState.h"
#include "Runtime/shaders/SerializedShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Shader;
class ShaderPropertySheet;
struct ShaderPassContext;

// The property ids a pass's programs and state read: sorted, distinct, under the
// set's own lock (device programs made on first use add theirs from any thread).
using PropertyNameSet = GpuPropertyNameSet;

// The rendering path of a pass type: 0 vertex-lit, 1 lightmapped vertex-lit, 2
// forward, 3 light pre-pass, 4 deferred, 5 motion vectors; 6 for none.
int32_t GetPassTypeRenderingPath(int32_t passType);
constexpr int kRenderingPathCount = 6;

// Grab passes (kind 2) copy the screen into a texture before the next pass. The
// texture work installs its handler here (ApplyGrabPass / BindCameraGrabTexture);
// without one a grab pass binds nothing. The grab name -1 is the default grab texture.
typedef void (*GrabPassHandler)(int32_t grabTextureName, ShaderPassContext& context, void* cameraGrabMap);
void SetGrabPassHandler(GrabPassHandler handler);

// One pass of a built shader: its run-time state and programs, name, kind (0 normal,
// 1 use-pass reference, 2 grab pass), tags and the property names it reads. Shared
// by every subshader that lists it (fallback copies, use passes of other shaders);
// the plain reference count is the main thread's only.
struct RuntimePass
{
    enum Kind : int32_t
    {
        kNormal = 0,
        kUsePass = 1,
        kGrab = 2
    };
    explicit RuntimePass(int32_t passKind);
    ~RuntimePass() = default;
    RuntimePass(const RuntimePass&) = delete;
    RuntimePass& operator=(const RuntimePass&) = delete;

    void AddRef() { ++referenceCount; }
    // The last release destroys the pass and frees it (label "Shader").
    void Release();
    // The pass type from the "LIGHTMODE" tag and the flags from "REQUIREOPTIONS" and
    // "PASSFLAGS".
    void UpdatePassType();
    // Whether the device can run the pass; prints why not.
    bool IsSupported(const EngineString& shaderName) const;
    // Sets the pass for the next draws: the vertex variant's channel mask,
    // or -1 (none, grab pass, use-pass reference).
    int32_t ApplyPass(uint32_t stateKey, const ShaderPropertySheet& properties, ShaderPassContext& context, Shader* shader, int passIndex,
        void* cameraGrabMap, SubProgram** outPrograms, const RenderStateOverride* stateOverride);
    // The "LIGHTMODE" tag's value id, -1 without the tag.
    int32_t GetLightModeTag() const { return tags.Find(kShaderTagLightMode); }

    RuntimePassState state;
    EngineString name{kMemString};
    int32_t kind;
    int32_t referenceCount = 1;
    uint32_t flags = 0;
    ShaderTagIdMap tags;
    int32_t grabTextureName = -1;
    PropertyNameSet propertyNames;
    bool hasInstancingVariant = false;
};

// Whether the device can run the pass, as RuntimePass::IsSupported says, without
// printing why not.
bool IsShaderPassSupportedByDevice(const RuntimePass& pass);

// One subshader: its passes (each pointer holding a reference), tags, LOD and the
// flags the selection derives from its passes.
struct alignas(16) RuntimeSubShader
{
    RuntimeSubShader() = default;
    // Releases every pass.
    ~RuntimeSubShader();
    RuntimeSubShader(const RuntimeSubShader&) = delete;
    RuntimeSubShader& operator=(const RuntimeSubShader&) = delete;

    // A new subshader sharing the source's passes (one more reference each) with its
    // tags, LOD and shadow flags; the derived flags wait for the next selection.
    static RuntimeSubShader* CreateCopy(const RuntimeSubShader& source);
    // Recomputes the path mask, the forward flags, the shadow-caster pass and the
    // render queue (logging an undefined queue name).
    void UpdateFlags(const Shader* shader);
    // Drops the passes the device cannot run with those that depend on them; false
    // when the subshader cannot be used.
    bool RemoveUnsupportedPasses(const EngineString& shaderName);
    // Appends every pass named exactly so, with one more reference each.
    void CollectPassesByName(const EngineString& passName, dynamic_array<RuntimePass*>& out) const;
    void AppendPass(RuntimePass* pass);
    int32_t GetTag(int32_t tag) const { return tags.Find(tag); }
    int32_t FindShadowCasterPass() const;

    dynamic_array<RuntimePass*> passes{kMemDynamicArray};
    int32_t passCount = 0;
    ShaderTagIdMap tags;
    int32_t lod = 0;
    uint32_t pathMask = 0;
    bool hasForwardAdd = false;
    bool forwardBaseOnlyDirectional = false;
    bool forwardAddShadows = false;
    bool hasLitPath = false;
    bool canCastShadows = true;
    int32_t shadowCasterPass = -1;
    int32_t renderQueue = -1;
};

// A named auxiliary shader: the role name and the shader's name.
struct RuntimeShaderDependency
{
    EngineString name{kMemString};
    EngineString shaderName{kMemString};
};

// The built form of a shader: its subshaders (the fallback's copies at the end), the
// subshader each rendering path uses and the active one, the render queue and tag
// flags, the default property values and the names it needs. Built, selected and
// changed on the main thread; render code reads it without locks while nothing on
// the main thread changes it.
class RuntimeShader
{
public:
    RuntimeShader();
    ~RuntimeShader();
    RuntimeShader(const RuntimeShader&) = delete;
    RuntimeShader& operator=(const RuntimeShader&) = delete;

    // Recomputes every subshader's flags, the per-path and active subshaders, the
    // render queue and the tag flags. The shader only names messages.
    void SelectSubShaders(const Shader* shader);
    void SetMaximumLOD(const Shader* shader, int32_t lod);
    // Appends copies of the fallback shader's subshaders (the lookup is the shader
    // name registry's through FindDependentShader).
    void AppendFallbackSubShaders(Shader* shader, dynamic_array<ShaderReferenceByID>& dependencies, bool isBaked);
    // Reports missing dependency shaders, removes unsupported subshaders and collects
    // the render-state properties.
    void FinishBuild(Shader* shader, dynamic_array<ShaderReferenceByID>& dependencies, bool isBaked);
    // Moves every subshader that cannot be used into removedSubShaders (last first).
    void RemoveUnsupportedSubShaders();
    void DestroyRemovedSubShaders();
    // The first shadow-caster pass in subshader order, with its index; null and 0.
    RuntimePass* FindFirstShadowCasterPass(int32_t& outPassIndex) const;

    // Queries.
    int32_t GetTag(int32_t tagID, bool activeOnly) const;
    int32_t GetSubShaderRenderQueue(int32_t subShaderIndex) const;
    const EngineString* FindDependency(const EngineString& name) const;
    // A new sheet (label given) with a copy of the default properties; the caller owns it.
    ShaderPropertySheet* CreateDefaultPropertySheet(MemoryLabel label) const;
    // Adds the state-cache entry of the key to every pass of every subshader.
    void PreparePassCaches(uint32_t key, const ShaderPropertySheet* properties, const ShaderPropertySheet* globalProperties);

    RuntimeSubShader& GetSubShader(int32_t index) const { return *subShaders[size_t(index)]; }
    int32_t GetSubShaderCount() const { return int32_t(subShaders.size()); }
    // The active subshader; null without subshaders.
    RuntimeSubShader* GetActiveSubShader() const
    {
        return activeSubShader >= 0 && size_t(activeSubShader) < subShaders.size() ? subShaders[size_t(activeSubShader)] : nullptr;
    }

    dynamic_array<RuntimeSubShader*> subShaders{kMemShader};
    dynamic_array<RuntimeSubShader*> removedSubShaders{kMemShader};
    int32_t pathSubShader[kRenderingPathCount] = {-1, -1, -1, -1, -1, -1};
    int32_t activeSubShader = 0;
    int32_t renderQueue = 2000;
    int32_t maximumLOD = -1;
    bool ignoreProjector = false;
    int32_t batchingMode = 0;
    bool hasLitSubShader = false;
    dynamic_array<int32_t> stateProperties{kMemDynamicArray};
    ShaderPropertySheet* defaultProperties = nullptr;
    EngineString name{kMemString};
    EngineString customEditorName{kMemString};
    EngineString fallbackName{kMemString};
    dynamic_array<RuntimeShaderDependency> dependencies{kMemShader};
};

// "Geometry+1" 2001, "transparent-100" 2900; false for unknown names and bare numbers.
bool ParseRenderQueue(const EngineString& value, int32_t& outQueue);
