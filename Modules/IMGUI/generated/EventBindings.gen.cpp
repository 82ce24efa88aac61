// The native side of QuarnEngine.Event: each managed event points at one native input
// event record, which it owns after Init and InitCopy and must Cleanup.
#include "Modules/IMGUI/generated/IMGUIBindingSupport.h"

#include "Modules/IMGUI/GUIContext.h"
#include "Modules/IMGUI/GUIControlIds.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/input/InputEvent.h"
#include "Runtime/input/InputEventQueue.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/utilities/EngineString.h"

#include <cstring>

using namespace imgui_binding;

namespace
{
// Resolves the wrapper to its record by reference, so a setter that assigns through E writes
// straight into the record the managed event points at. Cleanup uses RecordOrNull instead, because
// it must accept a wrapper without a record.
InputEvent& E(ManagedObjectPtr self)
{
    return Record<InputEvent>(self);
}

// Expects a wrapper that owns no record yet, since the pointer field is simply overwritten. The
// kMemEditorGui label must match the one Cleanup deletes with.
void Init(ManagedObjectPtr self, int32_t displayIndex)
{
    scripting::SetWrapperNativePointer(self, QUARN_NEW(InputEvent, kMemEditorGui)(displayIndex));
}

// Stores the pointer as it is, with no allocation or copy, so the wrapper shares the record with
// whoever supplied it.
void InitPtr(ManagedObjectPtr self, void* record)
{
    scripting::SetWrapperNativePointer(self, record);
}

void InitCopy(ManagedObjectPtr self, ManagedObjectPtr other)
{
    // The source is resolved before anything is allocated; self is written only once a complete
    // copy exists.
    const InputEvent& source = E(other);
    scripting::SetWrapperNativePointer(self, QUARN_NEW(InputEvent, kMemEditorGui)(source));
}

void Cleanup(ManagedObjectPtr self)
{
    InputEvent* record = RecordOrNull<InputEvent>(self);
    // Without a record there is nothing to release, which makes a repeated Cleanup harmless.
    if (record == nullptr)
        return;
    // The field is cleared first, so that a second Cleanup or a later call finds no
    // record; contexts working on it get a record of their own back.
    scripting::SetWrapperNativePointer(self, nullptr);
    // Each display is asked, not just record->displayIndex, because set_displayIndex may have
    // changed that value after a context took the record.
    for (int32_t display = 0; display < kGUIDisplayCount; ++display)
        if (GUIContext* context = GetGUIContext(display))
            context->ReleaseEventPointer(record);
    // The delete comes last, after the contexts have been told to let go of the pointer.
    QuarnDelete(record, kMemEditorGui);
}

// Copies the contents and keeps the wrapper's own record, whereas InitPtr would swap the pointer.
void CopyFromPtr(ManagedObjectPtr self, const InputEvent* source)
{
    InputEvent& record = E(self);
    // A null source leaves the record unchanged.
    if (source != nullptr)
        record = *source;
}

// Gives the stored type without the context filtering that get_type applies.
int32_t get_rawType(ManagedObjectPtr self)
{
    return int32_t(E(self).type);
}

void set_type(ManagedObjectPtr self, int32_t type)
{
    // Sign-extended: -1 reads back as -1.
    E(self).type = uint64_t(int64_t(type));
}

int32_t get_type(ManagedObjectPtr self)
{
    InputEvent& record = E(self);
    // The context is chosen by the event's own display, not by the display that is current.
    const GUIContext* context = GetGUIContext(record.displayIndex);
    // With no context for that display there is nothing to filter by, so the answer equals
    // get_rawType.
    return int32_t(context != nullptr ? GetFilteredEventType(*context, record) : record.type);
}

// Works like get_type, but the context judges the event for one control, so the same event can
// give different types for different ids.
int32_t GetTypeForControl(ManagedObjectPtr self, int32_t controlID)
{
    InputEvent& record = E(self);
    const GUIContext* context = GetGUIContext(record.displayIndex);
    return int32_t(context != nullptr ? GetEventTypeForControl(*context, record, controlID) : record.type);
}

void Internal_GetMousePosition(ManagedObjectPtr self, Vector2f* out)
{
    *out = E(self).mousePosition;
}

void INTERNAL_CALL_Internal_SetMousePosition(ManagedObjectPtr self, const Vector2f* value)
{
    // Replaces both components at once; value must point to a vector.
    E(self).mousePosition = *value;
}

void Internal_GetMouseDelta(ManagedObjectPtr self, Vector2f* out)
{
    *out = E(self).delta;
}

void INTERNAL_CALL_Internal_SetMouseDelta(ManagedObjectPtr self, const Vector2f* value)
{
    E(self).delta = *value;
}

int32_t get_button(ManagedObjectPtr self) { return E(self).button; }
void set_button(ManagedObjectPtr self, int32_t value) { E(self).button = value; }
int32_t get_modifiers(ManagedObjectPtr self) { return E(self).modifiers; }
void set_modifiers(ManagedObjectPtr self, int32_t value) { E(self).modifiers = value; }
float get_pressure(ManagedObjectPtr self) { return E(self).pressure; }
void set_pressure(ManagedObjectPtr self, float value) { E(self).pressure = value; }
int32_t get_clickCount(ManagedObjectPtr self) { return E(self).clickCount; }
void set_clickCount(ManagedObjectPtr self, int32_t value) { E(self).clickCount = value; }
// The character travels as 16 bits, the width of a managed char, so a code point above U+FFFF does
// not fit in one value.
uint16_t get_character(ManagedObjectPtr self) { return E(self).character; }
void set_character(ManagedObjectPtr self, uint16_t value) { E(self).character = value; }
uint16_t get_keyCode(ManagedObjectPtr self) { return E(self).keyCode; }
void set_keyCode(ManagedObjectPtr self, uint16_t value) { E(self).keyCode = value; }
int32_t get_displayIndex(ManagedObjectPtr self) { return E(self).displayIndex; }

// Any value is stored: every reader looks the display up through GetGUIContext and
// friends, which answer nothing outside the eight displays.
void set_displayIndex(ManagedObjectPtr self, int32_t value) { E(self).displayIndex = value; }

ManagedStringPtr get_commandName(ManagedObjectPtr self)
{
    const InputEvent& record = E(self);
    // A record without a command name reads as an empty string, so managed code need not handle
    // null for that case.
    return scripting::CreateString(record.commandName != nullptr ? record.commandName : "");
}

void set_commandName(ManagedObjectPtr self, ManagedStringPtr name)
{
    InputEvent& record = E(self);
    EngineString text;
    // A null name skips the conversion and leaves text empty, which clears the command name to "".
    if (name != nullptr)
        scripting::ConvertStringToUTF8Into(text, name);
    // The pointer refers to a local string that ends with this call, so the record must not hold
    // on to it.
    record.SetCommandName(text.c_str());
}

// Overwrites just the type; position, button and the other fields keep their values.
void Internal_Use(ManagedObjectPtr self)
{
    E(self).type = InputEvent::kUsed;
}

void Internal_SetNativeEvent(InputEvent* record)
{
    if (record == nullptr)
        return;
    // The context receives the pointer itself, not a copy, which is why Cleanup has to withdraw
    // the record from the contexts before deleting it.
    if (GUIContext* context = GetGUIContext(record->displayIndex))
        context->SetEventPointer(record);
}

ManagedBool PopEvent(ManagedObjectPtr target)
{
    InputEvent& record = E(target);
    // The queue gets the target's existing record to fill, so target must be initialized
    // beforehand and can be reused for one event after another.
    return GetInputEventQueue().PopFront(record) ? 1 : 0;
}

int32_t GetEventCount()
{
    return int32_t(GetInputEventQueue().Count());
}

// Pairs the managed method names with the functions above. A new call needs an entry here and a
// higher count in the assertion below.
const CallEntry kCalls[] = {
    {"QuarnEngine.Event::Init", Fn(Init)},
    {"QuarnEngine.Event::InitPtr", Fn(InitPtr)},
    {"QuarnEngine.Event::InitCopy", Fn(InitCopy)},
    {"QuarnEngine.Event::Cleanup", Fn(Cleanup)},
    {"QuarnEngine.Event::CopyFromPtr", Fn(CopyFromPtr)},
    {"QuarnEngine.Event::get_rawType", Fn(get_rawType)},
    {"QuarnEngine.Event::set_type", Fn(set_type)},
    {"QuarnEngine.Event::get_type", Fn(get_type)},
    {"QuarnEngine.Event::GetTypeForControl", Fn(GetTypeForControl)},
    {"QuarnEngine.Event::Internal_GetMousePosition", Fn(Internal_GetMousePosition)},
    {"QuarnEngine.Event::INTERNAL_CALL_Internal_SetMousePosition", Fn(INTERNAL_CALL_Internal_SetMousePosition)},
    {"QuarnEngine.Event::Internal_GetMouseDelta", Fn(Internal_GetMouseDelta)},
    {"QuarnEngine.Event::INTERNAL_CALL_Internal_SetMouseDelta", Fn(INTERNAL_CALL_Internal_SetMouseDelta)},
    {"QuarnEngine.Event::get_button", Fn(get_button)},
    {"QuarnEngine.Event::set_button", Fn(set_button)},
    {"QuarnEngine.Event::get_modifiers", Fn(get_modifiers)},
    {"QuarnEngine.Event::set_modifiers", Fn(set_modifiers)},
    {"QuarnEngine.Event::get_pressure", Fn(get_pressure)},
    {"QuarnEngine.Event::set_pressure", Fn(set_pressure)},
    {"QuarnEngine.Event::get_clickCount", Fn(get_clickCount)},
    {"QuarnEngine.Event::set_clickCount", Fn(set_clickCount)},
    {"QuarnEngine.Event::get_character", Fn(get_character)},
    {"QuarnEngine.Event::set_character", Fn(set_character)},
    {"QuarnEngine.Event::get_keyCode", Fn(get_keyCode)},
    {"QuarnEngine.Event::set_keyCode", Fn(set_keyCode)},
    {"QuarnEngine.Event::get_displayIndex", Fn(get_displayIndex)},
    {"QuarnEngine.Event::set_displayIndex", Fn(set_displayIndex)},
    {"QuarnEngine.Event::get_commandName", Fn(get_commandName)},
    {"QuarnEngine.Event::set_commandName", Fn(set_commandName)},
    {"QuarnEngine.Event::Internal_Use", Fn(Internal_Use)},
    {"QuarnEngine.Event::Internal_SetNativeEvent", Fn(Internal_SetNativeEvent)},
    {"QuarnEngine.Event::PopEvent", Fn(PopEvent)},
    {"QuarnEngine.Event::GetEventCount", Fn(GetEventCount)},
};
// Stops the build when an entry is added or dropped without the count being changed.
static_assert(sizeof(kCalls) / sizeof(kCalls[0]) == 33, "the Event table");
} // namespace

void RegisterEventBindings()
{
    // The functions above have internal linkage, so this table is how the runtime reaches them.
    RegisterTable(kCalls);
}
