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
