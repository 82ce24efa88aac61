/*
 * Keeps the list of script assemblies, loads their images into the scripting runtime and answers
 * class and method lookups against them. The lists of names, images and folder indices are
 * parallel, addressed by one assembly index. Awake runs ReloadAssembly, which releases managed
 * state, loads the engine assemblies, runs the domain load callbacks, looks for the assembly files
 * and then loads the rest. An image entry can be null after any of these steps, so lookups test
 * it. ShutdownScriptingRuntime stops the runtime and restores default signal handling.
 */
#include "Runtime/Mono/MonoManager.h"

#include "Runtime/Mono/AssetBundleScriptTypes.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ManagedProfilerHooks.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingRuntimeDomain.h"
#include "Runtime/Mono/ScriptingThreadAttachment.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/BootConfig.h"
#include "Runtime/profiler/ProfilerTime.h"
#include "Runtime/serialization/AsyncOperation.h"
#include "Runtime/Mono/serialization/ManagedFieldSerialization.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/PathNameUtility.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <initializer_list>
#include <sys/time.h>

TypeRecord MonoManager::s_TypeRecord;

namespace
{
uint64_t NowMicroseconds()
{
    timeval now;
    gettimeofday(&now, nullptr);
    return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_usec);
}

constexpr char kScriptReferenceTypeString[] = "PPtr<MonoScript>";
// One entry of m_Scripts as stored: a reference to a script asset.
using ScriptReference = ReferenceByID<kScriptReferenceTypeString>;

// m_Scripts is stored as a "set" of references.
struct ScriptReferenceSet
{
    dynamic_array<ScriptReference> references{kMemTempAlloc};
};
} // namespace

template<>
struct SerializeTraits<ScriptReferenceSet>
{
    typedef ScriptReference value_type;
    // Only the reported type name makes this a set. The data goes through as an array, and nothing
    // here sorts it or removes duplicates.
    static const char* GetTypeString() { return "set"; }
    static constexpr bool kIsBasicType = false;
    [[maybe_unused]] static constexpr bool kIsContainer = true;
    template<class TransferFunction>
    static void Transfer(ScriptReferenceSet& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(data.references, 0);
    }
    static void ResizeInitialized(ScriptReferenceSet& data, size_t size) { data.references.resize_initialized(size, true); }
};

// Construction reaches beyond this object: besides clearing its own tables it installs
// process-wide callbacks that lead from engine code into the scripting layer.
MonoManager::MonoManager(MemoryLabel label, CreationMode mode)
    : ManagedRuntimeManager(label, mode)
    , m_AssemblyFolderIndex(kMemDynamicArray)
{
    m_CommonClasses.Clear();
    m_ClassesByNativeType.clear();
    SetRectTransformReapplyDrivenPropertiesCallback(scripting::SendReapplyDrivenProperties);
    SetAsyncOperationCompletionEventInvoker(scripting::InvokeAsyncOperationCompletionEvent);
    scripting::InstallLoadingThreadAttachment();
}

MonoManager::~MonoManager()
{
    // The unload callbacks free the process-wide tables of the loaded domain. While
    // another manager is the current one that domain is still its own and in use, so
    // only this manager's own table is cleared.
    const MonoManager* current = GetMonoManagerPtr();
    if (current == nullptr || current == this)
        scripting::RunDomainUnloadCallbacks(m_CommonClasses);
    else
        m_CommonClasses.Clear();
}

MonoManager& GetMonoManager()
{
    return *static_cast<MonoManager*>(GetManagerContext().GetManager(kManagerMonoManager));
}

// For callers that may run while no manager is set, such as the destructor, which compares the
// result with itself.
MonoManager* GetMonoManagerPtr()
{
    return static_cast<MonoManager*>(GetManagerContext().GetManagerOrNull(kManagerMonoManager));
}

// ---- Serialization

