// The native side of QuarnEngine.OcclusionPortal, OcclusionArea, LensFlare and Skybox: the
// newer component calls of the lights' entry that come between the Light calls and
// the MeshFilter calls. Each call makes the self check first.
#include "artifacts/generated/common/runtime/BindingSupport_local.h"

#include "Runtime/Mono/ScriptingLookup.h"

#include "Runtime/cameras/occlusion/OcclusionArea.h"
#include "Runtime/cameras/occlusion/OcclusionPortal.h"
#include "Runtime/legacy-effects/LensFlare.h"
#include "Runtime/legacy-effects/Skybox.h"
#include "Runtime/math/Color.h"
#include "Runtime/objects/Object.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/shaders/Material.h"

void RegisterOcclusionAndEffectsCalls();

using namespace binding;

namespace
{
bool OcclusionPortal_get_open(ManagedObjectPtr self) { return Self<OcclusionPortal>(self).GetOpen(); }
void OcclusionPortal_set_open(ManagedObjectPtr self, bool open) { Self<OcclusionPortal>(self).SetOpen(open); }

// The area's box as stored (no validation).
void OcclusionArea_get_center(ManagedObjectPtr self, Vector3f* out) { *out = Self<OcclusionArea>(self).m_Center; }
void OcclusionArea_set_center(ManagedObjectPtr self, const Vector3f* center) { Self<OcclusionArea>(self).m_Center = *center; }
void OcclusionArea_get_size(ManagedObjectPtr self, Vector3f* out) { *out = Self<OcclusionArea>(self).m_Size; }
void OcclusionArea_set_size(ManagedObjectPtr self, const Vector3f* size) { Self<OcclusionArea>(self).m_Size = *size; }

float LensFlare_get_brightness(ManagedObjectPtr self) { return Self<LensFlare>(self).GetBrightness(); }
void LensFlare_set_brightness(ManagedObjectPtr self, float brightness) { Self<LensFlare>(self).SetBrightness(brightness); }
float LensFlare_get_fadeSpeed(ManagedObjectPtr self) { return Self<LensFlare>(self).GetFadeSpeed(); }
void LensFlare_set_fadeSpeed(ManagedObjectPtr self, float speed) { Self<LensFlare>(self).SetFadeSpeed(speed); }
void LensFlare_get_color(ManagedObjectPtr self, ColorRGBA* out) { *out = Self<LensFlare>(self).GetColor(); }
void LensFlare_set_color(ManagedObjectPtr self, const ColorRGBA* color) { Self<LensFlare>(self).SetColor(*color); }

// The asset under the stored id (loaded on a miss), null for none. The property is
// typed Flare: an object of another class under the id is not handed out as one.
ManagedObjectPtr LensFlare_get_flare(ManagedObjectPtr self)
{
    const int32_t id = Self<LensFlare>(self).GetFlare();
    Object* flare = id != 0 ? InstanceIDToObject(id) : nullptr;
    ManagedObjectPtr wrapper = flare != nullptr ? Wrap(flare) : nullptr;
    if (wrapper == nullptr)
        return nullptr;
    const ManagedClassPtr flareClass = scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine", "Flare");
    return flareClass != nullptr && scripting::IsSubclassOf(scripting::GetObjectClass(wrapper), flareClass) ? wrapper : nullptr;
}

void LensFlare_set_flare(ManagedObjectPtr self, ManagedObjectPtr flare)
{
    const Object* native = NativeOrNull<Object>(flare);
    Self<LensFlare>(self).SetFlare(native != nullptr ? native->GetInstanceID() : 0);
}

ManagedObjectPtr Skybox_get_material(ManagedObjectPtr self)
{
    Material* material = Self<Skybox>(self).GetMaterial();
    return material != nullptr ? Wrap(material) : nullptr;
}

void Skybox_set_material(ManagedObjectPtr self, ManagedObjectPtr material)
{
    Self<Skybox>(self).SetMaterial(NativeOrNull<Material>(material));
}
} // namespace

void RegisterOcclusionAndEffectsCalls()
{
    scripting::RegisterInternalCall("QuarnEngine.OcclusionPortal::get_open", Fn(OcclusionPortal_get_open));
    scripting::RegisterInternalCall("QuarnEngine.OcclusionPortal::set_open", Fn(OcclusionPortal_set_open));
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
    scripting::RegisterInternalCall("QuarnEngine.Skybox::get_material", Fn(Skybox_get_material));
    scripting::RegisterInternalCall("QuarnEngine.Skybox::set_material", Fn(Skybox_set_material));
}
