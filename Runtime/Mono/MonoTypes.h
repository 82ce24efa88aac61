#pragma once

#include <cstdint>

// The managed runtime's handle types as the player sees them: opaque pointers owned
// by the runtime. The player never includes the runtime's own headers; it binds the
// runtime's entry points by name at start-up (MonoFunctions.h).
struct MonoDomain;
struct MonoAssembly;
struct MonoAssemblyName;
struct MonoImage;
struct MonoClass;
struct MonoMethod;
struct MonoMethodSignature;
struct MonoType;
struct MonoClassField;
struct MonoProperty;
struct MonoVTable;
struct MonoObject;
struct MonoString;
struct MonoArray;
struct MonoException;
struct MonoThread;
struct MonoCustomAttrInfo;
struct MonoJitInfo;
struct MonoProfiler;
struct MonoReflectionType;
struct MonoReflectionMethod;
struct MonoReflectionAssembly;
struct MonoDlFallbackHandler;
struct MonoLivenessState;
struct MonoMemorySnapshot;

// Where the runtime reports a source position (the runtime's own record).
struct MonoDebugSourceLocation
{
    char* sourceFile;
    uint32_t row;
    uint32_t column;
    uint32_t ilOffset;
};

typedef int (*MonoCoreClrPlatformCallback)(const char* imagePath);
typedef const char* (*MonoFindPluginCallback)(const char* name);
typedef void* (*MonoDlFallbackLoad)(const char* name, int flags, char** errorText, void* userData);
typedef void* (*MonoDlFallbackSymbol)(void* handle, const char* name, char** errorText, void* userData);
typedef void* (*MonoDlFallbackClose)(void* handle, void* userData);
typedef void (*MonoFunc)(void* data, void* userData);
typedef int (*MonoStackWalk)(MonoMethod* method, int32_t nativeOffset, int32_t ilOffset, int managed, void* userData);
typedef void (*MonoProfileFunc)(MonoProfiler* profiler);
typedef void (*MonoProfileGCFunc)(MonoProfiler* profiler, int event, int generation);
typedef void (*MonoProfileGCResizeFunc)(MonoProfiler* profiler, int64_t newSize);
typedef void (*MonoVPrintfFunc)(const char* format, __builtin_va_list arguments);
// Receives a batch of reachable objects of the filter class found by a liveness walk.
typedef void (*MonoLivenessReport)(MonoObject** objects, int count, void* userData);
typedef void (*MonoLivenessWorldCallback)();

// Metadata constants the player reads.
enum : uint32_t
{
    kMonoTypeAttributeInterface = 0x20,
    kMonoTypeAttributeAbstract = 0x80,
    kMonoFieldAttributeStatic = 0x10,
};
