// The native side of QuarnEngine.GUI, QuarnEngine.GUISettings, QuarnEngine.GUIStyle,
// QuarnEngine.GUIStyleState and QuarnEngine.StylePainter. GUI calls act on the current
// GUI context; managed GUIContent objects are read into the shared native contents.
#include "Modules/IMGUI/generated/IMGUIBindingSupport.h"

#include "Modules/TextRendering/Font.h"
#include "Modules/TextRendering/TextMeshGenerator.h"
#include "Modules/IMGUI/GUIClipTexture.h"
#include "Modules/IMGUI/GUIContext.h"
#include "Modules/IMGUI/GUIDispatcher.h"
#include "Modules/IMGUI/GUIStyleDrawing.h"
#include "Modules/IMGUI/GUIStyleFonts.h"
#include "Modules/IMGUI/GUIWindows.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/Mono/ScriptClassRegistry.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/legacy-effects/GUITextureDraw.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/services/loop/TextRenderingModuleInterface.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/textures/BuiltinTextures.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/UTF16String.h"

#include <algorithm>
#include <cmath>

using namespace imgui_binding;

namespace
{
// Gives callers a reference they can use without a null check, by creating a context for the
// current display when there is none yet. Even a plain getter can therefore create a context.
GUIContext& Ctx()
{
    if (GUIContext* context = GetCurrentGUIContext())
        return *context;
    return *CreateGUIContext(GetCurrentGUIDisplay());
}

// Lets a null native object pass through as a null managed reference; the material getters rely on
// this.
ManagedObjectPtr Wrap(Object* object)
{
    return object != nullptr ? scripting::GetManagedWrapper(object) : nullptr;
}

// Turns a wrapper into an id that can be stored without keeping a pointer. A null result from
// RecordOrNull gives 0, so 0 stands for "no object" in the fields filled from here.
int32_t InstanceIDOf(ManagedObjectPtr wrapper)
{
    const Object* object = RecordOrNull<Object>(wrapper);
    return object != nullptr ? object->GetInstanceID() : 0;
}

// Reads a reference field of a managed object by name. The object must not be null, since its
// class is asked for first, and the field must hold a reference, because a whole pointer is read
// at its offset.
ManagedObjectPtr ReadObjectField(ManagedObjectPtr object, const char* name)
{
    ManagedFieldPtr field = scripting::GetClassField(scripting::GetObjectClass(object), name);
    // A name the class does not have reads as null instead of failing, so renaming a managed field
    // would show up here as missing content and not as an error.
    if (field == nullptr)
        return nullptr;
    // The offset is counted in bytes from the start of the object, hence the cast to char* before
    // adding.
    return *reinterpret_cast<ManagedObjectPtr*>(reinterpret_cast<char*>(object) + scripting::GetFieldOffset(field));
}

// A managed GUIContent into a native one; null logs and gives empty content.
void ConvertContent(ManagedObjectPtr managed, GUIContent& out)
{
    if (managed == nullptr)
    {
        LogMessage("GUIContent is null. Use GUIContent.none.", 0, "", 0, 1);
        // The native record is reused from call to call, so text, tooltip and image are each
        // reset; a field left alone would still show the previous caller's content.
        out.text = UTF16String();
        out.tooltip = UTF16String();
        out.image = 0;
        return;
    }
    // Managed strings are objects too, so the reference that was read can be reinterpreted as a
    // string pointer. The three names must match the fields of the managed GUIContent exactly.
    out.text = UTF16String(reinterpret_cast<ManagedStringPtr>(ReadObjectField(managed, "m_Text")));
    out.tooltip = UTF16String(reinterpret_cast<ManagedStringPtr>(ReadObjectField(managed, "m_Tooltip")));
    // The image is kept as an instance id, with 0 for none, and not as a texture pointer.
    out.image = InstanceIDOf(ReadObjectField(managed, "m_Image"));
}

// Converts into one shared record and returns a reference to it. The next TempContent call
// overwrites that record, so the result is good for a single draw or measure call; two contents
// cannot be held side by side this way.
GUIContent& TempContent(ManagedObjectPtr managed)
{
    GUIContent& content = GetTempGUIContentRecord();
    ConvertContent(managed, content);
    return content;
}

// Keeps "no text" apart from "empty text": a null pointer gives managed null, while an existing
// string gives a managed string, with "" standing in if the conversion yields null.
ManagedStringPtr ManagedStringOf(const UTF16String* text)
{
    if (text == nullptr)
        return nullptr;
    ManagedStringPtr string = text->CreateManagedString();
    return string != nullptr ? string : scripting::CreateString("");
}

// Styles reached by the static calls: the pointer the managed side passes. A null
// record (a style after its Cleanup) raises instead of being read.
GUIStyle& StyleRecord(GUIStyle* style)
{
    // The dereference below relies on the raise not returning to this function.
    if (style == nullptr)
        scripting::RaiseNullReferenceException("GetRef");
    return *style;
}

namespace GUICalls
{
// Colors cross the boundary through pointers instead of return values. These accessors read and
// write the property state of the current context, so the values belong to that context and are
// not global.
void INTERNAL_get_color(ColorRGBA* out) { *out = Ctx().properties.color; }
void INTERNAL_set_color(const ColorRGBA* value) { Ctx().properties.color = *value; }
void INTERNAL_get_backgroundColor(ColorRGBA* out) { *out = Ctx().properties.backgroundColor; }
void INTERNAL_set_backgroundColor(const ColorRGBA* value) { Ctx().properties.backgroundColor = *value; }
void INTERNAL_get_contentColor(ColorRGBA* out) { *out = Ctx().properties.contentColor; }
void INTERNAL_set_contentColor(const ColorRGBA* value) { Ctx().properties.contentColor = *value; }
// The flags are normalized to 0 or 1 in both directions: set_changed(5) stores 1, and get_changed
// then returns 1.
ManagedBool get_changed() { return Ctx().properties.changed != 0 ? 1 : 0; }
void set_changed(ManagedBool value) { Ctx().properties.changed = value != 0 ? 1 : 0; }
ManagedBool get_enabled() { return Ctx().properties.enabled != 0 ? 1 : 0; }
void set_enabled(ManagedBool value) { Ctx().properties.enabled = value != 0 ? 1 : 0; }
ManagedStringPtr Internal_GetTooltip()
{
    const GUIPropertyState& p = Ctx().properties;
    // The mouse tooltip wins and the keyboard tooltip is the fallback. If neither is set,
    // ManagedStringOf turns the null into a managed null.
    return ManagedStringOf(p.mouseTooltip != nullptr ? p.mouseTooltip : p.keyboardTooltip);
}
void Internal_SetTooltip(ManagedStringPtr text)
{
    // Converted once and given to both slots, so Internal_GetTooltip and Internal_GetMouseTooltip
    // agree after this call.
    const UTF16String tooltip(text, kMemUTF16String);
    Ctx().SetMouseTooltip(tooltip);
    Ctx().SetKeyboardTooltip(tooltip);
}
// Has no keyboard fallback, so it can return null while Internal_GetTooltip still finds a text.
ManagedStringPtr Internal_GetMouseTooltip() { return ManagedStringOf(Ctx().properties.mouseTooltip); }
int32_t get_depth() { return Ctx().properties.depth; }
void set_depth(int32_t value) { Ctx().properties.depth = value; }
void INTERNAL_CALL_DoLabel(const Rectf* rect, ManagedObjectPtr content, GUIStyle* style)
{
    // The style is resolved in a statement of its own because C++ leaves the order of argument
    // evaluation open. This way a null style raises before the shared content is overwritten. The
    // other calls that take a style and a content follow the same order.
    GUIStyle& record = StyleRecord(style);
    DoLabel(Ctx(), *rect, TempContent(content), record);
}
void InitializeGUIClipTexture() { EnsureGUIClipTexture(); }
// This getter and the two after it return null to managed code when the native material is null,
// through Wrap.
ManagedObjectPtr get_blendMaterial() { return Wrap(GetGUITextureClipMaterial()); }
ManagedObjectPtr get_blitMaterial() { return Wrap(GetGUITextureBlitMaterial()); }
ManagedObjectPtr get_roundedRectMaterial() { return Wrap(GetGUIRoundedRectMaterial()); }
ManagedBool INTERNAL_CALL_DoButton(const Rectf* rect, ManagedObjectPtr content, GUIStyle* style)
{
    GUIStyle& record = StyleRecord(style);
    // The native bool is turned into an explicit 1 or 0, the form in which the bindings return a
    // ManagedBool.
    return DoButton(Ctx(), *rect, TempContent(content), record) ? 1 : 0;
}
void SetNextControlName(ManagedStringPtr name)
{
    EngineString text;
    // A null name is treated like an empty one: the conversion is skipped and the empty string is
    // passed on.
    if (name != nullptr)
        scripting::ConvertStringToUTF8Into(text, name);
    Ctx().SetNextControlName(text);
}
ManagedStringPtr GetNameOfFocusedControl()
{
    // Held by value, so the characters behind c_str() stay alive until the managed string has been
    // created.
    const EngineString name = Ctx().GetNameOfFocusedControl();
    return scripting::CreateString(name.c_str());
}
void FocusControl(ManagedStringPtr name)
{
    EngineString text;
    // Null ends up as an empty name here as well, so the context sees the same request for null
    // and for "".
    if (name != nullptr)
        scripting::ConvertStringToUTF8Into(text, name);
    Ctx().FocusNamedControl(text);
}
// The control id comes from the managed caller, unlike in DoButton, which receives none. The state
// goes in as value and the resulting state is the return value.
ManagedBool INTERNAL_CALL_DoToggle(const Rectf* rect, int32_t id, ManagedBool value, ManagedObjectPtr content, GUIStyle* style)
{
    GUIStyle& record = StyleRecord(style);
    return DoToggle(Ctx(), *rect, value != 0, TempContent(content), record, id) ? 1 : 0;
}
// A fixed answer that does not depend on the context or the style.
ManagedBool get_usePageScrollbars() { return 1; }
// Does nothing, but stays in the table so that the managed method has a native function to bind
// to.
void InternalRepaintEditorWindow() {}
// Makes the same DoWindow call as Internal_DoWindow, with forceRect fixed to true and the last
// flag set to mark the window as modal. Style and skin go on as managed objects and are not
// resolved to native records here, so StyleRecord's null check does not apply to them.
void INTERNAL_CALL_Internal_DoModalWindow(int32_t id, int32_t instanceID, const Rectf* rect, ManagedObjectPtr function, ManagedObjectPtr content,
    ManagedObjectPtr style, ManagedObjectPtr skin, Rectf* out)
{
    *out = DoWindow(Ctx(), id, instanceID, *rect, function, TempContent(content), style, skin, true, true);
}
// The caller decides about forceRect and the modal flag is false. The rectangle that DoWindow
// returns goes back through out, so the managed side can keep it for its next call.
void INTERNAL_CALL_Internal_DoWindow(int32_t id, int32_t instanceID, const Rectf* rect, ManagedObjectPtr function, ManagedObjectPtr content,
    ManagedObjectPtr style, ManagedObjectPtr skin, ManagedBool forceRect, Rectf* out)
{
    *out = DoWindow(Ctx(), id, instanceID, *rect, function, TempContent(content), style, skin, forceRect != 0, false);
}
void INTERNAL_CALL_DragWindow(const Rectf* area) { DragWindow(Ctx(), *area); }
// The Call suffix on this function and the next two keeps them from hiding the native functions of
// the same name inside this namespace. The table registers them under the managed names, without
// the suffix.
void BringWindowToFrontCall(int32_t id) { BringWindowToFront(Ctx(), id); }
void BringWindowToBackCall(int32_t id) { BringWindowToBack(Ctx(), id); }
void FocusWindowCall(int32_t id) { FocusWindow(Ctx(), id); }
// Goes through the same FocusWindow as FocusWindowCall, with -1 in place of a window id.
void UnfocusWindow() { FocusWindow(Ctx(), -1); }
void Internal_BeginWindows() { BeginWindows(Ctx(), false, true); }
void Internal_EndWindows() { EndWindows(Ctx(), true); }

// Ties the managed names to the functions of this namespace. The strings have to match the managed
// declarations exactly, whatever the native function is called, as the window entries show.
const CallEntry kCalls[] = {
    {"QuarnEngine.GUI::INTERNAL_get_color", Fn(INTERNAL_get_color)},
    {"QuarnEngine.GUI::INTERNAL_set_color", Fn(INTERNAL_set_color)},
    {"QuarnEngine.GUI::INTERNAL_get_backgroundColor", Fn(INTERNAL_get_backgroundColor)},
    {"QuarnEngine.GUI::INTERNAL_set_backgroundColor", Fn(INTERNAL_set_backgroundColor)},
    {"QuarnEngine.GUI::INTERNAL_get_contentColor", Fn(INTERNAL_get_contentColor)},
    {"QuarnEngine.GUI::INTERNAL_set_contentColor", Fn(INTERNAL_set_contentColor)},
    {"QuarnEngine.GUI::get_changed", Fn(get_changed)},
    {"QuarnEngine.GUI::set_changed", Fn(set_changed)},
    {"QuarnEngine.GUI::get_enabled", Fn(get_enabled)},
    {"QuarnEngine.GUI::set_enabled", Fn(set_enabled)},
    {"QuarnEngine.GUI::Internal_GetTooltip", Fn(Internal_GetTooltip)},
    {"QuarnEngine.GUI::Internal_SetTooltip", Fn(Internal_SetTooltip)},
    {"QuarnEngine.GUI::Internal_GetMouseTooltip", Fn(Internal_GetMouseTooltip)},
    {"QuarnEngine.GUI::get_depth", Fn(get_depth)},
    {"QuarnEngine.GUI::set_depth", Fn(set_depth)},
    {"QuarnEngine.GUI::INTERNAL_CALL_DoLabel", Fn(INTERNAL_CALL_DoLabel)},
    {"QuarnEngine.GUI::InitializeGUIClipTexture", Fn(InitializeGUIClipTexture)},
    {"QuarnEngine.GUI::get_blendMaterial", Fn(get_blendMaterial)},
    {"QuarnEngine.GUI::get_blitMaterial", Fn(get_blitMaterial)},
    {"QuarnEngine.GUI::get_roundedRectMaterial", Fn(get_roundedRectMaterial)},
    {"QuarnEngine.GUI::INTERNAL_CALL_DoButton", Fn(INTERNAL_CALL_DoButton)},
    {"QuarnEngine.GUI::SetNextControlName", Fn(SetNextControlName)},
    {"QuarnEngine.GUI::GetNameOfFocusedControl", Fn(GetNameOfFocusedControl)},
    {"QuarnEngine.GUI::FocusControl", Fn(FocusControl)},
    {"QuarnEngine.GUI::INTERNAL_CALL_DoToggle", Fn(INTERNAL_CALL_DoToggle)},
    {"QuarnEngine.GUI::get_usePageScrollbars", Fn(get_usePageScrollbars)},
    {"QuarnEngine.GUI::InternalRepaintEditorWindow", Fn(InternalRepaintEditorWindow)},
    {"QuarnEngine.GUI::INTERNAL_CALL_Internal_DoModalWindow", Fn(INTERNAL_CALL_Internal_DoModalWindow)},
    {"QuarnEngine.GUI::INTERNAL_CALL_Internal_DoWindow", Fn(INTERNAL_CALL_Internal_DoWindow)},
    {"QuarnEngine.GUI::INTERNAL_CALL_DragWindow", Fn(INTERNAL_CALL_DragWindow)},
    {"QuarnEngine.GUI::BringWindowToFront", Fn(BringWindowToFrontCall)},
    {"QuarnEngine.GUI::BringWindowToBack", Fn(BringWindowToBackCall)},
    {"QuarnEngine.GUI::FocusWindow", Fn(FocusWindowCall)},
    {"QuarnEngine.GUI::UnfocusWindow", Fn(UnfocusWindow)},
    {"QuarnEngine.GUI::Internal_BeginWindows", Fn(Internal_BeginWindows)},
    {"QuarnEngine.GUI::Internal_EndWindows", Fn(Internal_EndWindows)},
};
// Ties the table to its expected size, so a lost or extra entry breaks the build instead of
// surfacing at run time.
static_assert(sizeof(kCalls) / sizeof(kCalls[0]) == 36, "the GUI table");
} // namespace GUICalls

namespace GUILayoutUtilityCalls
{
// These three calls work on the windows of the same current context that the window calls in
// GUICalls use, so a rectangle set by MoveWindow concerns the windows drawn there.
void INTERNAL_CALL_Internal_GetWindowRect(int32_t id, Rectf* out) { *out = GetWindowRect(Ctx(), id); }
void INTERNAL_CALL_Internal_MoveWindow(int32_t id, const Rectf* rect) { MoveWindow(Ctx(), id, *rect); }
void INTERNAL_CALL_GetWindowsBounds(Rectf* out) { *out = GetWindowsBounds(Ctx()); }
// A separate table because the managed class differs; RegisterGUIBindings registers it together
// with the GUI table.
const CallEntry kCalls[] = {
    {"QuarnEngine.GUILayoutUtility::INTERNAL_CALL_Internal_GetWindowRect", Fn(INTERNAL_CALL_Internal_GetWindowRect)},
    {"QuarnEngine.GUILayoutUtility::INTERNAL_CALL_Internal_MoveWindow", Fn(INTERNAL_CALL_Internal_MoveWindow)},
    {"QuarnEngine.GUILayoutUtility::INTERNAL_CALL_GetWindowsBounds", Fn(INTERNAL_CALL_GetWindowsBounds)},
};
} // namespace GUILayoutUtilityCalls

namespace GUISettingsCalls
{
// A constant, so the caret's flash speed cannot be changed from here.
float Internal_GetCursorFlashSpeed() { return 2.0f; }
const CallEntry kCalls[] = {{"QuarnEngine.GUISettings::Internal_GetCursorFlashSpeed", Fn(Internal_GetCursorFlashSpeed)}};
} // namespace GUISettingsCalls

namespace GUIStyleCalls
{
// State and S resolve the wrappers of the two managed classes served here. Each must be used with
// wrappers of its own class, since the record type is chosen by the template argument alone.
GUIStyleState& State(ManagedObjectPtr self) { return Record<GUIStyleState>(self); }
GUIStyle& S(ManagedObjectPtr self) { return Record<GUIStyle>(self); }

// Named StateInit because this namespace also holds the Init of GUIStyle; the table maps it back
// to GUIStyleState::Init.
void StateInit(ManagedObjectPtr self) { scripting::SetWrapperNativePointer(self, QUARN_NEW(GUIStyleState, kMemEditorGui)()); }
void StateCleanup(ManagedObjectPtr self)
{
    GUIStyleState* record = RecordOrNull<GUIStyleState>(self);
    // A wrapper without a record is accepted, so a repeated Cleanup does nothing.
    if (record == nullptr)
        return;
    // The field is cleared before the delete, so the wrapper does not point at a deleted record
    // afterwards.
    scripting::SetWrapperNativePointer(self, nullptr);
    QuarnDelete(record, kMemEditorGui);
}
// Stores just the texture's instance id; a null texture becomes 0. The state therefore holds no
// pointer to the texture.
void SetBackgroundInternal(ManagedObjectPtr self, ManagedObjectPtr texture) { State(self).m_Background.instanceID = InstanceIDOf(texture); }
ManagedObjectPtr GetBackgroundInternal(ManagedObjectPtr self)
{
    // The id is resolved anew on each read, so the result reflects what the id stands for at that
    // moment and not at the time it was set.
    return scripting::GetManagedObjectForInstanceID(State(self).m_Background.instanceID);
}
// Called while the style is deserialized (possibly on the loading thread): the texture
// is looked up under the instance-id lock, never loaded from here.
ManagedObjectPtr GetBackgroundInternalFromDeserialization(ManagedObjectPtr self)
{
    return scripting::GetManagedObjectForInstanceIDWhileLoading(State(self).m_Background.instanceID, scripting::kLoadingInBackgroundFlag);
}
void INTERNAL_get_textColor(ManagedObjectPtr self, ColorRGBA* out) { *out = State(self).m_TextColor; }
void INTERNAL_set_textColor(ManagedObjectPtr self, const ColorRGBA* value) { State(self).m_TextColor = *value; }

void Init(ManagedObjectPtr self) { scripting::SetWrapperNativePointer(self, QUARN_NEW(GUIStyle, kMemEditorGui)()); }
void InitCopy(ManagedObjectPtr self, ManagedObjectPtr other)
{
    // The source is resolved first, so nothing has been allocated if other cannot be resolved. The
    // new record is copy-constructed and belongs to self alone.
    const GUIStyle& source = S(other);
    scripting::SetWrapperNativePointer(self, QUARN_NEW(GUIStyle, kMemEditorGui)(source));
}
void Cleanup(ManagedObjectPtr self)
{
    GUIStyle* record = RecordOrNull<GUIStyle>(self);
    if (record == nullptr)
        return;
    // Cleared before the record goes, so that a second Cleanup or a later call finds
    // no record instead of freed memory.
    scripting::SetWrapperNativePointer(self, nullptr);
    // Uses the label that Init and InitCopy allocate with; the two must stay the same. The states
    // and offsets inside the style go with it.
    QuarnDelete(record, kMemEditorGui);
}
// By the name's length: a name set with NUL characters in it reads back whole.
ManagedStringPtr get_name(ManagedObjectPtr self)
{
    const EngineString& name = S(self).m_Name;
    return scripting::CreateStringWithLength(name.c_str(), int32_t(name.size()));
}
void set_name(ManagedObjectPtr self, ManagedStringPtr name)
{
    // The style is resolved before the text is converted, so that work is not done for a wrapper
    // that has no style.
    GUIStyle& style = S(self);
    EngineString text;
    if (name != nullptr)
        scripting::ConvertStringToUTF8Into(text, name);
    // The whole EngineString is assigned, not its c_str(), which keeps the length that get_name
    // later reads back. A null name has left text empty, so the style's name becomes empty.
    style.m_Name = text;
}
// Maps the managed side's index to a state inside the style. The order is a contract with the
// managed caller: 0 to 3 are normal, hover, active and focused, and adding 4 gives the matching
// "on" state. Index 5 is 1 + 4 and selects m_OnHover.
GUIStyleState* StateAt(GUIStyle& style, int32_t index)
{
    GUIStyleState* states[8] = {&style.m_Normal, &style.m_Hover, &style.m_Active, &style.m_Focused, &style.m_OnNormal, &style.m_OnHover,
        &style.m_OnActive, &style.m_OnFocused};
    // Both bounds are tested, so -1 and 8 give null, which the callers turn into an exception.
    return index >= 0 && index < 8 ? states[index] : nullptr;
}
// Follows the same scheme as StateAt with four entries: index 2 selects m_Padding, while -1 and 4
// give null.
RectOffset* OffsetAt(GUIStyle& style, int32_t index)
{
    RectOffset* offsets[4] = {&style.m_Border, &style.m_Margin, &style.m_Padding, &style.m_Overflow};
    return index >= 0 && index < 4 ? offsets[index] : nullptr;
}
void* INTERNAL_CALL_GetStyleStatePtr(ManagedObjectPtr self, int32_t index)
{
    GUIStyleState* state = StateAt(S(self), index);
    // An index outside 0 to 7 raises instead of handing a null pointer to managed code.
    if (state == nullptr)
        RaiseArgumentOutOfRange("index");
    // Points into the style record itself and is not a separate allocation. It is valid only as
    // long as the style's record lives, and writes through it change the style directly.
    return state;
}
void AssignStyleState(ManagedObjectPtr self, int32_t index, const GUIStyleState* source)
{
    GUIStyleState* state = StateAt(S(self), index);
    // The index is checked before the source, so a bad index raises even when source is null. The
    // assignment below relies on the raise not returning.
    if (state == nullptr)
        RaiseArgumentOutOfRange("index");
    // A null source leaves the state as it was. Otherwise the values are copied, and later changes
    // to the source do not reach this style.
    if (source != nullptr)
        *state = *source;
}
void* INTERNAL_CALL_GetRectOffsetPtr(ManagedObjectPtr self, int32_t index)
{
    RectOffset* offset = OffsetAt(S(self), index);
    if (offset == nullptr)
        RaiseArgumentOutOfRange("index");
    // As with the state pointers, this refers to a member of the style and must not outlive the
    // style's record or be deleted on its own.
    return offset;
}
void AssignRectOffset(ManagedObjectPtr self, int32_t index, const RectOffset* source)
{
    RectOffset* offset = OffsetAt(S(self), index);
    if (offset == nullptr)
        RaiseArgumentOutOfRange("index");
    // Copies the offsets by value; null means "leave unchanged", not "reset to zero".
    if (source != nullptr)
        *offset = *source;
}
// The enum-like settings pass through as plain integers. Nothing is checked here, so the code that
// reads the fields has to cope with a value outside the expected set.
int32_t get_imagePosition(ManagedObjectPtr self) { return S(self).m_ImagePosition; }
void set_imagePosition(ManagedObjectPtr self, int32_t value) { S(self).m_ImagePosition = value; }
int32_t get_alignment(ManagedObjectPtr self) { return S(self).m_Alignment; }
void set_alignment(ManagedObjectPtr self, int32_t value) { S(self).m_Alignment = value; }
// The style keeps a flag that is converted on the way in and out: any nonzero value sets it and it
// reads back as 1.
ManagedBool get_wordWrap(ManagedObjectPtr self) { return S(self).m_WordWrap ? 1 : 0; }
void set_wordWrap(ManagedObjectPtr self, ManagedBool value) { S(self).m_WordWrap = value != 0; }
int32_t get_clipping(ManagedObjectPtr self) { return S(self).m_TextClipping; }
void set_clipping(ManagedObjectPtr self, int32_t value) { S(self).m_TextClipping = value; }
void INTERNAL_get_contentOffset(ManagedObjectPtr self, Vector2f* out) { *out = S(self).m_ContentOffset; }
void INTERNAL_set_contentOffset(ManagedObjectPtr self, const Vector2f* value) { S(self).m_ContentOffset = *value; }
// A field of its own, independent of contentOffset above; setting one does not move the other.
void INTERNAL_get_Internal_clipOffset(ManagedObjectPtr self, Vector2f* out) { *out = S(self).m_ClipOffset; }
void INTERNAL_set_Internal_clipOffset(ManagedObjectPtr self, const Vector2f* value) { S(self).m_ClipOffset = *value; }
float get_fixedWidth(ManagedObjectPtr self) { return S(self).m_FixedWidth; }
void set_fixedWidth(ManagedObjectPtr self, float value) { S(self).m_FixedWidth = value; }
float get_fixedHeight(ManagedObjectPtr self) { return S(self).m_FixedHeight; }
void set_fixedHeight(ManagedObjectPtr self, float value) { S(self).m_FixedHeight = value; }
ManagedBool get_stretchWidth(ManagedObjectPtr self) { return S(self).m_StretchWidth ? 1 : 0; }
void set_stretchWidth(ManagedObjectPtr self, ManagedBool value) { S(self).m_StretchWidth = value != 0; }
ManagedBool get_stretchHeight(ManagedObjectPtr self) { return S(self).m_StretchHeight ? 1 : 0; }
void set_stretchHeight(ManagedObjectPtr self, ManagedBool value) { S(self).m_StretchHeight = value != 0; }
// Receives the native style pointer instead of the wrapper, so it checks for null through
// StyleRecord and not through S. The height is computed on each call and not stored.
float Internal_GetLineHeight(GUIStyle* style) { return ComputeGUIStyleLineHeight(StyleRecord(style)); }
// The font is kept as an instance id, as the background texture is, with 0 for no font.
// GetFontInternal looks the object up again from that id.
void SetFontInternal(ManagedObjectPtr self, ManagedObjectPtr font) { S(self).m_Font.instanceID = InstanceIDOf(font); }
ManagedObjectPtr GetFontInternal(ManagedObjectPtr self) { return scripting::GetManagedObjectForInstanceID(S(self).m_Font.instanceID); }
// The font while the style is deserialized: found under the instance-id lock, not loaded.
ManagedObjectPtr GetFontInternalDuringLoadingThread(ManagedObjectPtr self)
{
    return scripting::GetManagedObjectForInstanceIDWhileLoading(S(self).m_Font.instanceID, scripting::kLoadingInBackgroundFlag);
}
int32_t get_fontSize(ManagedObjectPtr self) { return S(self).m_FontSize; }
void set_fontSize(ManagedObjectPtr self, int32_t value) { S(self).m_FontSize = value; }
int32_t get_fontStyle(ManagedObjectPtr self) { return S(self).m_FontStyle; }
void set_fontStyle(ManagedObjectPtr self, int32_t value) { S(self).m_FontStyle = value; }
ManagedBool get_richText(ManagedObjectPtr self) { return S(self).m_RichText ? 1 : 0; }
void set_richText(ManagedObjectPtr self, ManagedBool value) { S(self).m_RichText = value != 0; }

// Filled in on the managed side and read here through a pointer, so the order and width of the
// fields must match the managed struct. The flags are 32-bit integers for that reason; changing
// them to bool would shift the fields after them.
struct DrawArguments
{
    GUIStyle* style;
    Rectf position;
    int32_t isHover, isActive, on, hasKeyboardFocus;
};
void Internal_Draw(ManagedObjectPtr content, const DrawArguments* arguments)
{
    // The style inside the block may be null and is checked before the content is converted.
    GUIStyle& style = StyleRecord(arguments->style);
    PaintGUIStyleWithFlags(style, arguments->position, TempContent(content), arguments->isHover != 0, arguments->isActive != 0,
        arguments->on != 0, arguments->hasKeyboardFocus != 0);
}
// Passes a control id where Internal_Draw passes explicit hover, active and focus flags, which
// leaves the painter to work those out for the control. Only the "on" flag still comes from the
// caller.
void INTERNAL_CALL_Internal_Draw2(GUIStyle* style, const Rectf* position, ManagedObjectPtr content, int32_t controlID, ManagedBool on)
{
    GUIStyle& record = StyleRecord(style);
    PaintGUIStyleForControl(record, *position, TempContent(content), controlID, on != 0);
}
void INTERNAL_CALL_SetMouseTooltip(ManagedStringPtr tooltip, const Rectf*)
{
    // Sets the mouse tooltip alone; the keyboard tooltip keeps its value, unlike with
    // Internal_SetTooltip.
    Ctx().SetMouseTooltip(UTF16String(tooltip, kMemUTF16String));
}
void INTERNAL_CALL_Internal_DrawPrefixLabel(GUIStyle* style, const Rectf* position, ManagedObjectPtr content, int32_t controlID, ManagedBool on)
{
    GUIStyle& record = StyleRecord(style);
    // The label goes into a record of its own instead of the temporary one, so the TempContent
    // call of the next control does not overwrite it.
    GUIContent& prefix = GetPrefixGUIContentRecord();
    ConvertContent(content, prefix);
    PaintGUIStyleForControl(record, *position, prefix, controlID, on != 0);
}
float Internal_GetCursorFlashOffset()
{
    const GUIDispatcher* dispatcher = GetGUIDispatcher();
    // The offset is the last input time of the current display, which lets the caret's flashing be
    // counted from the latest input. Without a dispatcher it is 0.
    return dispatcher != nullptr ? dispatcher->GetLastInputTime(GetCurrentGUIDisplay()) : 0.0f;
}
void SetDefaultFont(ManagedObjectPtr font)
{
    Object* object = RecordOrNull<Object>(font);
    // The type is tested before the cast because static_cast checks nothing itself. Null and an
    // object that is not a font both arrive as a null default font.
    SetDefaultStyleFont(object != nullptr && object->IsDerivedFrom(&Font::s_TypeRecord) ? static_cast<Font*>(object) : nullptr);
}
// The index is a position in the content's text. The caret color comes from the caller and is not
// taken from the style.
void INTERNAL_CALL_Internal_DrawCursor(GUIStyle* style, const Rectf* position, ManagedObjectPtr content, int32_t index, const ColorRGBA* cursorColor)
{
    GUIStyle& record = StyleRecord(style);
    PaintGUIStyleCaret(record, *position, TempContent(content), index, *cursorColor);
}
// Shares its layout with a managed struct in the same way as DrawArguments, so fields may not be
// reordered or resized on one side alone.
struct SelectionArguments
{
    GUIStyle* style;
    Rectf position;
    int32_t firstPos, lastPos;
    ColorRGBA cursorColor, selectionColor;
    int32_t isHover, isActive, on, hasKeyboardFocus, drawSelectionAsComposition;
};
void Internal_DrawWithTextSelection(ManagedObjectPtr content, const SelectionArguments* a)
{
    GUIStyle& record = StyleRecord(a->style);
    // The painter takes the flags first and the text positions after them, while the struct stores
    // the positions first. Both groups are integers, so a mix-up could pass the compiler
    // unnoticed.
    PaintGUIStyleWithSelection(record, a->position, TempContent(content), a->isHover != 0, a->isActive != 0, a->on != 0, a->hasKeyboardFocus != 0,
        a->drawSelectionAsComposition != 0, a->firstPos, a->lastPos, a->cursorColor, a->selectionColor);
}
// Maps a text index to a point for the given rectangle. Internal_GetCursorStringIndex goes the
// other way, from a point to an index, so both need the same style, position and content to agree.
void INTERNAL_CALL_Internal_GetCursorPixelPosition(GUIStyle* style, const Rectf* position, ManagedObjectPtr content, int32_t index, Vector2f* out)
{
    GUIStyle& record = StyleRecord(style);
    *out = GUIStyleCaretPixelPosition(record, *position, TempContent(content), index);
}
int32_t INTERNAL_CALL_Internal_GetCursorStringIndex(GUIStyle* style, const Rectf* position, ManagedObjectPtr content, const Vector2f* point)
{
    GUIStyle& record = StyleRecord(style);
    // The text is laid out in the same rectangle that is used for drawing; a different position
    // would shift the index found for a point.
    return GUIStyleCaretIndexAtPoint(record, *position, TempContent(content), *point);
}
// Differs from Internal_CalcSize in that the caller's limits on the size go into the measurement.
void INTERNAL_CALL_Internal_CalcSizeWithConstraints(GUIStyle* style, ManagedObjectPtr content, const Vector2f* constraints, Vector2f* out)
{
    GUIStyle& record = StyleRecord(style);
    *out = MeasureGUIStyleSizeWithConstraints(record, TempContent(content), *constraints);
}
void Internal_CalcSize(GUIStyle* style, ManagedObjectPtr content, Vector2f* out)
{
    GUIStyle& record = StyleRecord(style);
    *out = MeasureGUIStyleSize(record, TempContent(content));
}
// The width is an input because the height of wrapped text depends on it.
float Internal_CalcHeight(GUIStyle* style, ManagedObjectPtr content, float width)
{
    GUIStyle& record = StyleRecord(style);
    return MeasureGUIStyleHeight(record, TempContent(content), width);
}
void Internal_CalcMinMaxWidth(GUIStyle* style, ManagedObjectPtr content, float* minWidth, float* maxWidth)
{
    GUIStyle& record = StyleRecord(style);
    // Both results are written straight into the caller's floats by reference, so neither pointer
    // may be null.
    MeasureGUIStyleMinMaxWidth(record, TempContent(content), *minWidth, *maxWidth);
}
int32_t Internal_GetNumCharactersThatFitWithinWidth(GUIStyle* style, ManagedStringPtr text, float width)
{
    GUIStyle& record = StyleRecord(style);
    // Takes a bare string instead of a GUIContent, so the shared temporary content is left alone.
    // The converted text is a temporary that lives until the count has been returned.
    return CountGUIStyleCharactersFitting(record, UTF16String(text, kMemUTF16String), width);
}

// Serves two managed classes at once. The names tell them apart, as with the two Init entries,
// which lead to different functions.
const CallEntry kCalls[] = {
    {"QuarnEngine.GUIStyleState::Init", Fn(StateInit)},
    {"QuarnEngine.GUIStyleState::Cleanup", Fn(StateCleanup)},
    {"QuarnEngine.GUIStyleState::SetBackgroundInternal", Fn(SetBackgroundInternal)},
    {"QuarnEngine.GUIStyleState::GetBackgroundInternalFromDeserialization", Fn(GetBackgroundInternalFromDeserialization)},
    {"QuarnEngine.GUIStyleState::GetBackgroundInternal", Fn(GetBackgroundInternal)},
    {"QuarnEngine.GUIStyleState::INTERNAL_get_textColor", Fn(INTERNAL_get_textColor)},
    {"QuarnEngine.GUIStyleState::INTERNAL_set_textColor", Fn(INTERNAL_set_textColor)},
    {"QuarnEngine.GUIStyle::Init", Fn(Init)},
    {"QuarnEngine.GUIStyle::InitCopy", Fn(InitCopy)},
    {"QuarnEngine.GUIStyle::Cleanup", Fn(Cleanup)},
    {"QuarnEngine.GUIStyle::get_name", Fn(get_name)},
    {"QuarnEngine.GUIStyle::set_name", Fn(set_name)},
    {"QuarnEngine.GUIStyle::INTERNAL_CALL_GetStyleStatePtr", Fn(INTERNAL_CALL_GetStyleStatePtr)},
    {"QuarnEngine.GUIStyle::AssignStyleState", Fn(AssignStyleState)},
    {"QuarnEngine.GUIStyle::INTERNAL_CALL_GetRectOffsetPtr", Fn(INTERNAL_CALL_GetRectOffsetPtr)},
    {"QuarnEngine.GUIStyle::AssignRectOffset", Fn(AssignRectOffset)},
    {"QuarnEngine.GUIStyle::get_imagePosition", Fn(get_imagePosition)},
    {"QuarnEngine.GUIStyle::set_imagePosition", Fn(set_imagePosition)},
    {"QuarnEngine.GUIStyle::get_alignment", Fn(get_alignment)},
    {"QuarnEngine.GUIStyle::set_alignment", Fn(set_alignment)},
    {"QuarnEngine.GUIStyle::get_wordWrap", Fn(get_wordWrap)},
    {"QuarnEngine.GUIStyle::set_wordWrap", Fn(set_wordWrap)},
    {"QuarnEngine.GUIStyle::get_clipping", Fn(get_clipping)},
    {"QuarnEngine.GUIStyle::set_clipping", Fn(set_clipping)},
    {"QuarnEngine.GUIStyle::INTERNAL_get_contentOffset", Fn(INTERNAL_get_contentOffset)},
    {"QuarnEngine.GUIStyle::INTERNAL_set_contentOffset", Fn(INTERNAL_set_contentOffset)},
    {"QuarnEngine.GUIStyle::INTERNAL_get_Internal_clipOffset", Fn(INTERNAL_get_Internal_clipOffset)},
    {"QuarnEngine.GUIStyle::INTERNAL_set_Internal_clipOffset", Fn(INTERNAL_set_Internal_clipOffset)},
    {"QuarnEngine.GUIStyle::get_fixedWidth", Fn(get_fixedWidth)},
    {"QuarnEngine.GUIStyle::set_fixedWidth", Fn(set_fixedWidth)},
    {"QuarnEngine.GUIStyle::get_fixedHeight", Fn(get_fixedHeight)},
    {"QuarnEngine.GUIStyle::set_fixedHeight", Fn(set_fixedHeight)},
    {"QuarnEngine.GUIStyle::get_stretchWidth", Fn(get_stretchWidth)},
    {"QuarnEngine.GUIStyle::set_stretchWidth", Fn(set_stretchWidth)},
    {"QuarnEngine.GUIStyle::get_stretchHeight", Fn(get_stretchHeight)},
    {"QuarnEngine.GUIStyle::set_stretchHeight", Fn(set_stretchHeight)},
    {"QuarnEngine.GUIStyle::Internal_GetLineHeight", Fn(Internal_GetLineHeight)},
    {"QuarnEngine.GUIStyle::SetFontInternal", Fn(SetFontInternal)},
    {"QuarnEngine.GUIStyle::GetFontInternalDuringLoadingThread", Fn(GetFontInternalDuringLoadingThread)},
    {"QuarnEngine.GUIStyle::GetFontInternal", Fn(GetFontInternal)},
    {"QuarnEngine.GUIStyle::get_fontSize", Fn(get_fontSize)},
    {"QuarnEngine.GUIStyle::set_fontSize", Fn(set_fontSize)},
    {"QuarnEngine.GUIStyle::get_fontStyle", Fn(get_fontStyle)},
    {"QuarnEngine.GUIStyle::set_fontStyle", Fn(set_fontStyle)},
    {"QuarnEngine.GUIStyle::get_richText", Fn(get_richText)},
    {"QuarnEngine.GUIStyle::set_richText", Fn(set_richText)},
    {"QuarnEngine.GUIStyle::Internal_Draw", Fn(Internal_Draw)},
    {"QuarnEngine.GUIStyle::INTERNAL_CALL_Internal_Draw2", Fn(INTERNAL_CALL_Internal_Draw2)},
    {"QuarnEngine.GUIStyle::INTERNAL_CALL_SetMouseTooltip", Fn(INTERNAL_CALL_SetMouseTooltip)},
    {"QuarnEngine.GUIStyle::INTERNAL_CALL_Internal_DrawPrefixLabel", Fn(INTERNAL_CALL_Internal_DrawPrefixLabel)},
    {"QuarnEngine.GUIStyle::Internal_GetCursorFlashOffset", Fn(Internal_GetCursorFlashOffset)},
    {"QuarnEngine.GUIStyle::INTERNAL_CALL_Internal_DrawCursor", Fn(INTERNAL_CALL_Internal_DrawCursor)},
    {"QuarnEngine.GUIStyle::Internal_DrawWithTextSelection", Fn(Internal_DrawWithTextSelection)},
    {"QuarnEngine.GUIStyle::SetDefaultFont", Fn(SetDefaultFont)},
    {"QuarnEngine.GUIStyle::INTERNAL_CALL_Internal_GetCursorPixelPosition", Fn(INTERNAL_CALL_Internal_GetCursorPixelPosition)},
    {"QuarnEngine.GUIStyle::INTERNAL_CALL_Internal_GetCursorStringIndex", Fn(INTERNAL_CALL_Internal_GetCursorStringIndex)},
    {"QuarnEngine.GUIStyle::Internal_GetNumCharactersThatFitWithinWidth", Fn(Internal_GetNumCharactersThatFitWithinWidth)},
    {"QuarnEngine.GUIStyle::Internal_CalcSize", Fn(Internal_CalcSize)},
    {"QuarnEngine.GUIStyle::INTERNAL_CALL_Internal_CalcSizeWithConstraints", Fn(INTERNAL_CALL_Internal_CalcSizeWithConstraints)},
    {"QuarnEngine.GUIStyle::Internal_CalcHeight", Fn(Internal_CalcHeight)},
    {"QuarnEngine.GUIStyle::Internal_CalcMinMaxWidth", Fn(Internal_CalcMinMaxWidth)},
};
// Counts the entries of both classes together: 7 for GUIStyleState and 54 for GUIStyle.
static_assert(sizeof(kCalls) / sizeof(kCalls[0]) == 61, "the GUIStyle and GUIStyleState table");
} // namespace GUIStyleCalls

namespace StylePainterCalls
{
// Carries no drawing state. It gives the managed painter a native record, so the calls below can
// resolve the wrapper in the same way as for the other classes.
struct PainterRecord
{
    uint8_t unused = 0;
};
void Init(ManagedObjectPtr self) { scripting::SetWrapperNativePointer(self, QUARN_NEW(PainterRecord, kMemEditorGui)()); }
// Read from the current context on each call, so a change of display takes effect at once.
float PixelsPerPoint() { return Ctx().pixelsPerPoint; }
void INTERNAL_CALL_DrawRect_Internal(ManagedObjectPtr self, const Rectf* rect, const ColorRGBA* color, const Vector4f* borders, const Vector4f* radii)
{
    // The result is dropped on purpose: the call is there to put the wrapper through Record before
    // anything is drawn, not to read data.
    Record<PainterRecord>(self);
    // A filled rectangle is drawn as the built-in white texture tinted with the color. The source
    // rectangle from 0 to 1 covers that whole texture, the slice sizes are 0, and the border
    // widths and radii give the shape through the rounded-rect material.
    DrawGUITexture(*rect, GetBuiltinTexture(kBuiltinTextureWhite), Rectf{0.0f, 0.0f, 1.0f, 1.0f}, 0, 0, 0, PixelsPerPoint(), 0,
        PackGUIColor(*color), *borders, *radii, GetGUIRoundedRectMaterial(), -1);
}
void INTERNAL_CALL_DrawTexture_Internal(ManagedObjectPtr self, const Rectf* rect, ManagedObjectPtr texture, const Rectf*, const ColorRGBA* color,
    const Vector4f* borders, const Vector4f* radii, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    Record<PainterRecord>(self);
    Object* object = RecordOrNull<Object>(texture);
    // An object of another type is treated like a missing texture and passed on as null, because
    // static_cast would not notice the mismatch.
    Texture* native = object != nullptr && object->IsDerivedFrom(&Texture::s_TypeRecord) ? static_cast<Texture*>(object) : nullptr;
    // The slices are handed over as left, right, top and, after the pixel scale, bottom, which is
    // not the order in which they arrive. Left, top and right are plain integers, so the compiler
    // would accept them swapped.
    DrawGUITexture(*rect, native, Rectf{0.0f, 0.0f, 1.0f, 1.0f}, left, right, top, PixelsPerPoint(), bottom, PackGUIColor(*color), *borders,
        *radii, GetGUIRoundedRectMaterial(), -1);
}
// Gives null both for a missing font and for an object that is not a Font. Drawing and measuring
// stop on null, while the cursor query passes it on.
Font* FontOf(ManagedObjectPtr font)
{
    Object* object = RecordOrNull<Object>(font);
    return object != nullptr && object->IsDerivedFrom(&Font::s_TypeRecord) ? static_cast<Font*>(object) : nullptr;
}
// The painter's text request; null without a text module. A null font is the text
// module's own default font: only the caret query asks without one.
TextMeshGenerator* PainterGenerator(const UTF16String& text, Font* font, int32_t fontSize, int32_t fontStyle, float wrapWidth, uint32_t color,
    int32_t anchor, bool richText)
{
    TextRenderingModuleInterface* module = GetTextRenderingModule();
    // Text rendering is a module that may be absent, so callers have to handle a null generator.
    if (module == nullptr)
        return nullptr;
    // Combines the display's pixel density with the scale of the current clip, so text is
    // generated at the size it has on screen. With 2 pixels per point and a clip scale of 1.5, the
    // factor is 3.
    const float scale = Ctx().pixelsPerPoint * Ctx().clip.GetScale();
    return module->GetTextMeshGenerator(text, font, anchor, 3, richText, true, wrapWidth, 4.0f, 1.0f, scale, color, fontSize, fontStyle);
}
void INTERNAL_CALL_DrawText_Internal(ManagedObjectPtr self, const Rectf* rect, ManagedStringPtr text, ManagedObjectPtr font, int32_t fontSize,
    int32_t fontStyle, float wrapWidth, const ColorRGBA* color, int32_t anchor, ManagedBool wordWrap, ManagedBool richText, int32_t clipMode)
{
    Record<PainterRecord>(self);
    Font* native = FontOf(font);
    // Leaves before the clip is touched, so there is nothing to restore on this path.
    if (native == nullptr)
        return;
    // Saved before SetGUIClipRect replaces it; read afterwards, it would no longer be the caller's
    // clip.
    const Rectf visible = Ctx().clip.GetVisibleRect();
    // Only mode 1 narrows the clip to the text's rectangle; with other values the text is drawn
    // under the clip already in force.
    if (clipMode == 1)
        SetGUIClipRect(*rect);
    // With word wrap off the width is passed as 0, whatever wrapWidth holds. A null generator
    // skips the painting but still reaches the restore below.
    if (TextMeshGenerator* generator = PainterGenerator(UTF16String(text, kMemUTF16String), native, fontSize, fontStyle,
            wordWrap != 0 ? wrapWidth : 0.0f, PackGUIColor(*color), anchor, richText != 0))
        PaintGUIGeneratorText(*rect, *generator, native);
    // Uses the same condition as above, so the clip is put back exactly when it was changed.
    if (clipMode == 1)
        SetGUIClipRect(visible);
}
// Shared by the width and height calls, which differ only in the last argument. Both build the
// same layout, so the two results belong together when the other arguments are equal.
float ComputeText(ManagedObjectPtr self, ManagedStringPtr text, ManagedBool wordWrap, ManagedObjectPtr font, int32_t fontSize, int32_t fontStyle,
    float width, int32_t anchor, ManagedBool richText, bool height)
{
    Record<PainterRecord>(self);
    Font* native = FontOf(font);
    // Without a usable font the size is 0, in step with DrawText, which draws nothing then.
    if (native == nullptr)
        return 0.0f;
    // The fraction of the width is cut off before wrapping: 120.7 wraps at 120. With word wrap off
    // the width is ignored and 0 is passed.
    const float wrapWidth = wordWrap != 0 ? std::trunc(width) : 0.0f;
    // The color is 0 because the generator is only asked for its bounds and nothing is painted.
    TextMeshGenerator* generator =
        PainterGenerator(UTF16String(text, kMemUTF16String), native, fontSize, fontStyle, wrapWidth, 0u, anchor, richText != 0);
    // No text module or no generator also measures as 0, so the caller cannot tell that case from
    // a missing font.
    if (generator == nullptr)
        return 0.0f;
    return height ? generator->GetBounds().height : generator->GetBounds().width;
}
float ComputeTextWidth_Internal(ManagedObjectPtr self, ManagedStringPtr text, ManagedBool wordWrap, ManagedObjectPtr font, int32_t fontSize,
    int32_t fontStyle, float width, int32_t anchor, ManagedBool richText)
{
    // The final false selects the width of the bounds. The width parameter is merely the wrapping
    // limit and has no effect when word wrap is off.
    return ComputeText(self, text, wordWrap, font, fontSize, fontStyle, width, anchor, richText, false);
}
float ComputeTextHeight_Internal(ManagedObjectPtr self, ManagedStringPtr text, ManagedBool wordWrap, ManagedObjectPtr font, int32_t fontSize,
    int32_t fontStyle, float width, int32_t anchor, ManagedBool richText)
{
    // The final true selects the height, which grows with the number of lines that the width leads
    // to when word wrap is on.
    return ComputeText(self, text, wordWrap, font, fontSize, fontStyle, width, anchor, richText, true);
}
void INTERNAL_CALL_GetCursorPosition_Internal(ManagedObjectPtr self, ManagedStringPtr text, ManagedObjectPtr font, int32_t fontSize, int32_t fontStyle,
    int32_t anchor, float wrapWidth, ManagedBool richText, const Rectf* rect, int32_t index, Vector2f* out)
{
    Record<PainterRecord>(self);
    *out = Vector2f(0.0f, 0.0f);
    // Fetched here as well as in PainterGenerator, because the module itself turns the generator
    // into a position. The result was set to (0, 0) beforehand, so each way out without a layout
    // leaves a defined point.
    TextRenderingModuleInterface* module = GetTextRenderingModule();
    if (module == nullptr)
        return;
    // A null font goes to the text module as it is, which lays the text out in its own
    // built-in font.
    if (TextMeshGenerator* generator =
            PainterGenerator(UTF16String(text, kMemUTF16String), FontOf(font), fontSize, fontStyle, wrapWidth, 0u, anchor, richText != 0))
        *out = module->GetCursorPosition(generator, *rect, index);
}

// Init can be named plainly here because each class group has its own namespace, so this one does
// not clash with the Init of GUIStyle.
const CallEntry kCalls[] = {
    {"QuarnEngine.StylePainter::Init", Fn(Init)},
    {"QuarnEngine.StylePainter::INTERNAL_CALL_DrawRect_Internal", Fn(INTERNAL_CALL_DrawRect_Internal)},
    {"QuarnEngine.StylePainter::INTERNAL_CALL_DrawTexture_Internal", Fn(INTERNAL_CALL_DrawTexture_Internal)},
    {"QuarnEngine.StylePainter::INTERNAL_CALL_DrawText_Internal", Fn(INTERNAL_CALL_DrawText_Internal)},
    {"QuarnEngine.StylePainter::ComputeTextWidth_Internal", Fn(ComputeTextWidth_Internal)},
    {"QuarnEngine.StylePainter::ComputeTextHeight_Internal", Fn(ComputeTextHeight_Internal)},
    {"QuarnEngine.StylePainter::INTERNAL_CALL_GetCursorPosition_Internal", Fn(INTERNAL_CALL_GetCursorPosition_Internal)},
};
} // namespace StylePainterCalls
} // namespace

void RegisterGUIBindings()
{
    // The tables share the name kCalls and are told apart by namespace. A new group of calls in
    // this file needs its own line in one of these functions, or its managed methods stay unbound.
    RegisterTable(GUICalls::kCalls);
    RegisterTable(GUILayoutUtilityCalls::kCalls);
    RegisterTable(GUISettingsCalls::kCalls);
}

void RegisterGUIStyleBindings()
{
    // One table covers GUIStyle and GUIStyleState, so the two classes are registered together.
    RegisterTable(GUIStyleCalls::kCalls);
}

void RegisterStylePainterBindings()
{
    // Kept apart from the GUI and style tables, so the painter's calls can be registered
    // independently of them.
    RegisterTable(StylePainterCalls::kCalls);
}
