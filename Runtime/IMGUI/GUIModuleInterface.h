#pragma once

#include "Runtime/objects/ModuleInterfaces.h"

#include <cstdint>

struct BehaviourListNode;
struct ObjectGUIState;
// The managed runtime's opaque handles (Runtime/Mono/MonoTypes.h): the scripting
// layer's ManagedClassPtr and ManagedMethodPtr are pointers to these. Named as such
// because this area sits below the scripting layer that calls through the interface.
struct MonoClass;
struct MonoMethod;

// What the core uses of the immediate-mode GUI module, in slot order (GetGUIModule,
// null when the module is absent; every caller tests first). The operations a stand-in
// leaves out do nothing. Main thread only.
class GUIModuleInterface
{
public:
    virtual ~GUIModuleInterface() = default;
    // Runs the OnGUI method of the object for the current event of the display; true
    // when the event got used.
    virtual bool CallOnGUI(int32_t, ObjectGUIState*, int32_t, int32_t, MonoMethod*, int32_t) { return false; }
    // Appends a script component's GUI link to the dispatcher's list.
    virtual void AddBehaviour(BehaviourListNode&) {}
    // The managed GUIStyle class of the module's assembly.
    virtual MonoClass* GetGUIStyleClass() = 0;
    virtual void ClearDeveloperConsole() {}
    virtual void SetDeveloperConsoleVisible(bool) {}
    virtual bool GetDeveloperConsoleVisible() { return false; }
    // The display mask of the class's OnGUI (bit n: display n); 1 without an attribute.
    virtual int32_t GetGUITargetDisplays(MonoClass*) { return 1; }
};
