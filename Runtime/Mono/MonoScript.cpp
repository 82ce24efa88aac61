/*
 * Ties a stored class name to the managed class it names. The names arrive through Transfer, Init
 * or InitFromClass, but nothing is bound until Rebuild asks MonoManager for the class and takes a
 * reference to the shared MonoScriptCache; Awake or AwakeOnLoadThread triggers that step. The
 * getters for the class and the script type answer from the held cache, and ReleaseScriptCache
 * gives the reference back. After a change of names these getters keep their old answer until the
 * next Rebuild.
 */
#include "Runtime/Mono/MonoScript.h"

#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/ScriptClassRegistry.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/SerializedFile.h"

#include <cstdio>

TypeRecord MonoScript::s_TypeRecord;

namespace
{
// The hash as stored: sixteen bytes "bytes[0]" to "bytes[15]" in memory order.
struct StoredHash128
{
    static const char* GetTypeString() { return "Hash128"; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        static const char* const kNames[16] = {"bytes[0]", "bytes[1]", "bytes[2]", "bytes[3]", "bytes[4]", "bytes[5]",
            "bytes[6]", "bytes[7]", "bytes[8]", "bytes[9]", "bytes[10]", "bytes[11]", "bytes[12]", "bytes[13]",
            "bytes[14]", "bytes[15]"};
        for (int i = 0; i < 16; ++i)
            transfer.Transfer(hash.bytes[i], kNames[i]);
    }

    Hash128 hash;
};

// The upgrade of old data, which named the assembly by an identifier.
void UpgradeAssemblyIdentifier(const EngineString& identifier, EngineString& assemblyName, EngineString& nameSpace)
{
    if (identifier == "Quarn Engine Special")
    {
        assemblyName = "QuarnEngine.dll";
        nameSpace = "QuarnEngine";
    }
    else if (identifier == "Quarn Editor Special")
    {
        assemblyName = "QuarnEditor.dll";
        nameSpace = "QuarnEditor";
    }
    else
    {
        // An identifier "CSharp" becomes "Assembly - CSharp.dll"; the namespace stays as it was
        // read.
        assemblyName = "Assembly - ";
        assemblyName.append(identifier);
        assemblyName.append(".dll");
    }
}

// Names the script of a script component whose stored bytes do not match its class.
EngineString ScriptAssetClassName(Object& scriptAsset)
{
    if (!scriptAsset.IsDerivedFrom(&MonoScript::s_TypeRecord))
        return EngineString();
    return static_cast<MonoScript&>(scriptAsset).GetScriptFullClassName();
}

// Its static instance registers the function during static initialization and takes it out again
// at exit, so no pointer to it stays behind.
struct ScriptAssetClassNameInstaller
{
    ScriptAssetClassNameInstaller() { SetScriptAssetClassNameFunction(ScriptAssetClassName); }
    ~ScriptAssetClassNameInstaller() { SetScriptAssetClassNameFunction(nullptr); }
} s_ScriptAssetClassNameInstaller;
} // namespace

MonoScript::MonoScript(MemoryLabel label, CreationMode mode)
    : TextAsset(label, mode)
    , m_ClassName(kMemString)
    , m_Namespace(kMemString)
    , m_AssemblyName(kMemString)
{
}

MonoScript::~MonoScript() = default;

void MonoScript::Awake(int32_t mode)
{
    TextAsset::Awake(mode);
    // A mode with bit 2 set skips the binding, for example 2 or 3 but not 1 or 4:
    // AwakeOnLoadThread binds loaded scripts, and a second Rebuild would release the cache and
    // look it up again.
    if ((mode & 2) == 0)
        Rebuild();
}

MonoClass* MonoScript::GetClass() const
{
    // Null has two causes: no cache is held, or the held one is the missing-class cache.
    // GetScriptType tells them apart.
    return m_ScriptCache != nullptr ? m_ScriptCache->GetClass() : nullptr;
}

int32_t MonoScript::GetScriptType() const
{
    return m_ScriptCache != nullptr ? m_ScriptCache->GetScriptType() : int32_t(kScriptTypeNotInitialized);
}

EngineString MonoScript::GetScriptFullClassName() const
{
    // Namespace "Game" and class "Outer/Inner" give "Game.Outer/Inner"; without a namespace the
    // dot is left out too.
    if (m_Namespace.empty())
        return EngineString(m_ClassName.c_str(), m_ClassName.size(), kMemString);
    EngineString name(m_Namespace.c_str(), m_Namespace.size(), kMemString);
    name.append(".");
    name.append(m_ClassName);
    return name;
}

