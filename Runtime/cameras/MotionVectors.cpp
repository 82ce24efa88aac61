#include "Runtime/cameras/CameraRenderLoop.h"

void CameraRenderLoop::RenderMotionVectors()
{
}
