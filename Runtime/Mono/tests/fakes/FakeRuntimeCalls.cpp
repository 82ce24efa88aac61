// The fake runtime's entry points whose arguments tests check, and its call record.

#include "Runtime/Mono/tests/fakes/FakeRuntimeLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
std::string& Log()
{
    static std::string* log = new std::string();
    return *log;
}
} // namespace

void FakeRuntimeRecord(const char* line)
{
    Log() += line;
    Log() += '\n';
}

void FakeRuntimeRecordf(const char* format, ...)
{
    char buffer[4096];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    FakeRuntimeRecord(buffer);
}

FAKE_EXPORT const char* fake_runtime_log()
{
    return Log().c_str();
}

// The root domain cannot be created on the fake.
FAKE_EXPORT void* mono_jit_init_version(const char* name, const char* version)
{
    FakeRuntimeRecordf("mono_jit_init_version: %s %s", name, version);
    return nullptr;
}

FAKE_EXPORT void mono_set_dirs(const char* assemblies, const char* config)
{
    FakeRuntimeRecordf("mono_set_dirs: %s %s", assemblies, config);
}

// NULs shown as '|', up to the double NUL.
FAKE_EXPORT void mono_set_assemblies_path_null_separated(const char* paths)
{
    std::string text;
    const char* p = paths;
    for (; *p != '\0'; p += strlen(p) + 1)
    {
        text += p;
        text += '|';
    }
    text += '|';
    FakeRuntimeRecordf("mono_set_assemblies_path_null_separated: %s", text.c_str());
}

FAKE_EXPORT void mono_quarn_runtime_set_main_args(int argc, const char** argv)
{
    FakeRuntimeRecordf("mono_quarn_runtime_set_main_args: %d '%s'", argc, argv != nullptr ? argv[0] : "(null)");
}

FAKE_EXPORT void mono_quarn_set_data_dir(const char* folder)
{
    FakeRuntimeRecordf("mono_quarn_set_data_dir: %s", folder);
}

FAKE_EXPORT void mono_set_defaults(int verbose, unsigned optimizations)
{
    FakeRuntimeRecordf("mono_set_defaults: %d %u", verbose, optimizations);
}

FAKE_EXPORT void mono_add_internal_call(const char* name, const void*)
{
    FakeRuntimeRecordf("mono_add_internal_call: %s", name);
}

// Not one of the binding's required names: a runtime may lack it (the variant built
// with lacking-raw-calls.map does).
FAKE_EXPORT void mono_dangerous_add_raw_internal_call(const char* name, const void*)
{
    FakeRuntimeRecordf("mono_dangerous_add_raw_internal_call: %s", name);
}
