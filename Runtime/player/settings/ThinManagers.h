#pragma once

// The project-wide managers the player reads from "globalgamemanagers", gathered for
// the start-up and loop code: the graphics and quality settings (with the cameras and
// renderers), the input manager and the run-on-load manager.

#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/input/InputManager.h"
#include "Runtime/Mono/RuntimeInitializeOnLoadManager.h"
#include "Runtime/renderers/QualitySettings.h"
