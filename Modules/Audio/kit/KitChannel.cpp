// The kit's voices (Channel): their settings, position, 3D attributes and unit chain;
// the mixer plays them.

#include "Modules/Audio/kit/KitInternal.h"

#include "Modules/Audio/kit/KitMixer_local.h"

#include <algorithm>
#include <cmath>

using namespace audiokit;

// Each method works on one voice record, KitChannel, reached through the public Channel pointer;
// nearly all open with QUARN_KIT_LIVE_CHANNEL, which supplies self. Arguments that can be refused
// are tested before the voice changes, so a refused call leaves its settings as they were. Values
// out of range are mostly clamped rather than refused. Several of the 3D setters compute nothing
// themselves but raise dirty3D, leaving the work to a later update. setFrameParameters does the
// work of many single setters in one call, so its checks and clamps must stay in step with theirs.
FMOD_RESULT FMOD::Channel::stop()
{
    QUARN_KIT_LIVE_CHANNEL();
    EndChannel(self);
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::setPaused(bool paused)
{
    QUARN_KIT_LIVE_CHANNEL();
    self->paused = paused;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::getPaused(bool* paused)
{
    QUARN_KIT_LIVE_CHANNEL();
    if (paused == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *paused = self->paused;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::setVolume(float volume)
{
    QUARN_KIT_LIVE_CHANNEL();
    // NaN compares false with both bounds, so std::clamp would hand it on unchanged. Infinities
    // need no test, since the clamp turns them into 0 or 1.
    if (std::isnan(volume))
        return FMOD_ERR_INVALID_FLOAT;
    self->volume = std::clamp(volume, 0.0f, 1.0f);
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::getVolume(float* volume)
{
    QUARN_KIT_LIVE_CHANNEL();
    if (volume == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *volume = self->volume;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::setFrequency(float frequency)
{
    QUARN_KIT_LIVE_CHANNEL();
    // No clamp follows, so infinities have to be refused here along with NaN. Zero and negative
    // rates are finite and are stored as given.
    if (!std::isfinite(frequency))
        return FMOD_ERR_INVALID_FLOAT;
    self->frequency = frequency;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::getFrequency(float* frequency)
{
    QUARN_KIT_LIVE_CHANNEL();
    if (frequency == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *frequency = self->frequency;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::setPan(float pan)
{
    QUARN_KIT_LIVE_CHANNEL();
    if (std::isnan(pan))
        return FMOD_ERR_INVALID_FLOAT;
    self->pan = std::clamp(pan, -1.0f, 1.0f);
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::setMute(bool mute)
{
    QUARN_KIT_LIVE_CHANNEL();
    self->mute = mute;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::getMute(bool* mute)
{
    QUARN_KIT_LIVE_CHANNEL();
    if (mute == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *mute = self->mute;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::setPriority(int priority)
{
    QUARN_KIT_LIVE_CHANNEL();
    // Both ends are accepted, so 0 and 256 are valid while -1 and 257 are refused instead of
    // clamped.
    if (priority < 0 || priority > 256)
        return FMOD_ERR_INVALID_PARAM;
    self->priority = priority;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::getPriority(int* priority)
{
    QUARN_KIT_LIVE_CHANNEL();
    if (priority == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *priority = self->priority;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::setDelay(FMOD_DELAYTYPE delaytype, unsigned int delayhi, unsigned int delaylo)
{
    QUARN_KIT_LIVE_CHANNEL();
    // delaytype indexes delayHi and delayLo below, so this test also keeps the writes inside the
    // arrays.
    if (delaytype < 0 || delaytype >= FMOD_DELAYTYPE_MAX)
        return FMOD_ERR_INVALID_PARAM;
    self->delayHi[delaytype] = delayhi;
    self->delayLo[delaytype] = delaylo;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::getDelay(FMOD_DELAYTYPE delaytype, unsigned int* delayhi, unsigned int* delaylo)
{
    QUARN_KIT_LIVE_CHANNEL();
    if (delaytype < 0 || delaytype >= FMOD_DELAYTYPE_MAX)
        return FMOD_ERR_INVALID_PARAM;
    // Either half may be left out by passing null; the other is still written.
    if (delayhi != nullptr)
        *delayhi = self->delayHi[delaytype];
    if (delaylo != nullptr)
        *delaylo = self->delayLo[delaytype];
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::setPosition(unsigned int position, FMOD_TIMEUNIT postype)
{
    QUARN_KIT_LIVE_CHANNEL();
    KitSound* sound = self->sound;
    if (sound == nullptr)
        return FMOD_ERR_BADCOMMAND;
    // A double holds each 32-bit position exactly, and the millisecond product cannot overflow as
    // an unsigned one could. At 44100 Hz, 1500 ms becomes frame 66150.
    double frame;
    if (postype == FMOD_TIMEUNIT_PCM)
        frame = position;
    else if (postype == FMOD_TIMEUNIT_MS)
        frame = double(position) * sound->frequency / 1000.0;
    else
        return FMOD_ERR_INVALID_PARAM;
    // The last valid start is frames - 1: with 1000 frames, 999 passes and 1000 is refused. A
    // sound whose frames is 0 has no length to compare with, so no upper limit applies to it.
    if (sound->frames != 0 && frame >= double(sound->frames))
        return FMOD_ERR_INVALID_POSITION;
    // Positions set here begin on a whole frame; 1 ms at 44100 Hz gives 44.1, which is stored as
    // 44.
    self->position = std::floor(frame);
    if (sound->userStream)
        sound->windowFrames = 0;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::getPosition(unsigned int* position, FMOD_TIMEUNIT postype)
{
    QUARN_KIT_LIVE_CHANNEL();
    if (position == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    // Time is measured at the sound's own rate, as in setPosition, not at the voice's playback
    // rate. Frame 66150 of a 44100 Hz sound therefore reads as 1500 ms even after setFrequency has
    // doubled the speed. The system's rate stands in when the voice has no sound.
    const float frequency = self->sound != nullptr ? self->sound->frequency : float(self->system->sampleRate);
    if (postype == FMOD_TIMEUNIT_PCM)
        *position = unsigned(self->position);
    else if (postype == FMOD_TIMEUNIT_MS)
        *position = frequency > 0 ? unsigned(self->position * 1000.0 / frequency) : 0;
    else if (postype == FMOD_TIMEUNIT_PCMBYTES && self->sound != nullptr)
        *position = unsigned(self->position) * self->sound->BytesPerFrame();
    else
        return FMOD_ERR_INVALID_PARAM;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::setMode(FMOD_MODE mode)
{
    // The loop bits and the 2D/3D bits are handled apart, and a pair with no bit in mode keeps its
    // present state: passing FMOD_3D alone leaves looping untouched. If a call carries both bits
    // of a pair, the later test wins, so looping beats FMOD_LOOP_OFF and 3D beats 2D.
    QUARN_KIT_LIVE_CHANNEL();
    if ((mode & FMOD_LOOP_OFF) != 0)
        self->loop = false;
    if ((mode & (FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI)) != 0)
        self->loop = true;
    if ((mode & FMOD_2D) != 0)
        self->is3D = false;
    if ((mode & FMOD_3D) != 0)
        self->is3D = true;
    // Clears all five bits and puts back exactly one of each pair, so the stored mode agrees with
    // loop and is3D. FMOD_LOOP_BIDI is stored as FMOD_LOOP_NORMAL, and getMode reports it that way
    // afterwards.
    self->mode = (self->mode & ~FMOD_MODE(FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI | FMOD_2D | FMOD_3D)) |
                 (self->loop ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF) | (self->is3D ? FMOD_3D : FMOD_2D);
    self->dirty3D = true;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::getMode(FMOD_MODE* mode)
{
    QUARN_KIT_LIVE_CHANNEL();
    if (mode == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *mode = self->mode;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::setCallback(FMOD_CHANNEL_CALLBACK callback)
{
    QUARN_KIT_LIVE_CHANNEL();
    self->callback = callback;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::setChannelGroup(ChannelGroup* channelgroup)
{
    QUARN_KIT_LIVE_CHANNEL();
    // Null sends the voice back to the master group. Only this pointer changes, because groups
    // keep no list of their voices: ChannelGroup::getChannel and getNumChannels find them by
    // comparing it.
    self->group = channelgroup != nullptr ? Impl(channelgroup) : self->system->master;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::getChannelGroup(ChannelGroup** channelgroup)
{
    QUARN_KIT_LIVE_CHANNEL();
    if (channelgroup == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *channelgroup = self->group;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR* vel)
{
    QUARN_KIT_LIVE_CHANNEL();
    // A null vector means "leave as it is", so position and velocity can be updated separately.
    if (pos != nullptr)
        self->pos = *pos;
    if (vel != nullptr)
        self->vel = *vel;
    self->dirty3D = true;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::get3DAttributes(FMOD_VECTOR* pos, FMOD_VECTOR* vel)
{
    QUARN_KIT_LIVE_CHANNEL();
    if (pos != nullptr)
        *pos = self->pos;
    if (vel != nullptr)
        *vel = self->vel;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::set3DMinMaxDistance(float mindistance, float maxdistance)
{
    QUARN_KIT_LIVE_CHANNEL();
    if (std::isnan(mindistance) || std::isnan(maxdistance))
        return FMOD_ERR_INVALID_FLOAT;
    self->minDistance = std::max(0.0f, mindistance);
    // Uses the minimum just stored, so the maximum can never lie below it: a call with 10 and 5
    // stores 10 and 10.
    self->maxDistance = std::max(self->minDistance, maxdistance);
    self->dirty3D = true;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::set3DConeSettings(float insideconeangle, float outsideconeangle, float outsidevolume)
{
    QUARN_KIT_LIVE_CHANNEL();
    self->coneInside = std::clamp(insideconeangle, 0.0f, 360.0f);
    // The lower bound is the inside angle clamped on the line before, so the order matters. Angles
    // of 90 and 45 are stored as 90 and 90.
    self->coneOutside = std::clamp(outsideconeangle, self->coneInside, 360.0f);
    self->coneOutsideVolume = std::clamp(outsidevolume, 0.0f, 1.0f);
    self->dirty3D = true;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::set3DConeOrientation(FMOD_VECTOR* orientation)
{
    QUARN_KIT_LIVE_CHANNEL();
    if (orientation == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    // The vector is copied without being normalised, so the caller's variable need not outlive the
    // call.
    self->coneOrientation = *orientation;
    self->dirty3D = true; // any set asks the roll-off callback again at the next update
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::get3DConeOrientation(FMOD_VECTOR* orientation)
{
    QUARN_KIT_LIVE_CHANNEL();
    if (orientation == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *orientation = self->coneOrientation;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::set3DPanLevel(float level)
{
    QUARN_KIT_LIVE_CHANNEL();
    if (std::isnan(level))
        return FMOD_ERR_INVALID_FLOAT;
    self->panLevel = std::clamp(level, 0.0f, 1.0f);
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::set3DSpread(float angle)
{
    QUARN_KIT_LIVE_CHANNEL();
    if (std::isnan(angle))
        return FMOD_ERR_INVALID_FLOAT;
    self->spread = std::clamp(angle, 0.0f, 360.0f);
    self->dirty3D = true;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::setReverbProperties(const FMOD_REVERB_CHANNELPROPERTIES* prop)
{
    QUARN_KIT_LIVE_CHANNEL();
    if (prop == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    self->reverb = *prop;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::getReverbProperties(FMOD_REVERB_CHANNELPROPERTIES* prop)
{
    QUARN_KIT_LIVE_CHANNEL();
    if (prop == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *prop = self->reverb;
    return FMOD_OK;
}

// Finds the voice by hand instead of through QUARN_KIT_LIVE_CHANNEL, so that the answer is written
// even for a voice no longer in use: false, together with FMOD_ERR_INVALID_HANDLE. A voice that
// has ended but is still in use gives false with FMOD_OK.
FMOD_RESULT FMOD::Channel::isPlaying(bool* isplaying)
{
    KitChannel* self = Impl(this);
    if (isplaying == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUARN_KIT_LOCK_OF(self);
    *isplaying = self->inUse && !self->ended.load(std::memory_order_acquire);
    return self->inUse ? FMOD_OK : FMOD_ERR_INVALID_HANDLE;
}

FMOD_RESULT FMOD::Channel::isVirtual(bool* isvirtual)
{
    QUARN_KIT_LIVE_CHANNEL();
    if (isvirtual == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *isvirtual = self->isVirtual;
    return FMOD_OK;
}

// parameters is the input; reverb and isvirtual are optional outputs, filled from the voice after
// the new values are in place.
FMOD_RESULT FMOD::Channel::setFrameParameters(const FMOD_CHANNEL_FRAMEPARAMETERS* parameters, FMOD_REVERB_CHANNELPROPERTIES* reverb, bool* isvirtual)
{
    QUARN_KIT_LIVE_CHANNEL();
    if (parameters == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    const FMOD_CHANNEL_FRAMEPARAMETERS& p = *parameters;
    // The single setters' checks, all before anything changes.
    if (std::isnan(p.panLevel) || (p.setSpread && std::isnan(p.spread)) || std::isnan(p.pan) || std::isnan(p.minDistance) ||
        std::isnan(p.maxDistance) || !std::isfinite(p.frequency) || std::isnan(p.volume))
        return FMOD_ERR_INVALID_FLOAT;
    // pos and vel are taken unchecked, just as set3DAttributes takes them.
    if (p.priority < 0 || p.priority > 256)
        return FMOD_ERR_INVALID_PARAM;
    self->pos = p.pos;
    self->vel = p.vel;
    self->panLevel = std::clamp(p.panLevel, 0.0f, 1.0f);
    // Without setSpread the voice keeps its spread, which is why the NaN test above also ignores
    // p.spread in that case.
    if (p.setSpread)
        self->spread = std::clamp(p.spread, 0.0f, 360.0f);
    self->pan = std::clamp(p.pan, -1.0f, 1.0f);
    self->minDistance = std::max(0.0f, p.minDistance);
    self->maxDistance = std::max(self->minDistance, p.maxDistance);
    self->dirty3D = true;
    // Only Room is replaced; the other reverb fields keep what setReverbProperties stored, and the
    // caller gets the merged block back below.
    self->reverb.Room = p.reverbRoom;
    self->frequency = p.frequency;
    self->volume = std::clamp(p.volume, 0.0f, 1.0f);
    self->mute = p.mute;
    self->priority = p.priority;
    if (reverb != nullptr)
        *reverb = self->reverb;
    if (isvirtual != nullptr)
        *isvirtual = self->isVirtual;
    return FMOD_OK;
}

// Asks the processor to load the part of the record that lies before chain, ready for writing,
// ahead of a setFrameParameters call. It is only a hint and changes no data. Fields that call
// touches gain from it only while they are declared before chain.
void FMOD::Channel::prefetchFrameParameters() const
{
    // The cast to KitChannel comes first because the offsets below count from the start of that
    // type, not from its Channel base.
    const char* record = reinterpret_cast<const char*>(static_cast<const KitChannel*>(this));
    for (size_t offset = 0; offset < offsetof(KitChannel, chain); offset += 64)
        __builtin_prefetch(record + offset, 1);
    // The loop steps by 64 bytes from wherever the record starts, which can miss the last line.
    // With chain at offset 192 and a record starting 32 bytes into a line, the loop touches three
    // lines, but byte 191 lies in a fourth.
    __builtin_prefetch(record + offsetof(KitChannel, chain) - 1, 1);
}

// Works the value out anew at each call as the voice's gain times its group's, so 0.5 and 0.5 give
// 0.25.
FMOD_RESULT FMOD::Channel::getAudibility(float* audibility)
{
    QUARN_KIT_LIVE_CHANNEL();
    if (audibility == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *audibility = VoiceGain(self) * GroupAudibility(self->group);
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::getCurrentSound(Sound** sound)
{
    QUARN_KIT_LIVE_CHANNEL();
    if (sound == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *sound = self->sound;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::addDSP(DSP* dsp, DSPConnection** connection)
{
    QUARN_KIT_LIVE_CHANNEL();
    // Cleared before any check, so the caller never reads a stale pointer; no connection object is
    // handed out even on success.
    if (connection != nullptr)
        *connection = nullptr;
    if (dsp == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    KitDSP* unit = Impl(dsp);
    // A unit sits in one chain at a time. One that is already placed is refused here, whereas
    // ChannelGroup::addDSP moves a unit over from another group.
    if (unit->group != nullptr || unit->channel != nullptr)
        return FMOD_ERR_DSP_CONNECTION;
    // The chain entry and the unit's back pointer must change together, since the test above
    // relies on the pointer. New units go to the end of the chain.
    self->chain.push_back(unit);
    unit->channel = self;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::setUserData(void* userdata)
{
    QUARN_KIT_LIVE_CHANNEL();
    self->userData = userdata;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::getUserData(void** userdata)
{
    QUARN_KIT_LIVE_CHANNEL();
    if (userdata == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *userdata = self->userData;
    return FMOD_OK;
}
