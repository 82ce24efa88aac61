// Fuzz target of the Mesh's stored form: every input is read as a streamed Mesh record
// into a new mesh, the mesh is queried as renderers, skinning and physics would, and
// an uncompressed result must survive its own stored form (written, read and written
// again, the bytes are the same).
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (meshes of the engine's own writer at every compression level, with 16- and
// 32-bit indices, skin and blend shapes) into that folder instead of fuzzing.

#include "Runtime/meshes/Mesh.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/Object.h"
#include "Modules/RegisterCoreModuleTypes.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// Needed before any mesh is made. WriteSeedCorpus calls it for itself, because
// LLVMFuzzerInitialize asks for seeds before it reaches its own call.
void StartEngine()
{
    GetMemoryManager().InitializeMainThread();
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    RegisterCoreModuleTypes();
    GetTypeRegistry()->InitializeAllTypes();
    InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
    GetManagerContext().InitializeTypes();
    GetTypeRegistry()->CallClassInitializers();
    GetTypeRegistry()->CallClassPostInitializers();
    GetMessageHandler().BuildSupportTable();
}

Mesh* NewMesh()
{
    return static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}

dynamic_array<uint8_t> WriteMesh(Mesh& mesh)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(0, -2, 0, 0, false);
    transfer.GetCachedWriter().InitWrite(&cache);
    mesh.VirtualTransfer(transfer);
    // Ends the cached writing, so it must come before the array is returned.
    transfer.GetCachedWriter().FinishWriting();
    return bytes;
}

void ReadMesh(Mesh& mesh, const uint8_t* data, size_t size)
{
    // The cache reader works on a dynamic_array, so the raw input is copied into one first. The
    // array and the cache must both outlive the transfer that reads through them.
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data, data + size);
    ByteArrayCacheReader cache(bytes);
    DirectReadTransfer transfer(0, kMemTempAlloc, false);
    transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
    mesh.VirtualTransfer(transfer);
}
} // namespace

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The choice of heap comes before StartEngine, whose first step sets up the memory manager.
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartEngine();
    return 0;
}

// Each input gets a fresh mesh, and the meshes made are deleted before returning, so they do not
// pile up over many runs. A broken rule calls abort, which libFuzzer reports as a crash and keeps
// the input for.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Mesh* mesh = NewMesh();
    ReadMesh(*mesh, data, size);
    // What users of a loaded mesh do with it.
    uint32_t triangle[3];
    // An index outside the vertex range would send a user of the triangle past the vertex data, so
    // it counts as a failure. The limit of 64 triangles bounds the work per input.
    for (uint32_t t = 0; t < 64 && mesh->GetTriangle(t, triangle); ++t)
        if (triangle[0] >= mesh->GetVertexCount() || triangle[1] >= mesh->GetVertexCount() || triangle[2] >= mesh->GetVertexCount())
            abort();
    // The results of these calls are dropped; what matters is that they run over whatever the
    // input produced, where a bad access can show up as a crash.
    mesh->GetPrimitiveCount();
    mesh->GetTriangleCount();
    mesh->RecalculateBounds();
    mesh->GetBoneWeights(2);
    mesh->GetBoneWeights(1);
    if (mesh->GetBindposeCount() < 256)
        mesh->GetCachedBonesBounds();
    const dynamic_array<uint8_t> written = WriteMesh(*mesh);
    // The first writing is compared with the second, not with the input: arbitrary bytes need not
    // have the form that the writer produces, but what the writer produces must read back to the
    // same bytes. Compressed meshes are written once and not compared.
    if (mesh->GetMeshCompression() == 0)
    {
        Mesh* again = NewMesh();
        ReadMesh(*again, written.data(), written.size());
        const dynamic_array<uint8_t> rewritten = WriteMesh(*again);
        // Sizes are compared first, so memcmp does not run past a shorter array.
        if (rewritten.size() != written.size() || memcmp(rewritten.data(), written.data(), written.size()) != 0)
            abort();
        DeleteObject(again);
    }
    DeleteObject(mesh);
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    StartEngine();
    int index = 0;
    // Two index formats times four compression levels give eight files; index format 1 at level 2
    // becomes seed-6.
    for (int indexFormat = 0; indexFormat < 2; ++indexFormat)
        for (int level = 0; level <= 3; ++level)
        {
            Mesh* mesh = NewMesh();
            const uint32_t n = 8;
            Vector3f positions[n];
            for (uint32_t i = 0; i < n; ++i)
                positions[i] = Vector3f(float(i), std::sin(float(i)), float(i % 2));
            mesh->SetIndexFormat(indexFormat);
            mesh->SetVertices(positions, n);
            mesh->ResizeVertices(n, 0x9F);
            const uint32_t indices[12] = {0, 1, 2, 2, 3, 4, 4, 5, 6, 6, 7, 0};
            mesh->SetSubMeshCount(2, false);
            mesh->SetTriangles(indices, 6, 0, kPrimitiveTriangles, 0, 0);
            mesh->SetTriangles(indices + 6, 6, 1, kPrimitiveTriangles, 0, 0);
            BoneWeights4 weights[n];
            for (uint32_t v = 0; v < n; ++v)
            {
                weights[v].weight[0] = 0.7f, weights[v].weight[1] = 0.3f;
                weights[v].boneIndex[0] = 0, weights[v].boneIndex[1] = int32_t(v % 2);
            }
            // Levels 0 and 2 get skin and levels 1 and 3 do not, so both cases occur with each
            // index format. The bone indices above are 0 or 1, which two bind poses cover.
            if (level % 2 == 0)
            {
                mesh->SetBoneWeights(weights, n);
                const Matrix4x4f bindposes[2] = {Matrix4x4f::identity, Matrix4x4f::identity};
                mesh->SetBindposes(bindposes, 2);
            }
            Vector3f deltas[n];
            // Vertices 0, 3 and 6 move by 1 along y and the others stay, so the frame holds both
            // zero and non-zero deltas.
            for (uint32_t v = 0; v < n; ++v)
                deltas[v] = Vector3f(0, v % 3 == 0 ? 1.0f : 0.0f, 0);
            mesh->AddBlendShapeFrame("open", 100, deltas, nullptr, nullptr, n);
            mesh->SetMeshCompression(uint8_t(level));
            mesh->RecalculateBounds();
            const dynamic_array<uint8_t> bytes = WriteMesh(*mesh);
            const std::string path = folder + "/seed-" + std::to_string(index++);
            FILE* file = fopen(path.c_str(), "wb");
            // The folder must exist already, since fopen creates none. A short write counts as a
            // failure too, and the first failure ends the run with 1, leaving the earlier seeds in
            // place.
            if (file == nullptr || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
                return 1;
            fclose(file);
            DeleteObject(mesh);
        }
    return 0;
}
