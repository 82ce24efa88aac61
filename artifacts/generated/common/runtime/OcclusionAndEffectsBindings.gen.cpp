// The native side of QuarnEngine.OcclusionPortal, OcclusionArea, LensFlare, Projector
// and Skybox: the
// newer component calls of the lights' entry that come between the Light calls and
// the MeshFilter calls. Each call makes the self check first.
#include "Runtime/Mono/BindingSupport_local.h"

#include "Runtime/Mono/ScriptingLookup.h"

#include "Runtime/cameras/occlusion/OcclusionArea.h"
#include "Runtime/cameras/occlusion/OcclusionPortal.h"
#include "Runtime/legacy-effects/LensFlare.h"
#include "Runtime/legacy-effects/Projector.h"
#include "Runtime/legacy-effects/Skybox.h"
#include "Runtime/math/Color.h"
#include "Runtime/objects/Object.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/shaders/Material.h"

// Connects script properties of five rendering components to their native objects. Each accessor
// turns the script object into a native reference through Self, then reads or writes one property;
// vectors and colours travel through pointers, and asset references are stored either as instance
// ids or as native pointers. Projector shape values take a longer path, through a helper that
// stores the value and then has the projector correct itself. The accessors keep no state of their
// own, so everything lives in the components. One registration function publishes them all by name
// and must run before a script uses these properties.
void RegisterOcclusionAndEffectsCalls();

using namespace binding;

