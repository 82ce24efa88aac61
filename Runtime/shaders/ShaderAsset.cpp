/*
 * Turns a shader's stored description into a runtime form and keeps that form valid while shaders
 * load, change their selection and go away. A read fills the parsed form and the decoded program
 * data; PostLoad then builds the runtime form from them, and the outermost build frees both. A
 * shader whose build gives nothing borrows one default form taken from the error shader.
 * Sub-shader checks and resets are queued by instance ID under a lock and worked off later by
 * ApplyDeferredFixups.
 */
#include "Runtime/shaders/ShaderAsset.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/shaders/SerializedShader.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderBuild.h"
#include "Runtime/shaders/ShaderGlobals.h"
#include "Runtime/shaders/ShaderProgramData.h"
#include "Runtime/serialization/BuiltinResourceManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <cstring>

TypeRecord Shader::s_TypeRecord;

namespace
{
Shader* s_ErrorShader = nullptr;
Shader* s_ClearShader = nullptr;
// Its address also serves as the ownership test: a shader frees its runtime form only when that
// differs from this one, which UnloadDefaultShaders frees.
RuntimeShader* s_DefaultRuntimeShader = nullptr;
LastSetPassRecord s_LastSetPass;

struct FixupLists
{
    Mutex lock;
    dynamic_array<int32_t> subShaderChecks{kMemShader};
    dynamic_array<int32_t> resets{kMemShader};
};
// The function-local static is built on the first call, under a guard the language supplies, so a
// request made during another file's static initialisation finds a constructed lock.
FixupLists& Fixups()
{
    static FixupLists s_Fixups;
    return s_Fixups;
}

// At run-time clean-up the requests still queued go with the lists' storage.
void FreeFixupLists(void*)
{
    FixupLists& fixups = Fixups();
    MutexAutoLock lock(fixups.lock);
    dynamic_array<int32_t>(kMemShader).swap(fixups.subShaderChecks);
    dynamic_array<int32_t>(kMemShader).swap(fixups.resets);
}
RegisterRuntimeInitializeAndCleanup s_FixupListsCleanup(nullptr, FreeFixupLists, 0);

// Doubles the capacity when the list is full: from an unallocated list the steps are 1, 2, 4, 8.
// The empty case needs its own value because doubling 0 gives 0.
void AppendID(dynamic_array<int32_t>& list, int32_t id)
{
    if (list.size() == list.capacity())
        list.reserve(list.empty() ? 1 : list.capacity() * 2);
    list.push_back(id);
}

Shader* AsShader(Object* object)
{
    return object != nullptr && object->IsDerivedFrom(&Shader::s_TypeRecord) ? static_cast<Shader*>(object) : nullptr;
}

void ForgetLastSetPass(const Shader& shader)
{
    if (s_LastSetPass.shaderInstanceID == shader.GetInstanceID())
        s_LastSetPass.result = -1;
}
} // namespace

LastSetPassRecord& LastSetPassState()
{
    return s_LastSetPass;
}

Shader::Shader(MemoryLabel label, CreationMode mode)
    : NamedObject(label, mode)
    , m_ProgramData(kMemDynamicArray)
    , m_Dependencies(kMemShader)
{
    if (s_DefaultRuntimeShader == nullptr)
        ResetGlobalMaximumShaderLODOnce();
    m_RuntimeShader = s_DefaultRuntimeShader;
    m_ParsedForm = QUARN_NEW(SerializedShader, kMemShader)();
    if (mode != CreationMode::Deferred)
        RefreshSelection();
}

Shader::~Shader()
{
    // The default form is left alone when the error shader dies: it belongs to
    // s_DefaultRuntimeShader and lives on until UnloadDefaultShaders.
    if (s_ErrorShader == this)
        s_ErrorShader = nullptr;
    if (s_ClearShader == this)
        s_ClearShader = nullptr;
    // Clean-up frees the runtime and parsed forms; an object destroyed without it
    // (never registered) still frees what it owns.
    if (m_RuntimeShader != nullptr && m_RuntimeShader != s_DefaultRuntimeShader)
        DestroyRuntimeShader(m_RuntimeShader);
    m_RuntimeShader = nullptr;
    if (m_ParsedForm != nullptr)
        QuarnDelete(m_ParsedForm, kMemShader);
}

