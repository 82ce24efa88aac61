// The kit's reverb zones (Reverb): their place, reach and properties; the mixer
// applies them.

#include "Modules/Audio/kit/KitInternal.h"

#include "Modules/Audio/kit/KitMixer_local.h"

#include <algorithm>
#include <cmath>

using namespace audiokit;

// The zone leaves the system's list under the lock and is freed after that, so code that walks the
// list under the same lock never meets a freed pointer.
FMOD_RESULT FMOD::Reverb::release()
{
    KitReverb* self = Impl(this);
    KitSystem* system = self->system;
    {
        QUARN_KIT_LOCK_OF(self);
        auto& reverbs = system->reverbs;
        reverbs.erase(std::remove(reverbs.begin(), reverbs.end(), self), reverbs.end());
    }
    Delete(self, FMOD_MEMORY_NORMAL);
    return FMOD_OK;
}

// A null position keeps the old place, while both distances are written on success. The distances
// are tested before the lock, so a refused call changes nothing: 5 and 5 pass, 5 and 4 do not, and
// NaN or infinity fails the finite test.
FMOD_RESULT FMOD::Reverb::set3DAttributes(const FMOD_VECTOR* position, float mindistance, float maxdistance)
{
    KitReverb* self = Impl(this);
    if (!std::isfinite(mindistance) || !std::isfinite(maxdistance) || mindistance < 0.0f || maxdistance < mindistance)
        return FMOD_ERR_INVALID_PARAM;
    QUARN_KIT_LOCK_OF(self);
    if (position != nullptr)
        self->position = *position;
    self->minDistance = mindistance;
    self->maxDistance = maxdistance;
    return FMOD_OK;
}

// The three outputs are optional. Reading them under one lock gives a place and distances that
// belong to the same update.
FMOD_RESULT FMOD::Reverb::get3DAttributes(FMOD_VECTOR* position, float* mindistance, float* maxdistance)
{
    KitReverb* self = Impl(this);
    QUARN_KIT_LOCK_OF(self);
    if (position != nullptr)
        *position = self->position;
    if (mindistance != nullptr)
        *mindistance = self->minDistance;
    if (maxdistance != nullptr)
        *maxdistance = self->maxDistance;
    return FMOD_OK;
}

// The struct is copied whole and its values are not range checked here.
FMOD_RESULT FMOD::Reverb::setProperties(const FMOD_REVERB_PROPERTIES* properties)
{
    if (properties == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    KitReverb* self = Impl(this);
    QUARN_KIT_LOCK_OF(self);
    self->properties = *properties;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Reverb::getProperties(FMOD_REVERB_PROPERTIES* properties)
{
    if (properties == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    KitReverb* self = Impl(this);
    QUARN_KIT_LOCK_OF(self);
    *properties = self->properties;
    return FMOD_OK;
}

// Switching a zone off leaves its place, distances and properties as they were, so it can be
// switched on again without setting them anew.
FMOD_RESULT FMOD::Reverb::setActive(bool active)
{
    KitReverb* self = Impl(this);
    QUARN_KIT_LOCK_OF(self);
    self->active = active;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Reverb::getActive(bool* active)
{
    if (active == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    KitReverb* self = Impl(this);
    QUARN_KIT_LOCK_OF(self);
    *active = self->active;
    return FMOD_OK;
}