template<class TransferFunction>
void MonoManager::Transfer(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);
    transfer.SetVersion(3);

    // m_Scripts holds bare instance ids, so they travel through a temporary list of references.
    // Writing fills the list beforehand; reading starts with it empty.
    ScriptReferenceSet scripts;
    if constexpr (!TransferFunction::IsReading())
    {
        scripts.references.reserve(m_Scripts.size());
        for (int32_t id : m_Scripts)
            scripts.references.push_back(ScriptReference{id});
    }
    transfer.Transfer(scripts, "m_Scripts");
    // Read ids, and a remap's answers when it writes them back, go into the list.
    constexpr bool kStoresBack = TransferFunction::IsReading() || IsRemapTransfer<TransferFunction>();
    if constexpr (kStoresBack)
    {
        // A read that found no m_Scripts field keeps the ids already in the list instead of
        // replacing them with an empty one.
        bool store = transfer.DidReadLastField();
        if constexpr (IsRemapTransfer<TransferFunction>())
            store = transfer.WritesBack();
        if (store)
        {
            // The new elements may start uninitialised because the loop below assigns each of
            // them.
            m_Scripts.resize_uninitialized(scripts.references.size());
            for (size_t i = 0; i < scripts.references.size(); ++i)
                m_Scripts[i] = scripts.references[i].instanceID;
        }
    }
    // The order of these calls, with the alignment after each list, is the stored layout, so
    // moving one changes the format.
    transfer.Transfer(m_AssemblyNames, "m_AssemblyNames");
    transfer.Align();
    transfer.Transfer(m_AssemblyTypes, "m_AssemblyTypes");
    transfer.Align();
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(MonoManager)

QUARN_INSTANTIATE_TRANSFERS(MonoManager);

void RegisterMonoManagerType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&MonoManager::s_TypeRecord,
        &GlobalGameManager::s_TypeRecord, "MonoManager", "", 116, int32_t(sizeof(MonoManager)), false, false);
    s_Info.factory = ProduceObjectOfClass<MonoManager>;
    TypeRegistry::RegisterType(s_Info);
}

// ---- Lookups

MonoImage* MonoManager::FindAssemblyImage(const EngineString& assembly) const
{
    if (!IsScriptingRuntimeInitialized())
        return nullptr;
    if (assembly == "mscorlib.dll")
        return scripting::GetCoreLibraryImage();
    // A listed assembly is answered from its own slot, even when that slot is null or does not
    // exist yet. Only unlisted names go on to the runtime's own search.
    for (size_t i = 0; i < m_AssemblyNames.size(); ++i)
        if (m_AssemblyNames[i] == assembly)
            return i < m_AssemblyImages.size() ? m_AssemblyImages[i] : nullptr;
    // The runtime knows assemblies by name without the file extension. Only "dll" is cut:
    // "Game.Core.dll" becomes "Game.Core", while "Game.Core" keeps its last part.
    EngineString name = assembly;
    if (GetPathNameExtension(assembly) == "dll")
        name = DeletePathNameExtension(assembly);
    // The runtime's name structure is opaque here, so a zeroed, aligned buffer holds it. The
    // buffer must be at least as large as that structure.
    alignas(16) unsigned char parsed[256] = {};
    if (!mono_assembly_name_parse(name.c_str(), reinterpret_cast<MonoAssemblyName*>(parsed)))
        return nullptr;
    // This finds an assembly that is already loaded and does not load one.
    MonoAssembly* loaded = mono_assembly_loaded(reinterpret_cast<MonoAssemblyName*>(parsed));
    return loaded != nullptr ? mono_assembly_get_image(loaded) : nullptr;
}

MonoClass* MonoManager::FindScriptClass(
    const EngineString& className, const EngineString& nameSpace, const EngineString& assembly) const
{
    MonoImage* image = FindAssemblyImage(assembly);
    if (image == nullptr)
        return nullptr;
    // By the time the fallback below runs, the image at index 0 has been searched here, which is
    // why its loop starts at 1. It stops at the first match.
    MonoClass* klass = scripting::ClassFromName(image, nameSpace.c_str(), className.c_str());
    // A class asked of the engine's assembly may live in any engine module's.
    if (klass == nullptr && assembly != "mscorlib.dll" && !m_AssemblyNames.empty() && m_AssemblyNames[0] == assembly)
        for (size_t i = 1; i < size_t(kEngineAssemblyCount) && i < m_AssemblyImages.size(); ++i)
            if (m_AssemblyImages[i] != nullptr)
                if ((klass = scripting::ClassFromName(m_AssemblyImages[i], nameSpace.c_str(), className.c_str())) != nullptr)
                    break;
    return klass;
}

