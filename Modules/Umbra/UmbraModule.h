#pragma once

// Registers the occlusion module: the OcclusionCullingSettings class and its three
// module callbacks (initialise makes the occlusion interface, clean-up frees it).
void RegisterModule_Umbra();
