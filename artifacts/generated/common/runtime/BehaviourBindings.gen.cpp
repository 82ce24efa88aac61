// The native side of QuarnEngine.Behaviour: the enabled flag.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/objects/Behaviour.h"

using namespace binding;

namespace
{
bool Behaviour_get_enabled(ManagedObjectPtr self)
{
    return Self<Behaviour>(self).GetEnabled();
}

void Behaviour_set_enabled(ManagedObjectPtr self, bool value)
{
    // Goes through the setter and not straight to a flag, so the behaviour can act on the change.
    Self<Behaviour>(self).SetEnabled(value);
}

bool Behaviour_get_isActiveAndEnabled(ManagedObjectPtr self)
{
    // Answered from manager membership and not from the flag: a behaviour that is enabled but not
    // added to its manager gives false.
    return Self<Behaviour>(self).IsAddedToManager();
}

const InternalCallEntry kBehaviourCalls[] = {
    {"QuarnEngine.Behaviour::get_enabled", Fn(Behaviour_get_enabled)},
    {"QuarnEngine.Behaviour::set_enabled", Fn(Behaviour_set_enabled)},
    {"QuarnEngine.Behaviour::get_isActiveAndEnabled", Fn(Behaviour_get_isActiveAndEnabled)},
};
} // namespace

// Must run before scripts use these three names.
void RegisterBehaviourBindings()
{
    RegisterTable(kBehaviourCalls);
}
