#pragma once

// The skybox's shared statics (its sphere and cube meshes) at engine clean-up. No
// skybox is drawn yet, so none is made and there is nothing to free. Main thread only.
void CleanupSkyboxStatics();
