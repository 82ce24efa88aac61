#pragma once

// What every core binding file shares: the self check, the argument checks, the
// managed wrapper of a native object and the marshalled string of an argument.
// Raising never returns and skips C++ destructors: a body frees what it made (its
// marshalled strings above all) before it raises, so raising helpers take no owned
// temporaries. Main thread unless a binding file says otherwise.

#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class AsyncOperation;

namespace binding
{
// A managed bool as it arrives: one byte, any nonzero value true.
using ManagedBool = uint8_t;

// A new wrapper of the class (AsyncOperation or one derived from it) bound to the
// operation, which holds it; null for a null operation. The operation gains a
// reference for the wrapper.
ManagedObjectPtr WrapAsyncOperation(AsyncOperation* operation, ManagedClassPtr wrapperClass);

// The native object of a wrapper, null for a null wrapper or one whose object is gone.
template<class T>
inline T* NativeOrNull(ManagedObjectPtr wrapper)
{
    return wrapper != nullptr ? static_cast<T*>(scripting::GetWrapperNativePointer(wrapper)) : nullptr;
}

// The self check: the native object of 'this', or System.NullReferenceException with
// an empty message (the check of wrapper arguments is the same).
template<class T>
inline T& Self(ManagedObjectPtr self)
{
    T* native = NativeOrNull<T>(self);
    if (native == nullptr)
        scripting::RaiseNullReferenceExceptionForObject(self);
    return *native;
}

// The handle classes' check (AsyncOperation, Ping, ...): "GetRef".
template<class T>
inline T& HandleSelf(ManagedObjectPtr self)
{
    T* native = NativeOrNull<T>(self);
    if (native == nullptr)
        scripting::RaiseNullReferenceException("GetRef");
    return *native;
}

inline ManagedObjectPtr Wrap(Object* object)
{
    return scripting::GetManagedWrapper(object);
}

// The wrapper of the object under a stored instance id (loaded on a miss); null for 0
// and for an id with no object. With a class: null too for an object of another class.
inline ManagedObjectPtr WrapInstanceID(int32_t instanceID)
{
    return Wrap(InstanceIDToObject(instanceID));
}

template<class T>
inline ManagedObjectPtr WrapInstanceID(int32_t instanceID)
{
    return Wrap(PPtr<T>(instanceID).Get());
}

// An argument's instance id: 0 for null and for a wrapper whose object is gone.
inline int32_t WrapperInstanceID(ManagedObjectPtr wrapper)
{
    const Object* native = NativeOrNull<Object>(wrapper);
    return native != nullptr ? native->GetInstanceID() : 0;
}

// The same as the wrapper records it (the id the managed object carries).
inline int32_t InstanceIDArgument(ManagedObjectPtr argument)
{
    return NativeOrNull<Object>(argument) != nullptr ? scripting::GetInstanceIDOfManagedObject(argument) : 0;
}

// A string argument as UTF-8 (empty for null). Short strings convert on the stack;
// the result frees itself, so it must be gone before a raise.
class MarshalledString
{
public:
    explicit MarshalledString(ManagedStringPtr string) { scripting::ConvertStringToUTF8Checked(m_Text, string); }
    const EngineString& Get() const { return m_Text; }
    const char* c_str() const { return m_Text.c_str(); }
    size_t size() const { return m_Text.size(); }

private:
    EngineString m_Text;
};

inline ManagedStringPtr ReturnString(const EngineString& text)
{
    return scripting::CreateStringWithLength(text.c_str(), int32_t(text.size()));
}

inline ManagedStringPtr ReturnString(const char* text)
{
    return scripting::CreateString(text != nullptr ? text : "");
}

// A string[] argument as UTF-8: the list takes the array's length (0 for null), new
// entries empty and surplus ones freed, and each element is converted (null: empty).
void ConvertManagedStringArray(ManagedArrayPtr array, dynamic_array<EngineString>& strings);

// One {name, function} pair of a name-table binding file.
struct InternalCallEntry
{
    const char* name;
    const void* function;
};

template<size_t Count>
inline void RegisterTable(const InternalCallEntry (&table)[Count])
{
    for (const InternalCallEntry& entry : table)
        scripting::RegisterInternalCall(entry.name, entry.function);
}

template<class Function>
inline const void* Fn(Function* function)
{
    return reinterpret_cast<const void*>(function);
}
} // namespace binding
