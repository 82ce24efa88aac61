#pragma once

#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Mono/TextAsset.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/Hash128.h"

class MonoScriptCache;

// The asset that names one managed script class by class name, namespace and
// assembly, and holds one reference to the shared cache of that class once bound.
// A script whose class is missing still binds: it holds the missing-class cache.
// Stored without the text of its TextAsset base.
class MonoScript : public TextAsset
{
public:
    static TypeRecord s_TypeRecord;

    MonoScript(MemoryLabel label, CreationMode mode);
    ~MonoScript() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CleanupOnMainThread() override { ReleaseScriptCache(); }
    // Loaded scripts are bound on the loading thread (AwakeOnLoadThread).
    void Awake(int32_t mode) override;
    void AwakeOnLoadThread() override { Rebuild(); }
    bool SkipInDependencyScan() const override { return true; }

    virtual const EngineString& GetScriptClassName() const { return m_ClassName; }

    MonoClass* GetClass() const;
    int32_t GetScriptType() const;
    MonoScriptCache* GetScriptCache() const { return m_ScriptCache; }
    EngineString GetScriptFullClassName() const;
    const EngineString& GetNameSpace() const { return m_Namespace; }
    const EngineString& GetAssemblyName() const { return m_AssemblyName; }
    bool IsEditorScript() const { return m_IsEditorScript; }
    int32_t GetExecutionOrder() const { return m_ExecutionOrder; }
    void SetExecutionOrder(int32_t order) { m_ExecutionOrder = order; }
    const Hash128& GetPropertiesHash() const { return m_PropertiesHash; }
    void SetPropertiesHash(const Hash128& hash) { m_PropertiesHash = hash; }

    // Looks the class up again and replaces the held cache (releasing the old one first).
    void Rebuild();
    void ReleaseScriptCache();
    // Sets the text, the names and the flag and clears the hash; does not bind.
    void Init(const EngineString& text, const char* className, const char* nameSpace, const char* assemblyName, bool isEditorScript);
    void InitFromClass(MonoClass* klass);

    QUARN_DECLARE_OBJECT_SERIALIZE()

private:
    int32_t m_ExecutionOrder = 0;
    Hash128 m_PropertiesHash;
    MonoScriptCache* m_ScriptCache = nullptr;
    EngineString m_ClassName;
    EngineString m_Namespace;
    EngineString m_AssemblyName;
    bool m_IsEditorScript = false;
};

// A run-time script for a class that has none: a new instance id, initialized from
// the class and bound.
MonoScript* CreateMonoScriptForClass(MonoClass* klass);
// Appends the enclosing classes outermost first, each followed by "/", then the class.
void AppendNestedClassName(MonoClass* klass, EngineString& out);
