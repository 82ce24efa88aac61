#include "Runtime/Mono/BindingSupport_local.h"

#include "Runtime/serialization/AsyncOperation.h"

// A new wrapper of the class (AsyncOperation or one derived from it) for the
// operation, which keeps the wrapper alive and holds one reference for it.
ManagedObjectPtr binding::WrapAsyncOperation(AsyncOperation* operation, ManagedClassPtr wrapperClass)
{
    if (operation == nullptr || wrapperClass == nullptr)
        return nullptr;
    ManagedObjectPtr wrapper = scripting::CreateObject(wrapperClass);
    operation->AddRef();
    scripting::SetWrapperNativePointer(wrapper, operation);
    operation->SetScriptingObject(wrapper);
    return wrapper;
}

void binding::ConvertManagedStringArray(ManagedArrayPtr array, dynamic_array<EngineString>& strings)
{
    const int32_t count = scripting::GetArrayLength(array);
    strings.resize_initialized(size_t(count));
    for (int32_t i = 0; i < count; ++i)
        scripting::ConvertStringToUTF8Into(strings[size_t(i)], scripting::GetArrayStringElement(array, i));
}
