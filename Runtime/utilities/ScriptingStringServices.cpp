/*
 * Holds the process-wide pointer through which text code reaches the managed runtime, and the
 * built-in object it names when no runtime is installed. The pointer is never null, so
 * GetScriptingStringServices can return a reference without a check.
 */
#include "Runtime/utilities/ScriptingStringServices.h"

#include <atomic>

namespace
{
// The services of a process without a scripting runtime.
class NoScriptingStringServices final : public ScriptingStringServices
{
public:
    EngineString ConvertStringToUTF8(ManagedStringPtr) override { return EngineString(); }
    void MarshalStringArgument(EngineString& output, ManagedStringPtr) override { output.clear(); }
    ManagedStringPtr CreateString(const char*) override { return nullptr; }
    const uint16_t* GetStringChars(ManagedStringPtr) override { return nullptr; }
    int32_t GetStringLength(ManagedStringPtr) override { return 0; }
};

// Constant-initialised, so the services work during static initialisation too.
constinit NoScriptingStringServices s_NoScriptingStringServices;
constinit std::atomic<ScriptingStringServices*> s_ScriptingStringServices{&s_NoScriptingStringServices};
}

void SetScriptingStringServices(ScriptingStringServices* services)
{
    // Release pairs with the acquire load in GetScriptingStringServices: a thread that sees the
    // new pointer also sees the object as it was built before this call.
    s_ScriptingStringServices.store(services != nullptr ? services : &s_NoScriptingStringServices, std::memory_order_release);
}

ScriptingStringServices& GetScriptingStringServices()
{
    return *s_ScriptingStringServices.load(std::memory_order_acquire);
}
