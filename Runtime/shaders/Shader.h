#pragma once

// The shader system's engine hooks: what the engine's start, frame and clean-up call.
// Main thread only.

// The built-in time values every shader reads (SetBuiltinTimeParameters, with the
// time since level load); the time in seconds since start-up is kept.
void SetShaderTimeValues(double time);

// Finds the error shader, "Internal-ErrorShader.shader" of the built-in resources
// (Shader::LoadDefaultShaders), once the built-in resources exist.
void LoadErrorShader();
// Whether the engine's start asked for the error shader (and its clean-up has not
// yet unloaded it); Shader::GetErrorShaderIfLoaded tells whether one was found.
bool IsErrorShaderLoaded();

// At engine clean-up, once the objects are gone: the default shaders are unloaded
// (Shader::UnloadDefaultShaders) and the time values forgotten.
void CleanupShaders();
