#pragma once

// The sound layer: every kit sound the engine makes lives in one SoundHandle::Instance,
// reached through counted SoundHandles. The SoundManager keeps the instances by load
// state, finishes non-blocking loads once a frame, finds a loaded sound again for the
// same resource, and releases kit sounds on the main thread at the update after their
// last handle went away. Main thread only (each call checks it and reports).

#include "Modules/Audio/Public/AudioList.h"
#include "Modules/Audio/Public/ReferenceHolder.h"
#include "Modules/Audio/Public/sound/SoundUserData.h"
#include "Runtime/files/StreamedResource.h"

#include <cstdint>

namespace FMOD
{
    class Sound;
    class System;
}
enum FMOD_RESULT : int32_t;
struct FMOD_CREATESOUNDEXINFO;
typedef uint32_t FMOD_MODE;

class SampleClip;
class SoundChannel;
class SoundChannelInstance;

namespace SoundHandleShared
{
    enum LoadState : int32_t
    {
        kLoadStateNone = 0,
        kLoadStateLoading = 1,
        kLoadStateSubSoundLoading = 2,
        kLoadStateLoaded = 3,
        kLoadStateFailed = 4,
    };
}

class SoundInstance;

// The queries and sample data of an instance, as SoundHandle::operator-> gives them:
// a view of the handle's instance that answers 0 or false without one.
class SoundHandleAPI
{
public:
    explicit SoundHandleAPI(SoundInstance* instance = nullptr) : m_Instance(instance) {}
    SoundHandleShared::LoadState GetLoadState() const;
    uint32_t GetLengthPCM() const;
    uint32_t GetLengthMS() const;
    int32_t GetChannelCount() const;
    // A tracker module's channel count, whatever the load state; 0 for other sounds.
    int32_t GetMusicChannelCount() const;
    int32_t GetBitsPerSample() const;
    float GetFrequency() const;
    size_t GetMemoryInfo(bool includeSiblings) const;
    FMOD::Sound* GetFMODSound() const;
    // Reads frames of samples from frame offset on into out (frames × channels floats).
    bool GetData(float* out, uint32_t frames, int64_t offset) const;
    bool SetData(const float* in, uint32_t frames, int64_t offset);

    SoundInstance* m_Instance;
};

class SoundHandle
{
public:
    using Instance = SoundInstance;

    SoundHandle() = default;
    explicit SoundHandle(Instance* instance);
    SoundHandle(const SoundHandle& other);
    SoundHandle& operator=(const SoundHandle& other);
    ~SoundHandle();

    // Drops this handle's reference (the instance is disposed at the next update when
    // it was the last one of a loaded or failed instance).
    void Release();
    bool IsValid() const { return m_Holder != nullptr && m_Holder->GetTarget() != nullptr; }
    bool IsNull() const { return m_Holder == nullptr; }
    // The instance as its query view (a view of nothing, answering 0 or false, for an
    // empty handle or a vanished instance).
    SoundHandleAPI* operator->() const;
    Instance* GetInstance() const { return m_Holder != nullptr ? m_Holder->GetTarget() : nullptr; }

    SoundChannel CreateChannel(bool paused);
    // Lets the clip drop its own handle when it refers to this instance.
    void ReleaseFromClip();
    bool IsResourceStream() const;

private:
    // Release without the thread check: drops this handle's reference and disposes a
    // loaded or failed instance that has no other.
    void DropReference();

    ReferenceHolder<Instance>* m_Holder = nullptr;
    mutable SoundHandleAPI m_View;
};

// One kit sound with its load state (SoundHandle::Instance).
class SoundInstance
{
public:
    explicit SoundInstance(FMOD_MODE mode);
    ~SoundInstance();
    SoundInstance(const SoundInstance&) = delete;
    SoundInstance& operator=(const SoundInstance&) = delete;

    SoundChannel CreateChannel(SoundHandle& handle, bool paused);
    // Polls the kit for the end of a non-blocking open.
    void UpdateLoadState();
    // Disposes the instance when only its own reference is left and it is not loading.
    void ReleaseIfNotReferenced();
    void Dispose();
    SampleClip* GetSampleClip() const;

