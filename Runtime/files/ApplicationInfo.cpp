/*
 * Keeps two runtime-long objects, the application's details and the advertising-identifier
 * provider, and reads and writes yes/no flags in a preferences file. Registered callbacks create
 * and destroy the objects through static holders, and other subsystems plug in their services as
 * function pointers. An identifier request is queued on the provider first; a fresh result then
 * delivers the whole queue at once, otherwise the entry waits and state becomes 1. Script
 * delegates and native listeners have separate queues, and only the native one is guarded by the
 * lock. The preference functions stand apart and load the file anew on each call.
 */
#include "Runtime/files/ApplicationInfo.h"

#include "Runtime/files/FileEntry.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/TimeSinceStartup.h"

#include <cstring>
#include <new>

namespace
{
ApplicationVersionReader s_VersionReader = nullptr;
TimeSinceStartupFunction s_TimeSource = nullptr;
AdvertisingIdentifierDelegateInvoker s_DelegateInvoker = nullptr;
// Only the pointer is kept, so the installed table of functions must outlive its use here.
const PreferencesFileFunctions* s_PreferencesFunctions = nullptr;

// The comparison is strictly greater, so a result exactly this old still counts as fresh.
constexpr float kFreshResultSeconds = 120.0f;

// A static holder: the object, under Manager, 16-byte aligned.
template<typename T>
struct StaticHolder
{
    T* object = nullptr;

    // Does nothing when the object exists, so the registered callback and
    // CreateApplicationInfoObjects can both run without making a second one.
    void Create()
    {
        if (object == nullptr)
            object = new (NewWithLabel(sizeof(T), kMemManager, 16, "", __LINE__)) T();
    }
    void Destroy()
    {
        QuarnDelete(object, kMemManager);
        // Cleared so that the getters answer null after clean-up and a later Create builds a new
        // object.
        object = nullptr;
    }
};

StaticHolder<ApplicationInfo> s_ApplicationInfo;
StaticHolder<AdvertisingIdentifierProvider> s_AdvertisingProvider;

// The callbacks receive the holder's address as a plain void pointer, so the type in each cast
// must match the holder passed as the last argument.
RegisterRuntimeInitializeAndCleanup s_ApplicationInfoRegistration(
    [](void* holder) { static_cast<StaticHolder<ApplicationInfo>*>(holder)->Create(); },
    [](void* holder) { static_cast<StaticHolder<ApplicationInfo>*>(holder)->Destroy(); }, 0, &s_ApplicationInfo);
RegisterRuntimeInitializeAndCleanup s_AdvertisingProviderRegistration(
    [](void* holder) { static_cast<StaticHolder<AdvertisingIdentifierProvider>*>(holder)->Create(); },
    [](void* holder) { static_cast<StaticHolder<AdvertisingIdentifierProvider>*>(holder)->Destroy(); }, 0, &s_AdvertisingProvider);

// The player's clock since start-up, unless a test hands in its own.
float SecondsSinceStartup() { return float(s_TimeSource != nullptr ? s_TimeSource() : GetTimeSinceStartup()); }

// Computed on each call, so it follows a change of the current directory.
EngineString GlobalPreferencesPath()
{
    return AppendPathName(VirtualFileSystem::GetCurrentDirectory(), EngineString("global.prefs"));
}
}

// Both values start at 0, and the install mode and sandbox type getters return them as they are.
ApplicationInfo::ApplicationInfo() : m_Texts{EngineString(kMemString), EngineString(kMemString), EngineString(kMemString)}, m_Values{0, 0} {}

EngineString ApplicationInfo::GetApplicationVersion() const
{
    return s_VersionReader != nullptr ? s_VersionReader() : EngineString(kMemString);
}

