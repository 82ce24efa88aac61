// The native side of QuarnEngine.Debug and QuarnEngine.DebugLogHandler: script log
// entries, the debug-build flag and the GUI module's developer console; the editor's
// drawing and break calls do nothing.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/IMGUI/GUIModuleInterface.h"
#include "Runtime/Mono/ScriptingExceptionLog.h"
#include "Runtime/services/ConsoleFile.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/Thread.h"

using namespace binding;

namespace
{
// Script calls arrive here through a table that pairs managed method names with native functions,
// which RegisterDebugBindings hands to the binding layer. A log entry has its type turned into
// mode bits and its context object into an instance ID before it goes to the log; an exception
// takes only the second step and goes to the scripting layer. The console calls look up the GUI
// module each time, so no pointer to it is kept between calls.
uint32_t LogModeOfScriptLogType(int32_t type)
{
    // This bit is joined to every result, the default included: type 0 gives 0x100 | 0x4000 =
    // 0x4100.
    constexpr uint32_t kFromScript = 0x4000;
    switch (type)
    {
    case 0: return 0x100 | kFromScript;
    case 1: return 0x200000 | kFromScript;
    case 2: return 0x200 | kFromScript;
    case 3: return 0x400 | kFromScript;
    case 4: return 0x20000 | kFromScript;
    // A number outside 0 to 4 is logged with the mode of type 1, 0x204000, and is not dropped.
    default: return 0x200000 | kFromScript;
    }
}

// The context counts only on the main thread: elsewhere the object may be changing.
int32_t ContextInstanceID(ManagedObjectPtr context)
{
    return CurrentThreadIsMainThread() ? scripting::GetInstanceIDOfManagedObject(context) : 0;
}

void DebugLogHandler_Internal_Log(int32_t type, ManagedStringPtr message, ManagedObjectPtr context)
{
    const int32_t instanceID = ContextInstanceID(context);
    // The local lives to the end of the function, so the pointer from c_str() can be used for the
    // whole LogMessage call.
    const MarshalledString text(message);
    // The source name and line are constants, so every script entry reports the same place,
    // whichever script logged it.
    LogMessage(text.c_str(), 0, "DebugBindings.gen", 51, LogModeOfScriptLogType(type), instanceID);
}

void DebugLogHandler_Internal_LogException(ManagedObjectPtr exception, ManagedObjectPtr context)
{
    scripting::LogException(exception, ContextInstanceID(context));
}

bool Debug_get_isDebugBuild()
{
    const BuildSettings* settings = GetBuildSettingsPtr();
    // Without build settings the answer is false, and the order of the test keeps the null pointer
    // from being read.
    return settings != nullptr && settings->isDebugBuild;
}

void Debug_Nothing() {}

// The developer console is the GUI module's; without the module there is none.
void Debug_ClearDeveloperConsole()
{
    if (GUIModuleInterface* gui = GetGUIModule())
        gui->ClearDeveloperConsole();
}

bool Debug_get_developerConsoleVisible()
{
    GUIModuleInterface* gui = GetGUIModule();
    return gui != nullptr && gui->GetDeveloperConsoleVisible();
}

void Debug_set_developerConsoleVisible(bool visible)
{
    // A value set while there is no module is dropped, not kept for a module that appears later.
    if (GUIModuleInterface* gui = GetGUIModule())
        gui->SetDeveloperConsoleVisible(visible);
}

ManagedObjectPtr Debug_GetDiagnosticSwitch(ManagedStringPtr) { return nullptr; }

const InternalCallEntry kDebugCalls[] = {
    {"QuarnEngine.DebugLogHandler::Internal_Log", Fn(DebugLogHandler_Internal_Log)},
    {"QuarnEngine.DebugLogHandler::Internal_LogException", Fn(DebugLogHandler_Internal_LogException)},
    {"QuarnEngine.Debug::get_isDebugBuild", Fn(Debug_get_isDebugBuild)},
    {"QuarnEngine.Debug::OpenConsoleFile", Fn(OpenConsoleFile)},
    {"QuarnEngine.Debug::ClearDeveloperConsole", Fn(Debug_ClearDeveloperConsole)},
    {"QuarnEngine.Debug::get_developerConsoleVisible", Fn(Debug_get_developerConsoleVisible)},
    {"QuarnEngine.Debug::set_developerConsoleVisible", Fn(Debug_set_developerConsoleVisible)},
    {"QuarnEngine.Debug::INTERNAL_CALL_DrawLine", Fn(Debug_Nothing)},
    {"QuarnEngine.Debug::Break", Fn(Debug_Nothing)},
    {"QuarnEngine.Debug::DebugBreak", Fn(Debug_Nothing)},
    {"QuarnEngine.Debug::GetDiagnosticSwitches", Fn(Debug_GetDiagnosticSwitch)},
    {"QuarnEngine.Debug::GetDiagnosticSwitch", Fn(Debug_GetDiagnosticSwitch)},
    {"QuarnEngine.Debug::SetDiagnosticSwitch", Fn(Debug_Nothing)},
};
// Adding or removing an entry stops the build until this count is changed with it.
static_assert(sizeof(kDebugCalls) / sizeof(kDebugCalls[0]) == 13, "the Debug binding file holds 13 calls");
} // namespace

// The table has internal linkage, so other source files reach it only through this function.
void RegisterDebugBindings()
{
    RegisterTable(kDebugCalls);
}
