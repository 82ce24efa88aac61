#include "Runtime/legacy-effects/Skybox.h"

void CleanupSkyboxStatics()
{
}
