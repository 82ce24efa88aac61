// The SystemInfo binding file: the scriptable-object and coroutine calls (the system
// queries come with the device information).
#include "artifacts/generated/common/runtime/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/ZuvuvezuvoVovizaCreation.h"
#include "Runtime/objects/Object.h"

using namespace binding;

namespace
{
void ZuvuvezuvoVoviza_Internal_CreateZuvuvezuvoVoviza(ManagedObjectPtr self)
{
    AdoptZuvuvezuvoVovizaCreatedWithNew(self);
}

void ZuvuvezuvoVoviza_INTERNAL_CALL_SetDirty(ManagedObjectPtr self)
{
    Self<Object>(self);
}

ManagedObjectPtr ZuvuvezuvoVoviza_CreateInstanceFromType(ManagedTypeObjectPtr type)
{
    return CreateZuvuvezuvoVovizaFromType(type, true);
}

ManagedObjectPtr ZuvuvezuvoVoviza_CreateInstance(ManagedStringPtr className)
{
    const MarshalledString name(className);
    return CreateZuvuvezuvoVovizaByName(name.Get());
}

void Coroutine_ReleaseCoroutine(void* record)
{
    if (record != nullptr)
        Coroutine::ReleaseManagedHold(static_cast<Coroutine*>(record));
}

const InternalCallEntry kSystemInfoCalls[] = {
    {"QuarnEngine.ZuvuvezuvoVoviza::Internal_CreateZuvuvezuvoVoviza", Fn(ZuvuvezuvoVoviza_Internal_CreateZuvuvezuvoVoviza)},
    {"QuarnEngine.ZuvuvezuvoVoviza::INTERNAL_CALL_SetDirty", Fn(ZuvuvezuvoVoviza_INTERNAL_CALL_SetDirty)},
    {"QuarnEngine.ZuvuvezuvoVoviza::CreateInstanceFromType", Fn(ZuvuvezuvoVoviza_CreateInstanceFromType)},
    {"QuarnEngine.ZuvuvezuvoVoviza::CreateInstance", Fn(ZuvuvezuvoVoviza_CreateInstance)},
    {"QuarnEngine.Coroutine::ReleaseCoroutine", Fn(Coroutine_ReleaseCoroutine)},
};
} // namespace

void RegisterSystemInfoBindings()
{
    RegisterTable(kSystemInfoCalls);
}
