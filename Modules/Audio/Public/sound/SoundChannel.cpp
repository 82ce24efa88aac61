/*
 * Keeps the state of one playing sound whether or not the kit has given it a voice yet. While no
 * kit channel is bound, setters store their value in a parameter buffer and raise a pending flag;
 * SetFMODChannel binds a channel, installs the back pointer and end callback, then delivers what
 * is pending. Once bound, setters go straight to the kit but still refresh the buffer, which some
 * getters read. The instance owns itself: it dies in the kit's end callback, or in Stop when it
 * was never bound. Handles reach it through a counted holder whose target is cleared on
 * destruction, so a handle may outlive it.
 */
#include "Modules/Audio/Public/sound/SoundChannel.h"

#include "Modules/Audio/Public/AudioManager.h"
#include "Runtime/memory/Allocation.h"

#include <cstring>

namespace
{
    const char kChannelSource[] = "Modules/Audio/Public/sound/SoundChannel";

    void ReportChannelError(FMOD_RESULT result, int line, const char* callText)
    {
        ReportKitError(kChannelSource, line, callText, result);
    }

    // Counterpart of the placement new in SoundChannel::Create: the memory came from a labelled
    // allocation, so the destructor runs by hand and the block goes back under the same label. A
    // plain delete would hand it to the wrong allocator.
    void DestroyChannelInstance(SoundChannelInstance* instance)
    {
        instance->~SoundChannelInstance();
        FreeWithLabel(instance, kMemAudio);
    }
}

// Evaluates the call exactly once and passes on its result with the call's own source text, so
// renaming a variable inside the parentheses also changes the reported message.
#define QUARN_CHANNEL_CALL(call) ReportChannelError((call), __LINE__, #call)

// Zeroing the raw bytes lowers every pending flag and nulls the pointers in one go. This holds
// only while the members are plain data; a member with a constructor of its own would be
// overwritten. Until a setter runs, getters that read the buffer answer these zeros.
void SoundChannelInstance::ParameterBuffer::Reset()
{
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
}

// Hands each flagged value to the kit and lowers its flag. The channel is used without a null
// test, so the caller checks it first, as ApplyBufferedParameters does. Volume, pitch and pause
// are not in here: they live in the instance and are pushed separately.
void SoundChannelInstance::ParameterBuffer::Apply(FMOD::Channel* channel)
{
    // The summary flag spares the common case a walk over all the single flags. Any code that
    // raises a single flag must raise this one too, or the value stays undelivered here.
    if (!anyPending)
        return;
    anyPending = false;
    if (mutePending)
        QUARN_CHANNEL_CALL(channel->setMute(mute));
    mutePending = false;
    if (callbackPending)
        QUARN_CHANNEL_CALL(channel->setCallback(callback));
    callbackPending = false;
    if (loopPending)
        channel->setMode(loop ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF);
    loopPending = false;
    if (positionPending)
        QUARN_CHANNEL_CALL(channel->setPosition(position_pcm, FMOD_TIMEUNIT_PCM));
    positionPending = false;
    if (groupPending)
        QUARN_CHANNEL_CALL(channel->setChannelGroup(group));
    groupPending = false;
    if (priorityPending)
        QUARN_CHANNEL_CALL(channel->setPriority(priority));
    priorityPending = false;
    if (reverbPending)
        QUARN_CHANNEL_CALL(channel->setReverbProperties(&reverbproperties));
    reverbPending = false;
    // Each delay type has its own flag and its own slot in the two arrays, so a start, an end and
    // a pause time can all wait side by side without overwriting one another.
    if (delayPending[FMOD_DELAYTYPE_DSPCLOCK_START])
        QUARN_CHANNEL_CALL(channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, delayhi[FMOD_DELAYTYPE_DSPCLOCK_START], delaylo[FMOD_DELAYTYPE_DSPCLOCK_START]));
    delayPending[FMOD_DELAYTYPE_DSPCLOCK_START] = false;
    if (delayPending[FMOD_DELAYTYPE_DSPCLOCK_END])
        QUARN_CHANNEL_CALL(channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_END, delayhi[FMOD_DELAYTYPE_DSPCLOCK_END], delaylo[FMOD_DELAYTYPE_DSPCLOCK_END]));
    delayPending[FMOD_DELAYTYPE_DSPCLOCK_END] = false;
    if (delayPending[FMOD_DELAYTYPE_DSPCLOCK_PAUSE])
        QUARN_CHANNEL_CALL(channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_PAUSE, delayhi[FMOD_DELAYTYPE_DSPCLOCK_PAUSE], delaylo[FMOD_DELAYTYPE_DSPCLOCK_PAUSE]));
    delayPending[FMOD_DELAYTYPE_DSPCLOCK_PAUSE] = false;
    // An END_MS delay is kept for getDelay but never delivered.
    delayPending[FMOD_DELAYTYPE_END_MS] = false;
    if (panPending)
        QUARN_CHANNEL_CALL(channel->setPan(pan));
    panPending = false;
    // Buffered values go to the kit as stored (the kit clamps them itself). The
    // velocity travels with a buffered position only: alone it is dropped.
    if (posPending)
        QUARN_CHANNEL_CALL(channel->set3DAttributes(&pos, &vel));
    posPending = velPending = false;
    if (orientationPending)
        QUARN_CHANNEL_CALL(channel->set3DConeOrientation(&orientation));
    orientationPending = false;
    if (conePending)
        QUARN_CHANNEL_CALL(channel->set3DConeSettings(insideconeangle, outsideconeangle, outsidevolume));
    conePending = false;
    if (distancePending)
        QUARN_CHANNEL_CALL(channel->set3DMinMaxDistance(minDist, maxDist));
    distancePending = false;
    if (panlevelPending)
        QUARN_CHANNEL_CALL(channel->set3DPanLevel(panlevel));
    panlevelPending = false;
    if (spreadPending)
        QUARN_CHANNEL_CALL(channel->set3DSpread(spread));
    spreadPending = false;
}