ApplicationInfo* GetApplicationInfo() { return s_ApplicationInfo.object; }
void SetApplicationVersionReader(ApplicationVersionReader reader) { s_VersionReader = reader; }
void SetApplicationInfoTimeSource(TimeSinceStartupFunction function) { s_TimeSource = function; }
void SetAdvertisingIdentifierDelegateInvoker(AdvertisingIdentifierDelegateInvoker invoker) { s_DelegateInvoker = invoker; }
void SetPreferencesFileFunctions(const PreferencesFileFunctions* functions) { s_PreferencesFunctions = functions; }

void CreateApplicationInfoObjects()
{
    s_ApplicationInfo.Create();
    s_AdvertisingProvider.Create();
}

// Runs in the reverse order of creation.
void DestroyApplicationInfoObjects()
{
    s_AdvertisingProvider.Destroy();
    s_ApplicationInfo.Destroy();
}

AdvertisingIdentifierProvider* GetAdvertisingIdentifierProvider() { return s_AdvertisingProvider.object; }

AdvertisingIdentifierProvider::AdvertisingIdentifierProvider() : advertisingIdentifier(kMemString), errorMessage(kMemString) {}

// Waiting requests are dropped without being called. Each delegate's handle is released before its
// entry goes; for listeners only the list entries are deleted, as the listener objects belong to
// whoever registered them.
AdvertisingIdentifierProvider::~AdvertisingIdentifierProvider()
{
    while (ManagedCallback* entry = managedCallbacks)
    {
        managedCallbacks = entry->next;
        entry->delegate.Release();
        QuarnDelete(entry, kMemDefault);
    }
    MutexAutoLock guard(lock);
    while (NativeListener* entry = nativeListeners)
    {
        nativeListeners = entry->next;
        QuarnDelete(entry, kMemDefault);
    }
}

// Not a pure query: an expired result loses its valid flag here. With resultTime 10, a call at
// second 130 still answers true, while one at 131 clears the flag and answers false.
bool AdvertisingIdentifierProvider::HasFreshResult()
{
    // A stale result is dropped on the way.
    if (resultValid && SecondsSinceStartup() - resultTime > kFreshResultSeconds)
        resultValid = false;
    return resultValid;
}

uint32_t AdvertisingIdentifierProvider::GetManagedCallbackCount() const
{
    uint32_t count = 0;
    for (const ManagedCallback* entry = managedCallbacks; entry != nullptr; entry = entry->next)
        ++count;
    return count;
}

// Takes the lock, unlike the managed count, because the native list is the one that other threads
// may change.
uint32_t AdvertisingIdentifierProvider::GetNativeListenerCount()
{
    MutexAutoLock guard(lock);
    uint32_t count = 0;
    for (const NativeListener* entry = nativeListeners; entry != nullptr; entry = entry->next)
        ++count;
    return count;
}

void AdvertisingIdentifierProvider::CallManagedCallbacks()
{
    ManagedCallback* entry = managedCallbacks;
    // Detached before the walk, so a delegate that makes a new request starts a new list and
    // doesn't append to entries that are being freed.
    managedCallbacks = nullptr;
    // The list is kept in request order: first to last.
    while (entry != nullptr)
    {
        ManagedCallback* next = entry->next;
        ManagedObjectPtr target = entry->delegate.GetTarget();
        // A delegate whose target is gone, or a missing invoker, means no call, but the entry is
        // still released and deleted: each request is used up by one delivery.
        if (target != nullptr && s_DelegateInvoker != nullptr)
            s_DelegateInvoker(target, advertisingIdentifier.c_str(), trackingEnabled, errorMessage.c_str());
        entry->delegate.Release();
        QuarnDelete(entry, kMemDefault);
        entry = next;
    }
}

// Listeners aren't handed the identifier itself; they get the provider and can read it there. As
// with delegates, an entry serves for one delivery.
void AdvertisingIdentifierProvider::CallNativeListeners()
{
    MutexAutoLock guard(lock);
    NativeListener* entry = nativeListeners;
    nativeListeners = nullptr;
    while (entry != nullptr)
    {
        // Read before the entry is deleted below, since the link lives inside it.
        NativeListener* next = entry->next;
        entry->listener->OnAdvertisingIdentifier(this, trackingEnabled, errorMessage);
        QuarnDelete(entry, kMemDefault);
        entry = next;
    }
}

