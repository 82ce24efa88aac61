// The native side of QuarnEngine.GUIUtility, QuarnEngine.GUIClip and the GUI state
// containers: almost every call works on the current GUI context (the display on top of
// the GUI display stack; display 0 outside any event).
#include "Modules/IMGUI/generated/IMGUIBindingSupport.h"

#include "Modules/IMGUI/GUIContext.h"
#include "Modules/IMGUI/GUIControlIds.h"
#include "Modules/IMGUI/GUIDispatcher.h"
#include "Modules/IMGUI/GUIStyleFonts.h"
#include "Modules/IMGUI/GUIWindows.h"
#include "Modules/IMGUI/IMGUIManagedMethods.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/input/InputEvent.h"
#include "Runtime/input/InputManager.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/EngineString.h"
#include "platform/linux/WindowSystemCalls.h"

using namespace imgui_binding;

namespace
{
// The contexts exist while the module is initialised; a script call outside that
// works on a context made for the purpose.
GUIContext& Ctx()
{
    // An existing context is reused, and a null result is what leads to creation. Because the
    // return is a reference, the calls below can use the context without a null test of their own.
    if (GUIContext* context = GetCurrentGUIContext())
        return *context;
    return *CreateGUIContext(GetCurrentGUIDisplay());
}

// Turns a native object into the script object that stands for it, by following its managed
// reference. The skin getters below return their results through it.
ManagedObjectPtr ManagedObjectOf(Object* object)
{
    // Null has to leave here, since the next step calls a member on the object; a missing skin
    // thus reaches the script as null.
    if (object == nullptr)
        return nullptr;
    return object->GetManagedReference().GetTarget();
}

namespace GUIUtilityCalls
{
// This call and Internal_ExitGUI have no native work to do. They keep their rows in the table so
// that the script names still have a function to bind to.
void UpdateUndoName() {}
void Internal_ExitGUI() {}
float Internal_GetPixelsPerPoint() { return Ctx().pixelsPerPoint; }
int32_t Internal_GetGUIDepth() { return Ctx().onGUIDepth; }
// Flags cross the script boundary as exactly 0 or 1. The setter normalises too: a value of 5 is
// stored as 1 and read back as 1.
ManagedBool get_mouseUsed() { return Ctx().mouseUsed != 0 ? 1 : 0; }
void set_mouseUsed(ManagedBool value) { Ctx().mouseUsed = value != 0 ? 1 : 0; }
ManagedBool get_hasModalWindow()
{
    const GUIContext& ctx = Ctx();
    // The window state may not exist yet, so the null test must come first. The conditional
    // applies to the whole && expression, so no window state means 0.
    return ctx.windows != nullptr && ctx.windows->HasModalWindow() ? 1 : 0;
}
// The changed flag sits in the context's properties, not beside mouseUsed, so code that replaces
// the properties also replaces this flag.
ManagedBool GetChanged() { return Ctx().properties.changed != 0 ? 1 : 0; }
void SetChanged(ManagedBool value) { Ctx().properties.changed = value != 0 ? 1 : 0; }
// The hot control goes through free functions, whereas the keyboard control below is read and
// written directly as a field of the current context.
int32_t Internal_GetHotControl() { return GetHotControl(); }
void Internal_SetHotControl(int32_t id) { SetHotControl(id); }
int32_t Internal_GetKeyboardControl() { return Ctx().keyboardControl; }
// The id is stored as given, with no check that a control with that id exists.
void Internal_SetKeyboardControl(int32_t id) { Ctx().keyboardControl = id; }
int32_t GetControlID(int32_t hint, int32_t focusType) { return Ctx().GetControlID(hint, focusType); }
int32_t INTERNAL_CALL_Internal_GetNextControlID2(int32_t hint, int32_t focusType, const Rectf* rect)
{
    // The rectangle arrives by address and is dereferenced at once, so the caller must pass a
    // valid pointer.
    return Ctx().GetControlIDWithRect(hint, focusType, *rect);
}
// The Call suffix keeps the wrapper from hiding the function it forwards to. Under the same name,
// the body would find itself first and recurse. The other wrappers with this suffix likewise stay
// distinct from their targets.
int32_t GetPermanentControlIDCall() { return GetPermanentControlID(); }
void SetDidGUIWindowsEatLastEvent(ManagedBool value)
{
    // Without a dispatcher the value is dropped. With one, the flag is recorded for the current
    // display, so it matters which display is current when the script calls.
    if (GUIDispatcher* dispatcher = GetGUIDispatcher())
        dispatcher->SetWindowsAteLastEvent(value != 0, GetCurrentGUIDisplay());
}
void set_textFieldInput(ManagedBool value)
{
    // With no input manager the setter does nothing and the getter below reports 0, so a value set
    // then cannot be read back later.
    if (InputManager* input = GetInputManagerPtr())
        input->SetTextFieldInput(value != 0);
}
ManagedBool get_textFieldInput()
{
    const InputManager* input = GetInputManagerPtr();
    return input != nullptr && input->GetTextFieldInput() ? 1 : 0;
}
int32_t CheckForTabEventCall(ManagedObjectPtr event)
{
    // This raises for a null event or one without a record, and it runs before Ctx() so that a bad
    // argument cannot cause a context to be created.
    InputEvent& record = Record<InputEvent>(event);
    GUIContext& ctx = Ctx();
    // Tab handling needs the object state of an open container. Without one the answer is 0, the
    // same value the result starts from below.
    if (ctx.objectState == nullptr)
        return 0;
    int32_t keyboardControl = 0;
    // The result comes back through the last argument. It starts at 0, so a call that leaves it
    // alone returns 0.
    CheckForTabEvent(ctx, ctx.objectState, record, false, keyboardControl);
    return keyboardControl;
}
void SetKeyboardControlToFirstControlIdCall()
{
    GUIContext& ctx = Ctx();
    // Outside a container there are no controls to choose from, so the keyboard control keeps its
    // value. The call for the last control follows the same rule.
    if (ctx.objectState != nullptr)
        SetKeyboardControlToFirstControlId(ctx, ctx.objectState);
}
void SetKeyboardControlToLastControlIdCall()
{
    GUIContext& ctx = Ctx();
    if (ctx.objectState != nullptr)
        SetKeyboardControlToLastControlId(ctx, ctx.objectState);
}
ManagedBool HasFocusableControlsCall()
{
    GUIContext& ctx = Ctx();
    // No object state counts as having no focusable controls; the && stops before a null state
    // could be passed on.
    return ctx.objectState != nullptr && HasFocusableControls(ctx, ctx.objectState) ? 1 : 0;
}
ManagedObjectPtr Internal_GetBuiltinSkin(int32_t kind)
{
    return ManagedObjectOf(GetBuiltinGUISkin(kind));
}
ManagedObjectPtr Internal_GetDefaultSkin()
{
    Object* skin = GetDefaultGUISkin();
    // A missing default skin is logged before null is returned, unlike in Internal_GetBuiltinSkin,
    // where a null skin passes through without a message from here.
    if (skin == nullptr)
    {
        LogMessage("Failed to find default skin in editor resources!", 0, "", 0, 1);
        return nullptr;
    }
    return ManagedObjectOf(skin);
}
void set_systemCopyBuffer(ManagedStringPtr text)
{
    // The string starts empty and is filled just for non-null text, so assigning null from a
    // script sets the clipboard to an empty string.
    EngineString utf8;
    if (text != nullptr)
        scripting::ConvertStringToUTF8Into(utf8, text);
    SetClipboardText(utf8.c_str());
}
ManagedStringPtr get_systemCopyBuffer()
{
    // The local owns the characters, so the pointer given to CreateString stays valid until the
    // script string is made.
    const EngineString text = GetClipboardText();
    return scripting::CreateString(text.c_str());
}

// Each row pairs the full script name with its native function. The name is plain text, so a
// misspelt one still compiles; a new call needs both a row here and a new total in the
// static_assert below.
const CallEntry kCalls[] = {
    {"QuarnEngine.GUIUtility::Internal_GetPixelsPerPoint", Fn(Internal_GetPixelsPerPoint)},
    {"QuarnEngine.GUIUtility::UpdateUndoName", Fn(UpdateUndoName)},
    {"QuarnEngine.GUIUtility::Internal_ExitGUI", Fn(Internal_ExitGUI)},
    {"QuarnEngine.GUIUtility::Internal_GetGUIDepth", Fn(Internal_GetGUIDepth)},
    {"QuarnEngine.GUIUtility::get_mouseUsed", Fn(get_mouseUsed)},
    {"QuarnEngine.GUIUtility::set_mouseUsed", Fn(set_mouseUsed)},
    {"QuarnEngine.GUIUtility::get_hasModalWindow", Fn(get_hasModalWindow)},
    {"QuarnEngine.GUIUtility::GetChanged", Fn(GetChanged)},
    {"QuarnEngine.GUIUtility::SetChanged", Fn(SetChanged)},
    {"QuarnEngine.GUIUtility::Internal_GetHotControl", Fn(Internal_GetHotControl)},
    {"QuarnEngine.GUIUtility::Internal_SetHotControl", Fn(Internal_SetHotControl)},
    {"QuarnEngine.GUIUtility::Internal_GetKeyboardControl", Fn(Internal_GetKeyboardControl)},
    {"QuarnEngine.GUIUtility::Internal_SetKeyboardControl", Fn(Internal_SetKeyboardControl)},
    {"QuarnEngine.GUIUtility::GetControlID", Fn(GetControlID)},
    {"QuarnEngine.GUIUtility::INTERNAL_CALL_Internal_GetNextControlID2", Fn(INTERNAL_CALL_Internal_GetNextControlID2)},
    {"QuarnEngine.GUIUtility::GetPermanentControlID", Fn(GetPermanentControlIDCall)},
    {"QuarnEngine.GUIUtility::SetDidGUIWindowsEatLastEvent", Fn(SetDidGUIWindowsEatLastEvent)},
    {"QuarnEngine.GUIUtility::set_textFieldInput", Fn(set_textFieldInput)},
    {"QuarnEngine.GUIUtility::get_textFieldInput", Fn(get_textFieldInput)},
    {"QuarnEngine.GUIUtility::CheckForTabEvent", Fn(CheckForTabEventCall)},
    {"QuarnEngine.GUIUtility::SetKeyboardControlToFirstControlId", Fn(SetKeyboardControlToFirstControlIdCall)},
    {"QuarnEngine.GUIUtility::SetKeyboardControlToLastControlId", Fn(SetKeyboardControlToLastControlIdCall)},
    {"QuarnEngine.GUIUtility::HasFocusableControls", Fn(HasFocusableControlsCall)},
    {"QuarnEngine.GUIUtility::Internal_GetBuiltinSkin", Fn(Internal_GetBuiltinSkin)},
    {"QuarnEngine.GUIUtility::Internal_GetDefaultSkin", Fn(Internal_GetDefaultSkin)},
    {"QuarnEngine.GUIUtility::set_systemCopyBuffer", Fn(set_systemCopyBuffer)},
    {"QuarnEngine.GUIUtility::get_systemCopyBuffer", Fn(get_systemCopyBuffer)},
};
} // namespace GUIUtilityCalls

namespace GUIClipCalls
{
// Looks the stack up on each call instead of keeping it, because the current context can change
// between script calls. The reference points into the context, so changes made through it persist.
GUIClipStack& Clip()
{
    return Ctx().clip;
}
InputEvent& Event()
{
    return Ctx().GetEvent();
}
void INTERNAL_CALL_Internal_Push(const Rectf* screenRect, const Vector2f* scrollOffset, const Vector2f* renderOffset, ManagedBool resetOffset)
{
    // The event goes along because a push also rewrites its mouse position into the new clip's
    // local coordinates. Pop, Apply, SetMatrix and SetTransform take it too.
    Clip().Push(Event(), *screenRect, *scrollOffset, *renderOffset, resetOffset != 0);
}
void Internal_Pop() { Clip().Pop(Event()); }
int32_t Internal_GetCount() { return Clip().GetCount(); }
// Structures are returned through a pointer supplied by the caller. The top rectangle is the one
// that was pushed, in its parent's coordinates, while the topmost rectangle on the next line is
// that clip after being cut at its parents.
void INTERNAL_CALL_GetTopRect(Rectf* out) { *out = Clip().GetTopRect(); }
void INTERNAL_get_topmostRect(Rectf* out) { *out = Clip().GetTopmostRect(); }
void INTERNAL_get_visibleRect(Rectf* out) { *out = Clip().GetVisibleRect(); }
ManagedBool get_enabled() { return Clip().IsEnabled() ? 1 : 0; }
void Internal_GetAbsoluteMousePosition(Vector2f* out) { *out = Clip().GetAbsoluteMousePosition(); }
// The conversions work in place: the same point or rectangle is the input and is then overwritten
// with the result, so the caller loses the original unless it kept a copy.
void INTERNAL_CALL_Clip_Vector2(Vector2f* point) { *point = Clip().Clip(*point); }
void INTERNAL_CALL_Internal_Clip_Rect(Rectf* rect) { *rect = Clip().ClipRect(*rect); }
void INTERNAL_CALL_Unclip_Vector2(Vector2f* point) { *point = Clip().Unclip(*point); }
void INTERNAL_CALL_Unclip_Rect(Rectf* rect) { *rect = Clip().UnclipRect(*rect); }
void INTERNAL_CALL_ClipToWindow_Vector2(Vector2f* point) { *point = Clip().ClipToWindow(*point); }
void INTERNAL_CALL_ClipToWindow_Rect(Rectf* rect) { *rect = Clip().ClipRectToWindow(*rect); }
void INTERNAL_CALL_UnclipToWindow_Vector2(Vector2f* point) { *point = Clip().UnclipToWindow(*point); }
void INTERNAL_CALL_UnclipToWindow_Rect(Rectf* rect) { *rect = Clip().UnclipRectToWindow(*rect); }
// Recomputes the state of the current top clip for the event without pushing or popping, so the
// depth stays the same.
void Reapply() { Clip().Apply(Event()); }
void INTERNAL_CALL_GetMatrix(Matrix4x4f* out) { *out = Clip().GetMatrix(); }
// A matrix that cannot be inverted is logged and ignored by the stack, so a script reading the
// matrix back may get the earlier one.
void INTERNAL_CALL_SetMatrix(const Matrix4x4f* matrix) { Clip().SetMatrix(Event(), *matrix); }
void INTERNAL_CALL_GetTransform(Matrix4x4f* out) { *out = Clip().GetTransform(); }
void INTERNAL_CALL_SetTransform(const Matrix4x4f* transform, const Rectf* clipRect) { Clip().SetTransform(Event(), *transform, *clipRect); }

const CallEntry kCalls[] = {
    {"QuarnEngine.GUIClip::INTERNAL_CALL_Internal_Push", Fn(INTERNAL_CALL_Internal_Push)},
    {"QuarnEngine.GUIClip::Internal_Pop", Fn(Internal_Pop)},
    {"QuarnEngine.GUIClip::Internal_GetCount", Fn(Internal_GetCount)},
    {"QuarnEngine.GUIClip::INTERNAL_CALL_GetTopRect", Fn(INTERNAL_CALL_GetTopRect)},
    {"QuarnEngine.GUIClip::INTERNAL_get_topmostRect", Fn(INTERNAL_get_topmostRect)},
    {"QuarnEngine.GUIClip::INTERNAL_get_visibleRect", Fn(INTERNAL_get_visibleRect)},
    {"QuarnEngine.GUIClip::get_enabled", Fn(get_enabled)},
    {"QuarnEngine.GUIClip::Internal_GetAbsoluteMousePosition", Fn(Internal_GetAbsoluteMousePosition)},
    {"QuarnEngine.GUIClip::INTERNAL_CALL_Clip_Vector2", Fn(INTERNAL_CALL_Clip_Vector2)},
    {"QuarnEngine.GUIClip::INTERNAL_CALL_Internal_Clip_Rect", Fn(INTERNAL_CALL_Internal_Clip_Rect)},
    {"QuarnEngine.GUIClip::INTERNAL_CALL_Unclip_Vector2", Fn(INTERNAL_CALL_Unclip_Vector2)},
    {"QuarnEngine.GUIClip::INTERNAL_CALL_Unclip_Rect", Fn(INTERNAL_CALL_Unclip_Rect)},
    {"QuarnEngine.GUIClip::INTERNAL_CALL_ClipToWindow_Vector2", Fn(INTERNAL_CALL_ClipToWindow_Vector2)},
    {"QuarnEngine.GUIClip::INTERNAL_CALL_ClipToWindow_Rect", Fn(INTERNAL_CALL_ClipToWindow_Rect)},
    {"QuarnEngine.GUIClip::INTERNAL_CALL_UnclipToWindow_Vector2", Fn(INTERNAL_CALL_UnclipToWindow_Vector2)},
    {"QuarnEngine.GUIClip::INTERNAL_CALL_UnclipToWindow_Rect", Fn(INTERNAL_CALL_UnclipToWindow_Rect)},
    {"QuarnEngine.GUIClip::Reapply", Fn(Reapply)},
    {"QuarnEngine.GUIClip::INTERNAL_CALL_GetMatrix", Fn(INTERNAL_CALL_GetMatrix)},
    {"QuarnEngine.GUIClip::INTERNAL_CALL_SetMatrix", Fn(INTERNAL_CALL_SetMatrix)},
    {"QuarnEngine.GUIClip::INTERNAL_CALL_GetTransform", Fn(INTERNAL_CALL_GetTransform)},
    {"QuarnEngine.GUIClip::INTERNAL_CALL_SetTransform", Fn(INTERNAL_CALL_SetTransform)},
};
} // namespace GUIClipCalls

// The tables hold 27 and 21 rows, 48 together. Adding or dropping a row without changing the total
// stops the build; the check counts rows and does not compare names. The container table below is
// not part of it.
static_assert(sizeof(GUIUtilityCalls::kCalls) / sizeof(CallEntry) + sizeof(GUIClipCalls::kCalls) / sizeof(CallEntry) == 48,
    "the GUIUtility and GUIClip table");

namespace ContainerCalls
{
void BeginContainerFromOwnerCall(ManagedObjectPtr owner)
{
    // RecordOrNull passes a null owner on as null where Record would raise, so
    // BeginContainerFromOwner receives the null itself. BeginContainerCall treats its state the
    // same way.
    BeginContainerFromOwner(RecordOrNull<Object>(owner));
}
void BeginContainerCall(ManagedObjectPtr state)
{
    BeginContainer(RecordOrNull<ObjectGUIState>(state));
}
void Internal_EndContainer() { EndContainer(); }
// The script receives the bare native pointer and holds it until it hands it back to
// Internal_Destroy.
void* ObjectGUIState_Internal_Create() { return ObjectGUIState::Create(); }
// The cast checks nothing, so the pointer must be one that Internal_Create returned.
void ObjectGUIState_Internal_Destroy(void* state) { ObjectGUIState::Destroy(static_cast<ObjectGUIState*>(state)); }

// Three of these rows carry GUIUtility names but are registered with the containers, so they
// belong neither in the first table nor in its count.
const CallEntry kCalls[] = {
    {"QuarnEngine.GUIUtility::BeginContainerFromOwner", Fn(BeginContainerFromOwnerCall)},
    {"QuarnEngine.GUIUtility::BeginContainer", Fn(BeginContainerCall)},
    {"QuarnEngine.GUIUtility::Internal_EndContainer", Fn(Internal_EndContainer)},
    {"QuarnEngine.ObjectGUIState::Internal_Create", Fn(ObjectGUIState_Internal_Create)},
    {"QuarnEngine.ObjectGUIState::Internal_Destroy", Fn(ObjectGUIState_Internal_Destroy)},
};
} // namespace ContainerCalls
} // namespace

void RegisterGUIUtilityBindings()
{
    // Both tables are registered here, which is why RegisterGUIClipBindings is empty.
    RegisterTable(GUIUtilityCalls::kCalls);
    RegisterTable(GUIClipCalls::kCalls);
}

// The module's registration calls this as well as RegisterGUIUtilityBindings. Registering the clip
// table here too would register its 21 calls twice.
void RegisterGUIClipBindings() {}

void RegisterGUIContainerBindings()
{
    RegisterTable(ContainerCalls::kCalls);
}