// The core library is searched first, then the images in list order, so a class in an earlier
// assembly hides one of the same full name in a later one.
MonoClass* MonoManager::FindClassInAnyAssembly(const char* className, const char* nameSpace) const
{
    if (MonoClass* klass = scripting::ClassFromName(scripting::GetCoreLibraryImage(), nameSpace, className))
        return klass;
    for (MonoImage* image : m_AssemblyImages)
        if (image != nullptr)
            if (MonoClass* klass = scripting::ClassFromName(image, nameSpace, className))
                return klass;
    return nullptr;
}

MonoMethod* MonoManager::FindMethodInAssemblies(const char* nameSpace, const char* className, const char* method) const
{
    MonoClass* klass = FindClassInAnyAssembly(className, nameSpace);
    return klass != nullptr ? scripting::FindMethod(klass, method, -1) : nullptr;
}

MonoMethod* MonoManager::FindEngineMethod(const char* className, const char* method) const
{
    // The first namespace that has the class decides. If the method is missing there, the lookup's
    // result is returned and the later namespaces are not tried.
    for (const char* nameSpace : {"QuarnEngine", "QuarnEditor", "QuarnEditorInternal"})
        if (MonoClass* klass = FindClassInAnyAssembly(className, nameSpace))
            return scripting::FindMethod(klass, method, -1);
    return nullptr;
}

// ---- Locating assemblies

bool MonoManager::AssemblyFileExists(int32_t index, int32_t folderIndex) const
{
    // A negative folder index stands for the "Managed" folder; others index the search paths.
    const EngineString folder = folderIndex < 0 ? EngineString("Managed") : GetAssemblySearchPaths()[size_t(folderIndex)];
    return IsFileCreated(AppendPathName(folder, m_AssemblyNames[size_t(index)]));
}

EngineString MonoManager::GetAssemblyPath(int32_t index) const
{
    // Folder entries of -1 (searched, not found) and -2 (not searched yet) are no indices, so both
    // fall through to "Managed".
    if (m_SearchPathOverride == 1 && index >= 0 && size_t(index) < m_AssemblyFolderIndex.size() &&
        m_AssemblyFolderIndex[size_t(index)] >= 0)
        return AppendPathName(GetAssemblySearchPaths()[size_t(m_AssemblyFolderIndex[size_t(index)])], m_AssemblyNames[size_t(index)]);
    return AppendPathName(EngineString("Managed"), m_AssemblyNames[size_t(index)]);
}

bool MonoManager::LocateAssembly(int32_t index)
{
    // The override state is worked out on first use: -1 means not asked yet, 0 no override and 1
    // that the command line gave one. BeginReloadAssembly sets it back to -1.
    if (m_SearchPathOverride == -1)
        m_SearchPathOverride = GetFirstValueForCommandLineArgument("overrideMonoSearchPath").empty() ? 0 : 1;
    if (m_SearchPathOverride == 0)
        return AssemblyFileExists(index, -1);

    // Grows the list until the index is valid. Index 3 on an empty list adds four entries of -2.
    while (m_AssemblyFolderIndex.size() <= size_t(index))
        m_AssemblyFolderIndex.push_back(-2);
    // The folders are searched once per assembly. Later calls only test the file again in the
    // remembered folder, or in "Managed" when the entry is -1.
    if (m_AssemblyFolderIndex[size_t(index)] != -2)
        return AssemblyFileExists(index, m_AssemblyFolderIndex[size_t(index)]);

    const dynamic_array<EngineString>& folders = GetAssemblySearchPaths();
    for (size_t k = 0; k < folders.size(); ++k)
        if (IsFileCreated(AppendPathName(folders[k], m_AssemblyNames[size_t(index)])))
        {
            // Recorded before the log line, because GetAssemblyPath reads this entry to build the
            // path.
            m_AssemblyFolderIndex[size_t(index)] = int32_t(k);
            PrintToLog("Found Assembly:%s\n", GetAssemblyPath(index).c_str());
            return true;
        }
    m_AssemblyFolderIndex[size_t(index)] = -1;
    return false;
}

