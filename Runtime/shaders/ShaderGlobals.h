#pragma once

#include "Runtime/GfxDevice/GfxPropertyResolver.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

// The shader runtime's process-wide state that no one shader owns: the global render
// pipeline name and maximum LOD every subshader selection compares with, the built-in
// time values every program can read, and the lookup of a property's value for a
// program (the draw's own sheet, then the global sheet, then the device's built-in
// values, then a default). Main thread, except the lookups, which run on the thread
// that renders and read that thread's device.

// The global render pipeline name ("RenderPipeline" subshader tags are compared with
// it); empty at start. Never null: the run-time's start-up makes it (under the "Shader"
// label), its clean-up frees it, and asking for it in between those makes it anew.
EngineString* GetGlobalRenderPipelineName();
// The global maximum LOD (2147483647 after the first ResetGlobalMaximumShaderLODOnce).
int32_t GetGlobalMaximumShaderLOD();
void SetGlobalMaximumShaderLODValue(int32_t lod);
// The first call after start-up or after RearmGlobalMaximumShaderLOD sets the global
// maximum LOD to 2147483647; later calls do nothing.
void ResetGlobalMaximumShaderLODOnce();
void RearmGlobalMaximumShaderLOD();

// The built-in constant buffers the engine fills itself (kGpuBuiltinConstantBufferNames)
// and the size in bytes it fills them with; 0 for any other name.
int32_t GetBuiltinConstantBufferExpectedSize(const char* bufferName);
// The property-name id and the expected size of each of those buffers, in the order of
// kGpuBuiltinConstantBufferNames: the run-time's start-up (after the property names')
// interns the names; ids are -1 before it.
struct BuiltinConstantBufferDesc
{
    int32_t nameID;
    int32_t size;
};
const BuiltinConstantBufferDesc* GetBuiltinConstantBufferDescs();
// A variant's buffer named "QuarnStereoGlobals", "QuarnStereoEyeIndex",
// "QuarnStereoEyeIndices" or "QuarnDrawCallInfo" with another size than the engine's
// would be filled wrongly: the warning's text, empty when the size matches or the
// buffer is not one of the four.
EngineString DescribeBuiltinConstantBufferMismatch(const char* bufferName, int32_t size, const char* shaderName);

// What the built-in time values are made of; the player tells the shader runtime
// where its clock is (a lower layer never reads the time manager itself).
struct ShaderTimeValues
{
    double timeSinceLevelLoad = 0.0;
    float deltaTime = 0.0f;
    float smoothDeltaTime = 0.0f;
};
typedef void (*ShaderTimeSource)(ShaderTimeValues& out);
// Null: time 0 and the smallest delta times.
void SetShaderTimeSource(ShaderTimeSource source);
// Writes "_Time", "_SinTime", "_CosTime", "_PiTime" and "quarn_DeltaTime" into the
// calling thread's device's built-in values (and flags them changed). A negative t
// (or NaN) stands for the time since level load; delta times are clamped to
// [0.005, 0.2].
void SetBuiltinTimeParameters(float t);

// Where a property value was found, and the answer of a lookup: the device's
// (GfxPropertyResolver.h), whose stage values with fallback make the same lookups
// through the resolver installed below.
using ShaderPropertySource = GfxPropertySource;
constexpr int32_t kShaderPropertySourceLocal = kGfxPropertySourceLocal;
constexpr int32_t kShaderPropertySourceGlobal = kGfxPropertySourceGlobal;
constexpr int32_t kShaderPropertySourceBuiltin = kGfxPropertySourceBuiltin;
constexpr int32_t kShaderPropertySourceNoName = kGfxPropertySourceNoName;
constexpr int32_t kShaderPropertySourceNotFound = kGfxPropertySourceNotFound;
using ShaderPropertyLookup = GfxPropertyLookup;

// Lookups never fail: a missing property gives float 0, vector (0, 0, 0, 0), the
// identity matrix or a null buffer. A built-in id answers the device's value of its
// kind (the tag decides, not the function). The sheets may be null.
void FindFloatProperty(ShaderPropertyLookup& out, const ShaderPropertySheet* local, const ShaderPropertySheet* global, int32_t nameID);
void FindVectorProperty(ShaderPropertyLookup& out, const ShaderPropertySheet* local, const ShaderPropertySheet* global, int32_t nameID);
void FindMatrixProperty(ShaderPropertyLookup& out, const ShaderPropertySheet* local, const ShaderPropertySheet* global, int32_t nameID);
void FindBufferProperty(ShaderPropertyLookup& out, const ShaderPropertySheet* local, const ShaderPropertySheet* global, int32_t nameID);
// A texture matches when its id is not 0 and its dimension is the wanted one (or the
// wanted one is 1, any). The answer's texture holds the entry of the sheet, of the
// device's built-in slot (source 2) or of the dimension's default texture (with
// defaultTextureFlag, the multisample default: the 2D default bound as multisampled).
void FindTextureProperty(ShaderPropertyLookup& out, const ShaderPropertySheet* local, const ShaderPropertySheet* global, int32_t nameID,
    int32_t dimension, bool defaultTextureFlag);

// A state value's float (render-state numbers that name a property): -1 gives 0, a
// built-in id the device's value, else the local sheet's float, then the global's,
// else 0.
float LookupStateFloat(const ShaderPropertySheet* local, const ShaderPropertySheet* global, int32_t nameID);

// Hands the device these lookups for the stage values it prepares with fallback
// (SetGfxPropertyResolver). Installed at start-up by the pass application's file, the
// one that asks the device for such values; a program that calls the device's
// fallback preparation itself installs it first. Idempotent.
void InstallShaderPropertyResolver();
