#pragma once

// The shader system's process-wide state at engine clean-up, once the objects are
// gone: no shader class exists yet, so there are no compiled programs or shader
// lists to free. Main thread only.
void CleanupShaders();
