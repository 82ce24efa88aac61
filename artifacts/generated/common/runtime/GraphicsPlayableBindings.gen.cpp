// The native side of QuarnEngine.Experimental.Playables' graphics playables: the
// camera, material-effect and texture-mixer playables, the texture output and its
// creator. Handles arrive by reference and are checked first (a failed check raises
// and nothing is written); objects are kept by instance id and answered by their
// wrappers, null for none. Main thread.
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Modules/director/Playable.h"
#include "Modules/director/TexturePlayables.h"
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/PlayableBindings_local.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/textures/RenderTexture.h"

using namespace binding;

namespace
{
// The accessors of one class answer null (or nothing) for a playable of another: the
// managed side checks with ValidateType first.
template<class T>
T* CheckedOfClass(const PlayableHandle* playable, int coreClassRow)
{
    // The handle check comes before the class table is looked at, so a bad handle raises even
    // while the core classes are not built yet.
    Playable* checked = CheckedPlayable(playable);
    const CoreManagedClassTable* table = GetCoreScriptingClassesIfBuilt();
    // The class pointers are compared for identity, so a playable of a derived class does not
    // match either. Without a class table there is nothing to compare with, and the answer is
    // null.
    if (checked == nullptr || table == nullptr || checked->GetScriptingClass() != table->Class(coreClassRow))
        return nullptr;
    // The cast tests nothing itself; the comparison above is what makes it valid, so T and the row
    // must name the same class at each call.
    return static_cast<T*>(checked);
}

// The same test as CheckedOfClass without the cast. A playable of another class, or a class table
// that is not built yet, gives a plain false rather than an exception.
bool IsOfCoreClass(const PlayableHandle* playable, int coreClassRow)
{
    Playable* checked = CheckedPlayable(playable);
    const CoreManagedClassTable* table = GetCoreScriptingClassesIfBuilt();
    return checked != nullptr && table != nullptr && checked->GetScriptingClass() == table->Class(coreClassRow);
}

// Both rows index the core class table and must follow its order. With a shifted row ValidateType
// would refuse the right playables and the accessors would treat them as foreign.
constexpr int kCameraPlayableRow = 57;
constexpr int kMaterialEffectPlayableRow = 58;

// ---- CameraPlayable
ManagedObjectPtr Camera_GetCameraInternal(const PlayableHandle* playable)
{
    CameraPlayable* camera = CheckedOfClass<CameraPlayable>(playable, kCameraPlayableRow);
    // Null has two meanings the caller cannot tell apart here: the playable is of another class,
    // or it has no camera.
    return camera != nullptr ? Wrap(camera->GetCamera()) : nullptr;
}

void Camera_SetCameraInternal(const PlayableHandle* playable, ManagedObjectPtr camera)
{
    // A playable of another class drops the change silently. A null wrapper does not: it reaches
    // SetCamera as null.
    if (CameraPlayable* checked = CheckedOfClass<CameraPlayable>(playable, kCameraPlayableRow))
        checked->SetCamera(NativeOrNull<Camera>(camera));
}

bool Camera_InternalCreateCameraPlayable(const PlayableGraphHandle* graph, ManagedObjectPtr camera, PlayableHandle* result)
{
    // The graph is checked before anything is created, so a failed check leaves neither a new
    // playable nor a changed result.
    PlayableGraph* checked = CheckedGraph(graph);
    *result = CreateCameraPlayable(*checked, NativeOrNull<Camera>(camera))->GetHandle();
    // Failure leaves by exception, so a normal return is true.
    return true;
}

bool Camera_ValidateType(const PlayableHandle* playable) { return IsOfCoreClass(playable, kCameraPlayableRow); }

// ---- MaterialEffectPlayable
ManagedObjectPtr Effect_GetMaterialInternal(const PlayableHandle* playable)
{
    MaterialEffectPlayable* effect = CheckedOfClass<MaterialEffectPlayable>(playable, kMaterialEffectPlayableRow);
    return effect != nullptr ? Wrap(effect->GetMaterial()) : nullptr;
}

void Effect_SetMaterialInternal(const PlayableHandle* playable, ManagedObjectPtr material)
{
    // The class check decides whether the setter runs; the material itself may be null and is
    // passed on as such.
    if (MaterialEffectPlayable* checked = CheckedOfClass<MaterialEffectPlayable>(playable, kMaterialEffectPlayableRow))
        checked->SetMaterial(NativeOrNull<Material>(material));
}

int32_t Effect_GetPassInternal(const PlayableHandle* playable)
{
    MaterialEffectPlayable* effect = CheckedOfClass<MaterialEffectPlayable>(playable, kMaterialEffectPlayableRow);
    // -1 marks a playable of another class, since 0 could be a real pass index.
    return effect != nullptr ? effect->GetPass() : -1;
}

void Effect_SetPassInternal(const PlayableHandle* playable, int32_t pass)
{
    // The pass is handed on as given; no range is tested at this level.
    if (MaterialEffectPlayable* checked = CheckedOfClass<MaterialEffectPlayable>(playable, kMaterialEffectPlayableRow))
        checked->SetPass(pass);
}

bool Effect_InternalCreateMaterialEffectPlayable(const PlayableGraphHandle* graph, ManagedObjectPtr material, int32_t pass, PlayableHandle* result)
{
    // Material and pass are given at creation, so the new playable needs no later setter call
    // before its handle is returned.
    PlayableGraph* checked = CheckedGraph(graph);
    *result = CreateMaterialEffectPlayable(*checked, NativeOrNull<Material>(material), pass)->GetHandle();
    return true;
}

bool Effect_ValidateType(const PlayableHandle* playable) { return IsOfCoreClass(playable, kMaterialEffectPlayableRow); }

// ---- TextureMixerPlayable
bool Mixer_CreateTextureMixerPlayableInternal(const PlayableGraphHandle* graph, PlayableHandle* result)
{
    // The mixer takes nothing but its graph; it has no accessors or ValidateType in this table,
    // hence no class row above.
    PlayableGraph* checked = CheckedGraph(graph);
    *result = CreateTextureMixerPlayable(*checked)->GetHandle();
    return true;
}

// ---- TexturePlayableGraphExtensions
bool Extensions_InternalCreateTextureOutput(const PlayableGraphHandle* graph, ManagedStringPtr name, PlayableOutputHandle* result)
{
    // This check must stay ahead of the string conversion: a raise skips the clean-up of what is
    // in scope, and a marshalled name would be left unfreed.
    PlayableGraph* checked = CheckedGraph(graph);
    // Declared outside the block because the output is still needed after the marshalled name has
    // gone.
    TexturePlayableOutput* output = nullptr;
    {
        // The block limits the converted text to the creation call; it is released before the
        // handle is written.
        MarshalledString text(name);
        output = CreateTexturePlayableOutput(*checked, text.c_str());
    }
    *result = output->GetHandle();
    return true;
}

// ---- TexturePlayableOutput
TexturePlayableOutput* CheckedTextureOutput(const PlayableOutputHandle* output)
{
    PlayableOutput* checked = CheckedOutput(output);
    // Outputs are told apart by their kind value, not by managed class, so this works without the
    // core class table. The kind test is what makes the downcast valid.
    return checked != nullptr && checked->GetOutputKind() == kPlayableOutputTexture ? static_cast<TexturePlayableOutput*>(checked) : nullptr;
}

ManagedObjectPtr Output_InternalGetTarget(const PlayableOutputHandle* output)
{
    TexturePlayableOutput* checked = CheckedTextureOutput(output);
    // Null stands both for an output of another kind and for a texture output with no target.
    return checked != nullptr ? Wrap(checked->GetTarget()) : nullptr;
}

void Output_InternalSetTarget(const PlayableOutputHandle* output, ManagedObjectPtr target)
{
    // The target is passed as an instance id taken from the wrapper, whereas the camera and
    // material setters resolve theirs to a native object.
    if (TexturePlayableOutput* checked = CheckedTextureOutput(output))
        checked->SetTarget(WrapperInstanceID(target));
}

// Each text must match the managed class and method exactly. Functions of different signatures
// share one entry type, so the compiler cannot notice a parameter list that differs from the
// managed declaration.
const InternalCallEntry kCameraPlayableCalls[] = {
    {"QuarnEngine.Experimental.Playables.CameraPlayable::GetCameraInternal", Fn(Camera_GetCameraInternal)},
    {"QuarnEngine.Experimental.Playables.CameraPlayable::SetCameraInternal", Fn(Camera_SetCameraInternal)},
    {"QuarnEngine.Experimental.Playables.CameraPlayable::InternalCreateCameraPlayable", Fn(Camera_InternalCreateCameraPlayable)},
    {"QuarnEngine.Experimental.Playables.CameraPlayable::ValidateType", Fn(Camera_ValidateType)},
};

const InternalCallEntry kMaterialEffectPlayableCalls[] = {
    {"QuarnEngine.Experimental.Playables.MaterialEffectPlayable::GetMaterialInternal", Fn(Effect_GetMaterialInternal)},
    {"QuarnEngine.Experimental.Playables.MaterialEffectPlayable::SetMaterialInternal", Fn(Effect_SetMaterialInternal)},
    {"QuarnEngine.Experimental.Playables.MaterialEffectPlayable::GetPassInternal", Fn(Effect_GetPassInternal)},
    {"QuarnEngine.Experimental.Playables.MaterialEffectPlayable::SetPassInternal", Fn(Effect_SetPassInternal)},
    {"QuarnEngine.Experimental.Playables.MaterialEffectPlayable::InternalCreateMaterialEffectPlayable",
        Fn(Effect_InternalCreateMaterialEffectPlayable)},
    {"QuarnEngine.Experimental.Playables.MaterialEffectPlayable::ValidateType", Fn(Effect_ValidateType)},
};

const InternalCallEntry kTextureMixerPlayableCalls[] = {
    {"QuarnEngine.Experimental.Playables.TextureMixerPlayable::CreateTextureMixerPlayableInternal", Fn(Mixer_CreateTextureMixerPlayableInternal)},
};

// The creator belongs to the extensions class while the target accessors belong to the output
// class, so the two have separate tables.
const InternalCallEntry kTexturePlayableGraphExtensionsCalls[] = {
    {"QuarnEngine.Experimental.Playables.TexturePlayableGraphExtensions::InternalCreateTextureOutput", Fn(Extensions_InternalCreateTextureOutput)},
};

const InternalCallEntry kTexturePlayableOutputCalls[] = {
    {"QuarnEngine.Experimental.Playables.TexturePlayableOutput::InternalGetTarget", Fn(Output_InternalGetTarget)},
    {"QuarnEngine.Experimental.Playables.TexturePlayableOutput::InternalSetTarget", Fn(Output_InternalSetTarget)},
};
} // namespace

// The tables have internal linkage, so code outside reaches them through these registration
// functions, one for each managed class.
void RegisterCameraPlayableBindings()
{
    RegisterTable(kCameraPlayableCalls);
}

void RegisterMaterialEffectPlayableBindings()
{
    RegisterTable(kMaterialEffectPlayableCalls);
}

void RegisterTextureMixerPlayableBindings()
{
    RegisterTable(kTextureMixerPlayableCalls);
}

void RegisterTexturePlayableGraphExtensionsBindings()
{
    RegisterTable(kTexturePlayableGraphExtensionsCalls);
}

void RegisterTexturePlayableOutputBindings()
{
    RegisterTable(kTexturePlayableOutputCalls);
}
