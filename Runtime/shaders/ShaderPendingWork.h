#pragma once

// The shader system's work that waits for the end of a frame: the deferred fix-ups
// of shaders whose variants the device refused (Shader::ApplyDeferredFixups). Called
// once a frame by the player loop and after each camera's render, on the main thread.
void ProcessPendingShaderWork();
