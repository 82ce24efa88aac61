// The immediate-mode GUI's containers from scripts. This player has no immediate-mode
// GUI module, so the module registration callbacks that would run these registration
// functions never do; the GUI state records are made and freed here. (The grid's
// script calls are the grid module's: artifacts/generated/common/modules/grid.)
#include "Runtime/Mono/BindingSupport_local.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"

using namespace binding;

void RegisterGUIUtilityBindings();
void RegisterGUIUtilityBindingsTwin();
void RegisterObjectGUIStateBindings();
void RegisterObjectGUIStateBindingsTwin();

namespace
{
// An immediate-mode GUI state record; without a GUI manager there is no container stack.
struct ObjectGUIStateRecord
{
    int32_t keyboardControl = 0;
};

void GUIUtility_BeginContainerFromOwner(ManagedObjectPtr) {}
void GUIUtility_BeginContainer(ManagedObjectPtr) {}
void GUIUtility_Internal_EndContainer() {}

void* ObjectGUIState_Internal_Create()
{
    return QUARN_NEW(ObjectGUIStateRecord, kMemScriptManager)();
}

void ObjectGUIState_Internal_Destroy(void* state)
{
    QuarnDelete(static_cast<ObjectGUIStateRecord*>(state), kMemScriptManager);
}

void RegisterGUIUtilityCalls()
{
    scripting::RegisterInternalCall("QuarnEngine.GUIUtility::BeginContainerFromOwner", Fn(GUIUtility_BeginContainerFromOwner));
    scripting::RegisterInternalCall("QuarnEngine.GUIUtility::BeginContainer", Fn(GUIUtility_BeginContainer));
    scripting::RegisterInternalCall("QuarnEngine.GUIUtility::Internal_EndContainer", Fn(GUIUtility_Internal_EndContainer));
}

void RegisterObjectGUIStateCalls()
{
    scripting::RegisterInternalCall("QuarnEngine.ObjectGUIState::Internal_Create", Fn(ObjectGUIState_Internal_Create));
    scripting::RegisterInternalCall("QuarnEngine.ObjectGUIState::Internal_Destroy", Fn(ObjectGUIState_Internal_Destroy));
}
} // namespace

void RegisterGUIUtilityBindings()
{
    RegisterGUIUtilityCalls();
}

void RegisterGUIUtilityBindingsTwin()
{
    RegisterGUIUtilityCalls();
}

void RegisterObjectGUIStateBindings()
{
    RegisterObjectGUIStateCalls();
}

void RegisterObjectGUIStateBindingsTwin()
{
    RegisterObjectGUIStateCalls();
}
