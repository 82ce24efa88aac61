#pragma once

#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/memory/LabelAllocator.h"

#include <cstdint>
#include <vector>

// One bit per assembly index; a set bit asks for the assembly to be loaded.
// One bit per assembly index, its words under the label "Default".
typedef std::vector<bool, LabelAllocator<bool, kMemDefault>> AssemblyMask;

// What a reload collects when it begins.
struct ReloadContext
{
    dynamic_array<int32_t> behaviourIDs{kMemMono};
    uint64_t startMicroseconds = 0;
};

// The scripting runtime's project-wide manager (game manager slot 5): the game's
// script assets and assembly file names, read from "globalgamemanagers". Waking it
// loads the engine's and the game's assemblies. Main thread only.
class MonoManager : public ManagedRuntimeManager
{
public:
    static TypeRecord s_TypeRecord;

    // Assembly index ranges.
    static constexpr int32_t kEngineAssemblyCount = 47; // 0 to 46
    static constexpr int32_t kUnusedAssemblyIndex = 47;
    static constexpr int32_t kFirstScriptAssembly = 48;

    MonoManager(MemoryLabel label, CreationMode mode);
    ~MonoManager() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    virtual void AfterDomainLoaded();

    QUARN_DECLARE_OBJECT_SERIALIZE()

    // 0 done, 1 a script assembly failed, 2 the engine assemblies failed.
    int32_t ReloadAssembly();
    int32_t BeginReloadAssembly(ReloadContext& context);
    bool EndReloadAssembly(ReloadContext& context, const AssemblyMask& mask);
    bool LoadAssemblies(AssemblyMask mask);
    bool LocateAssembly(int32_t index);
    bool AssemblyFileExists(int32_t index, int32_t folderIndex) const;
    EngineString GetAssemblyPath(int32_t index) const;
    AssemblyMask GetAvailableAssemblies();

    // The loaded image of the assembly (by file name, "mscorlib.dll" the core library);
    // null when it is not loaded.
    MonoImage* FindAssemblyImage(const EngineString& assembly) const;
    MonoClass* FindScriptClass(const EngineString& className, const EngineString& nameSpace, const EngineString& assembly) const;
    MonoClass* FindClassInAnyAssembly(const char* className, const char* nameSpace) const;
    MonoMethod* FindMethodInAssemblies(const char* nameSpace, const char* className, const char* method) const;
    MonoMethod* FindEngineMethod(const char* className, const char* method) const;

    // For tests and the fixture writer.
    std::vector<EngineString>& AssemblyNames() { return m_AssemblyNames; }
    dynamic_array<int32_t>& AssemblyTypes() { return m_AssemblyTypes; }
    dynamic_array<int32_t>& Scripts() { return m_Scripts; }
    const dynamic_array<int32_t>& GetAssemblyFolderIndex() const { return m_AssemblyFolderIndex; }

private:
    dynamic_array<int32_t> m_AssemblyFolderIndex;
    int32_t m_SearchPathOverride = -1;
};

// The manager of slot 5, unchecked; and the same for callers that test for null.
MonoManager& GetMonoManager();
MonoManager* GetMonoManagerPtr();

// Stops the runtime at player shutdown and restores the crash signals' defaults.
void ShutdownScriptingRuntime();
