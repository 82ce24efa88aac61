#pragma once

#include "Runtime/utilities/CallbackArray.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

class PreferenceStore;

// The process-wide player preferences: one PreferenceStore, created at runtime
// initialisation and destroyed at clean-up, tied to the file "prefs" in the
// player-prefs folder by Sync. Main thread only.
namespace PlayerPrefs
{
bool SetInt(const EngineString& key, int32_t value);
bool SetFloat(const EngineString& key, float value);
bool SetString(const EngineString& key, const EngineString& value);
int32_t GetInt(const EngineString& key, int32_t defaultValue = 0);
float GetFloat(const EngineString& key, float defaultValue = 0.0f);
EngineString GetString(const EngineString& key, const EngineString& defaultValue = EngineString());
bool HasKey(const EngineString& key);
void DeleteKey(const EngineString& key);
// Runs the delete-all list with false, clears the store, runs it with true.
void DeleteAll();
// Told around every DeleteAll (false before, true after), so that a service can keep
// the keys it must outlive a user's reset with.
CallbackArray<bool>& GetDeleteAllCallbacks();

// Writes the whole store to "prefs" once anything changed in this run, otherwise
// merges the file into memory. The first write of a run first takes in the stored
// values memory has neither set nor deleted, so an early change costs no stored
// preference. Without a prefs folder it logs and changes nothing; a failed write
// is logged and leaves the old file in place.
void Sync();

// The store itself, for tests and the settings that keep their own keys.
PreferenceStore& GetStore();
// A fresh empty store, as at runtime initialisation (for tests).
void ResetStore();
} // namespace PlayerPrefs
