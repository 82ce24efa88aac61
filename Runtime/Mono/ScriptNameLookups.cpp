#include "Runtime/Mono/ScriptNameLookups.h"

#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/ScriptingFindObjects.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "platform/linux/threads/StackTrace.h"

void GetAllUserAssemblyNames(const ManagedRuntimeManager& manager, dynamic_array<EngineString>& names)
{
    names = dynamic_array<EngineString>(kMemDynamicArray);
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

int32_t ScriptStringToPropertyID(ManagedStringPtr string)
{
    if (string == nullptr)
        return -1;
    ScriptingStringServices& services = GetScriptingStringServices();
    const int32_t length = services.GetStringLength(string);
    const uint16_t* units = services.GetStringChars(string);
    FastPropertyName property;
    bool ascii = length <= 255;
    for (int32_t i = 0; ascii && i < length; ++i)
        ascii = units[i] < 128;
    if (ascii)
    {
        char buffer[256];
        for (int32_t i = 0; i < length; ++i)
            buffer[i] = char(units[i]);
        buffer[length] = '\0';
        property.Init(buffer);
    }
    else
        property.Init(services.ConvertStringToUTF8(string).c_str());
    return property.index;
}

bool DescribeManagedStackFrame(void* address, ManagedStackFrameInfo& info)
{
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