// The buffer is cleared before anything else can store into it. The user data points back at this
// object and is what the kit channel will carry, so the instance must stay at one address for as
// long as a channel refers to it.
SoundChannelInstance::SoundChannelInstance(SoundHandle sound, bool paused) : m_Sound(sound), m_Paused(paused)
{
    m_ParameterBuffer.Reset();
    m_UserData = SoundUserDataGeneric{GetSoundChannelUserDataTag(), this, kSoundChannelUserDataText};
    // This reference belongs to the instance and is given back in the destructor; each handle adds
    // one of its own.
    m_Holder = NewLabelledRefCounted<ReferenceHolder<SoundChannelInstance>>(kMemAudio, this);
    AssertMainThread("SoundChannelInstance::SoundChannelInstance(SoundHandle, bool)");
    if (SoundManager* manager = GetSoundManager())
        manager->m_Channels.PushBack(m_ManagerNode);
}

// Leaves every list before the members go, so that no list keeps a node inside freed memory. Runs
// from the end callback for a bound voice and from Stop for an unbound one.
SoundChannelInstance::~SoundChannelInstance()
{
    AssertMainThread("virtual SoundChannelInstance::~SoundChannelInstance()");
    ReleaseAmbisonicDecoderDSP();
    m_SoundChannelNode.Unlink();
    m_PendingNode.Unlink();
    m_ManagerNode.Unlink();
    // A stream is detached from its clip while the sound handle still refers to it; the handle
    // itself is released as the last step.
    if (m_Sound.IsResourceStream())
        m_Sound.ReleaseFromClip();
    // Handles that are still held share this holder. Clearing its target first makes them see that
    // the instance is gone, while the holder itself lives until the last of them lets go.
    m_Holder->SetTarget(nullptr);
    m_Holder->Release();
    m_Holder = nullptr;
    m_Sound.Release();
}

// A setter: store, flag while unbound, else hand the kit the value. A refusal is
// reported under callText, the call as the caller's values name it (a setter that
// clamps passes a copy under another name).
#define QUARN_CHANNEL_SETTER_NAMED(signature, store, pendingFlag, call, callText) \
    AssertMainThread(signature);                                                \
    store;                                                                      \
    if (m_FMODChannel == nullptr)                                               \
    {                                                                           \
        pendingFlag = true;                                                     \
        m_ParameterBuffer.anyPending = true;                                    \
        return FMOD_OK;                                                         \
    }                                                                           \
    pendingFlag = false;                                                        \
    FMOD_RESULT result = call;                                                  \
    ReportChannelError(result, __LINE__, callText);                             \
    return result;

// Reports the call under its literal text. The expansion ends in a return and declares a local
// result, so it has to be the last statement of a setter and can appear only once in a scope.
#define QUARN_CHANNEL_SETTER(signature, store, pendingFlag, call) QUARN_CHANNEL_SETTER_NAMED(signature, store, pendingFlag, call, #call)

// Written out instead of using the setter macro because position and velocity have separate flags
// and either pointer may be null. A null one leaves the stored value and its flag as they are.
FMOD_RESULT SoundChannelInstance::set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR* vel)
{
    AssertMainThread("FMOD_RESULT SoundChannelInstance::set3DAttributes(const FMOD_VECTOR*, const FMOD_VECTOR*)");
    if (pos == nullptr && vel == nullptr)
        return FMOD_OK;
    if (pos != nullptr)
        m_ParameterBuffer.pos = *pos;
    if (vel != nullptr)
        m_ParameterBuffer.vel = *vel;
    if (m_FMODChannel == nullptr)
    {
        // Or-ing keeps an earlier request alive: a position set first and a velocity set alone
        // afterwards leave both flags up, so the two are delivered together.
        m_ParameterBuffer.posPending |= pos != nullptr;
        m_ParameterBuffer.velPending |= vel != nullptr;
        m_ParameterBuffer.anyPending = true;
        return FMOD_OK;
    }
    if (pos != nullptr)
        m_ParameterBuffer.posPending = false;
    if (vel != nullptr)
        m_ParameterBuffer.velPending = false;
    const FMOD_RESULT result = m_FMODChannel->set3DAttributes(pos, vel);
    ReportChannelError(result, __LINE__, "m_FMODChannel->set3DAttributes(pos, vel)");
    return result;
}

