#pragma once

// The managed methods of "QuarnEngine.QuarnConnectModule.dll" that the engine calls:
// the session-state notification of AnalyticsSessionInfo and the remote settings'
// update. Looked up on first use once a managed domain exists, rebuilt after every
// domain load, freed before every unload. Main thread.

#include "Runtime/Mono/ScriptingAPI.h"

#include <cstdint>

struct ConnectManagedCallbacks
{
    ManagedClassPtr sessionInfoClass;
    ManagedMethodPtr callSessionStateChanged;
    ManagedClassPtr sessionStateClass;
    ManagedMethodPtr remoteSettingsCallOnUpdate;
};

// Fills the four handles from the named assembly; each missing name logs "Unable to
// find type ..." or "Unable to find method ..." and leaves its handle null. All four
// are null, and nothing is logged, while the assembly is not loaded.
void LookUpConnectManagedCallbacks(const char* assembly, ConnectManagedCallbacks& callbacks);

// The record, built when absent; null while no managed domain exists.
const ConnectManagedCallbacks* GetConnectManagedCallbacks();

// AnalyticsSessionInfo.CallSessionStateChanged(state, id, elapsed, changed). With an
// exception slot a managed exception is stored there, else it is logged. Nothing runs
// without a domain or when the method was not found.
void InvokeSessionStateChanged(int32_t sessionState, int64_t sessionId, int64_t sessionElapsedTime, bool sessionChanged,
    ManagedObjectPtr* exception = nullptr);