// The early return compares addresses, not text. The copy is complete before the assignment, so a
// name that points into the middle of m_ShaderName is still readable while the old text is
// replaced. Null gives an empty name.
void Shader::SetName(const char* name)
{
    if (name == m_ShaderName.c_str())
        return;
    EngineString copy(name != nullptr ? name : "");
    m_ShaderName = copy;
}

SerializedShader& Shader::GetOrCreateParsedForm()
{
    if (m_ParsedForm == nullptr)
        m_ParsedForm = QUARN_NEW(SerializedShader, kMemShader)();
    return *m_ParsedForm;
}

bool Shader::GetProgramBinary(uint32_t index, const uint8_t*& outData, uint32_t& outLength) const
{
    return GetShaderProgramBinary(m_ProgramData, index, outData, outLength);
}

// Does not test for the default form: callers that work for a single shader compare first, and
// UnloadDefaultShaders passes the default itself. Null returns before the pass caches are touched.
void Shader::DestroyRuntimeShader(RuntimeShader* runtimeShader)
{
    if (runtimeShader == nullptr)
        return;
    QuarnDelete(runtimeShader, kMemShader);
    // Pass caches are keyed by pass addresses, which a later build may reuse.
    Material::ReleaseAllPassCaches();
}

void Shader::ReleaseRuntimeShader()
{
    if (m_RuntimeShader != nullptr && m_RuntimeShader != s_DefaultRuntimeShader)
    {
        ForgetLastSetPass(*this);
        DestroyRuntimeShader(m_RuntimeShader);
    }
    m_RuntimeShader = nullptr;
    m_ShadowCasterPass = nullptr;
    m_ShadowCasterPassIndex = 0;
}

void Shader::UpdateShadowCasterPass()
{
    if (m_RuntimeShader == nullptr)
    {
        m_ShadowCasterPass = nullptr;
        m_ShadowCasterPassIndex = 0;
        return;
    }
    m_ShadowCasterPass = m_RuntimeShader->FindFirstShadowCasterPass(m_ShadowCasterPassIndex);
}

void Shader::RefreshSelection()
{
    if (m_RuntimeShader != nullptr)
        m_RuntimeShader->SelectSubShaders(this);
    UpdateShadowCasterPass();
}

// Marks only a shader without a form of its own, which still has what the constructor gave it: the
// default, or null when there was none. A form already built is kept and m_NeedsBuild stays as it
// was.
void Shader::AwakeOnLoadThread()
{
    if (m_RuntimeShader != s_DefaultRuntimeShader)
        return;
    m_RuntimeShader = nullptr;
    m_ShadowCasterPass = nullptr;
    m_ShadowCasterPassIndex = 0;
    m_NeedsBuild = true;
}

void Shader::Awake(int32_t)
{
    PostLoad();
}

// Two states lead to a build: m_NeedsBuild set by AwakeOnLoadThread, or a null runtime form, as
// UnloadDefaultShaders or a build under way leaves it. A shader that fell back to the default form
// is not tried again, since its pointer is not null.
void Shader::PostLoad()
{
    // A shader asked for while its own build runs has no runtime form yet. Loading what
    // the build looks up may wake objects that need the shader (a terrain's tree
    // materials): the shader is built once more for them, from the same parsed form.
    // Deeper than that it is a shader that names itself back (mutual fallbacks, a use
    // of its own pass), which would build without end: it gives nothing there.
    if (m_BuildDepth >= kMaxNestedBuilds || (!m_NeedsBuild && m_RuntimeShader != nullptr))
        return;
    BuildRuntimeShader();
    if (m_RuntimeShader != nullptr)
    {
        m_RuntimeShader->SelectSubShaders(this);
        UpdateShadowCasterPass();
    }
    else
    {
        m_ShadowCasterPass = nullptr;
        m_ShadowCasterPassIndex = 0;
    }
}

