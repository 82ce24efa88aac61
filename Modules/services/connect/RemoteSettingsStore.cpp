/*
 * Holds the remote settings delivered in the "prefs" section of the connect configuration and
 * answers typed lookups by key. The configuration registry calls the store with a JSON reader; the
 * store replaces all its entries under a lock and queues a main-thread job that announces the
 * update. The job calls the installed notifier, or by default the managed callback. Lookups take
 * the same lock and return the caller's default when the key is missing or its value is of another
 * kind.
 */
#include "Modules/services/connect/RemoteSettingsStore.h"

#include "Modules/services/connect/ConnectManagedCallbacks.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/serialization/json/JSONTransfer.h"
#include "Runtime/serialization/json/JsonDocumentInternal.h"
#include "Runtime/threads/BackgroundJobQueue.h"

#include <atomic>
#include <cstring>

namespace
{
const char kPrefsSection[] = "prefs";
std::atomic<RemoteSettingsNotifier> g_Notifier{nullptr};

void RunNotifier(void* store)
{
    // The notifier is read when the job runs, not when it is queued, so one installed in between
    // is the one called. Null selects the default.
    RemoteSettingsNotifier notifier = g_Notifier.load(std::memory_order_acquire);
    (notifier != nullptr ? notifier : NotifyRemoteSettingsUpdated)(store);
}

// The value a member becomes, false when it is none of the four kinds (null, arrays,
// objects and integers outside the signed 32-bit range are left out rather than
// taking another kind).
bool ToRemoteValue(const JsonValue& node, RemoteSettingsValue& value)
{
    // The kind follows how the number was parsed: 5 becomes kInt and 5.5 becomes kFloat, and the
    // getters do not convert between them later.
    if (node.IsInt())
    {
        value.kind = RemoteSettingsValue::kInt;
        value.intValue = node.GetInt();
        return true;
    }
    if (node.IsDouble())
    {
        value.kind = RemoteSettingsValue::kFloat;
        value.floatValue = node.GetDouble();
        return true;
    }
    if (node.IsBool())
    {
        value.kind = RemoteSettingsValue::kBool;
        value.boolValue = node.GetBool();
        return true;
    }
    if (node.IsString())
    {
        value.kind = RemoteSettingsValue::kString;
        value.text.assign(node.GetString(), node.GetStringLength());
        return true;
    }
    return false;
}
} // namespace

void SetRemoteSettingsNotifier(RemoteSettingsNotifier notifier)
{
    g_Notifier.store(notifier, std::memory_order_release);
}

void NotifyRemoteSettingsUpdated(void* store)
{
    (void)store;
    // The class lives in the connect module's assembly, which a game loads after the
    // engine's own: it is found there by the assembly's name, not among the engine's.
    const ConnectManagedCallbacks* callbacks = GetConnectManagedCallbacks();
    // Without the managed callback the update goes unannounced, but the new values are already in
    // the store.
    if (callbacks == nullptr || callbacks->remoteSettingsCallOnUpdate == nullptr)
        return;
    ManagedMethodCall call;
    call.ConstructForLoadedMethod(callbacks->remoteSettingsCallOnUpdate);
    ManagedObjectPtr exception = nullptr;
    call.InvokeVoid(&exception);
}

void RemoteSettingsStore::Register(ConfigSectionRegistry* registry)
{
    if (m_Registered || registry == nullptr)
        return;
    // A refused append (a full entry) leaves nothing to unregister, so the store stays
    // unregistered and a later Register tries again.
    if (registry->Register(EngineString(kPrefsSection), &RemoteSettingsStore::OnPrefsSection, this))
        m_Registered = true;
}

void RemoteSettingsStore::Unregister(ConfigSectionRegistry* registry)
{
    if (!m_Registered || registry == nullptr)
        return;
    // The section, function and store must be the same three given to Register for the entry to be
    // recognised. The registry holds the bare store pointer, so this has to happen before the
    // store is destroyed.
    registry->Unregister(EngineString(kPrefsSection), reinterpret_cast<void*>(&RemoteSettingsStore::OnPrefsSection), this);
    m_Registered = false;
}

