#pragma once

#include "Runtime/Mono/ScriptingAPI.h"

#include <initializer_list>
#include <string>

class MonoManager;

// The scripting runtime of the test process, started once on first use from the test
// data folder (the shim runtime, the core library, the test assemblies) and shared by
// every test of the binary. False (after a test failure) when it cannot start.
bool EnsureTestRuntime();
// Registers the core module's classes once, so that engine objects can be made.
void EnsureTestTypes();
// Test classes a test file registers (a file-scope object of it): EnsureTestTypes runs
// the registration with the core module's, before the registry is initialised.
struct ScriptTestTypeRegistration
{
    explicit ScriptTestTypeRegistration(void (*registration)());
};

// A scripting manager for a test's own assemblies, its list filled: the engine's
// assembly and core module, the given module assemblies, then (padded) entries named
// after modules no test ships up to entry 46, the class library and the probe assembly
// (none for null). The caller reloads it from the test data folder. Null when it cannot
// be made.
MonoManager* MakeTestMonoManager(std::initializer_list<const char*> modules, const char* probe, bool padded = true);

// A class of the test assembly (namespace QuarnTests); null when missing.
ManagedClassPtr TestClass(const char* name);
ManagedClassPtr CoreClass(const char* nameSpace, const char* name);

// The test data folder and its parts.
std::string TestDataFolder();
std::string TestShimPath();

// Collects the log's output lines while it lives.
class CapturedLog
{
public:
    CapturedLog();
    ~CapturedLog();
    const std::string& Text() const;
    bool Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }
    size_t Count(const std::string& text) const;
};
