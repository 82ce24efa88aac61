#pragma once

class OcclusionSystem;

// The occlusion system of the cameras' culls: the occlusion module's queries over the
// registry's tome and gate states. Null when no tome is in use or the module is absent.
// Main thread.
OcclusionSystem* GetRegistryOcclusionSystem();
