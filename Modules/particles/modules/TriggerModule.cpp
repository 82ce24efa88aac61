#include "Modules/particles/modules/TriggerModule.h"

#include <algorithm>

TriggerModule::TriggerModule()
    : ParticleSystemModule(false)
    , inside(kKill)
    , outside(kIgnore)
    , enter(kIgnore)
    , exit(kIgnore)
    , radiusScale(1.0f)
    , collisionShapes {}
{
}

void TriggerModule::Reset()
{
    SetEnabled(false);
    inside = kKill;
    outside = kIgnore;
    enter = kIgnore;
    exit = kIgnore;
    radiusScale = 1.0f;
    for (int32_t& shape : collisionShapes)
        shape = 0;
}

void TriggerModule::Clamp()
{
    inside = std::clamp(inside, 0, 2);
    outside = std::clamp(outside, 0, 2);
    enter = std::clamp(enter, 0, 2);
    exit = std::clamp(exit, 0, 2);
    radiusScale = AtLeast(radiusScale, 0.0001f);
}