// The value is copied into the buffer, so the caller's vector need not outlive the call. Null is
// accepted and changes nothing.
FMOD_RESULT SoundChannelInstance::set3DConeOrientation(FMOD_VECTOR* orientation)
{
    if (orientation == nullptr)
    {
        AssertMainThread("FMOD_RESULT SoundChannelInstance::set3DConeOrientation(FMOD_VECTOR*)");
        return FMOD_OK;
    }
    QUARN_CHANNEL_SETTER("FMOD_RESULT SoundChannelInstance::set3DConeOrientation(FMOD_VECTOR*)", m_ParameterBuffer.orientation = *orientation,
        m_ParameterBuffer.orientationPending, m_FMODChannel->set3DConeOrientation(orientation))
}

FMOD_RESULT SoundChannelInstance::set3DConeSettings(float insideconeangle, float outsideconeangle, float outsidevolume)
{
    // The three stores are joined by commas inside parentheses so that the preprocessor takes them
    // as one macro argument. One flag covers them all, since the kit accepts the cone settings
    // only as a set.
    QUARN_CHANNEL_SETTER("FMOD_RESULT SoundChannelInstance::set3DConeSettings(float, float, float)",
        (m_ParameterBuffer.insideconeangle = insideconeangle, m_ParameterBuffer.outsideconeangle = outsideconeangle,
            m_ParameterBuffer.outsidevolume = outsidevolume),
        m_ParameterBuffer.conePending, m_FMODChannel->set3DConeSettings(insideconeangle, outsideconeangle, outsidevolume))
}

// The buffer keeps the caller's numbers and the kit gets an ordered, non-negative pair: (5, 3) is
// sent as (5, 5) and (-2, -5) as (0, 0). The maximum is compared with the already clamped minimum,
// so the order of the two lines matters.
FMOD_RESULT SoundChannelInstance::set3DMinMaxDistance(float minDist, float maxDist)
{
    const float minimum = minDist > 0.0f ? minDist : 0.0f;
    const float maximum = maxDist > minimum ? maxDist : minimum;
    QUARN_CHANNEL_SETTER_NAMED("FMOD_RESULT SoundChannelInstance::set3DMinMaxDistance(float, float)",
        (m_ParameterBuffer.minDist = minDist, m_ParameterBuffer.maxDist = maxDist), m_ParameterBuffer.distancePending,
        m_FMODChannel->set3DMinMaxDistance(minimum, maximum), "m_FMODChannel->set3DMinMaxDistance(minDist, maxDist)")
}

// A bound channel gets the level limited to 0 to 1, for example 1.5 becomes 1, while the buffer
// keeps 1.5.
FMOD_RESULT SoundChannelInstance::set3DPanLevel(float panlevel)
{
    const float level = panlevel < 0.0f ? 0.0f : panlevel > 1.0f ? 1.0f : panlevel;
    QUARN_CHANNEL_SETTER_NAMED("FMOD_RESULT SoundChannelInstance::set3DPanLevel(float)", m_ParameterBuffer.panlevel = panlevel,
        m_ParameterBuffer.panlevelPending, m_FMODChannel->set3DPanLevel(level), "m_FMODChannel->set3DPanLevel(panlevel)")
}

// The angle sent to a bound channel is limited to 0 to 360 degrees; 400 goes out as 360.
FMOD_RESULT SoundChannelInstance::set3DSpread(float spread)
{
    const float angle = spread < 0.0f ? 0.0f : spread > 360.0f ? 360.0f : spread;
    QUARN_CHANNEL_SETTER_NAMED("FMOD_RESULT SoundChannelInstance::set3DSpread(float)", m_ParameterBuffer.spread = spread,
        m_ParameterBuffer.spreadPending, m_FMODChannel->set3DSpread(angle), "m_FMODChannel->set3DSpread(spread)")
}

FMOD_RESULT SoundChannelInstance::setCallback(FMOD_CHANNEL_CALLBACK callback)
{
    QUARN_CHANNEL_SETTER("FMOD_RESULT SoundChannelInstance::setCallback(FMOD_CHANNEL_CALLBACK)", m_ParameterBuffer.callback = callback,
        m_ParameterBuffer.callbackPending, m_FMODChannel->setCallback(callback))
}

// Only the pointer is stored while unbound, so the group has to stay alive until a channel is
// bound and the buffer delivered.
FMOD_RESULT SoundChannelInstance::setChannelGroup(FMOD::ChannelGroup* group)
{
    QUARN_CHANNEL_SETTER("FMOD_RESULT SoundChannelInstance::setChannelGroup(FMOD::ChannelGroup*)", m_ParameterBuffer.group = group,
        m_ParameterBuffer.groupPending, m_FMODChannel->setChannelGroup(group))
}

