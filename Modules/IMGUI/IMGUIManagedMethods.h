#pragma once

#include "Runtime/Mono/ScriptingAPI.h"

#include <cstdint>

class Object;
struct ObjectGUIState;

// The managed classes and methods of "QuarnEngine.IMGUIModule.dll" that native code
// calls, looked up once (a missing one is logged by the lookup and stays null) and
// looked up again after every reload of the scripts. Main thread only.
struct IMGUIManagedMethods
{
    ManagedMethodPtr makeMasterEventCurrent = nullptr;
    ManagedMethodPtr callWindowDelegate = nullptr;
    ManagedClassPtr guiSkinClass = nullptr;
    ManagedClassPtr guiStyleClass = nullptr;
    ManagedMethodPtr getGUITargetAttrValue = nullptr;
    ManagedMethodPtr endContainerGUIFromException = nullptr;
    ManagedMethodPtr endGUIFromException = nullptr;
    ManagedMethodPtr processEvent = nullptr;
    ManagedMethodPtr beginGUI = nullptr;
    ManagedMethodPtr endGUI = nullptr;
    ManagedMethodPtr removeCapture = nullptr;
    ManagedMethodPtr takeCapture = nullptr;
    ManagedClassPtr stylePainterClass = nullptr;
};

// Made on first use; null while no script domain is loaded.
IMGUIManagedMethods* GetIMGUIManagedMethods();
// Fills the entries from the assembly (the GUI module's; another in tests), in the
// order of the record.
void LookUpIMGUIManagedMethods(IMGUIManagedMethods& methods, const char* assembly);

// Each invoker calls its cached method; a method the assembly lacks is skipped and the
// invoker reports false. With an exception slot the exception is returned there and
// not logged.
bool InvokeMakeMasterEventCurrent(int32_t display);
bool InvokeBeginGUI(int32_t skinMode, int32_t instanceID, int32_t layoutMode, ManagedObjectPtr* exception = nullptr);
bool InvokeEndGUI(int32_t layoutMode, ManagedObjectPtr* exception = nullptr);
// True when the managed side took care of the exception.
bool InvokeEndGUIFromException(ManagedObjectPtr exception);
bool InvokeTakeCapture();
// SendMouseEvents.SetMouseMoved of the core assembly.
bool InvokeSetMouseMoved();
bool InvokeRemoveCapture();
bool InvokeCallWindowDelegate(ManagedObjectPtr function, int32_t id, int32_t ownerInstanceID, ManagedObjectPtr skin, int32_t forceRect,
    float width, float height, ManagedObjectPtr style, ManagedObjectPtr* exception);
// The display mask of the class's OnGUI (GUITargetAttribute); 1 without one.
int32_t InvokeGetGUITargetDisplays(ManagedClassPtr scriptClass);

// The managed steps of one OnGUI call, so that the scope around them is the same for
// script components and native code.
class GUIScopeBody
{
public:
    virtual ~GUIScopeBody() = default;
    virtual void BeginGUI() = 0;
    // Runs the OnGUI code; false when it threw.
    virtual bool Run() = 0;
    // After a throw: true when the managed side took care of it (a normal way out).
    virtual bool EndGUIFromException() = 0;
    virtual void LogException() = 0;
    virtual void EndGUI() = 0;
};
// Starts the clip pass and the OnGUI scope of the display's context with the state,
// runs the body and ends both, also when the body threw (the clip stack is then
// emptied). True when the event got used; false when the OnGUI calls are suppressed.
bool RunOnGUIScope(int32_t display, ObjectGUIState* state, GUIScopeBody& body);

// Runs the OnGUI method of the object with that instance id for the current event of
// the display, with the state for its control ids; true when the event got used.
bool CallOnGUI(int32_t display, ObjectGUIState* state, int32_t layoutMode, int32_t skinMode, ManagedMethodPtr method, int32_t instanceID);

// The container scopes of managed code.
void BeginContainerFromOwner(Object* owner);
void BeginContainer(ObjectGUIState* state);
void EndContainer();