void RemoteSettingsStore::OnPrefsSection(void* store, const EngineString& section, JSONReadTransfer& reader)
{
    // The lengths are compared first, so memcmp reads only bytes both strings have, and a longer
    // name such as "prefs2" does not match.
    if (store != nullptr && section.size() == sizeof(kPrefsSection) - 1 && memcmp(section.c_str(), kPrefsSection, section.size()) == 0)
        static_cast<RemoteSettingsStore*>(store)->Update(reader);
}

void RemoteSettingsStore::Update(JSONReadTransfer& reader)
{
    const JsonValue* const root = reader.GetRoot();
    // The checks come before anything is cleared: a configuration without a "prefs" object leaves
    // the old entries in place and announces nothing.
    if (root == nullptr || !root->IsObject())
        return;
    const JsonValue* const prefs = FindJsonMember(*root, kPrefsSection, sizeof(kPrefsSection) - 1);
    if (prefs == nullptr || !prefs->IsObject())
        return;
    // The lock covers both the clearing and the refill, so a reader on another thread sees the
    // whole old set or the whole new one. Keys absent from the new section disappear.
    MutexAutoLock lock(m_Lock);
    m_Entries.clear();
    for (auto member = prefs->MemberBegin(); member != prefs->MemberEnd(); ++member)
    {
        RemoteSettingsValue value;
        if (!ToRemoteValue(member->value, value))
            continue;
        m_Entries.emplace(EngineString(member->name.GetString(), member->name.GetStringLength()), value);
    }
    // The job is queued even when the values are the same as before. It carries the bare store
    // pointer, which must still be valid if the installed notifier uses it.
    if (BackgroundJobQueue* queue = GetBackgroundJobQueue())
        queue->ScheduleMainThreadJob(RunNotifier, this);
}

uint32_t RemoteSettingsStore::Count() const
{
    MutexAutoLock lock(m_Lock);
    return uint32_t(m_Entries.size());
}

bool RemoteSettingsStore::HasKey(const EngineString& key) const
{
    MutexAutoLock lock(m_Lock);
    // True for a value of any kind, so a key can exist here while GetInt still returns its
    // default.
    return m_Entries.find(key) != m_Entries.end();
}

int32_t RemoteSettingsStore::GetInt(const EngineString& key, int32_t defaultValue) const
{
    MutexAutoLock lock(m_Lock);
    auto found = m_Entries.find(key);
    return found != m_Entries.end() && found->second.kind == RemoteSettingsValue::kInt ? found->second.intValue : defaultValue;
}

// An integer value is not widened: for a setting sent as 5 this returns the default. A fraction is
// stored as a double and narrowed to float here.
float RemoteSettingsStore::GetFloat(const EngineString& key, float defaultValue) const
{
    MutexAutoLock lock(m_Lock);
    auto found = m_Entries.find(key);
    return found != m_Entries.end() && found->second.kind == RemoteSettingsValue::kFloat ? float(found->second.floatValue) : defaultValue;
}

bool RemoteSettingsStore::GetBool(const EngineString& key, bool defaultValue) const
{
    MutexAutoLock lock(m_Lock);
    auto found = m_Entries.find(key);
    return found != m_Entries.end() && found->second.kind == RemoteSettingsValue::kBool ? found->second.boolValue : defaultValue;
}

EngineString RemoteSettingsStore::GetString(const EngineString& key, const EngineString& defaultValue) const
{
    MutexAutoLock lock(m_Lock);
    auto found = m_Entries.find(key);
    // The text is copied into the result before the lock is released, so a later update cannot
    // change what the caller holds.
    return found != m_Entries.end() && found->second.kind == RemoteSettingsValue::kString ? found->second.text : defaultValue;
}

void RemoteSettingsStore::GetKeys(dynamic_array<EngineString>& keys) const
{
    MutexAutoLock lock(m_Lock);
    // Keys are appended; whatever the caller's array already held stays in front.
    for (const auto& entry : m_Entries)
        keys.push_back(entry.first);
}