namespace
{
// Returned directly, because a bool fits the call's return value; the struct properties below go
// through an out pointer.
bool OcclusionPortal_get_open(ManagedObjectPtr self) { return Self<OcclusionPortal>(self).GetOpen(); }
void OcclusionPortal_set_open(ManagedObjectPtr self, bool open) { Self<OcclusionPortal>(self).SetOpen(open); }

// The area's box as stored (no validation).
void OcclusionArea_get_center(ManagedObjectPtr self, Vector3f* out) { *out = Self<OcclusionArea>(self).m_Center; }
// Writes the member itself with no setter in between, so nothing else in the area is told of the
// change and a negative or zero value is stored as it is.
void OcclusionArea_set_center(ManagedObjectPtr self, const Vector3f* center) { Self<OcclusionArea>(self).m_Center = *center; }
void OcclusionArea_get_size(ManagedObjectPtr self, Vector3f* out) { *out = Self<OcclusionArea>(self).m_Size; }
// Like the centre, the size is copied straight into the member. A size of (-1, 2, 3) is read back
// as (-1, 2, 3).
void OcclusionArea_set_size(ManagedObjectPtr self, const Vector3f* size) { Self<OcclusionArea>(self).m_Size = *size; }

// The flare's plain values go through its own getters and setters, so any limit on them belongs in
// LensFlare and not in this binding.
float LensFlare_get_brightness(ManagedObjectPtr self) { return Self<LensFlare>(self).GetBrightness(); }
void LensFlare_set_brightness(ManagedObjectPtr self, float brightness) { Self<LensFlare>(self).SetBrightness(brightness); }
float LensFlare_get_fadeSpeed(ManagedObjectPtr self) { return Self<LensFlare>(self).GetFadeSpeed(); }
void LensFlare_set_fadeSpeed(ManagedObjectPtr self, float speed) { Self<LensFlare>(self).SetFadeSpeed(speed); }
// The colour is copied into storage owned by the caller, which must be a valid address: it is
// written without a null test.
void LensFlare_get_color(ManagedObjectPtr self, ColorRGBA* out) { *out = Self<LensFlare>(self).GetColor(); }
void LensFlare_set_color(ManagedObjectPtr self, const ColorRGBA* color) { Self<LensFlare>(self).SetColor(*color); }

// The asset under the stored id (loaded on a miss), null for none. The property is
// typed Flare: an object of another class under the id is not handed out as one.
ManagedObjectPtr LensFlare_get_flare(ManagedObjectPtr self)
{
    ManagedObjectPtr wrapper = WrapInstanceID(Self<LensFlare>(self).GetFlare());
    // Tested here because the class check below reads the class of the wrapper, which needs a real
    // object.
    if (wrapper == nullptr)
        return nullptr;
    // Looked up by name on each call, so no class pointer is held here between calls. If the
    // lookup finds nothing, the answer is null, since the type can't be confirmed.
    const ManagedClassPtr flareClass = scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine", "Flare");
    // The && binds tighter than the ?:, so both tests decide between wrapper and null. With a
    // Material under the stored id, the wrapper exists but its class is not under Flare, and the
    // script gets null.
    return flareClass != nullptr && scripting::IsSubclassOf(scripting::GetObjectClass(wrapper), flareClass) ? wrapper : nullptr;
}

// Stores the id of the given object. Its class is not looked at here; get_flare makes that test
// each time the property is read.
void LensFlare_set_flare(ManagedObjectPtr self, ManagedObjectPtr flare)
{
    Self<LensFlare>(self).SetFlare(WrapperInstanceID(flare));
}

// The shape setters store, then the projector's consistency check clamps; the ignored
// layers are stored as given.
Projector& ProjectorSelf(ManagedObjectPtr self)
{
    // The one place where the projector accessors resolve their object, so a change to the self
    // check for Projector is made here once.
    return Self<Projector>(self);
}

// Value is deduced from both the setter and the argument, so the two must agree exactly:
// SetNearClipPlane goes with a float and SetOrthographic with a bool. A mismatch does not compile.
template<class Value>
void ProjectorStoreAndCheck(ManagedObjectPtr self, void (Projector::*setter)(Value), Value value)
{
    // Resolved once and kept as a reference, so that the store and the check work on the same
    // projector.
    Projector& projector = ProjectorSelf(self);
    (projector.*setter)(value);
    // Must follow the store, since it works on the values already in the projector. A script may
    // therefore read back a different number from the one it wrote.
    projector.CheckConsistency();
}

float Projector_get_nearClipPlane(ManagedObjectPtr self) { return ProjectorSelf(self).GetNearClipPlane(); }
// Goes through the check, like the other shape values. A new shape property should use the same
// helper, or a bad value would stay until some other setter runs the check.
void Projector_set_nearClipPlane(ManagedObjectPtr self, float value) { ProjectorStoreAndCheck(self, &Projector::SetNearClipPlane, value); }
float Projector_get_farClipPlane(ManagedObjectPtr self) { return ProjectorSelf(self).GetFarClipPlane(); }
void Projector_set_farClipPlane(ManagedObjectPtr self, float value) { ProjectorStoreAndCheck(self, &Projector::SetFarClipPlane, value); }
float Projector_get_fieldOfView(ManagedObjectPtr self) { return ProjectorSelf(self).GetFieldOfView(); }
void Projector_set_fieldOfView(ManagedObjectPtr self, float value) { ProjectorStoreAndCheck(self, &Projector::SetFieldOfView, value); }
float Projector_get_aspectRatio(ManagedObjectPtr self) { return ProjectorSelf(self).GetAspectRatio(); }
void Projector_set_aspectRatio(ManagedObjectPtr self, float value) { ProjectorStoreAndCheck(self, &Projector::SetAspectRatio, value); }
float Projector_get_orthographicSize(ManagedObjectPtr self) { return ProjectorSelf(self).GetOrthographicSize(); }
void Projector_set_orthographicSize(ManagedObjectPtr self, float value)
{
    ProjectorStoreAndCheck(self, &Projector::SetOrthographicSize, value);
}
bool Projector_get_orthographic(ManagedObjectPtr self) { return ProjectorSelf(self).GetOrthographic(); }
// The projection switch also runs the check, although a bool has no range of its own.
void Projector_set_orthographic(ManagedObjectPtr self, bool value) { ProjectorStoreAndCheck(self, &Projector::SetOrthographic, value); }
int32_t Projector_get_ignoreLayers(ManagedObjectPtr self) { return int32_t(ProjectorSelf(self).GetIgnoreLayers()); }
// Calls the setter directly, without the consistency check. The cast keeps all 32 bits, so a mask
// of -1 selects every layer and is read back as -1.
void Projector_set_ignoreLayers(ManagedObjectPtr self, int32_t mask) { ProjectorSelf(self).SetIgnoreLayers(uint32_t(mask)); }

ManagedObjectPtr Projector_get_material(ManagedObjectPtr self)
{
    // Fetched once into a local, so that the null test and the wrapping see the same material.
    Material* material = ProjectorSelf(self).GetMaterial();
    return material != nullptr ? Wrap(material) : nullptr;
}

void Projector_set_material(ManagedObjectPtr self, ManagedObjectPtr material)
{
    // The projector is given an instance id, while Skybox_set_material passes a native pointer.
    // The two setters are not interchangeable.
    ProjectorSelf(self).SetMaterial(WrapperInstanceID(material));
}

// The calls of QuarnEngine.Projector, in their registration order.
void RegisterProjectorCalls()
{
    // Each string must match the script method's full name, class and accessor included. A
    // misspelt one still compiles, because the compiler sees only a text and a function.
    scripting::RegisterInternalCall("QuarnEngine.Projector::get_nearClipPlane", Fn(Projector_get_nearClipPlane));
    scripting::RegisterInternalCall("QuarnEngine.Projector::set_nearClipPlane", Fn(Projector_set_nearClipPlane));
    scripting::RegisterInternalCall("QuarnEngine.Projector::get_farClipPlane", Fn(Projector_get_farClipPlane));
    scripting::RegisterInternalCall("QuarnEngine.Projector::set_farClipPlane", Fn(Projector_set_farClipPlane));
    scripting::RegisterInternalCall("QuarnEngine.Projector::get_fieldOfView", Fn(Projector_get_fieldOfView));
    scripting::RegisterInternalCall("QuarnEngine.Projector::set_fieldOfView", Fn(Projector_set_fieldOfView));
    scripting::RegisterInternalCall("QuarnEngine.Projector::get_aspectRatio", Fn(Projector_get_aspectRatio));
    scripting::RegisterInternalCall("QuarnEngine.Projector::set_aspectRatio", Fn(Projector_set_aspectRatio));
    scripting::RegisterInternalCall("QuarnEngine.Projector::get_orthographicSize", Fn(Projector_get_orthographicSize));
    scripting::RegisterInternalCall("QuarnEngine.Projector::set_orthographicSize", Fn(Projector_set_orthographicSize));
    scripting::RegisterInternalCall("QuarnEngine.Projector::get_orthographic", Fn(Projector_get_orthographic));
    scripting::RegisterInternalCall("QuarnEngine.Projector::set_orthographic", Fn(Projector_set_orthographic));
    scripting::RegisterInternalCall("QuarnEngine.Projector::get_ignoreLayers", Fn(Projector_get_ignoreLayers));
    scripting::RegisterInternalCall("QuarnEngine.Projector::set_ignoreLayers", Fn(Projector_set_ignoreLayers));
    scripting::RegisterInternalCall("QuarnEngine.Projector::get_material", Fn(Projector_get_material));
    scripting::RegisterInternalCall("QuarnEngine.Projector::set_material", Fn(Projector_set_material));
}

ManagedObjectPtr Skybox_get_material(ManagedObjectPtr self)
{
    Material* material = Self<Skybox>(self).GetMaterial();
    // No material is a normal state and is answered with null, without a call to Wrap.
    return material != nullptr ? Wrap(material) : nullptr;
}

void Skybox_set_material(ManagedObjectPtr self, ManagedObjectPtr material)
{
    // NativeOrNull lets a script assign null: the skybox then receives a null pointer. Only the
    // skybox itself must pass the self check.
    Self<Skybox>(self).SetMaterial(NativeOrNull<Material>(material));
}
} // namespace