namespace
{
// Walks the links themselves: link points at head or at some entry's next field, so an empty list
// needs no special case. The new entry's next must already be null, or the list wouldn't end
// there. For the native list the caller holds the lock.
template<typename Entry>
void AppendEntry(Entry*& head, Entry* entry)
{
    Entry** link = &head;
    while (*link != nullptr)
        link = &(*link)->next;
    *link = entry;
}
}

// True only when a fresh result was delivered during the call and state is not 1. False covers a
// null provider as well as a request left waiting.
bool RequestAdvertisingIdentifierAsync(AdvertisingIdentifierProvider* provider, ManagedObjectPtr delegate)
{
    if (provider == nullptr)
        return false;
    auto* entry = new (NewWithLabel(sizeof(AdvertisingIdentifierProvider::ManagedCallback), kMemDefault, 16, "", __LINE__))
        AdvertisingIdentifierProvider::ManagedCallback{nullptr, ManagedReference()};
    entry->delegate.AcquireStrong(delegate);
    // Queued before the freshness check, so that immediate delivery includes this request, after
    // those already waiting.
    AppendEntry(provider->managedCallbacks, entry);
    if (provider->HasFreshResult())
    {
        provider->CallManagedCallbacks();
        return provider->state != 1;
    }
    provider->state = 1;
    return false;
}

bool RequestAdvertisingIdentifierForListener(AdvertisingIdentifierProvider* provider, AdvertisingIdentifierListener* listener)
{
    if (provider == nullptr || listener == nullptr)
        return false;
    {
        // The inner scope gives the lock back before CallNativeListeners, which takes it itself.
        MutexAutoLock guard(provider->lock);
        auto* entry = new (NewWithLabel(sizeof(AdvertisingIdentifierProvider::NativeListener), kMemDefault, 16, "", __LINE__))
            AdvertisingIdentifierProvider::NativeListener{nullptr, listener};
        AppendEntry(provider->nativeListeners, entry);
    }
    if (provider->HasFreshResult())
    {
        provider->CallNativeListeners();
        return provider->state != 1;
    }
    provider->state = 1;
    return false;
}

bool GetGlobalBoolPreference(const char* key, bool defaultValue)
{
    const PreferencesFileFunctions* functions = s_PreferencesFunctions;
    if (functions == nullptr)
        return defaultValue;
    void* table = functions->createTable();
    functions->read(table, GlobalPreferencesPath().c_str());
    EngineString value(kMemString);
    // A missing key leaves an empty text, which matches neither word below and so yields the
    // default.
    if (!functions->getString(table, key, value))
        value.clear();
    functions->destroyTable(table);
    if (value == "yes")
        return true;
    if (value == "no")
        return false;
    return defaultValue;
}

void SetGlobalBoolPreference(const char* key, bool value)
{
    const PreferencesFileFunctions* functions = s_PreferencesFunctions;
    if (functions == nullptr)
        return;
    // Built once, so that the read, the existence check and the write all concern the same file.
    const EngineString path = GlobalPreferencesPath();
    void* table = functions->createTable();
    if (!functions->read(table, path.c_str()))
    {
        // Writing the table back would replace the file's other keys with nothing:
        // only a missing file is created.
        FileEntry entry(path.c_str());
        if (entry.Exists())
        {
            functions->destroyTable(table);
            return;
        }
    }
    // The table already holds the keys that were read, so writing it whole keeps them and changes
    // just this one. After a failed read of a missing file it starts the new file.
    functions->setString(table, key, value ? "yes" : "no");
    functions->write(table, path.c_str());
    functions->destroyTable(table);
}