void Shader::BuildRuntimeShader()
{
    m_NeedsBuild = false;
    if (m_RuntimeShader != s_DefaultRuntimeShader)
        ReleaseRuntimeShader();
    // Null is what lets a nested PostLoad build again. With m_NeedsBuild already cleared, a
    // default form left here would make that call return early.
    m_RuntimeShader = nullptr;
    SerializedShader& form = GetOrCreateParsedForm();
    if (!form.m_Name.empty())
        m_ShaderName = form.m_Name;
    // The depth tells nested builds apart. The outer build raises it from 0 to 1; if a lookup
    // wakes this shader again, the inner build goes from 1 to 2 and back to 1, so it frees nothing
    // and the outer one's reference to the form stays valid. The outer build returns to 0 and
    // frees.
    ++m_BuildDepth;
    RuntimeShader* built = CreateRuntimeShader(form, m_Dependencies, m_ShaderIsBaked, *this);
    --m_BuildDepth;
    // A build inside this one (above) left its form: this one's, made from everything
    // that is loaded by now, takes its place.
    if (m_RuntimeShader != nullptr && m_RuntimeShader != s_DefaultRuntimeShader)
        ReleaseRuntimeShader();
    m_RuntimeShader = built;
    // The parsed form and the program data serve every build under way: the outermost
    // frees them.
    if (m_BuildDepth == 0)
    {
        QuarnDelete(m_ParsedForm, kMemShader);
        m_ParsedForm = nullptr;
        m_ProgramData.Deallocate();
    }
    m_ShadowCasterPass = nullptr;
    m_ShadowCasterPassIndex = 0;
    if (m_RuntimeShader == nullptr)
    {
        PrintToLog("WARNING: Shader ");
        PrintToLog("Unsupported: '%s' - Setting to default shader.\n", m_ShaderName.c_str());
        m_RuntimeShader = s_DefaultRuntimeShader;
    }
}

void Shader::CleanupOnMainThread()
{
    ForgetLastSetPass(*this);
    if (m_RuntimeShader != s_DefaultRuntimeShader && m_RuntimeShader != nullptr)
        DestroyRuntimeShader(m_RuntimeShader);
    m_RuntimeShader = nullptr;
    m_ShadowCasterPass = nullptr;
    m_ShadowCasterPassIndex = 0;
    if (m_ParsedForm != nullptr)
        QuarnDelete(m_ParsedForm, kMemShader);
    m_ParsedForm = nullptr;
    Material::ReplaceShaderInAllMaterials(this);
}

bool Shader::IsSupported() const
{
    return m_RuntimeShader != s_DefaultRuntimeShader;
}

int32_t Shader::GetActiveSubShaderIndex() const
{
    return m_RuntimeShader != nullptr ? m_RuntimeShader->activeSubShader : 0;
}

// Prefers the sub-shader's own pass, then the shader-wide one. With 3 passes, a shadowCasterPass
// of 1 returns passes[1] and index 1; a value of -1 or 3 falls through to m_ShadowCasterPass. A
// sub-shader that cannot cast shadows gets null without that fallback.
RuntimePass* Shader::GetShadowCasterPassToUse(int32_t subShaderIndex, int32_t& outPassIndex) const
{
    outPassIndex = 0;
    if (m_RuntimeShader == nullptr || subShaderIndex < 0 || subShaderIndex >= m_RuntimeShader->GetSubShaderCount())
        return nullptr;
    const RuntimeSubShader& subShader = m_RuntimeShader->GetSubShader(subShaderIndex);
    if (!subShader.canCastShadows)
        return nullptr;
    if (subShader.shadowCasterPass >= 0 && subShader.shadowCasterPass < subShader.passCount)
    {
        outPassIndex = subShader.shadowCasterPass;
        return subShader.passes[size_t(subShader.shadowCasterPass)];
    }
    outPassIndex = m_ShadowCasterPassIndex;
    return m_ShadowCasterPass;
}

int32_t Shader::FindSubShaderWithTagValue(int32_t tagID, int32_t valueID) const
{
    if (m_RuntimeShader == nullptr)
        return -1;
    for (int32_t i = 0; i < m_RuntimeShader->GetSubShaderCount(); ++i)
    {
        // A valueID of -1 matches no sub-shader, even one whose Find gives -1 for the tag.
        if (m_RuntimeShader->GetSubShader(i).tags.Find(tagID) == valueID && valueID != -1)
            return i;
    }
    return -1;
}

