#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <cstring>

class Object;
struct TypeRecord;

// Option bits of a message.
namespace MessageOption
{
enum : int32_t
{
    // A class's fallback handler receives the message when the class has no native
    // handler for it (script components get it as a call of the method `name`).
    ScriptCallable = 1,
    // The script component's fallback ignores the message while it is disabled.
    OnlyWhenEnabled = 4,
    // The message has a bit (its index mod 32) in GameObjects' supported-messages
    // mask; such messages are numbered first.
    TrackedInMask = 8,
};
}

// The data argument of every send and handler call: the value's type (null for
// none) and 64 bits holding an integer, a float, a bool or an object pointer.
struct MessageData
{
    const TypeRecord* parameterType = nullptr;
    uint64_t value = 0;
    // Used with the "MonoObject" parameter type.
    void* managedObject = nullptr;

    void SetInt(const TypeRecord* type, int32_t v) { parameterType = type; value = uint64_t(uint32_t(v)); }
    void SetFloat(const TypeRecord* type, float v) { parameterType = type; value = 0; memcpy(&value, &v, sizeof(v)); }
    void SetBool(const TypeRecord* type, bool v) { parameterType = type; value = v ? 1 : 0; }
    void SetObject(const TypeRecord* type, Object* object) { parameterType = type; value = uint64_t(reinterpret_cast<uintptr_t>(object)); }
    int32_t GetInt() const { return int32_t(uint32_t(value)); }
    float GetFloat() const { float v; memcpy(&v, &value, sizeof(v)); return v; }
    bool GetBool() const { return value != 0; }
    Object* GetObject() const { return reinterpret_cast<Object*>(uintptr_t(value)); }
};

// One native message, declared once as a static object. Constructing it queues its
// registration: it joins the descriptor list when the run-time initialisation
// callbacks run, and MessageDispatchTable::Initialize numbers it. Descriptors must
// live as long as the process (static storage).
class MessageDescriptor
{
public:
    MessageDescriptor(const char* messageName, int32_t messageOptions, const TypeRecord* messageParameterType = nullptr,
        const char* messageScriptParameterClassName = nullptr);
    MessageDescriptor(const MessageDescriptor&) = delete;
    MessageDescriptor& operator=(const MessageDescriptor&) = delete;

    // The message name; for script-callable messages also the script method's name.
    const char* name;
    // The managed type in which a script method receives an integer parameter.
    const char* scriptParameterClassName;
    // A class record, a message parameter type, or an identity key; null = no data.
    const TypeRecord* parameterType;
    int32_t options;
    // -1 until numbered; then the position in the sorted descriptor list.
    int32_t messageIndex;
};

// Appends the descriptor to the list (the list is made when it does not exist yet).
void RegisterMessageIdentifier(MessageDescriptor* descriptor);
// In sorted order once numbered: element i has index i.
dynamic_array<MessageDescriptor*>& GetMessageDescriptors();
const MessageDescriptor& GetMessageDescriptor(int32_t index);
int32_t GetTrackedMessageCount();
void SetTrackedMessageCount(int32_t count);
