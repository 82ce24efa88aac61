#pragma once

#include <string>
#include <vector>

// The "meshes" set: one serialized file "meshes.assets" of Mesh objects written by the
// engine's writer: every compression level, 16- and 32-bit indices, a skinned mesh, a
// blend-shaped mesh, and corrupt ones (indices past the vertices, blend shape entries
// past the vertices) that a loader must repair with an error. Returns the written
// names, empty on failure.
std::vector<std::string> WriteMeshFixtureSet(const std::string& folder);
