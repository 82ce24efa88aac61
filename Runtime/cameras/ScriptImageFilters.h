#pragma once

class Camera;

// Script components with an image-rendering method filter the picture of the camera of
// their GameObject. Installs the scripting layer's hooks (once, at start-up).
void InstallScriptImageFilterHooks();
// Registers again every enabled, added script component of the camera's GameObject
// that has the method (the camera calls it when it wakes with mode bit 2).
void RegisterScriptImageFilters(Camera& camera);
