// The native side of QuarnEngine.PlayerPrefs: the player's stored preferences.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"
#include "artifacts/generated/common/runtime/PlayerPrefsDeleteAllListeners.h"

#include "Runtime/services/PlayerPrefs.h"

using namespace binding;

namespace
{
bool PlayerPrefs_TrySetInt(ManagedStringPtr key, int32_t value)
{
    const MarshalledString name(key);
    return PlayerPrefs::SetInt(name.Get(), value);
}

bool PlayerPrefs_TrySetFloat(ManagedStringPtr key, float value)
{
    const MarshalledString name(key);
    return PlayerPrefs::SetFloat(name.Get(), value);
}

bool PlayerPrefs_TrySetSetString(ManagedStringPtr key, ManagedStringPtr value)
{
    const MarshalledString name(key);
    const MarshalledString text(value);
    return PlayerPrefs::SetString(name.Get(), text.Get());
}

int32_t PlayerPrefs_GetInt(ManagedStringPtr key, int32_t defaultValue)
{
    const MarshalledString name(key);
    return PlayerPrefs::GetInt(name.Get(), defaultValue);
}

float PlayerPrefs_GetFloat(ManagedStringPtr key, float defaultValue)
{
    const MarshalledString name(key);
    return PlayerPrefs::GetFloat(name.Get(), defaultValue);
}

ManagedStringPtr PlayerPrefs_GetString(ManagedStringPtr key, ManagedStringPtr defaultValue)
{
    const MarshalledString name(key);
    const MarshalledString fallback(defaultValue);
    return ReturnString(PlayerPrefs::GetString(name.Get(), fallback.Get()));
}

bool PlayerPrefs_HasKey(ManagedStringPtr key)
{
    const MarshalledString name(key);
    return PlayerPrefs::HasKey(name.Get());
}

void PlayerPrefs_DeleteKey(ManagedStringPtr key)
{
    const MarshalledString name(key);
    PlayerPrefs::DeleteKey(name.Get());
}

void PlayerPrefs_DeleteAll()
{
    PlayerPrefsDeleteAllListeners& listeners = GetPlayerPrefsDeleteAllListeners();
    listeners.Invoke(0);
    PlayerPrefs::DeleteAll();
    listeners.Invoke(1);
    PlayerPrefs::Sync();
}

void PlayerPrefs_Save()
{
    PlayerPrefs::Sync();
}

const InternalCallEntry kPlayerPrefsCalls[] = {
    {"QuarnEngine.PlayerPrefs::TrySetInt", Fn(PlayerPrefs_TrySetInt)},
    {"QuarnEngine.PlayerPrefs::TrySetFloat", Fn(PlayerPrefs_TrySetFloat)},
    {"QuarnEngine.PlayerPrefs::TrySetSetString", Fn(PlayerPrefs_TrySetSetString)},
    {"QuarnEngine.PlayerPrefs::GetInt", Fn(PlayerPrefs_GetInt)},
    {"QuarnEngine.PlayerPrefs::GetFloat", Fn(PlayerPrefs_GetFloat)},
    {"QuarnEngine.PlayerPrefs::GetString", Fn(PlayerPrefs_GetString)},
    {"QuarnEngine.PlayerPrefs::HasKey", Fn(PlayerPrefs_HasKey)},
    {"QuarnEngine.PlayerPrefs::DeleteKey", Fn(PlayerPrefs_DeleteKey)},
    {"QuarnEngine.PlayerPrefs::DeleteAll", Fn(PlayerPrefs_DeleteAll)},
    {"QuarnEngine.PlayerPrefs::Save", Fn(PlayerPrefs_Save)},
};
} // namespace

PlayerPrefsDeleteAllListeners& GetPlayerPrefsDeleteAllListeners()
{
    static PlayerPrefsDeleteAllListeners s_Listeners;
    return s_Listeners;
}

void RegisterPlayerPrefsBindings()
{
    RegisterTable(kPlayerPrefsCalls);
}