// The DSP clock is 64 bits wide and travels as a high and a low 32-bit half, which are stored and
// sent together.
FMOD_RESULT SoundChannelInstance::setDelay(FMOD_DELAYTYPE delaytype, unsigned int delayhi, unsigned int delaylo)
{
    // The type indexes the buffer's arrays, so it is checked before anything is stored; a value
    // outside the range would write past them.
    if (delaytype < 0 || delaytype >= FMOD_DELAYTYPE_MAX)
        return FMOD_ERR_INVALID_PARAM;
    QUARN_CHANNEL_SETTER("FMOD_RESULT SoundChannelInstance::setDelay(FMOD_DELAYTYPE, unsigned int, unsigned int)",
        (m_ParameterBuffer.delayhi[delaytype] = delayhi, m_ParameterBuffer.delaylo[delaytype] = delaylo), m_ParameterBuffer.delayPending[delaytype],
        m_FMODChannel->setDelay(delaytype, delayhi, delaylo))
}

FMOD_RESULT SoundChannelInstance::setMute(bool mute)
{
    QUARN_CHANNEL_SETTER("FMOD_RESULT SoundChannelInstance::setMute(bool)", m_ParameterBuffer.mute = mute, m_ParameterBuffer.mutePending,
        m_FMODChannel->setMute(mute))
}

FMOD_RESULT SoundChannelInstance::setPan(float pan)
{
    QUARN_CHANNEL_SETTER("FMOD_RESULT SoundChannelInstance::setPan(float)", m_ParameterBuffer.pan = pan, m_ParameterBuffer.panPending,
        m_FMODChannel->setPan(pan))
}

FMOD_RESULT SoundChannelInstance::setPriority(int priority)
{
    QUARN_CHANNEL_SETTER("FMOD_RESULT SoundChannelInstance::setPriority(int)", m_ParameterBuffer.priority = priority, m_ParameterBuffer.priorityPending,
        m_FMODChannel->setPriority(priority))
}

// Copies the whole structure, so the caller may reuse its own at once. Null is accepted and
// changes nothing.
FMOD_RESULT SoundChannelInstance::setReverbProperties(FMOD_REVERB_CHANNELPROPERTIES* reverbproperties)
{
    if (reverbproperties == nullptr)
    {
        AssertMainThread("FMOD_RESULT SoundChannelInstance::setReverbProperties(FMOD_REVERB_CHANNELPROPERTIES*)");
        return FMOD_OK;
    }
    QUARN_CHANNEL_SETTER("FMOD_RESULT SoundChannelInstance::setReverbProperties(FMOD_REVERB_CHANNELPROPERTIES*)",
        m_ParameterBuffer.reverbproperties = *reverbproperties, m_ParameterBuffer.reverbPending, m_FMODChannel->setReverbProperties(reverbproperties))
}

FMOD_RESULT SoundChannelInstance::SetLoop(bool loop)
{
    QUARN_CHANNEL_SETTER("FMOD_RESULT SoundChannelInstance::SetLoop(bool)", m_ParameterBuffer.loop = loop, m_ParameterBuffer.loopPending,
        m_FMODChannel->setMode(loop ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF))
}

#undef QUARN_CHANNEL_SETTER
#undef QUARN_CHANNEL_SETTER_NAMED

// Answers FMOD_OK whatever the kit says: a refusal is either retried or only reported, and a
// caller cannot learn of it from the result.
FMOD_RESULT SoundChannelInstance::SetPositionPCM(unsigned int position)
{
    AssertMainThread("FMOD_RESULT SoundChannelInstance::SetPositionPCM(unsigned int)");
    m_ParameterBuffer.position_pcm = position;
    if (m_FMODChannel == nullptr)
    {
        m_ParameterBuffer.positionPending = true;
        m_ParameterBuffer.anyPending = true;
        return FMOD_OK;
    }
    m_ParameterBuffer.positionPending = false;
    const FMOD_RESULT result = m_FMODChannel->setPosition(position, FMOD_TIMEUNIT_PCM);
    // Raising the flag again on a bound channel is what gives Update something to do; the wanted
    // position is already in the buffer.
    if (result == FMOD_ERR_NOTREADY)
    {
        // The sound cannot seek yet: Update retries, silently.
        m_ParameterBuffer.positionPending = true;
        m_ParameterBuffer.anyPending = true;
    }
    else
        ReportChannelError(result, __LINE__, "result");
    return FMOD_OK;
}

// The buffered value is written out first and the kit then overwrites it, so an unbound instance
// answers with what was last set. Null is tolerated here, unlike in the position and state
// queries, which refuse it.
FMOD_RESULT SoundChannelInstance::get3DConeOrientation(FMOD_VECTOR* orientation)
{
    AssertMainThread("FMOD_RESULT SoundChannelInstance::get3DConeOrientation(FMOD_VECTOR*)");
    if (orientation == nullptr)
        return FMOD_OK;
    *orientation = m_ParameterBuffer.orientation;
    if (m_FMODChannel == nullptr)
        return FMOD_OK;
    const FMOD_RESULT result = m_FMODChannel->get3DConeOrientation(orientation);
    ReportChannelError(result, __LINE__, "m_FMODChannel->get3DConeOrientation(orientation)");
    return result;
}

