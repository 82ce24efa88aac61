#pragma once

// Registers the 3D physics module (module "Physics"): its classes, the fixed-step
// entry, mesh cooking and the module's script calls.
void RegisterModule_Physics();
