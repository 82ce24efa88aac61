#pragma once

#include "Modules/services/connect/ConfigSectionRegistry.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <map>

class JSONReadTransfer;

// One server-side setting: an int, a double, a bool or a text.
struct RemoteSettingsValue
{
    enum Kind : int32_t
    {
        kInt = 0,
        kFloat = 1,
        kBool = 2,
        kString = 3,
    };
    int32_t kind = kInt;
    union
    {
        int32_t intValue;
        double floatValue;
        bool boolValue;
    };
    EngineString text;

    RemoteSettingsValue() : floatValue(0.0) {}
};

// The values of the "prefs" section of the last configuration document that had one.
// Updated on the configuration thread, read by scripts on the main thread: every
// access to the map is under the store's lock. After each update the managed side is
// told on the main thread (RemoteSettings.CallOnUpdate).
class RemoteSettingsStore
{
public:
    RemoteSettingsStore() = default;
    RemoteSettingsStore(const RemoteSettingsStore&) = delete;
    RemoteSettingsStore& operator=(const RemoteSettingsStore&) = delete;

    // Once per store; nothing with a null registry.
    void Register(ConfigSectionRegistry* registry);
    void Unregister(ConfigSectionRegistry* registry);
    bool IsRegistered() const { return m_Registered; }

    // The section callback (the store is the user data).
    static void OnPrefsSection(void* store, const EngineString& section, JSONReadTransfer& reader);
    // Replaces the content by the root's "prefs" object and schedules the managed
    // notification; a document without one (or where it is not an object) changes
    // nothing and notifies no one.
    void Update(JSONReadTransfer& reader);

    uint32_t Count() const;
    bool HasKey(const EngineString& key) const;
    int32_t GetInt(const EngineString& key, int32_t defaultValue) const;
    float GetFloat(const EngineString& key, float defaultValue) const;
    bool GetBool(const EngineString& key, bool defaultValue) const;
    EngineString GetString(const EngineString& key, const EngineString& defaultValue) const;
    // Appends every key, in key order.
    void GetKeys(dynamic_array<EngineString>& keys) const;

private:
    std::map<EngineString, RemoteSettingsValue, SectionNameLess> m_Entries;
    mutable Mutex m_Lock;
    bool m_Registered = false;
};

// The main-thread job after an update: calls the static managed method
// QuarnEngine.RemoteSettings.CallOnUpdate of "QuarnEngine.QuarnConnectModule.dll"
// without arguments when it is there.
void NotifyRemoteSettingsUpdated(void* store);

// What the main-thread job runs (NotifyRemoteSettingsUpdated unless replaced; null
// restores it). For tests without a scripting domain.
typedef void (*RemoteSettingsNotifier)(void* store);
void SetRemoteSettingsNotifier(RemoteSettingsNotifier notifier);