    AudioListNode<SoundInstance> m_ManagerNode{this};
    SoundUserDataGeneric m_UserData;
    int32_t m_SubSoundIndex = -1;
    AudioList<SoundChannelInstance> m_Channels;
    FMOD::Sound* m_FSB = nullptr;
    FMOD::Sound* m_Sound = nullptr;
    SoundHandleShared::LoadState m_LoadState = SoundHandleShared::kLoadStateNone;
    FMOD_MODE m_Mode;
    LabelledRefCounted* m_ClipReference = nullptr;
    uint32_t m_Flags = 0;
    StreamedResource m_Resource;
    AudioList<SoundChannelInstance> m_PendingChannels;
    SoundInstance* m_SiblingPrev;
    SoundInstance* m_SiblingNext;
    bool m_Disposed = false;
    ReferenceHolder<SoundInstance>* m_Holder;
};

// The flag bit: every playing channel needs a kit sound of its own.
constexpr uint32_t kSoundUnshared = 1u << 0;

class SoundManager
{
public:
    SoundManager();
    ~SoundManager();
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    SoundHandle IntegrateFMODSound(SoundHandle::Instance* instance, const StreamedResource& resource, uint32_t flags, int32_t subSoundIndex,
        SoundHandleShared::LoadState state);
    SoundHandle GetHandle(const StreamedResource& resource, int32_t subSoundIndex, FMOD_MODE mode, uint32_t flags, SampleClip* clip, bool alwaysNew);
    FMOD_RESULT CreateSoundInternal(const char* nameOrData, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo, SoundHandle& out, uint32_t flags,
        SampleClip* clip);
    SoundHandle GetHandleFromFMODSound(SoundHandle::Instance* instance, uint32_t flags, SampleClip* clip);

    void Update();
    void UpdateChannels();
    void DisposeSound(SoundHandle::Instance* instance);
    void FlushDisposedSounds();
    // Disposes every instance of the clip (and those of a vanished clip with its
    // resource), one still opening as it is (its waiting voices never start), and
    // flushes; the clip leaves the modified clips.
    void UnloadClip(SampleClip* clip);
    // Lists the clip among those whose loaded state differs from their setting.
    void RegisterModifiedClip(SampleClip* clip);

    // The callbacks the manager registers at construction (the global callback lists'
    // exit-play-mode and before-domain-unload) and removes at destruction; each reaches
    // the audio manager's sound manager.
    static void OnExitPlayModeStatic();
    static void OnBeforeDomainUnloadStatic();
    // Every modified clip back to its setting: one not preloaded is unloaded, a
    // preloaded one reloaded from its file.
    void OnExitPlayMode();
    // The clip of every loaded instance lets go of the managed domain (a clip whose
    // samples a script wrote goes with it).
    void OnBeforeDomainUnload();

    AudioList<SoundChannelInstance> m_Channels;
    AudioList<SoundHandle::Instance> m_Loading;
    AudioList<SoundHandle::Instance> m_Loaded;
    AudioList<SoundHandle::Instance> m_Disposed;
    AudioList<SampleClip> m_ModifiedClips;
};

// The audio manager's sound manager; null without a sound system.
SoundManager* GetSoundManager();

// Opens a kit sound into a new instance that is in no list yet (any thread): answers
// the kit's result, and logs "Error: Cannot create FMOD::Sound instance for resource %s,
// (%s)" on failure. Length and offset are a resource's own 64-bit values (a length of 0
// reads to the end; one beyond what the kit holds in memory fails as too large).
FMOD_RESULT CreateSoundInstance(SoundHandle::Instance** out, const char* nameOrPath, FMOD_MODE mode, SampleClip* clip, uint64_t length,
    uint64_t fileOffset, FMOD_CREATESOUNDEXINFO* exinfo);
void DeleteSoundInstance(SoundHandle::Instance* instance);

// Sample conversion between the stored forms (1 PCM8, 2 PCM16, 3 PCM24, 5 float) and
// floats; float to integer clamps and saturates (wrapping would turn a full-scale
// 1.0 into -1.0).
void ConvertPCMToFloat(int32_t format, const void* in, uint32_t bytes, float* out);
void ConvertFloatToPCM(int32_t format, const float* in, uint32_t bytes, void* out);
