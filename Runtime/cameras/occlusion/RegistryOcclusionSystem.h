#pragma once

class OcclusionSystem;
struct OcclusionBuffer;

// The occlusion system of the cameras' culls: the occlusion module's queries over the
// registry's tome and gate states. Null when no tome is in use or the module is absent.
// Main thread.
OcclusionSystem* GetRegistryOcclusionSystem();
// The occlusion buffer of the last cull's static query (null without one): what later
// tests of that cull (culling groups) test against.
const OcclusionBuffer* GetRegistryOcclusionBuffer();
