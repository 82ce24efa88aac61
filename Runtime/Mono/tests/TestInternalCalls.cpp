// The native side of the test assembly's internal calls (every one it declares), and
// the function its P/Invoke reaches.

#include "Runtime/Mono/tests/TestInternalCalls.h"

#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingExceptions.h"

#include <string>

namespace
{
// The engine-object pattern: the wrapper's native pointer, or the exception raised
// into the script when the wrapper or its native object is gone.
int32_t Wrapper_GetValue(ManagedObjectPtr self)
{
    if (self == nullptr || scripting::GetWrapperNativePointer(self) == nullptr)
        scripting::RaiseNullReferenceExceptionForObject(self);
    return static_cast<TestNativeObject*>(scripting::GetWrapperNativePointer(self))->value;
}

int32_t Wrapper_Length(ManagedStringPtr text)
{
    scripting::RaiseIfNullArgument(text);
    return scripting::GetStringLength(text);
}

void Wrapper_RaiseByName(ManagedStringPtr className, ManagedStringPtr message)
{
    const EngineString name = scripting::ConvertStringToUTF8(className);
    const EngineString text = scripting::ConvertStringToUTF8(message);
    // The texts live on this frame: raising skips destructors, so copy to the stack.
    char nameBuffer[128];
    snprintf(nameBuffer, sizeof(nameBuffer), "%s", name.c_str());
    static std::string messageCopy;
    messageCopy = text.c_str();
    const std::string kind = nameBuffer;
    if (kind == "ArgumentNullException")
        scripting::RaiseArgumentNullException("parameter");
    if (kind == "InvalidOperationException")
        scripting::RaiseInvalidOperationException("%s", messageCopy.c_str());
    if (kind == "IndexOutOfRangeException")
        scripting::RaiseIndexOutOfRangeException("%s", messageCopy.c_str());
    if (kind == "SecurityException")
        scripting::RaiseSecurityException("%s", messageCopy.c_str());
    if (kind == "ObjectDisposedException")
        scripting::RaiseObjectDisposedException(scripting::CreateString("Thing"), scripting::CreateString(messageCopy.c_str()));
    if (kind == "QuarnException")
        scripting::RaiseQuarnException("%s", messageCopy.c_str());
    scripting::RaiseExceptionFromName("System", nameBuffer, "%s", messageCopy.c_str());
}
// Faults in native code called from a script.
void Faults_CrashNative()
{
    volatile uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = 1;
}
} // namespace

extern "C" __attribute__((visibility("default"))) int32_t QuarnTestNativeGetValue(void* nativeObject)
{
    return static_cast<TestNativeObject*>(nativeObject)->value;
}

void RegisterTestInternalCalls()
{
    scripting::RegisterInternalCall("QuarnTests.Wrapper::GetValue", reinterpret_cast<const void*>(Wrapper_GetValue));
    scripting::RegisterInternalCall("QuarnTests.Wrapper::Length", reinterpret_cast<const void*>(Wrapper_Length));
    scripting::RegisterInternalCall("QuarnTests.Wrapper::RaiseByName", reinterpret_cast<const void*>(Wrapper_RaiseByName));
    scripting::RegisterInternalCall("QuarnTests.Faults::CrashNative", reinterpret_cast<const void*>(Faults_CrashNative));
}