AssemblyMask MonoManager::GetAvailableAssemblies()
{
    // The size is rounded up to a multiple of 32: 70 names give (70 + 31) / 32 = 3 blocks, or 96
    // entries. Those past the last name stay false.
    AssemblyMask mask((m_AssemblyNames.size() + 31) / 32 * 32, false);
    // The entry at kUnusedAssemblyIndex is not looked up and stays false, so LoadAssemblies leaves
    // its image null.
    for (size_t i = 0; i < m_AssemblyNames.size(); ++i)
        if (int32_t(i) != kUnusedAssemblyIndex)
            mask[i] = LocateAssembly(int32_t(i));
    return mask;
}

// ---- Loading

bool MonoManager::LoadAssemblies(AssemblyMask mask)
{
    // The result is true on failure. One assembly that fails does not end the loop, so the
    // remaining ones are still tried.
    bool failed = false;
    bool engineLoaded = false;
    // With no names, or a mask that selects nothing, there is nothing to load and that is not a
    // failure. The existing images are left as they were.
    if (m_AssemblyNames.empty() || std::find(mask.begin(), mask.end(), true) == mask.end())
        return false;

    for (size_t i = 0; i < m_AssemblyNames.size() && i < mask.size(); ++i)
    {
        if (m_AssemblyImages.size() < i + 1)
            m_AssemblyImages.resize(i + 1, nullptr);
        // A false entry also drops an image left by an earlier pass. Slots past the end of the
        // mask are not touched.
        if (!mask[i])
        {
            m_AssemblyImages[i] = nullptr;
            continue;
        }
        // Low entries that already have an image are kept, so the second pass of a reload neither
        // loads them again nor reruns the class library initialiser for them. Entries above this
        // index are loaded anew whenever the mask selects them.
        if (i <= size_t(kUnusedAssemblyIndex))
        {
            if (m_AssemblyImages[i] != nullptr)
                continue;
            engineLoaded = true;
        }

        const EngineString path = GetAssemblyPath(int32_t(i));
        m_AssemblyImages[i] = nullptr;
        EngineString absolutePath = GetAbsolutePath(path);
        ConvertPathSeparatorsToPlatform(absolutePath);

        MonoAssembly* assembly = nullptr;
        {
            EngineString bytes(kMemTempAlloc);
            if (ReadTextFile(bytes, absolutePath))
            {
                bytes.MakeOwned();
                int status = 0;
                // The argument 1 makes the runtime copy the data, which is needed because the
                // buffer is gone at the end of this scope. The path is passed as the name since an
                // image opened from memory has none.
                MonoImage* image = mono_image_open_from_data_with_name(
                    bytes.data(), uint32_t(bytes.size()), 1, &status, 0, absolutePath.c_str());
                if (status != 0 || image == nullptr)
                    PrintToLog("Failed loading assembly %s\n", path.c_str());
                else
                {
                    // The image is closed after this call on both outcomes. Closing gives up the
                    // reference taken by opening it, and a loaded assembly holds its own.
                    assembly = mono_assembly_load_from_full(image, absolutePath.c_str(), &status, 0);
                    if (status != 0 || assembly == nullptr)
                    {
                        assembly = nullptr;
                        mono_image_close(image);
                        PrintToLog("Failed loading assembly '%s'\n", path.c_str());
                    }
                    else
                        mono_image_close(image);
                }
            }
        }
        MonoImage* loadedImage = assembly != nullptr ? mono_assembly_get_image(assembly) : nullptr;
        m_AssemblyImages[i] = loadedImage;
        // With "mono-codegen" set to "Nativex" a missing image is accepted: the slot stays null
        // and the pass does not count as failed.
        if (loadedImage == nullptr && !BootConfig::ValueEquals("mono-codegen", "Nativex"))
        {
            const EngineString message = FormatString("Loading script assembly \"%s\" failed!", path.c_str());
            LogMessage(message.c_str(), 0, "Runtime/Mono/MonoManager", 964, 1, GetInstanceID());
            failed = true;
        }
    }

    // The initialiser waits until the loop is over, when every assembly selected for this pass has
    // been tried.
    if (engineLoaded)
    {
        ManagedMethodCall call;
        call.ConstructForMethodByNames("QuarnEngine.dll", "QuarnEngine", "ClassLibraryInitializer", "Init");
        ManagedObjectPtr exception = nullptr;
        call.Invoke(&exception);
    }
    return failed;
}

