#pragma once

#include "Runtime/objects/NamedObject.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class RuntimeShader;
class ShaderPropertySheet;
struct RuntimePass;
struct SerializedShader;
struct ReplacementShaderSelection;
struct MaterialSharedState;

inline constexpr char kShaderReferenceTypeString[] = "PPtr<Shader>";
// A shader reference held as its instance id, stored as "PPtr<Shader>".
using ShaderReferenceByID = ReferenceByID<kShaderReferenceTypeString>;

// The shader asset (class 48). From its read until its post-load it carries the
// parsed description and the decoded compiled programs of the running device's
// platform; the post-load builds them into a RuntimeShader and keeps only that, its
// name, the shaders it depends on and the baked flag. A shader that cannot run on
// the device points at the shared default runtime shader (the error shader's) and is
// "unsupported". The stored form packs one LZ4 slice per platform; a read keeps only
// the running platform's slice, and a write stores no slices. Loading thread (read,
// AwakeOnLoadThread), then main thread.
class Shader : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;

    Shader(MemoryLabel label, CreationMode mode);
    ~Shader() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // The post-load build when the shader waits for it.
    void Awake(int32_t mode) override;
    void AwakeOnLoadThread() override;
    // Frees the runtime form and the parsed form, then retargets materials.
    void CleanupOnMainThread() override;
    // The shader's own name (the parsed form's at the build), not NamedObject's m_Name.
    const char* GetName() const override { return m_ShaderName.c_str(); }
    void SetName(const char* name) override;
    const EngineString& GetNameString() const { return m_ShaderName; }

    // Awake's steps for callers outside the load cycle (a shader looked up by name
    // while it still waits for its build).
    void PostLoad();

    // The runtime form: the shader's own, or the shared default when unsupported;
    // null while waiting for the build or when there is no default (nothing draws).
    RuntimeShader* GetRuntimeShader() const { return m_RuntimeShader; }
    bool IsSupported() const;
    // 0 without a runtime form.
    int32_t GetActiveSubShaderIndex() const;
    // The shadow-caster pass for a subshader (its own, else the shader-wide one); null
    // when the subshader casts no shadows, the index is out of range or there is no
    // runtime form.
    RuntimePass* GetShadowCasterPassToUse(int32_t subShaderIndex, int32_t& outPassIndex) const;
    RuntimePass* GetShadowCasterPass() const { return m_ShadowCasterPass; }
    int32_t FindSubShaderWithTagValue(int32_t tagID, int32_t valueID) const;
    // The subshader that draws a material of this shader under a render loop's
    // replacement selection: the active one without a replacement, else the
    // replacement's subshader whose tag value matches the material's override or
    // this shader's own value; -1 = the material slot is not drawn.
    int32_t ResolveSubShaderIndex(const ReplacementShaderSelection& selection, const MaterialSharedState& material) const;
    // The same rule with the material's tag value given (0 or below: none).
    int32_t ResolveSubShaderIndexForTagValue(const Shader* replacement, int32_t tagID, int32_t materialTagValue) const;
    int32_t GetMaximumLOD() const;
    void SetMaximumLOD(int32_t lod);
    Shader* GetDependency(const EngineString& roleName);
    // A new sheet with the default properties (empty without a runtime form); the
    // caller owns it.
    ShaderPropertySheet* CreatePropertySheet(MemoryLabel label) const;
    // Re-runs the subshader selection and the shadow-caster search.
    void RefreshSelection();

    // The parsed form from the read (null after the build).
    SerializedShader* GetParsedForm() const { return m_ParsedForm; }
    // Creates the parsed form when there is none.
    SerializedShader& GetOrCreateParsedForm();
    const dynamic_array<uint8_t>& GetProgramData() const { return m_ProgramData; }
    const dynamic_array<ShaderReferenceByID>& GetDependencies() const { return m_Dependencies; }
    dynamic_array<ShaderReferenceByID>& GetDependencies() { return m_Dependencies; }
    bool IsBaked() const { return m_ShaderIsBaked; }
    void SetBaked(bool baked) { m_ShaderIsBaked = baked; }

    // Compiled program `index` of the program data; false (null, 0) when the data is
    // empty, the index is not below the entry count or the entry leaves the data.
    bool GetProgramBinary(uint32_t index, const uint8_t*& outData, uint32_t& outLength) const;

    // ---- Shader-wide state (the built-in shaders, global settings, fix-ups) ----
    // The error shader ("Internal-ErrorShader.shader" of the built-in resources),
    // looked up on first use; null when there is none (looked up again next time).
    static Shader* GetErrorShader();
    static Shader* GetErrorShaderIfLoaded();
    static Shader* GetClearShader();
    // The error shader's runtime form, which every unsupported shader points at.
    static RuntimeShader* GetDefaultRuntimeShader();
    static void LoadDefaultShaders();
    // Makes a built shader the error shader without the built-in resources (tests and
    // tools that have no resource file); null unloads the default shaders and forgets
    // the error shader.
    static void UseErrorShader(Shader* shader);
    static void UnloadDefaultShaders();
    static int32_t GetGlobalMaximumLOD();
    static void SetGlobalMaximumLOD(int32_t lod);
    static const EngineString& GetGlobalRenderPipeline();
    static void SetGlobalRenderPipeline(const EngineString& name);
    // Queue a shader for the deferred fix-ups; any thread.
    static void RequestSubShaderCheck(Shader* shader);
    static void RequestResetToDefault(Shader* shader);
    // Whether requests wait for the next fix-ups; the run-time clean-up drops them.
    static bool HasPendingFixups();
    // Runs the queued fix-ups (main thread): unsupported subshaders removed (and the
    // selection rerun), shaders left without subshaders reset to the default.
    static void ApplyDeferredFixups();
    // Destroys a runtime form the asset owned; every material's pass caches go with it
    // (they are keyed by pass addresses).
    static void DestroyRuntimeShader(RuntimeShader* runtimeShader);

    QUARN_DECLARE_OBJECT_SERIALIZE()

private:
    friend struct ShaderDefaultsAccess;
    void BuildRuntimeShader();
    void ReleaseRuntimeShader();
    void UpdateShadowCasterPass();

    RuntimeShader* m_RuntimeShader = nullptr;
    RuntimePass* m_ShadowCasterPass = nullptr;
    int32_t m_ShadowCasterPassIndex = 0;
    EngineString m_ShaderName{kMemString};
    SerializedShader* m_ParsedForm = nullptr;
    dynamic_array<uint8_t> m_ProgramData;
    dynamic_array<ShaderReferenceByID> m_Dependencies;
    bool m_ShaderIsBaked = false;
    bool m_NeedsBuild = false;
    // How many builds of this shader are under way (one inside another: see PostLoad).
    static constexpr int kMaxNestedBuilds = 2;
    int m_BuildDepth = 0;
};

// The last script Material.SetPass call: the material's and its shader's instance ids
// and the pass set-up's answer; the answer becomes -1 when that shader's runtime form
// goes. An immediate draw needs the material to be there still; the shader's id is
// what a shader that is reset or unloaded recognises its own call by.
struct LastSetPassRecord
{
    int32_t materialInstanceID = 0;
    int32_t shaderInstanceID = 0;
    int32_t result = -1;
};
LastSetPassRecord& LastSetPassState();

// Registers class 48 "Shader" under the named-object base (once).
void RegisterShaderType();
