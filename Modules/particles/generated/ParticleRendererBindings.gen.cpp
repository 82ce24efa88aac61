// The native side of QuarnEngine.ParticleSystemRenderer: the drawing settings, the
// particle meshes, the trail material and the custom vertex streams. None of the calls
// waits for the particle jobs: the render entry copies every field it reads into the
// jobs' records first.
#include "Modules/particles/generated/ParticleBindingSupport.h"

#include "Modules/particles/renderer/ParticleSystemRenderer.h"
#include "Runtime/Mono/ManagedListView.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/shaders/Material.h"

#include <algorithm>

using namespace particle_binding;

namespace
{
namespace ParticleRendererCalls
{
// Resolves the receiver of a call. A null reference, a wrapper with no native object and an object
// of some other type all end in the same null-reference exception. The raise has to leave the
// function, because the last line dereferences the pointer without a further test.
ParticleSystemRenderer& Self(ManagedObjectPtr self)
{
    Object* object = self != nullptr ? static_cast<Object*>(scripting::GetWrapperNativePointer(self)) : nullptr;
    // The type record is tested before the downcast below, so a wrapper around another kind of
    // object is refused rather than read as a renderer.
    if (object == nullptr || !object->IsDerivedFrom(&ParticleSystemRenderer::s_TypeRecord))
        scripting::RaiseNullReferenceExceptionForObject(self);
    return *static_cast<ParticleSystemRenderer*>(object);
}

// Turns an object argument into the instance ID that the renderer stores. 0 stands for "none" and
// covers both a null reference and a wrapper whose native object is gone, so neither raises as a
// bad receiver would.
int32_t ArgumentID(ManagedObjectPtr argument)
{
    return argument != nullptr && scripting::GetWrapperNativePointer(argument) != nullptr ? scripting::GetInstanceIDOfManagedObject(argument) : 0;
}

// The reverse of ArgumentID: looks the ID up through PPtr and hands back the object's managed
// wrapper. ID 0 and an ID that resolves to no object both come back as null, so a script cannot
// tell an empty slot from one whose object is missing.
template<class T>
ManagedObjectPtr Wrap(int32_t instanceID)
{
    T* object = instanceID != 0 ? PPtr<T>(instanceID).Get() : nullptr;
    return object != nullptr ? scripting::GetManagedWrapper(object) : nullptr;
}

// A plain field: stored unchanged, read back as it is.
#define QUARN_RENDERER_FIELD(Type, Name, Field)                                  \
    void set_##Name(ManagedObjectPtr self, Type value) { Self(self).Field = value; } \
    Type get_##Name(ManagedObjectPtr self) { return Self(self).Field; }

// Stored only: the vertex layout is kept until a load, a new stream list, a new first mesh
// or a reset clears it, so a script's switch alone does not rebuild it.
void set_renderMode(ManagedObjectPtr self, int32_t value)
{
    // The cast keeps the low 16 bits, so values from 0 to 65535 read back as they were set.
    Self(self).m_RenderMode = uint16_t(value);
}
int32_t get_renderMode(ManagedObjectPtr self)
{
    return Self(self).m_RenderMode;
}
void set_sortMode(ManagedObjectPtr self, int32_t value)
{
    Self(self).m_SortMode = uint16_t(value);
}
int32_t get_sortMode(ManagedObjectPtr self)
{
    return Self(self).m_SortMode;
}
// Each line expands to one setter and one getter. No range is checked and no field is compared
// with another: a minParticleSize above maxParticleSize is stored as given. Each access still goes
// through Self, so a bad receiver raises here too.
QUARN_RENDERER_FIELD(float, minParticleSize, m_MinParticleSize)
QUARN_RENDERER_FIELD(float, maxParticleSize, m_MaxParticleSize)
QUARN_RENDERER_FIELD(float, cameraVelocityScale, m_CameraVelocityScale)
QUARN_RENDERER_FIELD(float, velocityScale, m_VelocityScale)
QUARN_RENDERER_FIELD(float, lengthScale, m_LengthScale)
QUARN_RENDERER_FIELD(float, sortingFudge, m_SortingFudge)
QUARN_RENDERER_FIELD(float, normalDirection, m_NormalDirection)
QUARN_RENDERER_FIELD(int32_t, alignment, m_RenderAlignment)

void INTERNAL_set_pivot(ManagedObjectPtr self, const Vector3f* value)
{
    // Vectors cross the script boundary by address. The value is copied into the renderer, so the
    // caller's storage need not outlive the call.
    Self(self).m_Pivot = *value;
}
void INTERNAL_get_pivot(ManagedObjectPtr self, Vector3f* value)
{
    *value = Self(self).m_Pivot;
}

void set_maskInteraction(ManagedObjectPtr self, int32_t value)
{
    // Goes through the renderer's own setter, unlike the plain fields above, while the getter
    // reads the field directly.
    Self(self).SetMaskInteraction(value);
}
int32_t get_maskInteraction(ManagedObjectPtr self)
{
    return Self(self).m_MaskInteraction;
}

// Replaces slot 0 and leaves the other slots alone; a null mesh stores ID 0 there.
void set_mesh(ManagedObjectPtr self, ManagedObjectPtr mesh)
{
    ParticleSystemRenderer& renderer = Self(self);
    renderer.SetMeshID(0, ArgumentID(mesh));
    // A layout hash of 0 marks the vertex layout as not built, since the new mesh may need another
    // one. The cached mesh is refreshed last, when the slot already holds the new ID.
    renderer.m_VertexLayoutHash = 0;
    renderer.UpdateCachedMesh();
}
ManagedObjectPtr get_mesh(ManagedObjectPtr self)
{
    return Wrap<Mesh>(Self(self).GetMeshID(0));
}

int32_t Internal_GetMeshCount(ManagedObjectPtr self)
{
    return Self(self).GetMeshCount();
}

// Slots in order up to the array's length or the mesh count, empty ones as null; a null
// array holds none (only the receiver raises).
int32_t GetMeshes(ManagedObjectPtr self, ManagedArrayPtr meshes)
{
    ParticleSystemRenderer& renderer = Self(self);
    if (meshes == nullptr)
        return 0;
    // The smaller length wins: an array of 2 for a renderer with 4 meshes receives the first 2 and
    // the call returns 2. With an array of 6, elements 4 and 5 keep what they held.
    const int32_t n = std::min(scripting::GetArrayLength(meshes), renderer.GetMeshCount());
    for (int32_t i = 0; i < n; ++i)
        *scripting::GetArrayObjectElementAddress(meshes, i) = Wrap<Mesh>(renderer.GetMeshID(i));
    return n;
}

// Replaces the whole set of slots, not just the ones supplied: slots past the given meshes are
// written with ID 0. A null array therefore clears them all.
void SetMeshes(ManagedObjectPtr self, ManagedArrayPtr meshes, int32_t size)
{
    ParticleSystemRenderer& renderer = Self(self);
    const int32_t length = meshes != nullptr ? scripting::GetArrayLength(meshes) : 0;
    // A negative or too large size means the whole array: with 3 elements, both -1 and 7 become 3,
    // while 2 stays 2 and 0 clears the slots.
    if (size < 0 || size > length)
        size = length;
    // Meshes beyond kMaxMeshes are ignored without an error. The IDs are gathered into a zeroed
    // local array first, so no slot changes until the script array has been read.
    const int32_t k = std::min(size, ParticleSystemRenderer::kMaxMeshes);
    int32_t ids[ParticleSystemRenderer::kMaxMeshes] = {};
    for (int32_t i = 0; i < k; ++i)
        ids[i] = ArgumentID(*scripting::GetArrayObjectElementAddress(meshes, i));
    // Slot 0 last: its store refreshes the cache over the final slots.
    for (int32_t i = ParticleSystemRenderer::kMaxMeshes; i-- > 0;)
        renderer.SetMeshID(i, ids[i]);
    // The first mesh may have changed, so the vertex layout is dropped just as in set_mesh.
    renderer.m_VertexLayoutHash = 0;
}

// The trail material is material slot 1. With fewer than two slots there is none, and the count is
// tested first so that slot 1 is not read when it does not exist.
ManagedObjectPtr get_trailMaterial(ManagedObjectPtr self)
{
    ParticleSystemRenderer& renderer = Self(self);
    return renderer.GetMaterialCount() < 2 ? nullptr : Wrap<Material>(renderer.GetMaterial(1));
}
void set_trailMaterial(ManagedObjectPtr self, ManagedObjectPtr material)
{
    ParticleSystemRenderer& renderer = Self(self);
    // The list is grown to two so that slot 1 exists before it is written. It is not shortened
    // again: setting a null material stores ID 0 in slot 1 and leaves the count as it is.
    if (renderer.GetMaterialCount() < 2)
        renderer.SetMaterialCount(2);
    renderer.SetMaterialPPtrAt(ArgumentID(material), 1);
}

int32_t get_activeVertexStreamsCount(ManagedObjectPtr self)
{
    return Self(self).GetActiveVertexStreamsCount();
}

// Hands the elements of a managed list to the renderer as one block of 32-bit values. An empty
// list is passed on as a null pointer with count 0, so it still replaces the current streams.
void SetActiveVertexStreamsInternal(ManagedObjectPtr self, ManagedObjectPtr streams)
{
    ParticleSystemRenderer& renderer = Self(self);
    if (streams == nullptr)
        scripting::RaiseNullReferenceException("streams is null");
    const ManagedListView view(streams);
    // A list's size and the length of its backing array are separate values. Taking the smaller
    // keeps the read inside the array, and a list with no array counts as empty.
    const int32_t count = view.Items() != nullptr ? std::min(view.Size(), scripting::GetArrayLength(view.Items())) : 0;
    const int32_t* values = count > 0 ? static_cast<const int32_t*>(scripting::GetArrayElementAddress(view.Items(), 0, 4)) : nullptr;
    renderer.SetActiveVertexStreams(values, count);
}

void GetActiveVertexStreamsInternal(ManagedObjectPtr self, ManagedObjectPtr streams)
{
    ParticleSystemRenderer& renderer = Self(self);
    if (streams == nullptr)
        scripting::RaiseNullReferenceException("streams is null");
    const int32_t count = renderer.GetActiveVertexStreamsCount();
    // The fill gives the list its length; its per-element callback does nothing because the values
    // are written in one block below. The 4 is the element size in bytes and matches the int32_t
    // writes.
    FillManagedList(streams, GetParticleScriptingClasses().particleSystemVertexStream, 4, count, [](ManagedArrayPtr, int32_t) {});
    // A new view is made after the fill, so the address comes from the array the list holds now
    // and not from one it had before.
    if (count > 0)
        renderer.GetActiveVertexStreams(static_cast<int32_t*>(scripting::GetArrayElementAddress(ManagedListView(streams).Items(), 0, 4)), count);
}

// The method's name is turned into text for the table, so the C++ names above are also the names
// scripts bind to. Renaming a function here changes the name it is registered under.
#define QUARN_RENDERER(Method) {"QuarnEngine.ParticleSystemRenderer::" #Method, Fn(Method)}
#define QUARN_RENDERER_PAIR(Name) QUARN_RENDERER(get_##Name), QUARN_RENDERER(set_##Name)

const CallEntry kParticleRendererCalls[] = {
    QUARN_RENDERER_PAIR(renderMode),
    QUARN_RENDERER_PAIR(sortMode),
    QUARN_RENDERER_PAIR(minParticleSize),
    QUARN_RENDERER_PAIR(maxParticleSize),
    QUARN_RENDERER_PAIR(cameraVelocityScale),
    QUARN_RENDERER_PAIR(velocityScale),
    QUARN_RENDERER_PAIR(lengthScale),
    QUARN_RENDERER_PAIR(sortingFudge),
    QUARN_RENDERER_PAIR(normalDirection),
    QUARN_RENDERER_PAIR(alignment),
    QUARN_RENDERER(INTERNAL_get_pivot),
    QUARN_RENDERER(INTERNAL_set_pivot),
    QUARN_RENDERER_PAIR(maskInteraction),
    QUARN_RENDERER_PAIR(mesh),
    QUARN_RENDERER(Internal_GetMeshCount),
    QUARN_RENDERER(GetMeshes),
    QUARN_RENDERER(SetMeshes),
    QUARN_RENDERER_PAIR(trailMaterial),
    QUARN_RENDERER(get_activeVertexStreamsCount),
    QUARN_RENDERER(SetActiveVertexStreamsInternal),
    QUARN_RENDERER(GetActiveVertexStreamsInternal),
};
// Catches a row lost or added by accident. A pair counts twice: 13 pairs and 8 single rows make
// 34. Change the number together with the table.
static_assert(sizeof(kParticleRendererCalls) / sizeof(kParticleRendererCalls[0]) == 34, "the ParticleSystemRenderer class has 34 calls");
} // namespace ParticleRendererCalls
} // namespace

// The table sits in an unnamed namespace, so this function is how the rest of the module reaches
// it.
void particle_binding::RegisterParticleRendererCalls()
{
    RegisterTable(ParticleRendererCalls::kParticleRendererCalls);
}
