#include "Runtime/shaders/ShaderPendingWork.h"

void ProcessPendingShaderWork()
{
}
