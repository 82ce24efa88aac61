#pragma once

// What the mixer and the files of the kit's voice, group, unit and reverb classes
// share: a voice's own gain and its groups' audibility, and the lock every public
// call takes on the system that owns its object (used only inside the kit).

#include "Modules/Audio/kit/KitInternal.h"

#include <mutex>

namespace audiokit
{
    inline float GroupAudibility(const KitGroup* group)
    {
        float gain = 1.0f;
        for (; group != nullptr; group = group->parent)
            gain *= group->mute ? 0.0f : group->volume * group->audibilityFactor;
        return gain;
    }

    inline float VoiceGain(const KitChannel* c)
    {
        if (c->mute)
            return 0.0f;
        const float attenuation = c->is3D ? 1.0f + (c->gain3D - 1.0f) * c->panLevel : 1.0f;
        return c->volume * attenuation;
    }
}

#define QUARN_KIT_LOCK_OF(object) std::lock_guard<std::recursive_mutex> kitGuard(object->system->lock)
#define QUARN_KIT_LIVE_CHANNEL()        \
    KitChannel* self = Impl(this);      \
    QUARN_KIT_LOCK_OF(self);            \
    if (!self->inUse)                   \
        return FMOD_ERR_INVALID_HANDLE;
