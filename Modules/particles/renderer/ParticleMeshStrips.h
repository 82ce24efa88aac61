#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Mesh;

// The triangle-list indices of a strip submesh for mesh particles, read in the mesh's
// own index width (16 or 32 bits): degenerate triangles dropped, odd triangles'
// winding undone. Replaces out's contents, keeping its memory.
void BuildParticleMeshStripIndices(const Mesh& mesh, int submesh, dynamic_array<uint32_t>& out);
