/*
 * Calls the GUI's static managed methods from native code and runs a script's OnGUI inside its
 * native scopes. Method and class entries live in one lazily made record, s_Methods, which a
 * domain reload or unload drops. The invokers for those entries pass through CallCached, which
 * fetches the record and adds the arguments, and InvokeStatic, which makes the call and decides
 * who sees an exception. CallOnGUI wraps the script method in a body object, and RunOnGUIScope
 * runs that body between the begin and end of the clip pass and the OnGUI scope.
 */
#include "Modules/IMGUI/IMGUIManagedMethods.h"

#include "Modules/IMGUI/GUIContext.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingExceptionLog.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/input/InputEvent.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"

namespace
{
constexpr char kIMGUIAssembly[] = "QuarnEngine.IMGUIModule.dll";
constexpr char kNamespace[] = "QuarnEngine";

IMGUIManagedMethods* s_Methods = nullptr;
bool s_CallbacksRegistered = false;

void ForgetIMGUIManagedMethods()
{
    QuarnDelete(s_Methods, kMemScriptManager);
    s_Methods = nullptr;
}

// Calls the static method; false (nothing called) when the assembly lacks it.
bool InvokeStatic(ManagedMethodPtr method, ManagedMethodCall& call, ManagedObjectPtr* exceptionSlot, ManagedObjectPtr* result = nullptr)
{
    // Neither slot is written on this path, so a caller that reads one must initialise it first.
    if (method == nullptr)
        return false;
    ManagedObjectPtr exception = nullptr;
    // An exception is either logged by the call or handed to the caller's slot, not both.
    call.SetLogExceptions(exceptionSlot == nullptr);
    ManagedObjectPtr value = call.Invoke(&exception);
    // Written on success too, so an exception left from an earlier call does not survive in the
    // slot.
    if (exceptionSlot != nullptr)
        *exceptionSlot = exception;
    if (result != nullptr)
        *result = value;
    // Tells only whether the call threw; a managed method that returned false still counts as
    // called.
    return exception == nullptr;
}

// The entry is a pointer to member, resolved after the record is fetched, so it reads the record
// of the current domain. The fill callback must add the arguments in the managed method's
// parameter order, which the compiler cannot check.
template<class Fill>
bool CallCached(ManagedMethodPtr IMGUIManagedMethods::*entry, ManagedObjectPtr* exceptionSlot, Fill fill, ManagedObjectPtr* result = nullptr)
{
    IMGUIManagedMethods* methods = GetIMGUIManagedMethods();
    if (methods == nullptr || methods->*entry == nullptr)
        return false;
    ManagedMethodCall call;
    call.ConstructForMethod(methods->*entry);
    fill(call);
    return InvokeStatic(methods->*entry, call, exceptionSlot, result);
}

void NoArguments(ManagedMethodCall&) {}

// A boxed value lies directly behind the object header. Any non-zero byte counts as true, and a
// null object as false.
bool UnboxBool(ManagedObjectPtr boxed)
{
    return boxed != nullptr && *reinterpret_cast<const uint8_t*>(reinterpret_cast<const char*>(boxed) + kManagedObjectHeaderSize) != 0;
}

// Reads four bytes behind the header; a null object gives 0, which callers cannot tell from a
// boxed 0.
int32_t UnboxInt(ManagedObjectPtr boxed)
{
    return boxed != nullptr ? *reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(boxed) + kManagedObjectHeaderSize) : 0;
}
} // namespace

IMGUIManagedMethods* GetIMGUIManagedMethods()
{
    if (s_Methods != nullptr)
        return s_Methods;
    // Nothing is cached here, so a call made before the domain exists does not stop a later one
    // from succeeding.
    if (GetMonoManagerPtr() == nullptr || !scripting::HasCurrentDomain())
        return nullptr;
    // A reload or an unload forgets the record, and the next use (every invoker asks
    // here first) looks the entries up again in the new domain: no stale entry is ever
    // called, and a domain that never reaches the GUI looks nothing up.
    if (!s_CallbacksRegistered)
    {
        // The flag outlives the record: it is not reset when the record is dropped, otherwise each
        // reload would register another pair of callbacks.
        s_CallbacksRegistered = true;
        scripting::RegisterDomainCallbacks(ForgetIMGUIManagedMethods, ForgetIMGUIManagedMethods);
    }
    s_Methods = QUARN_NEW(IMGUIManagedMethods, kMemScriptManager)();
    // The record is kept even when the assembly is not loaded. Its entries then stay null, and the
    // lookup is not repeated until a domain callback drops the record.
    LookUpIMGUIManagedMethods(*s_Methods, kIMGUIAssembly);
    return s_Methods;
}

