// The native side of QuarnEngine.MeshFilter and QuarnEngine.MeshRenderer. The other
// calls of the two core-table entries (the renderer family's, the lights', projectors'
// and occlusion components') join these when their areas exist.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/meshes/Mesh.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/objects/Object.h"

void RegisterLightNewerCalls();
void RegisterOcclusionAndEffectsCalls();
void RegisterSkinnedAndStripCalls();
void RegisterRendererNewerCalls();

using namespace binding;

namespace
{
ManagedObjectPtr MeshFilter_get_sharedMesh(ManagedObjectPtr self)
{
    return WrapInstanceID<Mesh>(Self<MeshFilter>(self).GetSharedMeshPPtr());
}

void MeshFilter_set_sharedMesh(ManagedObjectPtr self, ManagedObjectPtr mesh)
{
    MeshFilter& filter = Self<MeshFilter>(self);
    Mesh* native = NativeOrNull<Mesh>(mesh);
    filter.SetSharedMesh(native != nullptr ? native->GetInstanceID() : 0);
}

ManagedObjectPtr MeshFilter_get_mesh(ManagedObjectPtr self)
{
    Mesh* mesh = Self<MeshFilter>(self).GetInstantiatedMesh();
    return mesh != nullptr ? Wrap(mesh) : nullptr;
}

void MeshFilter_set_mesh(ManagedObjectPtr self, ManagedObjectPtr mesh)
{
    Self<MeshFilter>(self).SetSharedMesh(NativeOrNull<Mesh>(mesh));
}

ManagedObjectPtr MeshRenderer_get_additionalVertexStreams(ManagedObjectPtr self)
{
    Mesh* mesh = Self<MeshRenderer>(self).GetAdditionalVertexStreams();
    return mesh != nullptr ? Wrap(mesh) : nullptr;
}

void MeshRenderer_set_additionalVertexStreams(ManagedObjectPtr self, ManagedObjectPtr mesh)
{
    Self<MeshRenderer>(self).SetAdditionalVertexStreams(NativeOrNull<Mesh>(mesh));
}

const InternalCallEntry kMeshFilterCalls[] = {
    {"QuarnEngine.MeshFilter::get_sharedMesh", Fn(MeshFilter_get_sharedMesh)},
    {"QuarnEngine.MeshFilter::set_sharedMesh", Fn(MeshFilter_set_sharedMesh)},
    {"QuarnEngine.MeshFilter::get_mesh", Fn(MeshFilter_get_mesh)},
    {"QuarnEngine.MeshFilter::set_mesh", Fn(MeshFilter_set_mesh)},
};

const InternalCallEntry kMeshRendererCalls[] = {
    {"QuarnEngine.MeshRenderer::get_additionalVertexStreams", Fn(MeshRenderer_get_additionalVertexStreams)},
    {"QuarnEngine.MeshRenderer::set_additionalVertexStreams", Fn(MeshRenderer_set_additionalVertexStreams)},
};
} // namespace

// The renderer family's entry: the MeshRenderer calls, then the skinned renderer's,
// the strips' and the billboards', then the Renderer's own.
void RegisterRendererFurtherBindings()
{
    RegisterTable(kMeshRendererCalls);
    RegisterSkinnedAndStripCalls();
    RegisterRendererNewerCalls();
}

// The lights' newer entry: the light calls open it, the occlusion and effect
// components' follow, the MeshFilter calls come last.
void RegisterLightFurtherBindings()
{
    RegisterLightNewerCalls();
    RegisterOcclusionAndEffectsCalls();
    RegisterTable(kMeshFilterCalls);
}