FMOD_RESULT SoundChannelInstance::getReverbProperties(FMOD_REVERB_CHANNELPROPERTIES* reverbproperties)
{
    AssertMainThread("FMOD_RESULT SoundChannelInstance::getReverbProperties(FMOD_REVERB_CHANNELPROPERTIES*)");
    if (reverbproperties == nullptr)
        return FMOD_OK;
    *reverbproperties = m_ParameterBuffer.reverbproperties;
    if (m_FMODChannel == nullptr)
        return FMOD_OK;
    const FMOD_RESULT result = m_FMODChannel->getReverbProperties(reverbproperties);
    ReportChannelError(result, __LINE__, "m_FMODChannel->getReverbProperties(reverbproperties)");
    return result;
}

// Answers from the buffer even while a channel is bound. That works because setDelay stores its
// values in both states; a type never set reads as 0. Either output may be null when only one half
// is wanted.
FMOD_RESULT SoundChannelInstance::getDelay(FMOD_DELAYTYPE delaytype, unsigned int* delayhi, unsigned int* delaylo)
{
    AssertMainThread("FMOD_RESULT SoundChannelInstance::getDelay(FMOD_DELAYTYPE, unsigned int*, unsigned int*)");
    if (delaytype < 0 || delaytype >= FMOD_DELAYTYPE_MAX)
        return FMOD_ERR_INVALID_PARAM;
    if (delayhi != nullptr)
        *delayhi = m_ParameterBuffer.delayhi[delaytype];
    if (delaylo != nullptr)
        *delaylo = m_ParameterBuffer.delaylo[delaytype];
    return FMOD_OK;
}

