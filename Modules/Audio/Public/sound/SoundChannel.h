#pragma once

// One voice of the sound layer. A SoundChannelInstance exists before its kit channel
// does: every kit parameter goes through it and is kept in its ParameterBuffer, sent
// at once while a kit channel is bound and in a fixed order when one is bound. It
// composes the owner's volume, pitch and pause into what the kit receives. It owns
// itself: the kit's END callback (or a stop while unbound) destroys it, and every
// SoundChannel handle then turns invalid. Main thread only (each call checks it).

#include "Modules/Audio/Public/AudioList.h"
#include "Modules/Audio/Public/ReferenceHolder.h"
#include "Modules/Audio/Public/sound/SoundManager.h"
#include "Modules/Audio/Public/sound/SoundUserData.h"
#include "Modules/Audio/kit/AudioKit.h"

#include <cstdint>

class SoundChannelInstance
{
public:
    struct ParameterBuffer
    {
        FMOD_VECTOR pos;
        FMOD_VECTOR vel;
        FMOD_VECTOR orientation;
        float insideconeangle, outsideconeangle, outsidevolume;
        float minDist, maxDist;
        float panlevel;
        float spread;
        FMOD_CHANNEL_CALLBACK callback;
        FMOD::ChannelGroup* group;
        uint32_t delayhi[FMOD_DELAYTYPE_MAX];
        uint32_t delaylo[FMOD_DELAYTYPE_MAX];
        float pan;
        uint32_t position_pcm;
        int32_t priority;
        FMOD_REVERB_CHANNELPROPERTIES reverbproperties;
        bool mute;
        bool loop;

        bool posPending, velPending, orientationPending, conePending, distancePending, panlevelPending, spreadPending, callbackPending,
            groupPending, delayPending[FMOD_DELAYTYPE_MAX], panPending, positionPending, priorityPending, reverbPending, mutePending,
            loopPending;
        bool anyPending;

        void Reset();
        void Apply(FMOD::Channel* channel);
    };

    // What an audio source gives each of its voices every frame.
    struct FrameParameters
    {
        FMOD_VECTOR pos;
        FMOD_VECTOR vel;
        float panlevel;
        float spread; // given only when setSpread is
        bool setSpread;
        float pan;
        float minDist, maxDist;
        int32_t reverbRoom; // the Room level of the voice's reverb properties
        float dopplerPitch;
        float pitch;
        float volume;
        bool mute;
        int32_t priority;
    };

    SoundChannelInstance(SoundHandle sound, bool paused);
    virtual ~SoundChannelInstance();
    SoundChannelInstance(const SoundChannelInstance&) = delete;
    SoundChannelInstance& operator=(const SoundChannelInstance&) = delete;