int32_t Shader::GetMaximumLOD() const
{
    return m_RuntimeShader != nullptr ? m_RuntimeShader->maximumLOD : -1;
}

void Shader::SetMaximumLOD(int32_t lod)
{
    if (m_RuntimeShader != nullptr && lod != m_RuntimeShader->maximumLOD)
        m_RuntimeShader->SetMaximumLOD(this, lod);
}

Shader* Shader::GetDependency(const EngineString& roleName)
{
    if (m_RuntimeShader == nullptr)
        return nullptr;
    const EngineString* target = m_RuntimeShader->FindDependency(roleName);
    if (target == nullptr || target->empty())
        return nullptr;
    return FindDependentShader(*target, m_Dependencies, m_ShaderIsBaked);
}

ShaderPropertySheet* Shader::CreatePropertySheet(MemoryLabel label) const
{
    if (m_RuntimeShader == nullptr)
        return QUARN_NEW(ShaderPropertySheet, label)(label);
    return m_RuntimeShader->CreateDefaultPropertySheet(label);
}

// ---- Shader-wide state ----

Shader* Shader::GetErrorShaderIfLoaded()
{
    return s_ErrorShader;
}

Shader* Shader::GetErrorShader()
{
    if (s_ErrorShader != nullptr)
        return s_ErrorShader;
    LoadDefaultShaders();
    return s_ErrorShader;
}

void Shader::LoadDefaultShaders()
{
    if (s_ErrorShader != nullptr)
        return;
    const EngineString name("Internal-ErrorShader.shader");
    s_ErrorShader = AsShader(GetBuiltinResourceManager().GetResource(&Shader::s_TypeRecord, name));
    if (s_ErrorShader == nullptr)
        return;
    // The error shader's own runtime form becomes the shared default, owned here; the
    // error shader itself then counts as unsupported.
    s_DefaultRuntimeShader = s_ErrorShader->m_RuntimeShader;
}

// From here on the given shader's form is the shared default, so UnloadDefaultShaders frees it and
// the shader's own clean-up does not. Null goes back to having no default.
void Shader::UseErrorShader(Shader* shader)
{
    if (shader == nullptr)
    {
        UnloadDefaultShaders();
        // UnloadDefaultShaders leaves this pointer set; without clearing it, LoadDefaultShaders
        // would return at its first test and find no new error shader.
        s_ErrorShader = nullptr;
        return;
    }
    s_ErrorShader = shader;
    s_DefaultRuntimeShader = shader->m_RuntimeShader;
}

Shader* Shader::GetClearShader()
{
    // Outside the run-time's start-up and clean-up there are no built-in resources.
    BuiltinResourceManager* resources = GetBuiltinResourceManagerPtr();
    if (s_ClearShader == nullptr && resources != nullptr)
        s_ClearShader = AsShader(resources->GetResource(&Shader::s_TypeRecord, EngineString("Internal-Clear.shader")));
    return s_ClearShader;
}

RuntimeShader* Shader::GetDefaultRuntimeShader()
{
    return s_DefaultRuntimeShader;
}

void Shader::UnloadDefaultShaders()
{
    // The local keeps the address after the static is cleared, and the walk below uses it to
    // recognise the shaders that borrow the form. The form is freed only after they have let go,
    // so none of them still points into it or its passes. With no default set, the walk changes no
    // runtime pointer and the free does nothing.
    RuntimeShader* runtime = s_DefaultRuntimeShader;
    s_DefaultRuntimeShader = nullptr;
    if (s_ErrorShader != nullptr)
    {
        ForgetLastSetPass(*s_ErrorShader);
        s_ErrorShader->m_RuntimeShader = nullptr;
        s_ErrorShader->m_ShadowCasterPass = nullptr;
        s_ErrorShader->m_ShadowCasterPassIndex = 0;
    }
    // Unsupported shaders point at the default: they are left with nothing to draw.
    dynamic_array<Object*> shaders(kMemTempAlloc);
    FindObjectsOfType(&Shader::s_TypeRecord, shaders);
    for (Object* object : shaders)
    {
        Shader& shader = static_cast<Shader&>(*object);
        if (shader.m_RuntimeShader == runtime)
        {
            shader.m_RuntimeShader = nullptr;
            shader.m_ShadowCasterPass = nullptr;
            shader.m_ShadowCasterPassIndex = 0;
        }
    }
    DestroyRuntimeShader(runtime);
    RearmGlobalMaximumShaderLOD();
    s_ClearShader = nullptr;
}

