#include "Runtime/Mono/ScriptingLookup.h"

#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

namespace
{
struct DomainCallbackEntry
{
    scripting::DomainCallback function;
    void* userData;
    bool usesUserData;
};

struct DomainCallbackList
{
    DomainCallbackEntry entries[scripting::kMaxDomainCallbacks];
    int32_t count;
};

// Zero-initialised static storage: both lists are empty before any code runs.
DomainCallbackList s_LoadCallbacks;
DomainCallbackList s_UnloadCallbacks;

void AddDomainCallback(DomainCallbackList& list, scripting::DomainCallback function)
{
    for (int32_t i = 0; i < list.count; ++i)
        if (list.entries[i].function == function && !list.entries[i].usesUserData && list.entries[i].userData == nullptr)
            return;
    if (list.count >= scripting::kMaxDomainCallbacks)
    {
        LogMessage("Callback registration failed. Increase kMaxCallback.", 0, "", 172, 1);
        return;
    }
    list.entries[list.count++] = DomainCallbackEntry{function, nullptr, false};
}

void RunDomainCallbacks(const DomainCallbackList& list)
{
    // The count is read again before each entry: callbacks registered meanwhile run too.
    for (int32_t i = 0; i < list.count; ++i)
    {
        const DomainCallbackEntry& entry = list.entries[i];
        if (entry.usesUserData)
            reinterpret_cast<void (*)(void*)>(entry.function)(entry.userData);
        else
            entry.function();
    }
}

void LogError(const EngineString& text, int32_t line)
{
    LogMessage(text.c_str(), 0, "", line, 1);
}
} // namespace

void scripting::RegisterDomainCallbacks(DomainCallback load, DomainCallback unload)
{
    AddDomainCallback(s_LoadCallbacks, load);
    AddDomainCallback(s_UnloadCallbacks, unload);
}

int32_t scripting::GetDomainLoadCallbackCount()
{
    return s_LoadCallbacks.count;
}

int32_t scripting::GetDomainUnloadCallbackCount()
{
    return s_UnloadCallbacks.count;
}

void scripting::RunDomainLoadCallbacks(CommonManagedClassTable& table)
{
    RunDomainCallbacks(s_LoadCallbacks);
    MonoClass* objectClass = GetCoreScriptingClasses().Class(kCoreClassObject);
    table.handles[CommonManagedClassTable::kEngineImage] = objectClass != nullptr ? GetClassImage(objectClass) : nullptr;
    LoadCommonClasses(table);
}

void scripting::RunDomainUnloadCallbacks(CommonManagedClassTable& table)
{
    RunDomainCallbacks(s_UnloadCallbacks);
    table.Clear();
}

void scripting::LoadCommonClasses(CommonManagedClassTable& table)
{
    typedef CommonManagedClassTable T;
    static const struct
    {
        int32_t index;
        const char* nameSpace;
        const char* name;
    } kClasses[] = {
        {T::kIEnumerator, "System.Collections", "IEnumerator"},
        {T::kObject, "System", "Object"},
        {T::kType, "System", "Type"},
        {T::kValueType, "System", "ValueType"},
        {T::kAttribute, "System", "Attribute"},
        {T::kString, "System", "String"},
        {T::kInt32, "System", "Int32"},
        {T::kSingle, "System", "Single"},
        {T::kDouble, "System", "Double"},
        {T::kSByte, "System", "SByte"},
        {T::kByte, "System", "Byte"},
        {T::kChar, "System", "Char"},
        {T::kIntPtr, "System", "IntPtr"},
        {T::kUInt16, "System", "UInt16"},
        {T::kUInt32, "System", "UInt32"},
        {T::kUInt64, "System", "UInt64"},
        {T::kInt16, "System", "Int16"},
        {T::kInt64, "System", "Int64"},
        {T::kBoolean, "System", "Boolean"},
        {T::kMulticastDelegate, "System", "MulticastDelegate"},
        {T::kAttributeUsageAttribute, "System", "AttributeUsageAttribute"},
        {T::kHashtable, "System.Collections", "Hashtable"},
        {T::kArrayList, "System.Collections", "ArrayList"},
        {T::kIList, "System.Collections", "IList"},
        {T::kIDictionary, "System.Collections", "IDictionary"},
        {T::kDateTime, "System", "DateTime"},
        {T::kFixedBufferAttribute, "System.Runtime.CompilerServices", "FixedBufferAttribute"},
    };
    for (const auto& entry : kClasses)
    {
        MonoClass* klass = ClassFromName(GetCoreLibraryImage(), entry.nameSpace, entry.name);
        if (klass == nullptr)
            LogError(FormatString("Unable to find corlib type %s.%s", entry.nameSpace, entry.name), 151);
        table.handles[entry.index] = klass;
    }
    table.handles[T::kIEnumeratorMoveNext] = FindCorlibMethod("System.Collections", "IEnumerator", "MoveNext");
    table.handles[T::kIEnumeratorGetCurrent] = FindCorlibMethod("System.Collections", "IEnumerator", "get_Current");
    table.handles[T::kIDisposableDispose] = FindCorlibMethod("System", "IDisposable", "Dispose");
    table.handles[T::kEnum] = mono_get_enum_class();
    MonoClass* single = table.Class(T::kSingle);
    table.handles[T::kSingleArray] = single != nullptr ? GetArrayClass(single, 1) : nullptr;
}

