#pragma once

#include "Runtime/GfxDevice/opengles/GLFunctionTable.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

// A recording GL behind LookupGLFunction, for what a software driver cannot show:
// other versions and ES levels, vendor strings, missing extensions, queued errors.
// Every call is recorded with its arguments (integers as they are, floats as
// values, pointers as addresses).
struct FakeGLCall
{
    std::string name;
    std::vector<double> args;
};

struct FakeGL
{
    int major = 4;
    int minor = 5;
    std::string vendor = "Fake Vendor";
    std::string renderer = "Fake Renderer";
    std::string version = "4.5 (Core Profile) Fake 1.0";
    // Indexed extensions (glGetStringi) and the ES 2.0 extension string.
    std::vector<std::string> extensions;
    std::string extensionString;
    std::map<uint32_t, int32_t> integers;
    std::deque<uint32_t> errors;
    uint32_t endlessError = 0;
    // Shader and program results.
    int compileStatus = 1;
    int linkStatus = 1;
    std::string infoLog = "0:1(1): error: fake driver text";

    // Names that resolve besides the implemented ones; with mesaStyle every name
    // resolves (to a distinct, never-called address), as Mesa's lookup does.
    std::set<std::string> exported;
    std::set<std::string> missing;
    bool mesaStyle = false;
    // Names answered with the test's own functions, before everything else.
    std::map<std::string, GLProc> overrides;

    // Vertex arrays glIsVertexArray no longer knows (as if deleted behind the device's back).
    std::set<uint32_t> lostVertexArrays;

    std::vector<FakeGLCall> calls;
    // Every text given to glShaderSource and every name given to glBindAttribLocation.
    std::vector<std::string> shaderSources;
    std::vector<std::string> attributeNames;
    std::vector<std::string> lookups;
    uint32_t nextName = 1;

    // Installs the fake as the GL lookup (and a fixed context identity); the
    // destructor restores the platform's.
    FakeGL();
    ~FakeGL();
    FakeGL(const FakeGL&) = delete;
    FakeGL& operator=(const FakeGL&) = delete;

    // Desktop limits of a capable driver.
    void SetDesktopLimits();

    size_t Count(const std::string& name) const;
    const FakeGLCall* Last(const std::string& name) const;
    std::vector<FakeGLCall> CallsOf(const std::string& name) const;
    void ClearCalls() { calls.clear(); }

    // The address an unimplemented but exported name resolves to.
    static GLProc TokenFor(const std::string& name);
    static FakeGL* Current();

private:
    FakeGL* m_Previous = nullptr;
};

// Further recorded entry points, defined beside the tests that need them and looked
// up after the fake's own.
struct FakeGLEntryPoint
{
    const char* name;
    GLProc proc;
};
const FakeGLEntryPoint* GetFurtherFakeGLEntryPoints(size_t& count);

// An argument as the fake records it.
template<typename T>
double FakeGLArg(T value)
{
    if constexpr (std::is_pointer_v<T>)
        return double(reinterpret_cast<uintptr_t>(value));
    else
        return double(value);
}

// Records a call on the installed fake; nothing when none is installed.
template<typename... Args>
void RecordFakeGLCall(const char* name, Args... args)
{
    if (FakeGL* fake = FakeGL::Current())
        fake->calls.push_back(FakeGLCall{name, {FakeGLArg(args)...}});
}

// The fake context identity GetCurrentGLContextIdentity answers under the fake.
constexpr uintptr_t kFakeGLContext = 0x1000;
