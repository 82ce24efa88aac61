// The kit's channel groups (ChannelGroup): their tree, volume, pitch, unit chain and
// the history and spectrum of what they mixed.

#include "Modules/Audio/kit/KitInternal.h"

#include "Modules/Audio/kit/KitMixer_local.h"

#include <algorithm>
#include <cmath>
#include <complex>

using namespace audiokit;

// Keeps the groups in a tree under the system's master group, with each link stored twice, in the
// child's parent and in the parent's children, so both sides must change together. Voices are not
// listed in a group; they point to it and are found by scanning the system's channels. Changes to
// the tree raise orderDirty. getWaveData and getSpectrum read recent output from a ring buffer
// that ReadGroupHistory creates on the first request. Tree, settings and history are accessed
// under the lock taken by QUARN_KIT_LOCK_OF.
FMOD_RESULT FMOD::ChannelGroup::release()
{
    KitGroup* self = Impl(this);
    KitSystem* system = self->system;
    QUARN_KIT_LOCK_OF(self);
    // The master takes over the voices and children of released groups, so it cannot be released
    // itself.
    if (self->isMaster)
        return FMOD_ERR_INVALID_HANDLE;
    // Voices survive their group and carry on under the master. Those not in use are moved as
    // well, so no record is left pointing at freed memory.
    for (KitChannel* c : system->channels)
    {
        if (c->group == self)
            c->group = system->master;
    }
    // Children are handed to the master, not deleted. Appending inside this loop is sound because
    // self is not the master, so the list being walked is not the one that grows.
    for (KitGroup* child : self->children)
    {
        child->parent = system->master;
        system->master->children.push_back(child);
    }
    if (self->parent != nullptr)
    {
        auto& siblings = self->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    }
    // The units are detached, not destroyed; with group cleared they can be added to another
    // chain.
    for (KitDSP* dsp : self->chain)
        dsp->group = nullptr;
    auto& groups = system->groups;
    groups.erase(std::remove(groups.begin(), groups.end(), self), groups.end());
    system->orderDirty = true;
    // Must come last, since the steps above still read the group's parent, children and chain.
    Delete(self, FMOD_MEMORY_NORMAL);
    return FMOD_OK;
}

