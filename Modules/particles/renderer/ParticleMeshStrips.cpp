/*
 * Copies a submesh's raw strip into a temporary array of the mesh's index width, then counts its
 * triangles to size the output before expanding them into it.
 */
#include "Modules/particles/renderer/ParticleMeshStrips.h"

#include "Runtime/math/StripToTriangles.h"
#include "Runtime/meshes/Mesh.h"

#include <cstring>

void BuildParticleMeshStripIndices(const Mesh& mesh, int submesh, dynamic_array<uint32_t>& out)
{
    const uint32_t count = mesh.GetSubMesh(submesh).indexCount;
    const uint8_t* raw = mesh.GetSubMeshIndexData(submesh);
    // Fewer than three indices form no triangle; out is emptied so indices from an earlier call
    // don't linger.
    if (raw == nullptr || count < 3)
    {
        out.resize_uninitialized(0);
        return;
    }
    // Copies keep the reads aligned whatever the submesh's first byte.
    if (mesh.GetIndexFormat() == kMeshIndexFormat32)
    {
        dynamic_array<uint32_t> strip(kMemTempAlloc);
        strip.resize_uninitialized(count);
        std::memcpy(strip.data(), raw, size_t(count) * sizeof(uint32_t));
        // The converter gets only a bare pointer, so the room must exist first: strip 0 1 2 3
        // holds two triangles, hence 6 entries.
        out.resize_uninitialized(3 * CountStripTriangles32(strip.data(), count));
        StripToTriangles32(strip.data(), count, out.data());
        return;
    }
    dynamic_array<uint16_t> strip(kMemTempAlloc);
    strip.resize_uninitialized(count);
    std::memcpy(strip.data(), raw, size_t(count) * sizeof(uint16_t));
    out.resize_uninitialized(3 * CountStripTriangles16(strip.data(), count));
    // Output entries are 32-bit even for a 16-bit strip.
    StripToTriangles16(strip.data(), count, out.data());
}
