// The native side of QuarnEngine.Physics2D's settings and world calls: so far the
// gravity, stepping by hand and the transform sync.
#include "artifacts/generated/common/modules/physics2d/Physics2DBindingSupport_local.h"
#include "artifacts/generated/common/modules/physics2d/Physics2DClassBindings.h"

#include "Modules/physics2d/Physics2DSettings.h"
#include "Modules/physics2d/Physics2DWorldManager.h"

using namespace physics2d_binding;

namespace
{
namespace Physics2DCalls
{
void get_gravity_Injected(Vector2f* out)
{
    Physics2DSettings* settings = GetPhysics2DSettingsOrNull();
    *out = settings != nullptr ? settings->GetGravity() : Vector2f(0.0f, 0.0f);
}

void set_gravity_Injected(const Vector2f* value)
{
    const Vector2f gravity = *value;
    if (Physics2DSettings* settings = GetPhysics2DSettingsOrNull())
        settings->SetGravity(gravity);
}

bool Simulate(float step)
{
    Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    return manager != nullptr && manager->Simulate(step);
}

void SyncTransforms()
{
    if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
        manager->SyncTransforms();
}

const CallEntry kPhysics2DCalls[] = {
    {"QuarnEngine.Physics2D::get_gravity_Injected", Fn(get_gravity_Injected)},
    {"QuarnEngine.Physics2D::set_gravity_Injected", Fn(set_gravity_Injected)},
    {"QuarnEngine.Physics2D::Simulate", Fn(Simulate)},
    {"QuarnEngine.Physics2D::SyncTransforms", Fn(SyncTransforms)},
};
} // namespace Physics2DCalls
} // namespace

void RegisterBindings_Physics2D()
{
    RegisterTable(Physics2DCalls::kPhysics2DCalls);
}
