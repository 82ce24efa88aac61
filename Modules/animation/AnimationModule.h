#pragma once

// Registers the animation module (module "Animation"): the runtime core's start-up
// and clean-up as module callbacks.
void RegisterModule_Animation();