    // Buffered kit parameters.
    FMOD_RESULT set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR* vel);
    FMOD_RESULT set3DConeOrientation(FMOD_VECTOR* orientation);
    FMOD_RESULT set3DConeSettings(float insideconeangle, float outsideconeangle, float outsidevolume);
    FMOD_RESULT set3DMinMaxDistance(float minDist, float maxDist);
    FMOD_RESULT set3DPanLevel(float panlevel);
    FMOD_RESULT set3DSpread(float spread);
    FMOD_RESULT setCallback(FMOD_CHANNEL_CALLBACK callback);
    FMOD_RESULT setChannelGroup(FMOD::ChannelGroup* group);
    FMOD_RESULT setDelay(FMOD_DELAYTYPE delaytype, unsigned int delayhi, unsigned int delaylo);
    FMOD_RESULT setMute(bool mute);
    FMOD_RESULT setPan(float pan);
    FMOD_RESULT setPriority(int priority);
    FMOD_RESULT setReverbProperties(FMOD_REVERB_CHANNELPROPERTIES* reverbproperties);
    FMOD_RESULT SetLoop(bool loop);
    FMOD_RESULT SetPositionPCM(unsigned int position);

    FMOD_RESULT get3DConeOrientation(FMOD_VECTOR* orientation);
    FMOD_RESULT getReverbProperties(FMOD_REVERB_CHANNELPROPERTIES* reverbproperties);
    FMOD_RESULT getDelay(FMOD_DELAYTYPE delaytype, unsigned int* delayhi, unsigned int* delaylo);
    FMOD_RESULT isPlaying(bool* playing);
    FMOD_RESULT isVirtual(bool* isVirtual);
    FMOD_RESULT GetPositionPCM(unsigned int* position_pcm);
    FMOD_RESULT GetPositionMS(unsigned int* position_ms);

    // The frame's parameters in one kit call: this voice and its kit channel end as after
    // set3DAttributes, set3DPanLevel, set3DSpread (when setSpread), setPan,
    // set3DMinMaxDistance, the Room level through getReverbProperties and
    // setReverbProperties, m_DopplerPitch and m_Pitch with UpdatePitch, m_Volume with
    // UpdateVolume, setMute and setPriority; isVirtual receives the kit's virtual flag.
    // False, with nothing changed, for a voice without a kit channel or a value the kit
    // refuses: the caller then makes those calls one by one, which buffer or report.
    bool ApplyFrameParameters(const FrameParameters& parameters, bool& isVirtual);
    // Asks the processor to fetch the records ApplyFrameParameters reads: this voice's
    // and, once this voice is at hand, its kit channel's.
    void PrefetchFrameRecords() const;
    void PrefetchKitChannel() const;
    void UpdateVolume();
    void UpdatePitch();
    void UpdatePauseState();
    void ApplyBufferedParameters();
    // The per-frame retry of a seek the kit could not make yet.
    void Update();

    void SetFMODChannel(FMOD::Channel* fmodchannel);
    static FMOD_RESULT FMODChannelCallback(FMOD_CHANNEL* channel, FMOD_CHANNEL_CALLBACKTYPE type, void* commanddata1, void* commanddata2);
    void Stop();
    void Force3DRecompute(int stamp);
    void ReleaseAmbisonicDecoderDSP();
    // The voice's ambisonic decoder unit of the given effect kind, made on first
    // request from the configured decoder with userData as its plug-in data and added
    // to the kit voice when bound; null without a configured decoder.
    FMOD::DSP* GetOrCreateAmbisonicDecoderDSP(int32_t kind, void* userData);

    FMOD::Channel* GetFMODChannel() const { return m_FMODChannel; }
    const SoundHandle& GetSound() const { return m_Sound; }
    ReferenceHolder<SoundChannelInstance>* GetHolder() const { return m_Holder; }

    ParameterBuffer m_ParameterBuffer;
    SoundUserDataGeneric m_UserData;
    FMOD::Channel* m_FMODChannel = nullptr;
    SoundHandle m_Sound;
    AudioListNode<SoundChannelInstance> m_SoundChannelNode{this};
    AudioListNode<SoundChannelInstance> m_PendingNode{this};
    AudioListNode<SoundChannelInstance> m_ManagerNode{this};
    float m_Volume = 1.0f;
    float m_VolumeScale = 1.0f;
    float m_Pitch = 1.0f;
    float m_DopplerPitch = 1.0f;
    float m_BaseFrequency = 1.0f;
    float m_Attenuation = 1.0f;
    int32_t m_SettingsStamp = 0;
    bool m_Paused;
    FMOD::DSP* m_AmbisonicDecoderDSP = nullptr;
    float m_AmbisonicAttenuation = 1.0f;
    uint32_t m_Flags = 0;
    ReferenceHolder<SoundChannelInstance>* m_Holder = nullptr;
};

// A counted handle of one voice; empty or invalid once the voice ended.
class SoundChannel
{
public:
    SoundChannel() = default;
    SoundChannel(const SoundChannel& other);
    SoundChannel& operator=(const SoundChannel& other);
    ~SoundChannel() { Release(); }

    static SoundChannel Create(SoundHandle sound, bool paused);
    bool IsValid() const { return m_Holder != nullptr && m_Holder->GetTarget() != nullptr; }
    bool IsNull() const { return m_Holder == nullptr; }
    SoundChannelInstance* operator->() const;
    SoundChannelInstance* GetInstance() const { return m_Holder != nullptr ? m_Holder->GetTarget() : nullptr; }
    // Makes every handle of the voice invalid at once and empties this one.
    void Invalidate();
    void Release();

private:
    ReferenceHolder<SoundChannelInstance>* m_Holder = nullptr;
};

// The kit's 3D roll-off callback: the attenuation the voice's owner computed, 1.0 for
// a channel that is not a sound channel instance.
float ChannelRolloffCallback(FMOD_CHANNEL* channel, float distance);