void MonoScript::Rebuild()
{
    const MonoManager* manager = GetMonoManagerPtr();
    // Without a manager, or when the lookup finds nothing, klass is null and the script is bound
    // to the missing-class cache below.
    MonoClass* klass = manager != nullptr ? manager->FindScriptClass(GetScriptClassName(), m_Namespace, m_AssemblyName) : nullptr;
    // Released before the lookup: when this was the cache's last user, the cache is
    // made again (and asks for the class's default order again).
    ReleaseScriptCache();
    m_ScriptCache = GetOrCreateMonoScriptCache(klass, m_IsEditorScript, this, m_ExecutionOrder);
    // GetOrCreateMonoScriptCache counts no reference for its caller; this call takes the one that
    // ReleaseScriptCache gives back.
    m_ScriptCache->Retain();
}

void MonoScript::ReleaseScriptCache()
{
    if (m_ScriptCache == nullptr)
        return;
    m_ScriptCache->Release();
    // Cleared so that a second call does not give the same reference back twice.
    m_ScriptCache = nullptr;
}

void MonoScript::Init(const EngineString& text, const char* className, const char* nameSpace, const char* assemblyName, bool isEditorScript)
{
    SetScriptText(text);
    m_ClassName = className;
    m_Namespace = nameSpace;
    m_AssemblyName = assemblyName;
    m_IsEditorScript = isEditorScript;
    m_PropertiesHash = Hash128();
    ScriptClassRegistry::AddScript(this);
}

void AppendNestedClassName(MonoClass* klass, EngineString& out)
{
    // The recursion reaches the outermost class first: for C inside B inside A, out receives "A/",
    // then "B/", then "C".
    if (MonoClass* outer = scripting::GetNestingClass(klass))
    {
        AppendNestedClassName(outer, out);
        out.append("/");
    }
    out.append(scripting::GetClassName(klass));
}

void MonoScript::InitFromClass(MonoClass* klass)
{
    EngineString className(kMemTempAlloc);
    AppendNestedClassName(klass, className);
    MonoClass* outermost = klass;
    while (MonoClass* outer = scripting::GetNestingClass(outermost))
        outermost = outer;
    // The namespace comes from the outermost class because a nested class has none of its own in
    // the metadata.
    Init(EngineString(kMemTempAlloc), className.c_str(), scripting::GetClassNamespace(outermost),
        scripting::GetClassImageName(klass), false);
}

MonoScript* CreateMonoScriptForClass(MonoClass* klass)
{
    MonoScript* script = QUARN_NEW(MonoScript, kMemBaseObject)(kMemBaseObject, CreationMode::Default);
    // The id is assigned before Awake, since binding can log errors that carry the script's
    // instance id.
    Object::AssignNewInstanceID(script);
    script->Reset();
    script->InitFromClass(klass);
    script->Awake(kAwakeComponentCreation);
    return script;
}

// ---- Serialization

template<class TransferFunction>
void MonoScript::Transfer(TransferFunction& transfer)
{
    // The text of the TextAsset base is neither stored nor loaded.
    NamedObject::Transfer(transfer);
    transfer.SetVersion(4);
    transfer.Transfer(m_ExecutionOrder, "m_ExecutionOrder", kNotEditableMask);
    // This is a copy: writing sends it out, while reading must copy the result back below or the
    // loaded hash is lost.
    StoredHash128 hash{m_PropertiesHash};
    transfer.Transfer(hash, "m_PropertiesHash", kNotEditableMask);
    if constexpr (TransferFunction::IsReading())
        m_PropertiesHash = hash.hash;
    transfer.Transfer(m_ClassName, "m_ClassName", kNotEditableMask);
    transfer.Transfer(m_Namespace, "m_Namespace", kNotEditableMask);
    transfer.Transfer(m_AssemblyName, "m_AssemblyName", kNotEditableMask);
    if constexpr (TransferFunction::IsSafeReading())
    {
        // Runs after the names were transferred, so that the upgraded values replace what was read
        // for them. When the old field is absent, the names stay as they are.
        if (transfer.IsVersionAtMost(1))
        {
            EngineString identifier(kMemTempAlloc);
            transfer.Transfer(identifier, "m_AssemblyIdentifier");
            if (transfer.DidReadLastField())
                UpgradeAssemblyIdentifier(identifier, m_AssemblyName, m_Namespace);
        }
    }
    transfer.Transfer(m_IsEditorScript, "m_IsEditorScript", kHideInEditorMask);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(MonoScript)

void RegisterMonoScriptType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &MonoScript::s_TypeRecord, &TextAsset::s_TypeRecord, "MonoScript", "", 115, int32_t(sizeof(MonoScript)), false, false);
    s_Info.factory = ProduceObjectOfClass<MonoScript>;
    SetHoldsNoReferencesAttribute(s_Info);
    TypeRegistry::RegisterType(s_Info);
}

// The body of Transfer is defined here and not in the header, so the transfer types used elsewhere
// need their instantiations here.
template void MonoScript::Transfer(DirectWriteTransfer& transfer);
template void MonoScript::Transfer(DirectReadTransfer& transfer);
template void MonoScript::Transfer(TypeTreeGenerateTransfer& transfer);
template void MonoScript::Transfer(TypeTreeReadTransfer& transfer);
