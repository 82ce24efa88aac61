#pragma once

#include <cstdint>

// What the cameras know of the displays they can target, as the window layer's display
// table answers it (the table installs its queries at start-up). Display 0 is the main
// window, whose size the cameras take from the screen manager. Without installed
// queries only display 0 is active and no other display is present.
struct CameraDisplayQueries
{
    bool (*isPresent)(int32_t displayIndex) = nullptr;
    bool (*isActive)(int32_t displayIndex) = nullptr;
    // Leaves width and height as they are for a display it does not know.
    void (*renderingSize)(int32_t displayIndex, int32_t& width, int32_t& height) = nullptr;
};
void SetCameraDisplayQueries(const CameraDisplayQueries& queries);

bool IsCameraDisplayPresent(int32_t displayIndex);
bool IsCameraDisplayActive(int32_t displayIndex);
void GetCameraDisplayRenderingSize(int32_t displayIndex, int32_t& width, int32_t& height);
