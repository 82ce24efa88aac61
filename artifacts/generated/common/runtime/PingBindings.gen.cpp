// The native side of QuarnEngine.Ping: a ping record per script object, queued with
// the network manager, which holds its own reference.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Modules/networking/NetworkManager.h"
#include "Modules/networking/Ping.h"
#include "Runtime/memory/Allocation.h"

using namespace binding;

namespace
{
// Tolerates a null script object as well as one whose record is gone; both come back as null, and
// the caller decides whether that is an error.
Ping* PingOf(ManagedObjectPtr self)
{
    return self != nullptr ? static_cast<Ping*>(scripting::GetWrapperNativePointer(self)) : nullptr;
}

// For the properties that have no sensible answer without a record. The dereference at the end
// relies on the raise leaving this function.
Ping& PingOrRaise(ManagedObjectPtr self)
{
    Ping* ping = PingOf(self);
    if (ping == nullptr)
        scripting::RaiseNullReferenceException("GetRef");
    return *ping;
}

void Ping_ctor(ManagedObjectPtr self, ManagedStringPtr address)
{
    Ping* ping = nullptr;
    {
        // The converted address lives only inside this block, so nothing may use its text once the
        // record has been built.
        const MarshalledString text(address);
        ping = QUARN_NEW(Ping, kMemNetwork)(text.Get());
    }
    // Attached before queueing, so the script object already has its record when the manager
    // learns of it.
    scripting::SetWrapperNativePointer(self, ping);
    networking::GetNetworkManager().QueuePing(ping);
}

// The field is cleared before the record is released, so a second call finds nothing.
void Ping_DestroyPing(ManagedObjectPtr self)
{
    if (self == nullptr)
        return;
    // The native pointer is the first field after the managed object header. It is addressed
    // directly because the exchange below needs the field itself.
    void** field = reinterpret_cast<void**>(reinterpret_cast<char*>(self) + kManagedObjectHeaderSize);
    // Swapping in null atomically gives the pointer to one caller only: if two threads arrive
    // together, the second reads null and the reference is released once.
    if (Ping* ping = static_cast<Ping*>(__atomic_exchange_n(field, nullptr, __ATOMIC_ACQ_REL)))
        ping->Release();
}

// Answers false for a destroyed ping, while get_time and get_ip raise.
bool Ping_get_isDone(ManagedObjectPtr self)
{
    Ping* ping = PingOf(self);
    return ping != nullptr && ping->IsDone();
}

int32_t Ping_get_time(ManagedObjectPtr self) { return PingOrRaise(self).GetTime(); }
ManagedStringPtr Ping_get_ip(ManagedObjectPtr self) { return ReturnString(PingOrRaise(self).GetIP()); }

const InternalCallEntry kPingCalls[] = {
    {"QuarnEngine.Ping::.ctor", Fn(Ping_ctor)},
    {"QuarnEngine.Ping::DestroyPing", Fn(Ping_DestroyPing)},
    {"QuarnEngine.Ping::get_isDone", Fn(Ping_get_isDone)},
    {"QuarnEngine.Ping::get_time", Fn(Ping_get_time)},
    {"QuarnEngine.Ping::get_ip", Fn(Ping_get_ip)},
};
} // namespace

void RegisterPingBindings()
{
    RegisterTable(kPingCalls);
}
