/*
 * Connects the immediate-mode GUI to the engine's start-up, clean-up and script components. The
 * registered callbacks publish an interface object through SetGUIModule and create the dispatcher,
 * then later take both away. Calls on the interface are forwarded to the dispatcher or the managed
 * invokers, while a table of plain functions turns a list link back into its MonoBehaviour and
 * asks that component.
 */
#include "Modules/IMGUI/IMGUIModule.h"

#include "Runtime/IMGUI/GUIModuleInterface.h"
#include "Modules/IMGUI/GUIDispatcher.h"
#include "Modules/IMGUI/IMGUIManagedMethods.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

namespace
{
class IMGUIModuleInterface final : public GUIModuleInterface
{
public:
    bool CallOnGUI(int32_t display, ObjectGUIState* state, int32_t layoutMode, int32_t skinMode, ManagedMethodPtr method,
        int32_t instanceID) override
    {
        return ::CallOnGUI(display, state, layoutMode, skinMode, method, instanceID);
    }
    void AddBehaviour(BehaviourListNode& link) override
    {
        // Without a dispatcher the link is dropped, not remembered for a later one.
        if (GUIDispatcher* dispatcher = GetGUIDispatcher())
            dispatcher->AddBehaviour(link);
    }
    ManagedClassPtr GetGUIStyleClass() override
    {
        IMGUIManagedMethods* methods = GetIMGUIManagedMethods();
        return methods != nullptr ? methods->guiStyleClass : nullptr;
    }
    void ClearDeveloperConsole() override {}
    void SetDeveloperConsoleVisible(bool) override {}
    bool GetDeveloperConsoleVisible() override { return false; }
    int32_t GetGUITargetDisplays(ManagedClassPtr scriptClass) override { return InvokeGetGUITargetDisplays(scriptClass); }
};

IMGUIModuleInterface* s_Interface = nullptr;

// The cast is unchecked, so this table may only be used with links whose behaviour is a
// MonoBehaviour.
MonoBehaviour& BehaviourOf(BehaviourListNode& link)
{
    return *static_cast<MonoBehaviour*>(link.behaviour);
}

bool HandleScriptGUIEvent(BehaviourListNode& link, int32_t layoutMode, int32_t skinMode, int32_t display)
{
    return BehaviourOf(link).DoGUI(layoutMode, skinMode, display);
}

bool ScriptUsesGUILayout(BehaviourListNode& link)
{
    return BehaviourOf(link).GetUseGUILayout();
}

ObjectGUIState* ScriptGUIState(BehaviourListNode& link)
{
    return BehaviourOf(link).GetOrCreateGUIState();
}

uint32_t ScriptDisplayMask(BehaviourListNode& link)
{
    return BehaviourOf(link).GetGUIDisplayMask();
}

int32_t ScriptInstanceID(BehaviourListNode& link)
{
    return BehaviourOf(link).GetInstanceID();
}

// Filled by position: the functions must stay in the order of the fields of GUIBehaviourCalls.
const GUIBehaviourCalls kScriptBehaviourCalls = {
    HandleScriptGUIEvent, ScriptUsesGUILayout, ScriptGUIState, ScriptDisplayMask, ScriptInstanceID,
};
} // namespace

const GUIBehaviourCalls& GetScriptGUIBehaviourCalls()
{
    return kScriptBehaviourCalls;
}

void InitializeIMGUIModule()
{
    // A repeated initialization reuses the existing object instead of leaking it.
    if (s_Interface == nullptr)
        s_Interface = QUARN_NEW(IMGUIModuleInterface, kMemEditorGui)();
    SetGUIModule(s_Interface);
    GUIDispatcher::Create();
}

void CleanupIMGUIModule()
{
    // The dispatcher was created last and goes first.
    GUIDispatcher::Destroy();
    QuarnDelete(s_Interface, kMemEditorGui);
    // Lets a later initialization allocate a new interface.
    s_Interface = nullptr;
    SetGUIModule(nullptr);
}

void RegisterIMGUIModule()
{
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterIMGUIInternalCalls);
    callbacks.initialize.Register(InitializeIMGUIModule);
    callbacks.cleanup.Register(CleanupIMGUIModule);
}