// Without a kit channel nothing sounds yet, so the answer is false even for an instance that is
// waiting to be started.
FMOD_RESULT SoundChannelInstance::isPlaying(bool* playing)
{
    AssertMainThread("FMOD_RESULT SoundChannelInstance::isPlaying(bool*)");
    if (playing == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    if (m_FMODChannel == nullptr)
    {
        *playing = false;
        return FMOD_OK;
    }
    const FMOD_RESULT result = m_FMODChannel->isPlaying(playing);
    ReportChannelError(result, __LINE__, "m_FMODChannel->isPlaying(playing)");
    return result;
}

// An unbound instance counts as virtual: it exists, but no kit voice is rendering it.
FMOD_RESULT SoundChannelInstance::isVirtual(bool* isVirtual)
{
    AssertMainThread("FMOD_RESULT SoundChannelInstance::isVirtual(bool*)");
    if (isVirtual == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    if (m_FMODChannel == nullptr)
    {
        *isVirtual = true;
        return FMOD_OK;
    }
    const FMOD_RESULT result = m_FMODChannel->isVirtual(isVirtual);
    ReportChannelError(result, __LINE__, "m_FMODChannel->isVirtual(isVirtual)");
    return result;
}

FMOD_RESULT SoundChannelInstance::GetPositionPCM(unsigned int* position_pcm)
{
    AssertMainThread("FMOD_RESULT SoundChannelInstance::GetPositionPCM(unsigned int*)");
    if (position_pcm == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    if (m_FMODChannel == nullptr)
    {
        *position_pcm = m_ParameterBuffer.position_pcm;
        return FMOD_OK;
    }
    const FMOD_RESULT result = m_FMODChannel->getPosition(position_pcm, FMOD_TIMEUNIT_PCM);
    ReportChannelError(result, __LINE__, "m_FMODChannel->getPosition(position_pcm, FMOD_TIMEUNIT_PCM)");
    return result;
}

// Unlike GetPositionPCM, the unbound case needs the sound's sample rate to turn samples into time,
// so it can fail with FMOD_ERR_NOTREADY. The output is set to 0 before those tests.
FMOD_RESULT SoundChannelInstance::GetPositionMS(unsigned int* position_ms)
{
    AssertMainThread("FMOD_RESULT SoundChannelInstance::GetPositionMS(unsigned int*)");
    if (position_ms == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    if (m_FMODChannel != nullptr)
    {
        const FMOD_RESULT result = m_FMODChannel->getPosition(position_ms, FMOD_TIMEUNIT_MS);
        ReportChannelError(result, __LINE__, "m_FMODChannel->getPosition(position_ms, FMOD_TIMEUNIT_MS)");
        return result;
    }
    *position_ms = 0;
    // With no seek waiting, an unbound voice is at its start, and 0 is right without knowing the
    // rate.
    if (!m_ParameterBuffer.positionPending)
        return FMOD_OK;
    if (!m_Sound.IsValid())
        return FMOD_ERR_NOTREADY;
    const float frequency = m_Sound->GetFrequency();
    // Guards the division below. With a rate of 44100, a pending position of 22050 samples gives
    // 500 ms.
    if (frequency == 0.0f)
        return FMOD_ERR_NOTREADY;
    *position_ms = unsigned(float(m_ParameterBuffer.position_pcm) * 1000.0f / frequency);
    return FMOD_OK;
}

// Delivers a frame's worth of settings in one kit call instead of one per setter. On false,
// whether unbound or refused by the kit, the buffer, the stored volume and pitch and the caller's
// isVirtual are all left as they were.
bool SoundChannelInstance::ApplyFrameParameters(const FrameParameters& parameters, bool& isVirtual)
{
    AssertMainThread("bool SoundChannelInstance::ApplyFrameParameters(const FrameParameters&, bool&)");
    if (m_FMODChannel == nullptr)
        return false;
    const FrameParameters& p = parameters;
    // What the single calls hand the kit: the same clamps and the same compositions.
    FMOD_CHANNEL_FRAMEPARAMETERS kit;
    kit.pos = p.pos;
    kit.vel = p.vel;
    kit.panLevel = p.panlevel < 0.0f ? 0.0f : p.panlevel > 1.0f ? 1.0f : p.panlevel;
    kit.spread = p.spread < 0.0f ? 0.0f : p.spread > 360.0f ? 360.0f : p.spread;
    kit.setSpread = p.setSpread;
    kit.pan = p.pan;
    // The minimum is settled first because the maximum is measured against it, as in
    // set3DMinMaxDistance.
    kit.minDistance = p.minDist > 0.0f ? p.minDist : 0.0f;
    kit.maxDistance = p.maxDist > kit.minDistance ? p.maxDist : kit.minDistance;
    kit.reverbRoom = p.reverbRoom;
    // Must stay the same product as in UpdatePitch, or a voice would change its pitch depending on
    // which path last ran. Pitch 1.5 without Doppler shift (1.0) on a 44100 Hz base gives 66150
    // Hz.
    kit.frequency = p.pitch * p.dopplerPitch * m_BaseFrequency;
    // Bit 0 of the flags decides whether the extra scale applies, exactly as in UpdateVolume.
    kit.volume = (m_Flags & 1u) != 0 ? p.volume * m_VolumeScale : p.volume;
    kit.mute = p.mute;
    kit.priority = p.priority;
    FMOD_REVERB_CHANNELPROPERTIES reverb{};
    bool kitVirtual = true;
    if (m_FMODChannel->setFrameParameters(&kit, &reverb, &kitVirtual) != FMOD_OK)
        return false;
    // From here on the kit has accepted the frame. The buffer takes the unclamped inputs, just as
    // the single setters store them, so getters and a later delivery see the same numbers on
    // either path.
    ParameterBuffer& buffer = m_ParameterBuffer;
    buffer.pos = p.pos;
    buffer.vel = p.vel;
    buffer.panlevel = p.panlevel;
    // A frame that does not set the spread must not disturb the stored one, nor cancel one still
    // waiting.
    if (p.setSpread)
    {
        buffer.spread = p.spread;
        buffer.spreadPending = false;
    }
    buffer.pan = p.pan;
    buffer.minDist = p.minDist;
    buffer.maxDist = p.maxDist;
    buffer.reverbproperties = reverb;
    buffer.mute = p.mute;
    buffer.priority = p.priority;
    // These values have just reached the kit; a flag left up would make a later Apply send them
    // again. Flags of settings outside the frame, such as a waiting seek, are left alone.
    buffer.posPending = buffer.velPending = buffer.panlevelPending = buffer.panPending = buffer.distancePending = false;
    buffer.reverbPending = buffer.mutePending = buffer.priorityPending = false;
    // Stored so that a later UpdatePitch or UpdateVolume rebuilds the same frequency and volume.
    m_DopplerPitch = p.dopplerPitch;
    m_Pitch = p.pitch;
    m_Volume = p.volume;
    isVirtual = kitVirtual;
    return true;
}

// Asks the processor to load this object's cache lines for writing ahead of ApplyFrameParameters.
// It only hints and changes no state.
void SoundChannelInstance::PrefetchFrameRecords() const
{
    const char* record = reinterpret_cast<const char*>(this);
    for (size_t offset = 0; offset < sizeof(*this); offset += 64)
        __builtin_prefetch(record + offset, 1);
    // The object need not start on a 64-byte boundary, so the steps above can miss its last line.
    // With 180 bytes starting 48 into a line, they touch 48, 112 and 176, but the final byte lies
    // at 227, one line further.
    __builtin_prefetch(record + sizeof(*this) - 1, 1);
}

void SoundChannelInstance::PrefetchKitChannel() const
{
    if (m_FMODChannel != nullptr)
        m_FMODChannel->prefetchFrameParameters();
}

void SoundChannelInstance::UpdateVolume()
{
    AssertMainThread("void SoundChannelInstance::UpdateVolume()");
    if (m_FMODChannel == nullptr)
        return;
    float mixVolume = m_Volume;
    if ((m_Flags & 1u) != 0)
        mixVolume *= m_VolumeScale;
    QUARN_CHANNEL_CALL(m_FMODChannel->setVolume(mixVolume));
}

// The base frequency is read from the kit channel at binding, so pitch and Doppler factor are
// ratios to the sound's own rate, 1 meaning unchanged.
void SoundChannelInstance::UpdatePitch()
{
    AssertMainThread("void SoundChannelInstance::UpdatePitch()");
    if (m_FMODChannel == nullptr)
        return;
    QUARN_CHANNEL_CALL(m_FMODChannel->setFrequency(m_Pitch * m_DopplerPitch * m_BaseFrequency));
}

void SoundChannelInstance::UpdatePauseState()
{
    AssertMainThread("void SoundChannelInstance::UpdatePauseState()");
    if (m_FMODChannel == nullptr)
        return;
    const bool paused = m_Paused;
    QUARN_CHANNEL_CALL(m_FMODChannel->setPaused(paused));
}

// The pause state goes last: a voice released earlier could be heard for a moment with the wrong
// volume, pitch or position.
void SoundChannelInstance::ApplyBufferedParameters()
{
    AssertMainThread("void SoundChannelInstance::ApplyBufferedParameters()");
    if (m_FMODChannel == nullptr)
        return;
    m_ParameterBuffer.Apply(m_FMODChannel);
    UpdateVolume();
    UpdatePitch();
    UpdatePauseState();
}

// Repeats a seek the kit was not ready for. The flag stays up until the kit accepts it, so this
// has to be called regularly while the voice lives.
void SoundChannelInstance::Update()
{
    AssertMainThread("void SoundChannelInstance::Update()");
    if (m_FMODChannel == nullptr || !m_ParameterBuffer.positionPending)
        return;
    if (m_FMODChannel->setPosition(m_ParameterBuffer.position_pcm, FMOD_TIMEUNIT_PCM) == FMOD_OK)
        m_ParameterBuffer.positionPending = false;
}

// Creates the decoder unit at most once and keeps it. On later calls kind and userData no longer
// matter, and the existing unit is put on the current channel. It may be created before a channel
// exists; SetFMODChannel then attaches it.
FMOD::DSP* SoundChannelInstance::GetOrCreateAmbisonicDecoderDSP(int32_t kind, void* userData)
{
    AudioManager* manager = GetAudioManagerIfExists();
    const AudioEffectHandle* definition = manager != nullptr ? manager->GetAmbisonicDecoderDefinition(kind) : nullptr;
    if (m_AmbisonicDecoderDSP != nullptr)
    {
        if (m_FMODChannel != nullptr)
            m_FMODChannel->addDSP(m_AmbisonicDecoderDSP, nullptr);
        return m_AmbisonicDecoderDSP;
    }
    // A definition can only have come from a manager, so testing it first also protects the
    // manager call after it.
    if (definition == nullptr || manager->GetFMODSystem() == nullptr)
        return nullptr;
    // The source's block reaches the decoder as the unit's creator data.
    m_AmbisonicDecoderDSP = AudioEffectHandle::CreateDSP(*definition, manager->GetFMODSystem(), nullptr, nullptr, userData, nullptr);
    if (m_AmbisonicDecoderDSP != nullptr && m_FMODChannel != nullptr)
        m_FMODChannel->addDSP(m_AmbisonicDecoderDSP, nullptr);
    return m_AmbisonicDecoderDSP;
}

// Binds the instance to a kit channel, or with null only forgets the current one, after which
// setters buffer again.
void SoundChannelInstance::SetFMODChannel(FMOD::Channel* fmodchannel)
{
    AssertMainThread("void SoundChannelInstance::SetFMODChannel(FMOD::Channel*)");
    m_FMODChannel = fmodchannel;
    if (fmodchannel == nullptr)
        return;
    if (m_AmbisonicDecoderDSP != nullptr)
        fmodchannel->addDSP(m_AmbisonicDecoderDSP, nullptr);
    // The user data goes in before the callback, which finds its instance through it.
    QUARN_CHANNEL_CALL(fmodchannel->setUserData(&m_UserData));
    QUARN_CHANNEL_CALL(fmodchannel->setCallback(FMODChannelCallback));
    // Needed before the buffered parameters are applied, since UpdatePitch multiplies by this
    // frequency.
    QUARN_CHANNEL_CALL(fmodchannel->getFrequency(&m_BaseFrequency));
    ApplyBufferedParameters();
}

// Only the end event has an effect: it destroys the instance. The answer is FMOD_OK in every case,
// so trouble here is reported and not passed back to the kit.
FMOD_RESULT SoundChannelInstance::FMODChannelCallback(FMOD_CHANNEL* channel, FMOD_CHANNEL_CALLBACKTYPE type, void* commanddata1, void* commanddata2)
{
    (void)commanddata1;
    (void)commanddata2;
    AssertMainThread("static FMOD_RESULT SoundChannelInstance::FMODChannelCallback(FMOD_CHANNEL*, FMOD_CHANNEL_CALLBACKTYPE, void*, void*)");
    FMOD::Channel* fmodchannel = reinterpret_cast<FMOD::Channel*>(channel);
    SoundUserDataGeneric* userData = nullptr;
    const FMOD_RESULT read = fmodchannel->getUserData(reinterpret_cast<void**>(&userData));
    if (read != FMOD_OK)
    {
        ReportChannelError(read, __LINE__, "fmodchannel->getUserData((void**)&userData)");
        return FMOD_OK;
    }
    // The slot is untyped, so the tag has to match before the owner pointer may be cast to a
    // channel instance.
    if (userData == nullptr || userData->typeTag != GetSoundChannelUserDataTag() || userData->owner == nullptr)
        return FMOD_OK;
    if (type != FMOD_CHANNEL_CALLBACKTYPE_END)
        return FMOD_OK;
    // The slot points into the instance about to be freed. It is emptied first, so that a later
    // reader such as ChannelRolloffCallback meets null and not a dangling pointer.
    QUARN_CHANNEL_CALL(fmodchannel->setUserData(NULL));
    DestroyChannelInstance(static_cast<SoundChannelInstance*>(userData->owner));
    return FMOD_OK;
}

// Ends the voice and, with it, normally the instance; callers must not touch the instance
// afterwards.
void SoundChannelInstance::Stop()
{
    AssertMainThread("void SoundChannelInstance::Stop()");
    // The destructor would do this as well, but here the unit is gone before the voice stops. The
    // second release finds null and does nothing.
    ReleaseAmbisonicDecoderDSP();
    if (m_FMODChannel != nullptr)
    {
        // A successful stop raises the end callback, which may delete this object inside the call.
        // That is why no member is used after it unless the stop failed.
        FMOD::Channel* channel = m_FMODChannel;
        const FMOD_RESULT result = channel->stop();
        if (result != FMOD_OK)
        {
            ReportChannelError(result, __LINE__, "m_FMODChannel->stop()");
            // The kit will not report this voice's end: it leaves its sound's channel
            // list so that a sound stopping all its voices in turn is not held up.
            m_SoundChannelNode.Unlink();
        }
        return;
    }
    // No channel means no end callback will ever come, so the instance is destroyed directly.
    DestroyChannelInstance(this);
}

// Writing the cone orientation back unchanged makes the kit work out the voice's 3D state again.
// The stamp limits this to one round per settings change: a repeated stamp does nothing.
void SoundChannelInstance::Force3DRecompute(int stamp)
{
    if (stamp != m_SettingsStamp && m_FMODChannel != nullptr)
    {
        FMOD_VECTOR vec{0, 0, 1};
        QUARN_CHANNEL_CALL(m_FMODChannel->get3DConeOrientation(&vec));
        QUARN_CHANNEL_CALL(m_FMODChannel->set3DConeOrientation(&vec));
    }
    m_SettingsStamp = stamp;
}

void SoundChannelInstance::ReleaseAmbisonicDecoderDSP()
{
    if (m_AmbisonicDecoderDSP == nullptr)
        return;
    m_AmbisonicDecoderDSP->release();
    m_AmbisonicDecoderDSP = nullptr;
}

// Handles.

SoundChannel::SoundChannel(const SoundChannel& other) : m_Holder(other.m_Holder)
{
    if (m_Holder != nullptr)
        m_Holder->AddRef();
}

SoundChannel& SoundChannel::operator=(const SoundChannel& other)
{
    if (other.m_Holder != nullptr)
        other.m_Holder->AddRef();
    Release();
    m_Holder = other.m_Holder;
    return *this;
}

// The returned handle adds a reference to the holder, not to the instance. Dropping it therefore
// does not end the sound; the instance stays until it is stopped or its voice ends.
SoundChannel SoundChannel::Create(SoundHandle sound, bool paused)
{
    AssertMainThread("static SoundChannel SoundChannel::Create(SoundHandle, bool)");
    void* memory = NewWithLabel(sizeof(SoundChannelInstance), kMemAudio, 16, __FILE__, __LINE__);
    SoundChannelInstance* instance = new (memory) SoundChannelInstance(sound, paused);
    SoundChannel channel;
    channel.m_Holder = instance->GetHolder();
    channel.m_Holder->AddRef();
    return channel;
}

SoundChannelInstance* SoundChannel::operator->() const
{
    AssertMainThread("SoundChannelInstance* SoundChannel::operator->() const");
    return GetInstance();
}

// Clears the target for all handles sharing this holder, not just this one. The instance itself is
// not destroyed.
void SoundChannel::Invalidate()
{
    if (m_Holder != nullptr)
        m_Holder->SetTarget(nullptr);
    Release();
}

void SoundChannel::Release()
{
    if (m_Holder == nullptr)
        return;
    ReferenceHolder<SoundChannelInstance>* holder = m_Holder;
    // The handle is emptied before the reference is given back, so it never points at a holder
    // that may already be freed.
    m_Holder = nullptr;
    holder->Release();
}

// The distance plays no part: the attenuation has been worked out beforehand and stored in the
// instance, and the kit merely picks it up here. A channel without one of these instances behind
// it gets 1, meaning no attenuation.
float ChannelRolloffCallback(FMOD_CHANNEL* channel, float distance)
{
    (void)distance;
    void* data = nullptr;
    if (channel == nullptr || reinterpret_cast<FMOD::Channel*>(channel)->getUserData(&data) != FMOD_OK || data == nullptr)
        return 1.0f;
    const SoundUserDataGeneric* userData = static_cast<const SoundUserDataGeneric*>(data);
    if (userData->typeTag != GetSoundChannelUserDataTag() || userData->owner == nullptr)
        return 1.0f;
    return static_cast<const SoundChannelInstance*>(userData->owner)->m_Attenuation;
}

#undef QUARN_CHANNEL_CALL
