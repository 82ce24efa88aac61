#pragma once

// Registers the 2D physics module (module "Physics2D"): its classes, the manager's
// start-up and clean-up, and the module's script calls.
void RegisterModule_Physics2D();
