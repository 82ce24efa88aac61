/*
 * Finds, opens and lists native plug-in libraries, then passes device, render and audio calls on
 * to the functions they export. A load request goes from name to stored or searched path, then to
 * dlopen, symbol lookup and registration, which runs the plug-in's load function. Names with their
 * paths and opened plug-ins sit in two shared lists, each with its own mutex. The lists exist only
 * between the registered create and destroy callbacks, so the public functions test the shared
 * pointer first or rely on a helper that does.
 */
#include "Runtime/plugins/NativePlugins.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/shaders/ShaderCompilerExtensions.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/ScriptingRuntimeDomain.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/files/DataFolder.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/threads/Log.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/dynamic_array.h"
#include "platform/linux/NativePluginPreloading.h"
#include "platform/linux/window/DeviceThreadOwnership.h"

#include <dlfcn.h>

#include <cstring>

namespace
{
// A requested name and the path chosen for it. Entries are allocated one by one and
// never move: LoadNativePlugin answers the stored path's text.
struct NativePluginPath
{
    // The name exactly as requested, folder part included; it is the sort key, so it must not
    // change once the entry is in the list.
    EngineString name;
    EngineString path;
};

struct NativePluginTables
{
    // One record per distinct library handle. Records are only appended, so an index keeps meaning
    // the same plug-in until the tables are destroyed.
    dynamic_array<NativePluginRecord> plugins{kMemManager};
    // Ordered by name (byte order, shorter first on a common prefix).
    dynamic_array<NativePluginPath*> paths{kMemManager};
    // Guards the path list's order and lookups. It is released before a library is opened, so it
    // is never held together with the plug-in list's mutex.
    Mutex pathsMutex;
    // Guards the plug-in list's check and append: imports resolve on other threads too.
    Mutex pluginsMutex;
};

// Null before creation and after destruction.
NativePluginTables* s_NativePlugins = nullptr;

// Record i of the plug-in list, copied under the lock: the calls that follow run
// without it and may load further plug-ins, which append (and may move the list).
bool GetNativePluginRecord(size_t index, NativePluginRecord& record)
{
    if (s_NativePlugins == nullptr)
        return false;
    MutexAutoLock lock(s_NativePlugins->pluginsMutex);
    if (index >= s_NativePlugins->plugins.size())
        return false;
    // On a false return the caller's record is left as it was, which is why the loops stop on the
    // result and not on the contents.
    record = s_NativePlugins->plugins[index];
    return true;
}

// Negative, zero or positive, as memcmp. For "ab" and "abc" the two common bytes match, so the
// sizes decide and the answer is -1.
int ComparePluginNames(const EngineString& a, const EngineString& b)
{
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    const int result = memcmp(a.c_str(), b.c_str(), common);
    if (result != 0)
        return result;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Binary search for the first entry not less than the name, which is also where a new name must be
// inserted. With "a", "c", "e" and the name "d", middle 1 moves low to 2, middle 2 moves high to
// 2, and the answer is 2. The result may equal the list's size, so check it before indexing. The
// caller holds the path mutex.
size_t PluginPathLowerBound(const EngineString& name)
{
    const dynamic_array<NativePluginPath*>& paths = s_NativePlugins->paths;
    size_t low = 0;
    size_t high = paths.size();
    while (low < high)
    {
        const size_t middle = (low + high) / 2;
        if (ComparePluginNames(paths[middle]->name, name) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// The stored entry of the name, or null. The caller holds the mutex.
NativePluginPath* FindPluginPath(const EngineString& name)
{
    const size_t index = PluginPathLowerBound(name);
    dynamic_array<NativePluginPath*>& paths = s_NativePlugins->paths;
    return index < paths.size() && ComparePluginNames(paths[index]->name, name) == 0 ? paths[index] : nullptr;
}

// The library beside the managed runtime, else the plug-in folders, else the name.
EngineString SearchPluginPath(const EngineString& name)
{
    // The folder follows the runtime in use, so a plug-in beside the other runtime is not picked
    // up by this first try.
    const char* runtimeFolder = GetScriptingRuntimeKind() == kScriptingRuntimeLatest ? "MonoBleedingEdge" : "Mono";
    const size_t slash = name.rfind('/');
    // The first try drops any folder: "sub/libfoo.so" is looked for as "libfoo.so". The fallback
    // search below still gets the full name.
    const EngineString file = slash == EngineString::npos ? name : name.substr(slash + 1);
    const EngineString candidate = AppendPathName(AppendPathName(AppendPathName(GetDataFolder(), runtimeFolder), "x86_64"), file);
    if (IsFileCreated(candidate))
        return candidate;
    return FindNativePluginPath(name.c_str());
}

// A missing export gives null, which is normal: a plug-in may export any subset of the entry
// points, so test a pointer before calling it.
template<class Function>
Function LookUpPluginEntry(void* handle, const char* name)
{
    return reinterpret_cast<Function>(dlsym(handle, name));
}

void OpenNativePlugin(const EngineString& path, void** handle)
{
    // RTLD_NOW resolves undefined functions here, so a library with a missing dependency fails at
    // this call and not later in the middle of a frame.
    void* library = dlopen(path.c_str(), RTLD_NOW);
    if (library == nullptr)
    {
        // dlerror may answer null, and the text is needed before another dl call replaces it.
        const char* error = dlerror();
        const EngineString message = FormatString("Plugins: Couldn't open %s, error: %s", path.c_str(), error != nullptr ? error : "");
        LogMessage(message.c_str(), 0, "", 0, 0x4);
        return;
    }
    NativePluginRecord record;
    record.handle = library;
    record.setGraphicsDevice = LookUpPluginEntry<PluginSetGraphicsDeviceFunc>(library, "QuarnSetGraphicsDevice");
    record.renderEvent = LookUpPluginEntry<PluginRenderEventFunc>(library, "QuarnRenderEvent");
    record.getAudioEffects = LookUpPluginEntry<PluginGetAudioEffectDefinitionsFunc>(library, "QuarnGetAudioEffectDefinitions");
    record.pluginLoad = LookUpPluginEntry<PluginLoadFunc>(library, "QuarnPluginLoad");
    record.pluginUnload = LookUpPluginEntry<PluginUnloadFunc>(library, "QuarnPluginUnload");
    record.renderingExtEvent = LookUpPluginEntry<RenderingExtEventFunc>(library, "QuarnRenderingExtEvent");
    record.renderingExtQuery = LookUpPluginEntry<RenderingExtQueryFunc>(library, "QuarnRenderingExtQuery");
    record.shaderCompilerEvent = LookUpPluginEntry<PluginShaderCompilerExtEventFunc>(library, "QuarnShaderCompilerExtEvent");
    // Opening a library that is already loaded gives the same handle, and registration drops that
    // repeat, so reaching this line twice does not run the load function twice.
    RegisterNativePlugin(record);
    if (handle != nullptr)
        *handle = library;
}

bool IsOpenGLFamily(GfxRendererId renderer)
{
    return renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x || renderer == kGfxRendererOpenGLCore;
}

// The device layer's device events reach every listed plug-in.
void NotifyPluginsOfDeviceEvent(void* device, int32_t renderer, int32_t eventType)
{
    // The bound is checked anew at each step, so a plug-in appended by one of these calls is also
    // reached in the same pass.
    NativePluginRecord record;
    for (size_t i = 0; GetNativePluginRecord(i, record); ++i)
        if (record.setGraphicsDevice != nullptr)
            record.setGraphicsDevice(device, renderer, eventType);
}

// Each plug-in's render event between the real device's hooks; nothing without a device.
void NotifyPluginsOfRenderEvent(int32_t eventID)
{
    if (!IsGfxDevice())
        return;
    GfxDevice* device = GetRealGfxDevice();
    NativePluginRecord record;
    for (size_t i = 0; GetNativePluginRecord(i, record); ++i)
    {
        if (record.renderEvent == nullptr)
            continue;
        // The hooks enclose each plug-in separately, so one plug-in's rendering is closed off
        // before the next begins.
        device->BeforePluginRender();
        record.renderEvent(eventID);
        device->AfterPluginRender();
    }
}

// The scripting runtime's lookup of a plug-in a script imports.
const char* FindNativePluginForScripts(const char* name)
{
    return LoadNativePlugin(name, nullptr);
}

void CreateNativePluginTables(void*)
{
    s_NativePlugins = QUARN_NEW(NativePluginTables, kMemManager)();
    SetNativePluginNotifiers(NotifyPluginsOfDeviceEvent, NotifyPluginsOfRenderEvent);
    SetNativePluginFinder(FindNativePluginForScripts);
}

void DestroyNativePluginTables(void*)
{
    // The callbacks are withdrawn before the tables they use are freed.
    SetNativePluginFinder(nullptr);
    SetNativePluginNotifiers(nullptr, nullptr);
    if (s_NativePlugins == nullptr)
        return;
    for (NativePluginPath* entry : s_NativePlugins->paths)
        QuarnDelete(entry, kMemManager);
    QuarnDelete(s_NativePlugins, kMemManager);
    s_NativePlugins = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_NativePluginTablesRegistration(CreateNativePluginTables, DestroyNativePluginTables);
} // namespace

// Answers the stored path even if opening failed; null means the tables do not exist. To learn
// whether the library opened, pass a handle, which is cleared first and set on success.
const char* LoadNativePlugin(const char* name, void** handle)
{
    const EngineString requested(name != nullptr ? name : "");
    if (handle != nullptr)
        *handle = nullptr;
    if (s_NativePlugins == nullptr)
        return nullptr;

    NativePluginPath* entry;
    {
        MutexAutoLock lock(s_NativePlugins->pathsMutex);
        entry = FindPluginPath(requested);
    }
    // The entry is used after the lock ends: inserts shift pointers in the list, not the entries,
    // and entries live until the tables are destroyed.
    if (entry != nullptr)
    {
        if (!entry->path.empty() && entry->path != requested)
            OpenNativePlugin(entry->path, handle);
        return entry->path.c_str();
    }

    // The search checks for files, so it runs without the lock, and the name has to be looked up
    // again afterwards.
    EngineString path = SearchPluginPath(requested);
    {
        MutexAutoLock lock(s_NativePlugins->pathsMutex);
        // Another thread may have searched for the same name meanwhile: its entry stays.
        entry = FindPluginPath(requested);
        if (entry == nullptr)
        {
            entry = QUARN_NEW(NativePluginPath, kMemManager)();
            entry->name = requested;
            entry->path = path;
            // The position is computed under the same lock as the insert, which keeps the list
            // sorted for the binary search.
            s_NativePlugins->paths.insert(s_NativePlugins->paths.begin() + PluginPathLowerBound(requested), entry);
        }
    }
    // Uses the entry's path, not the local one, so threads that raced on a name open the same
    // file.
    OpenNativePlugin(entry->path, handle);
    return entry->path.c_str();
}

void RegisterNativePlugin(const NativePluginRecord& record)
{
    if (s_NativePlugins == nullptr)
        return;
    {
        // The check and the append share one lock, so two threads cannot both list a handle. The
        // lock ends before the plug-in's code runs, since its load function may load further
        // plug-ins.
        MutexAutoLock lock(s_NativePlugins->pluginsMutex);
        dynamic_array<NativePluginRecord>& plugins = s_NativePlugins->plugins;
        for (const NativePluginRecord& listed : plugins)
            if (listed.handle == record.handle)
                return;
        plugins.push_back(record);
    }

    const bool hasDevice = IsGfxDevice();
    if (record.pluginLoad != nullptr)
    {
        DeviceThreadOwnership ownership;
        record.pluginLoad(GetPluginInterfaceRegistry());
        // The plug-in may have changed the GL state the device has cached.
        if (hasDevice && IsOpenGLFamily(GetGfxDevice()->GetRenderer()))
            GetGfxDevice()->InvalidateState();
    }
    // Comes after the load function, so the plug-in already has the interface registry when it is
    // told of a device that exists by now.
    if (hasDevice && record.setGraphicsDevice != nullptr)
    {
        DeviceThreadOwnership ownership;
        GfxDevice* device = GetGfxDevice();
        record.setGraphicsDevice(device->GetNativeGfxDevice(), device->GetRenderer(), 0);
    }
    RegisterRenderingExtension(record.handle, record.renderingExtEvent, record.renderingExtQuery);
    RegisterShaderCompilerExtension(record.handle, record.shaderCompilerEvent);
}

void LoadPreloadedPlugins()
{
    const BuildSettings* settings = GetBuildSettingsPtr();
    if (settings == nullptr || s_NativePlugins == nullptr)
        return;
    // The load's result is ignored: a name that fails to open does not stop the rest, and the
    // event is sent after each name.
    for (const EngineString& name : settings->preloadedPlugins)
    {
        LoadNativePlugin(name.c_str(), nullptr);
        SendGraphicsDeviceEvent(nullptr, kGfxRendererNull, kGfxDeviceEventInitialize);
    }
}

// The pointer leads into the list's own storage, so do not keep it across a plug-in load, which
// may move the list. An empty list gives null and a count of 0.
const NativePluginRecord* GetNativePlugins(size_t& count)
{
    count = s_NativePlugins != nullptr ? s_NativePlugins->plugins.size() : 0;
    return count != 0 ? s_NativePlugins->plugins.data() : nullptr;
}


size_t GetNativePluginCount()
{
    if (s_NativePlugins == nullptr)
        return 0;
    MutexAutoLock lock(s_NativePlugins->pluginsMutex);
    return s_NativePlugins->plugins.size();
}

// Answers 0 and leaves the definitions untouched if the index is past the end or the plug-in
// exports no audio function.
int32_t GetNativePluginAudioEffectDefinitions(size_t index, void*** definitions)
{
    NativePluginRecord record;
    if (!GetNativePluginRecord(index, record) || record.getAudioEffects == nullptr)
        return 0;
    return record.getAudioEffects(definitions);
}
