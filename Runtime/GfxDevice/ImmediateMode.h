#pragma once

// The player's immediate-mode start-up and shut-down steps, made once the graphics
// device exists and freed before the device goes. The vertices given one by one
// between a begin and an end are collected by each device's ImmediateModeRenderer.
// Main thread only.
void InitializeImmediateMode();
void CleanupImmediateMode();
bool IsImmediateModeInitialized();
