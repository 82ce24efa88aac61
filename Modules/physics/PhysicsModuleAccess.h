#pragma once

class PhysicsModuleInterface;

namespace physics
{
// The module's mesh-cooking interface, which its initialisation installs.
PhysicsModuleInterface& GetPhysicsModuleImplementation();
} // namespace physics
