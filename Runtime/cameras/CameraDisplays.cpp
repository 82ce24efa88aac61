#include "Runtime/cameras/CameraDisplays.h"

namespace
{
// Set from static initialisers of the window layer: constant-initialised, so it is
// in place before any of them runs.
constinit CameraDisplayQueries s_Queries;
} // namespace

void SetCameraDisplayQueries(const CameraDisplayQueries& queries)
{
    s_Queries = queries;
}

bool IsCameraDisplayPresent(int32_t displayIndex)
{
    return s_Queries.isPresent != nullptr && s_Queries.isPresent(displayIndex);
}

bool IsCameraDisplayActive(int32_t displayIndex)
{
    return s_Queries.isActive != nullptr ? s_Queries.isActive(displayIndex) : displayIndex == 0;
}

void GetCameraDisplayRenderingSize(int32_t displayIndex, int32_t& width, int32_t& height)
{
    if (s_Queries.renderingSize != nullptr)
        s_Queries.renderingSize(displayIndex, width, height);
}