int32_t MonoManager::BeginReloadAssembly(ReloadContext& context)
{
    PrintToLog("Begin MonoManager ReloadAssembly\n");
    // Every queued background load finishes and is integrated before anything is released.
    if (PreloadQueue* queue = GetPreloadQueuePtr())
        queue->FinishAllQueuedOperations();
    context.startMicroseconds = NowMicroseconds();
    // Image slots left from an earlier load show that this is a repeated reload. That is logged,
    // and the reload goes on.
    if (!m_AssemblyImages.empty())
        LogMessage("Reload Assembly may not be called multiple times in the player", 0, "", 1167, 1);

    const TypeRecord* behaviourType = FindTypeByName("MonoBehaviour");
    // If the type is unknown or has no runtime index, the id list stays empty and there is nothing
    // to release.
    if (behaviourType != nullptr && behaviourType->HasRuntimeIndex())
        FindAllInstanceIDsOfType(behaviourType, context.behaviourIDs, false);
    ReleaseAllMonoBehaviourInstances(context.behaviourIDs);

    {
        // Script instances were released above; this pass covers whatever else still has a managed
        // target, so that no native object keeps its wrapper across the reload.
        dynamic_array<Object*> objects(kMemTempAlloc);
        FindObjectsOfType(&Object::s_TypeRecord, objects, false);
        for (Object* object : objects)
        {
            const ManagedReference& reference = object->GetManagedReference();
            if (reference.GetTarget() != nullptr)
                object->SetManagedWrapper(nullptr);
        }
    }

    // The slots are emptied but not removed. A null slot is what makes LoadAssemblies load a low
    // entry again instead of keeping it.
    for (MonoImage*& image : m_AssemblyImages)
        image = nullptr;
    scripting::RunDomainUnloadCallbacks(m_CommonClasses);
    ConfigureRuntimeSecurity();
    ManagedProfilerHooks::EnableEvents();

    // Forgets where files were found: every entry returns to "not searched", and the command line
    // is consulted again by the next LocateAssembly.
    m_AssemblyFolderIndex.clear();
    for (size_t i = 0; i < m_AssemblyNames.size(); ++i)
        m_AssemblyFolderIndex.push_back(-2);
    m_SearchPathOverride = -1;

    // This first pass selects engine assemblies only. The others wait for EndReloadAssembly, after
    // the domain load callbacks have run.
    AssemblyMask engineMask(48, false);
    for (size_t i = 0; i < size_t(kEngineAssemblyCount) && i < m_AssemblyNames.size(); ++i)
        engineMask[i] = LocateAssembly(int32_t(i));
    const bool failed = LoadAssemblies(engineMask);
    // Collected after the instances, wrappers and tables were let go, since objects still
    // referenced by them would survive.
    scripting::CollectGarbage(scripting::GetMaxGCGeneration());

    // Images and class tables are emptied together so that lookups do not work on half a set. The
    // result 2 makes ReloadAssembly stop before the domain load callbacks.
    if (failed)
    {
        for (size_t i = 0; i < 48 && i < m_AssemblyImages.size(); ++i)
            m_AssemblyImages[i] = nullptr;
        m_CommonClasses.Clear();
        m_ClassesByNativeType.clear();
        return 2;
    }
    return 0;
}

