/*
 * Answers two questions from the scripting runtime: which user assemblies are loaded, and which
 * managed method lies at a native address. The assembly list comes from a given manager or the
 * global one, and the frame description is copied field by field into the stack-trace layer's
 * struct.
 */
#include "Runtime/Mono/ScriptNameLookups.h"

#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/ScriptingFindObjects.h"
#include "platform/linux/threads/StackTrace.h"

void GetAllUserAssemblyNames(const ManagedRuntimeManager& manager, dynamic_array<EngineString>& names)
{
    names = dynamic_array<EngineString>(kMemDynamicArray);
    // Names and images may differ in number, so the longer list sets the bound: 3 names and 5
    // images give positions 0 to 4.
    const size_t positions = manager.GetAssemblyNames().size() > manager.GetAssemblyImages().size() ? manager.GetAssemblyNames().size()
                                                                                                     : manager.GetAssemblyImages().size();
    for (size_t i = 0; i < positions; ++i)
    {
        const EngineString name = manager.GetAssemblyName(int32_t(i));
        if (manager.GetAssemblyType(int32_t(i)) == 1 && !name.empty())
            names.push_back(name);
    }
}

void GetAllUserAssemblyNames(dynamic_array<EngineString>& names)
{
    if (const ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr())
        GetAllUserAssemblyNames(*manager, names);
    else
        names = dynamic_array<EngineString>(kMemDynamicArray);
}

bool DescribeManagedStackFrame(void* address, ManagedStackFrameInfo& info)
{
    // The lookup fills a local first, so a failure leaves the caller's info untouched.
    ManagedFrameDescription description;
    if (!DescribeManagedCodeAddress(address, description))
        return false;
    info.line = description.line;
    info.sourceFile = description.sourceFile;
    info.methodName = description.methodName;
    info.fullMethodName = description.fullMethodName;
    info.imageName = description.imageName;
    return true;
}
