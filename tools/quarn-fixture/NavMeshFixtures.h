#pragma once

#include <string>
#include <vector>

// The "navmesh" set: one serialized file "navmesh.assets" holding a NavMeshData built
// by the run-time builder from box sources (a 40 x 40 floor with its top at y 0 around
// the origin and a wall along x = 0 whose gap, z 4 to 8, is off the line between
// (-10, 0, 0) and (10, 0, 0)), and three broken copies: a tile of wrong magic, one of
// wrong version, and tile 1 with a vertex index past its count. Returns the written
// names, empty on failure.
std::vector<std::string> WriteNavMeshFixtureSet(const std::string& folder);

class NavMeshData;
// The set's floor and wall as a new NavMeshData named "navmesh", built by the run-time
// builder; null when the build fails.
NavMeshData* BuildNavMeshFixtureFloor();