void MonoManager::AfterDomainLoaded()
{
    scripting::RunDomainLoadCallbacks(m_CommonClasses);
    const CoreManagedClassTable& core = GetCoreScriptingClasses();
    if (MonoMethod* setProjectFolder = core.Method(kCoreMethodSetProjectFolder))
    {
        EngineString folder = VirtualFileSystem::GetCurrentDirectory();
        // The folder is passed with a trailing separator, "/data/game" as "/data/game/". An empty
        // folder stays empty, as a lone slash would mean the root.
        if (!folder.empty())
            folder += "/";
        ConvertPathSeparatorsToPlatform(folder);
        ManagedMethodCall call;
        call.ConstructForMethod(setProjectFolder);
        call.AddString(folder.c_str());
        ManagedObjectPtr exception = nullptr;
        call.Invoke(&exception);
    }
}

bool MonoManager::EndReloadAssembly(ReloadContext& context, const AssemblyMask& mask)
{
    // The second pass adds the remaining assemblies; engine images that the first pass loaded are
    // kept.
    const bool failed = LoadAssemblies(mask);
    scripting::InitializeSynchronizationContext();
    // The tables hold class handles of the new domain.
    DestroyFieldConverterTables();
    RegisterFieldConverterTables();

    // Listeners run after the second load pass and the rebuilt converter tables, but before
    // domainReloaded.
    GetGlobalCallbacks().assembliesLoaded.Invoke();

    {
        dynamic_array<Object*> objects(kMemDynamicArray);
        // Only the classes this build registered; the list ends at the first null.
        const TypeRecord* types[2] = {};
        // Found types are packed to the front. If only MonoScript is registered it takes slot 0,
        // because a null there would end the list before it.
        size_t count = 0;
        for (const char* name : {"MonoBehaviour", "MonoScript"})
            if (const TypeRecord* type = FindTypeByName(name); type != nullptr && type->HasRuntimeIndex())
                types[count++] = type;
        if (count != 0)
            FindObjectsOfTypes(objects, types[0], types[1], static_cast<const TypeRecord*>(nullptr));
        // Survivors are reported and otherwise left alone; they do not change the result.
        if (!objects.empty())
            LogMessage("Instances of MonoBehaviour or MonoScript found during assembly reload.", 0, "", 1501, 1);
    }

    GetGlobalCallbacks().domainReloaded.Invoke();

    const uint64_t elapsed = NowMicroseconds() - context.startMicroseconds;
    PrintToLog("- Completed reload, in %6.3f seconds\n", double(TicksToNanoseconds(elapsed)) * 1e-9);
    return failed;
}

// Returns 0 when all went well, 1 when an assembly failed in the second pass and 2 when the engine
// pass failed. With 2 none of the later steps run, while 1 is returned after a completed reload.
int32_t MonoManager::ReloadAssembly()
{
    ReloadContext context;
    if (BeginReloadAssembly(context) == 2)
        return 2;
    AfterDomainLoaded();
    RebuildNativeTypeClasses();
    // The mask has to cover the engine assemblies as well, although they are loaded: a false entry
    // would make LoadAssemblies drop their images.
    const AssemblyMask mask = GetAvailableAssemblies();
    return EndReloadAssembly(context, mask) ? 1 : 0;
}

void MonoManager::Awake(int32_t)
{
    // A manager read by a tool that never started the scripting runtime (a plain load of
    // "globalgamemanagers") has no domain to load into: the reload would call into the
    // runtime's unbound entry points.
    if (!IsScriptingRuntimeInitialized())
        return;
    ReloadAssembly();
}

// ---- Shutdown

void ShutdownScriptingRuntime()
{
    // A runtime that never started, or has already stopped, has nothing to stop.
    if (!IsScriptingRuntimeInitialized())
        return;
    // The queries are removed while the runtime is still running.
    RemoveAssetBundleScriptQueries();
    // No report may ask the stopped runtime for a script's stack.
    SetScriptStackTraceProvider(nullptr);
    mono_quarn_jit_cleanup(scripting::GetRootDomain());
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    // With the default action a later crash signal ends the process in the system's usual way. The
    // zeroed structure and empty mask mean no flags and no extra blocked signals.
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Every crash handler calls into the runtime that has just stopped.
    for (int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(signalNumber, &action, nullptr);
    ReleaseScriptingRuntimeDomainState();
    ManagedProfilerHooks::Destroy();
}
