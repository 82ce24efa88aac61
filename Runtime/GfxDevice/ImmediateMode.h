#pragma once

// The device's immediate-mode state (vertices given one by one between a begin and
// an end). Made once the graphics device exists and freed before the device goes.
// Nothing draws in immediate mode yet, so the state holds no buffers. Main thread only.
void InitializeImmediateMode();
void CleanupImmediateMode();
bool IsImmediateModeInitialized();
