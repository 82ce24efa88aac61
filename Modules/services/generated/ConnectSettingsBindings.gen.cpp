// The native side of QuarnEngine.Connect.QuarnConnectSettings, QuarnEngine.RemoteSettings
// and QuarnEngine.Advertisements.QuarnAdsSettings. The settings calls read the connect
// settings manager of the project; a game without one answers the fresh manager's
// values (false, empty; true for the ads' initialise-on-start-up) and keeps nothing it
// is given. The remote settings calls read the process-wide connect client's store
// (nothing stored without a client).
#include "Modules/services/connect/ConnectBindings.h"

#include "Modules/services/connect/ConnectClient.h"
#include "Modules/services/connect/ConnectSettings.h"
#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/ScriptingAPI.h"

namespace
{
using binding::ManagedBool;

namespace ConnectSettingsCalls
{
// Without a settings manager this answers false, the same as a manager that is switched off.
ManagedBool GetEnabled()
{
    const QuarnConnectSettings* settings = GetConnectSettingsOrNull();
    return settings != nullptr && settings->GetEnabled();
}

// With no manager the value goes nowhere, and GetEnabled still answers false afterwards. The other
// setters of this group behave the same way.
void SetEnabled(ManagedBool enabled)
{
    if (QuarnConnectSettings* settings = GetConnectSettingsOrNull())
        settings->SetEnabled(enabled != 0);
}

ManagedBool GetTestMode()
{
    const QuarnConnectSettings* settings = GetConnectSettingsOrNull();
    return settings != nullptr && settings->GetTestMode();
}

void SetTestMode(ManagedBool testMode)
{
    if (QuarnConnectSettings* settings = GetConnectSettingsOrNull())
        settings->SetTestMode(testMode != 0);
}

int32_t GetTestInitMode()
{
    const QuarnConnectSettings* settings = GetConnectSettingsOrNull();
    // Zero is the answer without a manager, so it does not show whether one exists.
    return settings != nullptr ? settings->GetTestInitMode() : 0;
}

// The mode is passed on as a plain number, with no range check here.
void SetTestInitMode(int32_t mode)
{
    if (QuarnConnectSettings* settings = GetConnectSettingsOrNull())
        settings->SetTestInitMode(mode);
}

ManagedStringPtr GetTestEventUrl()
{
    const QuarnConnectSettings* settings = GetConnectSettingsOrNull();
    // The empty EngineString gives both arms a string to return, so a script reads an empty text
    // when there is no manager.
    return binding::ReturnString(settings != nullptr ? settings->GetTestEventUrl() : EngineString());
}

void SetTestEventUrl(ManagedStringPtr url)
{
    // The URL is converted only when there is a manager to take it. The marshalled temporary lives
    // until the end of the call statement, so what Get() returns stays valid while the setter
    // runs.
    if (QuarnConnectSettings* settings = GetConnectSettingsOrNull())
        settings->SetTestEventUrl(binding::MarshalledString(url).Get());
}

ManagedStringPtr GetTestConfigUrl()
{
    const QuarnConnectSettings* settings = GetConnectSettingsOrNull();
    return binding::ReturnString(settings != nullptr ? settings->GetTestConfigUrl() : EngineString());
}

// Follows SetTestEventUrl, including the lifetime of the marshalled text.
void SetTestConfigUrl(ManagedStringPtr url)
{
    if (QuarnConnectSettings* settings = GetConnectSettingsOrNull())
        settings->SetTestConfigUrl(binding::MarshalledString(url).Get());
}

// The text after "::" must be the managed accessor's name, with its get_ or set_ prefix. A
// function left out of the table is not bound.
const binding::InternalCallEntry kCalls[] = {
    {"QuarnEngine.Connect.QuarnConnectSettings::get_enabled", binding::Fn(GetEnabled)},
    {"QuarnEngine.Connect.QuarnConnectSettings::set_enabled", binding::Fn(SetEnabled)},
    {"QuarnEngine.Connect.QuarnConnectSettings::get_testMode", binding::Fn(GetTestMode)},
    {"QuarnEngine.Connect.QuarnConnectSettings::set_testMode", binding::Fn(SetTestMode)},
    {"QuarnEngine.Connect.QuarnConnectSettings::get_testInitMode", binding::Fn(GetTestInitMode)},
    {"QuarnEngine.Connect.QuarnConnectSettings::set_testInitMode", binding::Fn(SetTestInitMode)},
    {"QuarnEngine.Connect.QuarnConnectSettings::get_testEventUrl", binding::Fn(GetTestEventUrl)},
    {"QuarnEngine.Connect.QuarnConnectSettings::set_testEventUrl", binding::Fn(SetTestEventUrl)},
    {"QuarnEngine.Connect.QuarnConnectSettings::get_testConfigUrl", binding::Fn(GetTestConfigUrl)},
    {"QuarnEngine.Connect.QuarnConnectSettings::set_testConfigUrl", binding::Fn(SetTestConfigUrl)},
};
} // namespace ConnectSettingsCalls

namespace RemoteSettingsCalls
{
// Points into the client, which keeps ownership; do not delete it or hold it longer than the
// client. The const limits the calls below to reading, since the store is filled by its section
// callback.
const RemoteSettingsStore* StoreOrNull()
{
    ConnectClient* client = GetConnectClient();
    return client != nullptr ? &client->GetRemoteSettings() : nullptr;
}

// Returns no result and reads no value back. A script learns of new values through the
// notification that the store schedules after an update.
void ForceUpdate()
{
    if (ConnectClient* client = GetConnectClient())
        client->RefreshConfig();
}

// The count is only a snapshot: the configuration thread may replace the content before the
// script's next call.
int32_t GetCount()
{
    const RemoteSettingsStore* store = StoreOrNull();
    return store != nullptr ? int32_t(store->Count()) : 0;
}

ManagedArrayPtr GetKeys()
{
    dynamic_array<EngineString> keys(kMemTempAlloc);
    // The store copies its keys into this list under its lock, and the managed array is then built
    // from the copy without the lock. Without a client the list stays empty and the script gets an
    // array of length 0, not null.
    if (const RemoteSettingsStore* store = StoreOrNull())
        store->GetKeys(keys);
    // The length comes from the copied list and not from GetCount, because an update between two
    // calls to the store could change the number. The elements are references, hence the pointer
    // size.
    ManagedArrayPtr array = scripting::CreateArray(
        GetCommonScriptingClasses().Class(CommonManagedClassTable::kString), sizeof(ManagedStringPtr), int32_t(keys.size()));
    // Index for index, so the array keeps the key order of the store.
    for (size_t i = 0; i < keys.size(); ++i)
        scripting::SetArrayStringElement(array, int32_t(i), binding::ReturnString(keys[i]));
    return array;
}

ManagedBool HasKey(ManagedStringPtr key)
{
    const RemoteSettingsStore* store = StoreOrNull();
    // The && stops at a missing store, so the key is not converted for nothing.
    return store != nullptr && store->HasKey(binding::MarshalledString(key).Get());
}

int32_t GetInt(ManagedStringPtr key, int32_t defaultValue)
{
    const RemoteSettingsStore* store = StoreOrNull();
    // The default serves twice: the store gets it for a lookup that finds no usable value, and it
    // is returned directly when there is no client.
    return store != nullptr ? store->GetInt(binding::MarshalledString(key).Get(), defaultValue) : defaultValue;
}

float GetFloat(ManagedStringPtr key, float defaultValue)
{
    const RemoteSettingsStore* store = StoreOrNull();
    return store != nullptr ? store->GetFloat(binding::MarshalledString(key).Get(), defaultValue) : defaultValue;
}

ManagedBool GetBool(ManagedStringPtr key, ManagedBool defaultValue)
{
    const RemoteSettingsStore* store = StoreOrNull();
    // The default is reduced to true or false on both paths, so a managed 2 comes back as 1.
    return store != nullptr ? store->GetBool(binding::MarshalledString(key).Get(), defaultValue != 0) : defaultValue != 0;
}

ManagedStringPtr GetString(ManagedStringPtr key, ManagedStringPtr defaultValue)
{
    const RemoteSettingsStore* store = StoreOrNull();
    // Converted up front because both paths below use it. As a named local it outlives the whole
    // return expression, while the key is converted only when there is a store to ask.
    const binding::MarshalledString fallback(defaultValue);
    return binding::ReturnString(store != nullptr ? store->GetString(binding::MarshalledString(key).Get(), fallback.Get()) : fallback.Get());
}

const binding::InternalCallEntry kCalls[] = {
    {"QuarnEngine.RemoteSettings::ForceUpdate", binding::Fn(ForceUpdate)},
    {"QuarnEngine.RemoteSettings::GetCount", binding::Fn(GetCount)},
    {"QuarnEngine.RemoteSettings::GetKeys", binding::Fn(GetKeys)},
    {"QuarnEngine.RemoteSettings::HasKey", binding::Fn(HasKey)},
    {"QuarnEngine.RemoteSettings::GetInt", binding::Fn(GetInt)},
    {"QuarnEngine.RemoteSettings::GetFloat", binding::Fn(GetFloat)},
    {"QuarnEngine.RemoteSettings::GetBool", binding::Fn(GetBool)},
    {"QuarnEngine.RemoteSettings::GetString", binding::Fn(GetString)},
};
} // namespace RemoteSettingsCalls

namespace AdsSettingsCalls
{
// The block is part of the settings manager, so the pointer is borrowed and is null exactly when
// the manager is missing.
QuarnAdsSettings* AdsOrNull()
{
    QuarnConnectSettings* settings = GetConnectSettingsOrNull();
    return settings != nullptr ? &settings->GetAds() : nullptr;
}

// The platform number is ignored and the answer is always 1, even after SetPlatformEnabled was
// given false.
ManagedBool IsPlatformEnabled(int32_t)
{
    return 1;
}

// Both arguments are discarded. The call stays in the table so that the managed method has
// something to bind to.
void SetPlatformEnabled(int32_t, ManagedBool) {}

ManagedBool GetEnabled()
{
    const QuarnAdsSettings* ads = AdsOrNull();
    return ads != nullptr && ads->m_Enabled;
}

void SetEnabled(ManagedBool enabled)
{
    // Enabling goes through the block's SetEnabled, while the other ads setters here assign their
    // fields directly; keep that difference when changing this.
    if (QuarnAdsSettings* ads = AdsOrNull())
        ads->SetEnabled(enabled != 0);
}

ManagedBool GetInitializeOnStartup()
{
    // The fresh block's value when there is no block.
    const QuarnAdsSettings* ads = AdsOrNull();
    // The test is turned round compared with the other getters: a null block makes the || true at
    // once, and otherwise the field decides.
    return ads == nullptr || ads->m_InitializeOnStartup;
}

// Without a block the value is dropped, so a script that sets false still reads true.
void SetInitializeOnStartup(ManagedBool initialize)
{
    if (QuarnAdsSettings* ads = AdsOrNull())
        ads->m_InitializeOnStartup = initialize != 0;
}

ManagedBool GetTestMode()
{
    const QuarnAdsSettings* ads = AdsOrNull();
    return ads != nullptr && ads->m_TestMode;
}

void SetTestMode(ManagedBool testMode)
{
    if (QuarnAdsSettings* ads = AdsOrNull())
        ads->m_TestMode = testMode != 0;
}

// One game id for every platform: the argument selects nothing.
ManagedStringPtr GetGameId(int32_t)
{
    // A call for platform 1 and a call for platform 2 return the same text.
    const QuarnAdsSettings* ads = AdsOrNull();
    return binding::ReturnString(ads != nullptr ? ads->m_GameId : EngineString());
}

void SetGameId(int32_t, ManagedStringPtr gameId)
{
    // Setting the id for one platform replaces it for all of them, as there is a single field.
    if (QuarnAdsSettings* ads = AdsOrNull())
        ads->m_GameId = binding::MarshalledString(gameId).Get();
}

// Plain methods such as GetGameId are listed without a get_ prefix, unlike the properties around
// them.
const binding::InternalCallEntry kCalls[] = {
    {"QuarnEngine.Advertisements.QuarnAdsSettings::IsPlatformEnabled", binding::Fn(IsPlatformEnabled)},
    {"QuarnEngine.Advertisements.QuarnAdsSettings::SetPlatformEnabled", binding::Fn(SetPlatformEnabled)},
    {"QuarnEngine.Advertisements.QuarnAdsSettings::get_enabled", binding::Fn(GetEnabled)},
    {"QuarnEngine.Advertisements.QuarnAdsSettings::set_enabled", binding::Fn(SetEnabled)},
    {"QuarnEngine.Advertisements.QuarnAdsSettings::get_initializeOnStartup", binding::Fn(GetInitializeOnStartup)},
    {"QuarnEngine.Advertisements.QuarnAdsSettings::set_initializeOnStartup", binding::Fn(SetInitializeOnStartup)},
    {"QuarnEngine.Advertisements.QuarnAdsSettings::get_testMode", binding::Fn(GetTestMode)},
    {"QuarnEngine.Advertisements.QuarnAdsSettings::set_testMode", binding::Fn(SetTestMode)},
    {"QuarnEngine.Advertisements.QuarnAdsSettings::GetGameId", binding::Fn(GetGameId)},
    {"QuarnEngine.Advertisements.QuarnAdsSettings::SetGameId", binding::Fn(SetGameId)},
};
} // namespace AdsSettingsCalls
} // namespace

void RegisterConnectSettingsBindings()
{
    // Each table is named with its namespace, because all three are called kCalls and functions
    // such as GetEnabled exist in more than one of them.
    binding::RegisterTable(ConnectSettingsCalls::kCalls);
    binding::RegisterTable(RemoteSettingsCalls::kCalls);
    binding::RegisterTable(AdsSettingsCalls::kCalls);
}
