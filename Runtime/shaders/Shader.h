#pragma once

// The shader system's process-wide state. No shader class exists yet, so there are
// no compiled programs or shader lists; what is kept is the state the engine's start
// and clean-up set. Main thread only.

// The built-in time values every shader reads, from a time in seconds since start-up.
void SetShaderTimeValues(double time);
// The time the values were last set from; negative before the first setting.
double GetShaderTimeValue();

// The shader drawn in place of one that cannot run, "Internal-ErrorShader.shader" of
// the built-in resources; loaded once the built-in resources exist. Without a shader
// class only the request is recorded.
void LoadErrorShader();
bool IsErrorShaderLoaded();

// At engine clean-up, once the objects are gone: forgets the error shader and the
// time values.
void CleanupShaders();