FMOD_RESULT FMOD::ChannelGroup::addGroup(ChannelGroup* group)
{
    KitGroup* self = Impl(this);
    if (group == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUARN_KIT_LOCK_OF(self);
    KitGroup* child = Impl(group);
    // Climbs from self to the root looking for child. Starting at self also refuses adding a group
    // to itself. With A above B above C, adding A to C visits C, B, then A and is refused before
    // any link changes.
    for (KitGroup* up = self; up != nullptr; up = up->parent)
    {
        if (up == child)
            return FMOD_ERR_DSP_CONNECTION; // would make a cycle
    }
    // A group has one parent, so it is taken out of its old list first. Adding it again to the
    // same parent therefore moves it to the end and makes no duplicate.
    if (child->parent != nullptr)
    {
        auto& siblings = child->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
    }
    child->parent = self;
    self->children.push_back(child);
    // A moved group starts at full level under its new parent, whatever mix its head had before.
    child->head.outputMix = 1.0f;
    self->system->orderDirty = true;
    return FMOD_OK;
}

FMOD_RESULT FMOD::ChannelGroup::getParentGroup(ChannelGroup** group)
{
    KitGroup* self = Impl(this);
    if (group == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUARN_KIT_LOCK_OF(self);
    *group = self->parent;
    return FMOD_OK;
}

FMOD_RESULT FMOD::ChannelGroup::addDSP(DSP* dsp, DSPConnection** connection)
{
    KitGroup* self = Impl(this);
    if (connection != nullptr)
        *connection = nullptr;
    // Runs before the argument checks, so an injected failure is reported even when dsp is null.
    if (const FMOD_RESULT injected = KitTakeInjectedFailure("ChannelGroup::addDSP"); injected != FMOD_OK)
        return injected;
    if (dsp == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUARN_KIT_LOCK_OF(self);
    KitDSP* unit = Impl(dsp);
    // These two kinds have fixed places and never join a chain; a group's head, for one, is a
    // member of the group itself.
    if (unit->kind == KitDSP::kGroupHead || unit->kind == KitDSP::kSoundcard)
        return FMOD_ERR_DSP_CONNECTION;
    // A unit already in a group's chain is moved, not refused. Adding it again to its own group
    // puts it at the end.
    if (unit->group != nullptr)
    {
        auto& chain = unit->group->chain;
        chain.erase(std::remove(chain.begin(), chain.end(), unit), chain.end());
    }
    if (unit->channel != nullptr)
        return FMOD_ERR_DSP_CONNECTION;
    self->chain.push_back(unit);
    unit->group = self;
    unit->outputMix = 1.0f;
    return FMOD_OK;
}

// The pointer leads into the group object, so it is valid only until the group is released.
FMOD_RESULT FMOD::ChannelGroup::getDSPHead(DSP** dsp)
{
    if (const FMOD_RESULT injected = KitTakeInjectedFailure("ChannelGroup::getDSPHead"); injected != FMOD_OK)
        return injected;
    KitGroup* self = Impl(this);
    if (dsp == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *dsp = &self->head;
    return FMOD_OK;
}

FMOD_RESULT FMOD::ChannelGroup::setVolume(float volume)
{
    KitGroup* self = Impl(this);
    if (std::isnan(volume))
        return FMOD_ERR_INVALID_FLOAT;
    QUARN_KIT_LOCK_OF(self);
    // Only the lower end is limited: unlike a voice, a group may be set above 1 to amplify.
    self->volume = std::max(0.0f, volume);
    return FMOD_OK;
}

FMOD_RESULT FMOD::ChannelGroup::getVolume(float* volume)
{
    KitGroup* self = Impl(this);
    if (volume == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUARN_KIT_LOCK_OF(self);
    *volume = self->volume;
    return FMOD_OK;
}

FMOD_RESULT FMOD::ChannelGroup::setPitch(float pitch)
{
    KitGroup* self = Impl(this);
    // Infinity is refused too, because the max below sets no upper limit.
    if (!std::isfinite(pitch))
        return FMOD_ERR_INVALID_FLOAT;
    QUARN_KIT_LOCK_OF(self);
    self->pitch = std::max(0.0f, pitch);
    return FMOD_OK;
}

FMOD_RESULT FMOD::ChannelGroup::setMute(bool mute)
{
    KitGroup* self = Impl(this);
    QUARN_KIT_LOCK_OF(self);
    self->mute = mute;
    return FMOD_OK;
}

FMOD_RESULT FMOD::ChannelGroup::setAudibilityFactor(float factor)
{
    KitGroup* self = Impl(this);
    if (std::isnan(factor))
        return FMOD_ERR_INVALID_FLOAT;
    QUARN_KIT_LOCK_OF(self);
    self->audibilityFactor = std::max(0.0f, factor);
    return FMOD_OK;
}

FMOD_RESULT FMOD::ChannelGroup::getChannel(int index, Channel** channel)
{
    KitGroup* self = Impl(this);
    if (channel == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *channel = nullptr;
    QUARN_KIT_LOCK_OF(self);
    for (KitChannel* c : self->system->channels)
    {
        // The count goes down only on a match, because && stops before index-- otherwise. With
        // matches at slots 2, 5 and 9, index 1 passes slot 2 and returns slot 5. A negative index
        // never meets 0 and ends in FMOD_ERR_INVALID_PARAM.
        if (c->inUse && c->group == self && index-- == 0)
        {
            *channel = c;
            return FMOD_OK;
        }
    }
    return FMOD_ERR_INVALID_PARAM;
}

FMOD_RESULT FMOD::ChannelGroup::getNumGroups(int* numgroups)
{
    KitGroup* self = Impl(this);
    if (numgroups == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUARN_KIT_LOCK_OF(self);
    *numgroups = int(self->children.size());
    return FMOD_OK;
}

FMOD_RESULT FMOD::ChannelGroup::getGroup(int index, ChannelGroup** group)
{
    KitGroup* self = Impl(this);
    if (group == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *group = nullptr;
    QUARN_KIT_LOCK_OF(self);
    if (index < 0 || size_t(index) >= self->children.size())
        return FMOD_ERR_INVALID_PARAM;
    *group = self->children[size_t(index)];
    return FMOD_OK;
}

FMOD_RESULT FMOD::ChannelGroup::getNumChannels(int* numchannels)
{
    KitGroup* self = Impl(this);
    if (numchannels == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUARN_KIT_LOCK_OF(self);
    int count = 0;
    for (KitChannel* c : self->system->channels)
        count += c->inUse && c->group == self ? 1 : 0;
    *numchannels = count;
    return FMOD_OK;
}

namespace
{
    // The last count frames of one channel of the group's history, oldest first;
    // starts the history (and answers silence) when there is none. Holds the lock.
    bool ReadGroupHistory(KitGroup* group, float* out, unsigned int count, int channel)
    {
        KitSystem* system = group->system;
        if (channel < 0 || channel >= system->outputChannels)
            return false;
        // Samples are interleaved by output channel, so a buffer made for another channel count
        // cannot be read and is replaced by a silent one.
        if (group->history == nullptr || group->historyChannels != system->outputChannels)
        {
            Free(group->history, FMOD_MEMORY_DSP_BUFFER);
            const size_t floats = size_t(KitGroup::kHistoryFrames) * size_t(system->outputChannels);
            group->history = static_cast<float*>(Allocate(floats * sizeof(float), FMOD_MEMORY_DSP_BUFFER));
            // history is null after a failed allocation, so the next request tries again.
            if (group->history == nullptr)
                return false;
            std::memset(group->history, 0, floats * sizeof(float));
            group->historyChannels = system->outputChannels;
            group->historyEnd = 0;
        }
        // historyEnd is the slot after the newest frame. Adding the ring size before subtracting
        // keeps the unsigned value from wrapping, provided count is no larger than the ring;
        // callers must see to that. With a ring of 100, an end of 10 and a count of 30, reading
        // starts at 80 and runs through 99, then 0 to 9.
        unsigned int frame = (group->historyEnd + KitGroup::kHistoryFrames - count) % KitGroup::kHistoryFrames;
        for (unsigned int i = 0; i < count; ++i)
        {
            out[i] = group->history[size_t(frame) * size_t(group->historyChannels) + size_t(channel)];
            frame = (frame + 1) % KitGroup::kHistoryFrames;
        }
        return true;
    }

    // Gives the weight of sample i, with x running from 0 at the first to 1 at the last. n must be
    // at least 2 because of the division by n - 1. Hanning, for example, gives 0 at both ends and
    // 1 in the middle.
    float SpectrumWindow(FMOD_DSP_FFT_WINDOW window, size_t i, size_t n)
    {
        constexpr double kTwoPi = 6.283185307179586;
        const double x = double(i) / double(n - 1);
        switch (window)
        {
        case FMOD_DSP_FFT_WINDOW_TRIANGLE: return float(1.0 - std::fabs(2.0 * x - 1.0));
        case FMOD_DSP_FFT_WINDOW_HAMMING: return float(0.54 - 0.46 * std::cos(kTwoPi * x));
        case FMOD_DSP_FFT_WINDOW_HANNING: return float(0.5 - 0.5 * std::cos(kTwoPi * x));
        case FMOD_DSP_FFT_WINDOW_BLACKMAN: return float(0.42 - 0.5 * std::cos(kTwoPi * x) + 0.08 * std::cos(2.0 * kTwoPi * x));
        case FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS:
            return float(0.35875 - 0.48829 * std::cos(kTwoPi * x) + 0.14128 * std::cos(2.0 * kTwoPi * x) - 0.01168 * std::cos(3.0 * kTwoPi * x));
        default: return 1.0f;
        }
    }

    // In-place radix-2 transform of n (a power of two) complex values.
    void TransformSpectrum(std::complex<float>* values, size_t n)
    {
        // Puts the values in bit-reversed order, which the passes below need. j counts upwards
        // with its bits mirrored: for n = 8 it runs 4, 2, 6 while i runs 1, 2, 3.
        for (size_t i = 1, j = 0; i < n; ++i)
        {
            size_t bit = n >> 1;
            for (; (j & bit) != 0; bit >>= 1)
                j ^= bit;
            j |= bit;
            // Swapping only when i < j handles each pair once; a second swap would undo the first.
            if (i < j)
                std::swap(values[i], values[j]);
        }
        // Joins transforms of half the length into longer ones, doubling until one covers all n
        // values. The result is not scaled; getSpectrum does that.
        for (size_t length = 2; length <= n; length <<= 1)
        {
            const double angle = -6.283185307179586 / double(length);
            const std::complex<float> step(float(std::cos(angle)), float(std::sin(angle)));
            for (size_t start = 0; start < n; start += length)
            {
                std::complex<float> turn(1.0f, 0.0f);
                for (size_t k = 0; k < length / 2; ++k)
                {
                    const std::complex<float> odd = values[start + k + length / 2] * turn;
                    // The upper half is written first because it needs the old lower value, which
                    // the next line overwrites.
                    values[start + k + length / 2] = values[start + k] - odd;
                    values[start + k] += odd;
                    turn *= step;
                }
            }
        }
    }
}

FMOD_RESULT FMOD::ChannelGroup::getWaveData(float* wavearray, int numvalues, int channeloffset)
{
    KitGroup* self = Impl(this);
    // The upper limit meets ReadGroupHistory's condition that count fits in the ring.
    if (wavearray == nullptr || numvalues <= 0 || unsigned(numvalues) > KitGroup::kHistoryFrames)
        return FMOD_ERR_INVALID_PARAM;
    QUARN_KIT_LOCK_OF(self);
    return ReadGroupHistory(self, wavearray, unsigned(numvalues), channeloffset) ? FMOD_OK : FMOD_ERR_INVALID_PARAM;
}

FMOD_RESULT FMOD::ChannelGroup::getSpectrum(float* spectrumarray, int numvalues, int channeloffset, FMOD_DSP_FFT_WINDOW windowtype)
{
    KitGroup* self = Impl(this);
    // A power of two shares no bit with the number below it: 128 & 127 is 0, but 96 & 95 is 64.
    // TransformSpectrum needs this.
    if (spectrumarray == nullptr || numvalues < 64 || numvalues > 8192 || (numvalues & (numvalues - 1)) != 0 || windowtype < 0 ||
        windowtype >= FMOD_DSP_FFT_WINDOW_MAX)
        return FMOD_ERR_INVALID_PARAM;
    // n real samples give n / 2 useful bins, so twice the requested count is read, up to 16384
    // frames. kHistoryFrames must not fall below that.
    const size_t n = size_t(numvalues) * 2;
    Vector<float> samples(n);
    {
        // The lock covers only the copy; the window and the transform work on local data after it
        // is dropped.
        QUARN_KIT_LOCK_OF(self);
        if (!ReadGroupHistory(self, samples.data(), unsigned(n), channeloffset))
            return FMOD_ERR_INVALID_PARAM;
    }
    Vector<std::complex<float>> values(n);
    for (size_t i = 0; i < n; ++i)
        values[i] = std::complex<float>(samples[i] * SpectrumWindow(windowtype, i, n), 0.0f);
    TransformSpectrum(values.data(), n);
    // Real input mirrors its spectrum, so the lower half is enough. The factor 2 / n restores
    // amplitude: unwindowed, a sine of 0.5 centred on a bin with n = 128 has magnitude 32, and 2 *
    // 32 / 128 is 0.5.
    for (int k = 0; k < numvalues; ++k)
        spectrumarray[k] = std::min(1.0f, 2.0f * std::abs(values[size_t(k)]) / float(n));
    return FMOD_OK;
}

FMOD_RESULT FMOD::ChannelGroup::getName(char* name, int namelen)
{
    CopyName(name, namelen, Impl(this)->name);
    return FMOD_OK;
}

FMOD_RESULT FMOD::ChannelGroup::setUserData(void* userdata)
{
    KitGroup* self = Impl(this);
    QUARN_KIT_LOCK_OF(self);
    self->userData = userdata;
    return FMOD_OK;
}

FMOD_RESULT FMOD::ChannelGroup::getUserData(void** userdata)
{
    KitGroup* self = Impl(this);
    if (userdata == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUARN_KIT_LOCK_OF(self);
    *userdata = self->userData;
    return FMOD_OK;
}
