#include "Runtime/shaders/Shader.h"

void CleanupShaders()
{
}
