#pragma once

#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/utilities/dynamic_array.h"

class RuntimeShader;
class SubProgram;
struct GpuPropertyNameSet;
struct RuntimePass;
struct RuntimeSubShader;
struct SerializedPass;
struct SerializedShader;
struct SerializedSubProgram;
struct SerializedSubShader;

// Building a shader's runtime form from its parsed form (on the thread that builds
// it, the main thread). Everything made is allocated under "Shader".

// A runtime shader with at least one subshader, or null after "ERROR: Shader " and
// "Shader is not supported on this GPU (none of subshaders/fallbacks are suitable)"
// (unless the parsed form disables the message).
RuntimeShader* CreateRuntimeShader(SerializedShader& form, dynamic_array<ShaderReferenceByID>& dependencies, bool isBaked, Shader& shader);
// The same, possibly without subshaders.
RuntimeShader* BuildRuntimeShaderFromParsedForm(SerializedShader& form, dynamic_array<ShaderReferenceByID>& dependencies, bool isBaked,
    Shader& shader);
RuntimeSubShader* CreateRuntimeSubShader(const SerializedSubShader& source, dynamic_array<ShaderReferenceByID>& dependencies, bool isBaked,
    Shader& shader);
RuntimePass* CreateRuntimePass(const SerializedPass& source, Shader& shader);
RuntimePass* CreateGrabPass(const SerializedPass& source);

// A variant for the running device from a serialized sub-program (its code from the
// record or from the shader's program data), with its parameter tables; null when
// the record does not suit the device.
SubProgram* CreateSubProgram(const SerializedSubProgram& record, GpuPropertyNameSet* names, Shader& shader);
bool IsSubProgramTypeUsable(int32_t programType);