void RegisterOcclusionAndEffectsCalls()
{
    // Bool and float properties are registered under their plain names.
    scripting::RegisterInternalCall("QuarnEngine.OcclusionPortal::get_open", Fn(OcclusionPortal_get_open));
    scripting::RegisterInternalCall("QuarnEngine.OcclusionPortal::set_open", Fn(OcclusionPortal_set_open));
    // Properties that pass a struct by address carry the _Injected ending in the script name,
    // though the C++ functions leave it out. Both sides must agree on the pointer form.
    scripting::RegisterInternalCall("QuarnEngine.OcclusionArea::get_center_Injected", Fn(OcclusionArea_get_center));
    scripting::RegisterInternalCall("QuarnEngine.OcclusionArea::set_center_Injected", Fn(OcclusionArea_set_center));
    scripting::RegisterInternalCall("QuarnEngine.OcclusionArea::get_size_Injected", Fn(OcclusionArea_get_size));
    scripting::RegisterInternalCall("QuarnEngine.OcclusionArea::set_size_Injected", Fn(OcclusionArea_set_size));
    scripting::RegisterInternalCall("QuarnEngine.LensFlare::get_brightness", Fn(LensFlare_get_brightness));
    scripting::RegisterInternalCall("QuarnEngine.LensFlare::set_brightness", Fn(LensFlare_set_brightness));
    scripting::RegisterInternalCall("QuarnEngine.LensFlare::get_fadeSpeed", Fn(LensFlare_get_fadeSpeed));
    scripting::RegisterInternalCall("QuarnEngine.LensFlare::set_fadeSpeed", Fn(LensFlare_set_fadeSpeed));
    scripting::RegisterInternalCall("QuarnEngine.LensFlare::get_color_Injected", Fn(LensFlare_get_color));
    scripting::RegisterInternalCall("QuarnEngine.LensFlare::set_color_Injected", Fn(LensFlare_set_color));
    scripting::RegisterInternalCall("QuarnEngine.LensFlare::get_flare", Fn(LensFlare_get_flare));
    scripting::RegisterInternalCall("QuarnEngine.LensFlare::set_flare", Fn(LensFlare_set_flare));
    // Called between the LensFlare and Skybox entries, which keeps the projector calls at this
    // place in the registration order.
    RegisterProjectorCalls();
    scripting::RegisterInternalCall("QuarnEngine.Skybox::get_material", Fn(Skybox_get_material));
    scripting::RegisterInternalCall("QuarnEngine.Skybox::set_material", Fn(Skybox_set_material));
}