ManagedMethodPtr scripting::FindMethodInClass(ManagedClassPtr klass, const char* method)
{
    return klass != nullptr ? FindMethod(klass, method, -1) : nullptr;
}

ManagedMethodPtr scripting::FindCorlibMethod(const char* nameSpace, const char* className, const char* method)
{
    ManagedMethodPtr found = FindMethodInClass(ClassFromName(GetCoreLibraryImage(), nameSpace, className), method);
    if (found == nullptr)
        LogError(FormatString("Unable to find method %s in corlib %s.%s", method, nameSpace, className), 160);
    return found;
}

bool scripting::IsAssemblyLoaded(const char* assembly)
{
    MonoManager* manager = GetMonoManagerPtr();
    return manager != nullptr && manager->FindAssemblyImage(EngineString(assembly)) != nullptr;
}

ManagedClassPtr scripting::FindClass(const char* assembly, const char* nameSpace, const char* name)
{
    const char* slash = std::strchr(name, '/');
    if (slash == nullptr)
        return FindClassInAssembly(assembly, nameSpace, name);

    EngineString parts(name, std::strlen(name), kMemTempAlloc);
    char* cursor = parts.data();
    char* separator = std::strchr(cursor, '/');
    *separator = '\0';
    ManagedClassPtr klass = FindClassInAssembly(assembly, nameSpace, cursor);
    cursor = separator + 1;
    while (klass != nullptr && *cursor != '\0')
    {
        separator = std::strchr(cursor, '/');
        if (separator != nullptr)
            *separator = '\0';
        void* iterator = nullptr;
        ManagedClassPtr nested = nullptr;
        while (ManagedClassPtr candidate = mono_class_get_nested_types(klass, &iterator))
            if (std::strcmp(GetClassName(candidate), cursor) == 0)
            {
                nested = candidate;
                break;
            }
        klass = nested;
        if (separator == nullptr)
            break;
        cursor = separator + 1;
    }
    return klass;
}

ManagedClassPtr scripting::FindClassOrLogError(const char* assembly, const char* nameSpace, const char* name)
{
    ManagedClassPtr klass = FindClass(assembly, nameSpace, name);
    if (klass == nullptr)
        LogError(FormatString("Unable to find type [%s]%s.%s", assembly, nameSpace, name), 126);
    return klass;
}

ManagedMethodPtr scripting::FindMethodByNames(const char* assembly, const char* nameSpace, const char* className, const char* method)
{
    return FindMethodInClass(FindClass(assembly, nameSpace, className), method);
}

ManagedMethodPtr scripting::FindMethodByNamesOrLogError(
    const char* assembly, const char* nameSpace, const char* className, const char* method)
{
    ManagedMethodPtr found = FindMethodByNames(assembly, nameSpace, className, method);
    if (found == nullptr)
        LogError(FormatString("Unable to find method %s in [%s]%s.%s", method, assembly, nameSpace, className), 143);
    return found;
}

ManagedClassPtr scripting::FindClassInAssembly(const char* assemblyFileName, const char* nameSpace, const char* className)
{
    MonoManager* manager = GetMonoManagerPtr();
    if (manager == nullptr)
        return nullptr;
    return manager->FindScriptClass(EngineString(className), EngineString(nameSpace), EngineString(assemblyFileName));
}
