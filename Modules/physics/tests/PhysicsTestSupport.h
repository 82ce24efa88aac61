#pragma once

#include "Runtime/Mono/tests/TestRuntime.h"

#include <set>
#include <string>

class Mesh;

// The scripting runtime with the engine's and the physics module's classes, the
// engine's assemblies, "QuarnEngine.PhysicsModule.dll" and the probe "PhysicsProbe.dll"
// loaded by a scripting manager; every internal call registered. Once per process.
// Besides the module's classes, "TestWheelCollider": a collider kind that takes no
// physic material.
bool EnsurePhysicsTestRuntime();
// Reloads the scripting manager's assemblies (a new domain).
bool ReloadPhysicsTestDomain();
// Every registered name of the physics module.
const std::multiset<std::string>& RegisteredPhysicsNames();
// A static method of QuarnTests.PhysicsProbe: its string result ("exception" when it threw).
std::string CallPhysicsProbe(const char* method);
// The same of QuarnTests.CollisionProbe.
std::string CallCollisionProbe(const char* method);
// Installs the module's cooking interface (the module's initialisation, for tests).
void InstallPhysicsModuleForTests();
// A unit quad in y = 0 facing up: with texture coordinates (set 0), two triangles; without,
// a degenerate triangle first and the two after it.
Mesh* MakeQuadMesh(bool withTextureCoordinates);
