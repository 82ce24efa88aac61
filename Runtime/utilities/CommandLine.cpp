#include "Runtime/utilities/CommandLine.h"

#include "Runtime/memory/LogHook.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/utilities/TextConversion.h"

#include <cstdlib>
#include <new>

namespace
{
    // Constant-initialised, so queries made before SetupCommandLine (for instance
    // by the memory manager while it builds itself) see no arguments.
    int s_Argc = 0;
    const char** s_Argv = nullptr;
    bool s_IsBatchMode = false;
    bool s_IsTestRun = false;
    bool s_IsAutomated = false;
    CommandLineListener s_Listener = nullptr;

    // The separate argument list, created on first use and never destroyed so that
    // it does not depend on the order of static destruction.
    dynamic_array<EngineString>& CommandLineArgumentList()
    {
        alignas(dynamic_array<EngineString>) static unsigned char storage[sizeof(dynamic_array<EngineString>)];
        static dynamic_array<EngineString>* list = new (storage) dynamic_array<EngineString>(kMemString);
        return *list;
    }

    bool IsValue(const char* argument)
    {
        if (argument[0] == '\0')
            return false;
        if (argument[0] != '-')
            return true;
        const char next = argument[1];
        return next == '\0' || (next >= '0' && next <= '9');
    }

    // Whether the argument is "-" followed by the name, ignoring ASCII case. The key
    // is never built, so a lookup allocates nothing.
    bool IsOption(const char* argument, const EngineString& name)
    {
        return argument[0] == '-' && StrICmp(argument + 1, name.c_str()) == 0;
    }

    // Index of the first argument naming the option, or -1.
    int FindOption(const EngineString& name)
    {
        for (int i = 0; i < s_Argc; i++)
        {
            if (IsOption(s_Argv[i], name))
                return i;
        }
        return -1;
    }

    // The allocator set the arguments choose. Reads the arguments in place: it runs
    // before the allocators exist.
    AllocatorOptions ReadAllocatorOptions()
    {
        AllocatorOptions options;
        const int debug = FindOption("debugallocator");
        if (debug >= 0)
        {
            const char* value = debug + 1 < s_Argc && IsValue(s_Argv[debug + 1]) ? s_Argv[debug + 1] : "";
            options.debugAllocatorMode = value[0] == '0' ? 0 : value[0] == '1' ? 1 : 2;
        }
        options.systemHeap = FindOption("systemallocator") >= 0;
        return options;
    }
}

void SetupCommandLine(int argc, const char** argv)
{
    s_Argc = argc;
    s_Argv = argv;
    s_IsBatchMode = HasCommandLineArgument("batchmode");
    s_IsTestRun = HasCommandLineArgument("runTests") || HasCommandLineArgument("runEditorTests");
    s_IsAutomated = HasCommandLineArgument("automated");
    GetMemoryManager().SetAllocatorOptions(ReadAllocatorOptions());
    if (s_Listener != nullptr)
        s_Listener();
}

void SetCommandLineListener(CommandLineListener listener)
{
    s_Listener = listener;
}

bool HasCommandLineArgument(const EngineString& name)
{
    return FindOption(name) >= 0;
}

dynamic_array<EngineString> GetValuesForCommandLineArgument(const EngineString& name)
{
    dynamic_array<EngineString> values(kMemString);
    const int option = FindOption(name);
    if (option < 0)
        return values;
    values.reserve(static_cast<size_t>(s_Argc));
    for (int i = option + 1; i < s_Argc && IsValue(s_Argv[i]); i++)
        values.push_back(EngineString(s_Argv[i]));
    return values;
}

EngineString GetFirstValueForCommandLineArgument(const EngineString& name)
{
    const int option = FindOption(name);
    if (option < 0 || option + 1 >= s_Argc || !IsValue(s_Argv[option + 1]))
        return EngineString(kMemString);
    return EngineString(s_Argv[option + 1]);
}

const char* GetCommandLineValueAt(int index, const char** argv)
{
    return IsValue(argv[index]) ? argv[index] : nullptr;
}

dynamic_array<EngineString> GetArgumentsAsStrings()
{
    dynamic_array<EngineString> arguments(kMemString);
    if (s_Argc > 1)
        arguments.reserve(static_cast<size_t>(s_Argc - 1));
    for (int i = 1; i < s_Argc; i++)
        arguments.push_back(EngineString(s_Argv[i]));
    return arguments;
}

int GetArgc()
{
    return s_Argc;
}

const char** GetArgv()
{
    return s_Argv;
}

bool IsBatchMode()
{
    return s_IsBatchMode;
}

void SetIsBatchMode(bool batchMode)
{
    s_IsBatchMode = batchMode;
}

bool IsTestRun()
{
    return s_IsTestRun;
}

bool IsAutomated()
{
    return s_IsAutomated;
}

bool IsInteractiveSession()
{
    if (s_IsBatchMode || s_IsAutomated)
        return false;
    return !s_IsTestRun;
}

void SetCommandLineArgumentList(const dynamic_array<EngineString>& arguments)
{
    CommandLineArgumentList() = arguments;
}

const dynamic_array<EngineString>& GetCommandLineArgumentList()
{
    return CommandLineArgumentList();
}

void PrintCommandLine()
{
    for (int i = 0; i < s_Argc; i++)
    {
        // Decided from the previous argument alone; any spelling of the option
        // hides the value, so a password never reaches the log.
        if (i > 0 && StrICmp(s_Argv[i - 1], "-password") == 0)
            PrintThroughHook("(hidden)\n");
        else
            PrintThroughHook("%s\n", s_Argv[i]);
    }
}
