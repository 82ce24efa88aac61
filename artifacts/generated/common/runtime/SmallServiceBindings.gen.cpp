// The small service binding files: boot-configuration values, crash reports (none in
// the player), Hash128 text, raw log writing, the player connection (absent in the
// player) and layer names.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/objects/TagManager.h"
#include "Runtime/services/BootConfig.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/Hash128.h"

using namespace binding;

namespace
{
// Answers script calls for boot configuration, crash reports, hash text, the log, the player
// connection and layer names. Boot values, hash text and log lines go on to native services once
// managed strings are converted, and layer names come from the TagManager, fetched on each call.
// Crash reports, the event queue and the player connection have no service behind them here, so
// their functions give fixed answers. Scripts can use a group once its Register function at the
// end has run.
ManagedStringPtr BootConfigData_Get(void*, ManagedStringPtr key)
{
    // A null key is answered at once, with no lookup in the configuration.
    if (key == nullptr)
        return ReturnString("");
    const MarshalledString name(key);
    return ReturnString(BootConfig::GetValue(name.c_str(), 0));
}

// A null key or value is passed on as no string.
void BootConfigData_Set(void*, ManagedStringPtr key, ManagedStringPtr value)
{
    const MarshalledString name(key);
    const MarshalledString text(value);
    // The managed pointers are tested, not the converted text, so a null stays distinct from an
    // empty string. The two converted strings must outlive the call, because c_str points into
    // them.
    BootConfig::Set(key != nullptr ? name.c_str() : nullptr, value != nullptr ? text.c_str() : nullptr);
}

void BootConfigData_Append(void*, ManagedStringPtr key, ManagedStringPtr value)
{
    const MarshalledString name(key);
    const MarshalledString text(value);
    BootConfig::Append(key != nullptr ? name.c_str() : nullptr, value != nullptr ? text.c_str() : nullptr);
}

const InternalCallEntry kBootConfigCalls[] = {
    {"QuarnEngine.BootConfigData::Get", Fn(BootConfigData_Get)},
    {"QuarnEngine.BootConfigData::Set", Fn(BootConfigData_Set)},
    {"QuarnEngine.BootConfigData::Append", Fn(BootConfigData_Append)},
};

ManagedArrayPtr CrashReport_GetReports()
{
    // A zero-length string array lets scripts loop over the reports without a null test.
    return scripting::CreateArray(GetCommonScriptingClasses().Class(CommonManagedClassTable::kString), sizeof(ManagedStringPtr), 0);
}

ManagedStringPtr CrashReport_GetReportData(ManagedStringPtr, double* time)
{
    *time = 0.0;
    // The time is set as well as the null result, so the caller doesn't read an unset value.
    return nullptr;
}

bool CrashReport_RemoveReport(ManagedStringPtr) { return false; }

const InternalCallEntry kCrashReportCalls[] = {
    {"QuarnEngine.CrashReport::GetReports", Fn(CrashReport_GetReports)},
    {"QuarnEngine.CrashReport::GetReportData", Fn(CrashReport_GetReportData)},
    {"QuarnEngine.CrashReport::RemoveReport", Fn(CrashReport_RemoveReport)},
};

void Hash128_INTERNAL_CALL_Parse(ManagedStringPtr text, Hash128* out)
{
    const MarshalledString digits(text);
    *out = StringToHash128(digits.c_str(), digits.size());
}

// The hash arrives as four 32-bit words, 128 bits in all, and their order is kept.
ManagedStringPtr Hash128_Internal_Hash128ToString(uint32_t word0, uint32_t word1, uint32_t word2, uint32_t word3)
{
    return ReturnString(Hash128ToString(word0, word1, word2, word3));
}

void QuarnLogWriter_WriteStringToQuarnLog(ManagedStringPtr text)
{
    if (text == nullptr)
        return;
    const MarshalledString message(text);
    // The text goes in as an argument and not as the format, so a message such as 100%d is printed
    // as it stands.
    PrintToLog("%s", message.c_str());
}

void QuarnEventQueueSystem_INTERNAL_CALL_GetGlobalEventQueue(void** out)
{
    *out = nullptr;
}

// Besides the hash calls this table holds the log writer and the event queue, so
// RegisterHash128Bindings makes those available too.
const InternalCallEntry kHash128Calls[] = {
    {"QuarnEngine.Hash128::INTERNAL_CALL_Parse", Fn(Hash128_INTERNAL_CALL_Parse)},
    {"QuarnEngine.Hash128::Internal_Hash128ToString", Fn(Hash128_Internal_Hash128ToString)},
    {"QuarnEngine.QuarnLogWriter::WriteStringToQuarnLog", Fn(QuarnLogWriter_WriteStringToQuarnLog)},
    {"QuarnEngine.QuarnEventQueueSystem::INTERNAL_CALL_GetGlobalEventQueue", Fn(QuarnEventQueueSystem_INTERNAL_CALL_GetGlobalEventQueue)},
};

bool PlayerConnectionInternal_IsConnected() { return false; }
void PlayerConnectionInternal_Nothing() {}

// Each name but IsConnected maps to the same empty function.
const InternalCallEntry kPlayerConnectionInternalCalls[] = {
    {"QuarnEngine.PlayerConnectionInternal::IsConnected", Fn(PlayerConnectionInternal_IsConnected)},
    {"QuarnEngine.PlayerConnectionInternal::Initialize", Fn(PlayerConnectionInternal_Nothing)},
    {"QuarnEngine.PlayerConnectionInternal::RegisterInternal", Fn(PlayerConnectionInternal_Nothing)},
    {"QuarnEngine.PlayerConnectionInternal::UnregisterInternal", Fn(PlayerConnectionInternal_Nothing)},
    {"QuarnEngine.PlayerConnectionInternal::SendMessage", Fn(PlayerConnectionInternal_Nothing)},
    {"QuarnEngine.PlayerConnectionInternal::PollInternal", Fn(PlayerConnectionInternal_Nothing)},
    {"QuarnEngine.PlayerConnectionInternal::DisconnectAll", Fn(PlayerConnectionInternal_Nothing)},
};

ManagedStringPtr LayerMask_LayerToName(int32_t layer)
{
    const TagManager* tags = GetTagManager();
    // Layers run from 0 to 31. The test comes before the cast to unsigned, where -1 would turn
    // into 4294967295.
    if (tags == nullptr || layer < 0 || layer >= 32)
        return ReturnString("");
    return ReturnString(tags->LayerToString(uint32_t(layer)));
}

int32_t LayerMask_NameToLayer(ManagedStringPtr name)
{
    const TagManager* tags = GetTagManager();
    const MarshalledString text(name);
    // Without a manager the answer is -1 and not 0, because 0 is a layer number that LayerToName
    // accepts.
    return tags != nullptr ? tags->StringToLayer(text.Get()) : -1;
}
} // namespace

void RegisterBootConfigDataBindings()
{
    RegisterTable(kBootConfigCalls);
}

void RegisterCrashReportBindings()
{
    RegisterTable(kCrashReportCalls);
}

void RegisterHash128Bindings()
{
    RegisterTable(kHash128Calls);
}

void RegisterPlayerConnectionInternalBindings()
{
    RegisterTable(kPlayerConnectionInternalCalls);
}

void RegisterLayerMaskBindings()
{
    scripting::RegisterInternalCall("QuarnEngine.LayerMask::LayerToName", Fn(LayerMask_LayerToName));
    scripting::RegisterInternalCall("QuarnEngine.LayerMask::NameToLayer", Fn(LayerMask_NameToLayer));
}