int32_t Shader::GetGlobalMaximumLOD()
{
    return GetGlobalMaximumShaderLOD();
}

namespace
{
void ReselectAllShaders()
{
    dynamic_array<Object*> shaders(kMemTempAlloc);
    FindObjectsOfType(&Shader::s_TypeRecord, shaders);
    for (Object* object : shaders)
    {
        Shader& shader = static_cast<Shader&>(*object);
        if (RuntimeShader* runtime = shader.GetRuntimeShader())
            runtime->SelectSubShaders(nullptr);
    }
}
} // namespace

void Shader::SetGlobalMaximumLOD(int32_t lod)
{
    if (lod == GetGlobalMaximumShaderLOD())
        return;
    SetGlobalMaximumShaderLODValue(lod);
    ReselectAllShaders();
}

const EngineString& Shader::GetGlobalRenderPipeline()
{
    return *GetGlobalRenderPipelineName();
}

void Shader::SetGlobalRenderPipeline(const EngineString& name)
{
    EngineString& current = *GetGlobalRenderPipelineName();
    // The sizes are compared first, so memcmp stays inside both strings: lengths 3 and 5 differ at
    // once, and two empty names compare zero bytes and count as equal. An unchanged name thus
    // costs no walk over the shaders.
    if (current.size() == name.size() && memcmp(current.c_str(), name.c_str(), name.size()) == 0)
        return;
    current = EngineString(name.c_str(), name.size());
    ReselectAllShaders();
}

// Queues the ID and not the pointer, so a shader destroyed before the next run is simply not found
// then. Null queues 0, which the check loop skips; the list is no longer empty, though, so
// ApplyDeferredFixups still runs through to its final pass over the materials.
void Shader::RequestSubShaderCheck(Shader* shader)
{
    FixupLists& fixups = Fixups();
    MutexAutoLock lock(fixups.lock);
    AppendID(fixups.subShaderChecks, shader != nullptr ? shader->GetInstanceID() : 0);
}

// Duplicates need no filter: after the first reset the shader has the default form, and the loop
// passes over its second entry.
void Shader::RequestResetToDefault(Shader* shader)
{
    FixupLists& fixups = Fixups();
    MutexAutoLock lock(fixups.lock);
    AppendID(fixups.resets, shader != nullptr ? shader->GetInstanceID() : 0);
}

bool Shader::HasPendingFixups()
{
    FixupLists& fixups = Fixups();
    MutexAutoLock lock(fixups.lock);
    return !fixups.subShaderChecks.empty() || !fixups.resets.empty();
}