void LookUpIMGUIManagedMethods(IMGUIManagedMethods& m, const char* assembly)
{
    // A game that does not ship the assembly is built without the GUI's managed side,
    // as a game without a module ships neither: nothing is looked up, nothing reported,
    // and every invoker calls nothing. An assembly that is there gets every entry looked
    // up, each missing one reported.
    if (!scripting::IsAssemblyLoaded(assembly))
        return;
    auto method = [assembly](const char* className, const char* name) {
        return scripting::FindMethodByNamesOrLogError(assembly, kNamespace, className, name);
    };
    m.makeMasterEventCurrent = method("Event", "Internal_MakeMasterEventCurrent");
    m.callWindowDelegate = method("GUI", "CallWindowDelegate");
    m.guiSkinClass = scripting::FindClassOrLogError(assembly, kNamespace, "GUISkin");
    m.guiStyleClass = scripting::FindClassOrLogError(assembly, kNamespace, "GUIStyle");
    m.getGUITargetAttrValue = method("GUITargetAttribute", "GetGUITargetAttrValue");
    m.endContainerGUIFromException = method("GUIUtility", "EndContainerGUIFromException");
    m.endGUIFromException = method("GUIUtility", "EndGUIFromException");
    m.processEvent = method("GUIUtility", "ProcessEvent");
    m.beginGUI = method("GUIUtility", "BeginGUI");
    m.endGUI = method("GUIUtility", "EndGUI");
    m.removeCapture = method("GUIUtility", "RemoveCapture");
    m.takeCapture = method("GUIUtility", "TakeCapture");
    // Unlike the two classes above, this one does not go through the logging lookup; users of the
    // entry must expect null.
    m.stylePainterClass = scripting::FindClass(assembly, kNamespace, "StylePainter");
}

bool InvokeMakeMasterEventCurrent(int32_t display)
{
    return CallCached(&IMGUIManagedMethods::makeMasterEventCurrent, nullptr, [&](ManagedMethodCall& call) { call.AddInt(display); });
}

bool InvokeBeginGUI(int32_t skinMode, int32_t instanceID, int32_t layoutMode, ManagedObjectPtr* exception)
{
    return CallCached(&IMGUIManagedMethods::beginGUI, exception, [&](ManagedMethodCall& call) {
        call.AddInt(skinMode);
        call.AddInt(instanceID);
        call.AddInt(layoutMode);
    });
}

bool InvokeEndGUI(int32_t layoutMode, ManagedObjectPtr* exception)
{
    return CallCached(&IMGUIManagedMethods::endGUI, exception, [&](ManagedMethodCall& call) { call.AddInt(layoutMode); });
}

// False covers a missing method, a throw inside the managed handler and a plain managed false. In
// all three cases the original exception is still unhandled and the caller has to log it. A throw
// by the handler itself is logged by the call, as no slot is passed.
bool InvokeEndGUIFromException(ManagedObjectPtr exception)
{
    ManagedObjectPtr result = nullptr;
    if (!CallCached(&IMGUIManagedMethods::endGUIFromException, nullptr, [&](ManagedMethodCall& call) { call.AddObject(exception); }, &result))
        return false;
    return UnboxBool(result);
}

bool InvokeTakeCapture()
{
    return CallCached(&IMGUIManagedMethods::takeCapture, nullptr, NoArguments);
}

bool InvokeRemoveCapture()
{
    return CallCached(&IMGUIManagedMethods::removeCapture, nullptr, NoArguments);
}

// The method belongs to the core assembly and has no entry in the record, so it is looked up on
// each call, and the domain check of GetIMGUIManagedMethods is repeated here.
bool InvokeSetMouseMoved()
{
    if (GetMonoManagerPtr() == nullptr || !scripting::HasCurrentDomain())
        return false;
    ManagedMethodPtr method = scripting::FindMethodByNames("QuarnEngine.CoreModule.dll", kNamespace, "SendMouseEvents", "SetMouseMoved");
    if (method == nullptr)
        return false;
    ManagedMethodCall call;
    call.ConstructForMethod(method);
    return InvokeStatic(method, call, nullptr);
}

bool InvokeCallWindowDelegate(ManagedObjectPtr function, int32_t id, int32_t ownerInstanceID, ManagedObjectPtr skin, int32_t forceRect,
    float width, float height, ManagedObjectPtr style, ManagedObjectPtr* exception)
{
    return CallCached(&IMGUIManagedMethods::callWindowDelegate, exception, [&](ManagedMethodCall& call) {
        call.AddObject(function);
        call.AddInt(id);
        call.AddInt(ownerInstanceID);
        call.AddObject(skin);
        call.AddInt(forceRect);
        call.AddFloat(width);
        call.AddFloat(height);
        call.AddObject(style);
    });
}

int32_t InvokeGetGUITargetDisplays(ManagedClassPtr scriptClass)
{
    if (scriptClass == nullptr)
        return 1;
    // Passing a slot keeps a failing attribute query out of the log; the class then simply gets
    // the default mask 1.
    ManagedObjectPtr exception = nullptr;
    ManagedObjectPtr result = nullptr;
    const bool called = CallCached(&IMGUIManagedMethods::getGUITargetAttrValue, &exception,
        [&](ManagedMethodCall& call) {
            call.AddObject(reinterpret_cast<ManagedObjectPtr>(scripting::GetTypeObjectOfClass(scriptClass)));
            call.AddString("OnGUI");
        },
        &result);
    if (!called || exception != nullptr)
        return 1;
    const int32_t mask = UnboxInt(result);
    // Only -1 is replaced: a result of 3 stays 3, -1 becomes 1, and a null result, unboxed as 0,
    // is returned as 0.
    return mask == -1 ? 1 : mask;
}