void Shader::ApplyDeferredFixups()
{
    // Both lists are taken out under the lock and worked on unlocked: the work loads
    // objects and walks every material, and requests made meanwhile wait for the
    // next run instead of for this one.
    dynamic_array<int32_t> checks(kMemShader);
    dynamic_array<int32_t> resets(kMemShader);
    {
        FixupLists& fixups = Fixups();
        MutexAutoLock lock(fixups.lock);
        if (fixups.subShaderChecks.empty() && fixups.resets.empty())
            return;
        checks.swap(fixups.subShaderChecks);
        resets.swap(fixups.resets);
    }
    for (int32_t id : checks)
    {
        if (id == 0)
            continue;
        Shader* shader = AsShader(InstanceIDToObject(id));
        // A shader on the default form is skipped because removing sub-shaders there would change
        // the form for the other shaders that share it.
        if (shader == nullptr || shader->m_RuntimeShader == s_DefaultRuntimeShader || shader->m_RuntimeShader == nullptr)
            continue;
        RuntimeShader& runtime = *shader->m_RuntimeShader;
        runtime.RemoveUnsupportedSubShaders();
        // The active and per-path indices name positions of the list before the
        // removal: select again.
        if (runtime.GetSubShaderCount() > 0)
            runtime.SelectSubShaders(shader);
        // The removal can shift or delete the sub-shader that held this pass, so it is looked up
        // again. A shader that had none stays without one.
        if (shader->m_ShadowCasterPass != nullptr)
            shader->m_ShadowCasterPass = runtime.FindFirstShadowCasterPass(shader->m_ShadowCasterPassIndex);
        // With two sub-shaders, both unsupported, the count falls from 2 to 0: selection is
        // skipped and the ID joins the local resets list, which needs no lock. The loop below then
        // gives the shader the default form in this same run.
        if (runtime.GetSubShaderCount() == 0)
            AppendID(resets, id);
    }
    for (int32_t id : resets)
    {
        Shader* shader = AsShader(InstanceIDToObject(id));
        if (shader == nullptr || shader->m_RuntimeShader == s_DefaultRuntimeShader)
            continue;
        ForgetLastSetPass(*shader);
        DestroyRuntimeShader(shader->m_RuntimeShader);
        shader->m_ShadowCasterPass = nullptr;
        shader->m_ShadowCasterPassIndex = 0;
        shader->m_RuntimeShader = s_DefaultRuntimeShader;
    }
    // One call after both loops serves the whole batch, also when the queued IDs led to no shader.
    Material::ReplaceShaderInAllMaterials(nullptr);
}

template<class TransferFunction>
void Shader::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    // The compile-time branch keeps the other half from being instantiated for remap transfers, so
    // they touch neither parsed form nor program data.
    if constexpr (IsRemapTransfer<TransferFunction>())
    {
        // Only the dependency list holds references.
        transfer.Transfer(m_Dependencies, "m_Dependencies");
        return;
    }
    else
    {
        // Writing a shader without a parsed form (released after building) writes
        // an empty description.
        if constexpr (TransferFunction::IsReading())
            transfer.Transfer(GetOrCreateParsedForm(), "m_ParsedForm");
        else if (m_ParsedForm != nullptr)
            transfer.Transfer(*m_ParsedForm, "m_ParsedForm");
        else
        {
            SerializedShader empty;
            transfer.Transfer(empty, "m_ParsedForm");
        }

        // The packed slices live only during the transfer; writes store them empty.
        ShaderPackedPrograms packed;
        // Reads and writes share these lines, so their order and each Align fix the stored layout:
        // moving one changes what existing data is read as.
        transfer.Transfer(packed.platforms, "platforms");
        transfer.Align();
        transfer.Transfer(packed.offsets, "offsets");
        transfer.Align();
        transfer.Transfer(packed.compressedLengths, "compressedLengths");
        transfer.Align();
        transfer.Transfer(packed.decompressedLengths, "decompressedLengths");
        transfer.Align();
        transfer.Transfer(packed.compressedBlob, "compressedBlob");
        transfer.Align();
        if constexpr (TransferFunction::IsReading())
        {
            // Data stored with empty lists names no platform; decoding is then skipped and
            // m_ProgramData keeps what it held.
            if (!packed.platforms.empty())
                DecodeShaderProgramData(packed, FindDesiredPlatformIndex(packed.platforms), m_ProgramData);
        }

        transfer.Transfer(m_Dependencies, "m_Dependencies");
        transfer.Align();
        transfer.Transfer(m_ShaderIsBaked, "m_ShaderIsBaked");
        transfer.Align();
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Shader)

QUARN_INSTANTIATE_TRANSFERS(Shader);

void RegisterShaderType()
{
    if (Shader::s_TypeRecord.persistentTypeID != -1)
        return;
    // The static storage keeps the record alive after this function returns, and the factory is
    // filled in before the type registry receives it.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &Shader::s_TypeRecord, &NamedObject::s_TypeRecord, "Shader", "", 48, int32_t(sizeof(Shader)), false, false);
    s_Info.factory = ProduceObjectOfClass<Shader>;
    TypeRegistry::RegisterType(s_Info);
}