bool RunOnGUIScope(int32_t display, ObjectGUIState* state, GUIScopeBody& body)
{
    if (GetSharedGUIState().onGUISuppressed)
        return false;
    GUIContext* context = GetGUIContext(display);
    if (context == nullptr)
        return false;
    // The clip pass is the outer scope and the OnGUI scope the inner one; the normal exit below
    // closes them in reverse.
    context->clip.BeginPass(context->GetEvent());
    context->BeginOnGUI(state);
    body.BeginGUI();
    if (!body.Run())
    {
        // The managed side handles the exception while the OnGUI scope is still open. The clip
        // stack is then cleared instead of ended, because the throw may have skipped the pops of
        // clips already pushed. EndGUI is not called on this path.
        const bool takenCareOf = body.EndGUIFromException();
        context->clip.Clear();
        context->EndOnGUI();
        // An exception the managed side accepted is an ordinary exit, so the event's type decides
        // the result. Otherwise the exception is logged and the result is false, even if the event
        // was used before the throw.
        if (takenCareOf)
            return context->GetEvent().type == InputEvent::kUsed;
        body.LogException();
        return false;
    }
    body.EndGUI();
    context->EndOnGUI();
    context->clip.EndPass(context->GetEvent());
    return context->GetEvent().type == InputEvent::kUsed;
}

namespace
{
// Lives on the stack of CallOnGUI for one call. Run stores the exception that the two error steps
// read afterwards, so they make sense only after Run returned false.
class ManagedOnGUIBody final : public GUIScopeBody
{
public:
    ManagedOnGUIBody(ManagedObjectPtr instance, ManagedMethodPtr method, int32_t instanceID, int32_t layoutMode, int32_t skinMode)
        : m_Instance(instance), m_Method(method), m_InstanceID(instanceID), m_LayoutMode(layoutMode), m_SkinMode(skinMode)
    {
    }
    // The result is ignored: a throw in the managed BeginGUI is logged by the call, and the
    // script's method still runs.
    void BeginGUI() override { InvokeBeginGUI(m_SkinMode, m_InstanceID, m_LayoutMode); }
    bool Run() override
    {
        ManagedMethodCall call;
        call.ConstructForInstanceMethod(m_Instance, m_Method);
        // Logging waits until the managed side has declined the exception; logging here would also
        // report normal exits.
        call.SetLogExceptions(false);
        call.Invoke(&m_Exception);
        return m_Exception == nullptr;
    }
    bool EndGUIFromException() override { return InvokeEndGUIFromException(m_Exception); }
    void LogException() override { scripting::LogException(m_Exception, m_InstanceID); }
    void EndGUI() override { InvokeEndGUI(m_LayoutMode); }

private:
    ManagedObjectPtr m_Instance;
    ManagedMethodPtr m_Method;
    int32_t m_InstanceID;
    int32_t m_LayoutMode;
    int32_t m_SkinMode;
    ManagedObjectPtr m_Exception = nullptr;
};
} // namespace

bool CallOnGUI(int32_t display, ObjectGUIState* state, int32_t layoutMode, int32_t skinMode, ManagedMethodPtr method, int32_t instanceID)
{
    // Tested before the object lookup to save that work; RunOnGUIScope tests it again because it
    // can also be called directly.
    if (GetSharedGUIState().onGUISuppressed)
        return false;
    Object* object = InstanceIDToObject(instanceID);
    ManagedObjectPtr instance = object != nullptr ? object->GetManagedReference().GetTarget() : nullptr;
    // Without an object to call the method on, or a method, there is no OnGUI to run:
    // no pass and no scope are begun for it.
    if (instance == nullptr || method == nullptr)
        return false;
    ManagedOnGUIBody body(instance, method, instanceID, layoutMode, skinMode);
    return RunOnGUIScope(display, state, body);
}

void BeginContainerFromOwner(Object* owner)
{
    // The type test must come before the cast below. A null owner or an object that is no
    // MonoBehaviour opens no scope.
    if (owner == nullptr || !owner->IsDerivedFrom(&MonoBehaviour::s_TypeRecord))
        return;
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(owner);
    if (GUIContext* context = GetCurrentGUIContext())
        context->BeginOnGUI(behaviour->GetOrCreateGUIState());
}

void BeginContainer(ObjectGUIState* state)
{
    if (GUIContext* context = GetCurrentGUIContext())
        context->BeginOnGUI(state);
}

// Closes the scope opened by either begin function above; without a current context it does
// nothing, as they do.
void EndContainer()
{
    if (GUIContext* context = GetCurrentGUIContext())
        context->EndOnGUI();
}
