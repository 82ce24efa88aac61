/*
 * Opens kit sounds, polls them until they can play, starts voices on them and destroys them when
 * they are no longer wanted. An integrated instance moves from the loading list to the loaded one
 * and at last to the disposed one through its single m_ManagerNode, and SoundManager::Update
 * drives these moves, retries waiting voices and does the destroying. Handles count on a holder of
 * which the instance itself keeps one reference, so a count of one means that no handle is left.
 * Dropping the last handle only queues the instance; the kit sound is released in a later update
 * or flush. The last part reads and writes sample data by locking the kit's bytes and converting
 * them to or from floats.
 */
#include "Modules/Audio/Public/sound/SoundManager.h"

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/sound/SoundChannel.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
    const char kSoundManagerSource[] = "Modules/Audio/Public/sound/SoundManager";

// Passes the call's own text along with its result, so that a report names the kit call that
// failed. The call is evaluated once, because the stringized copy is text only.
#define QUARN_SOUND_CALL(call) ReportKitError(kSoundManagerSource, __LINE__, #call, (call))

    // Null while no audio manager exists. The callers that create or play then use
    // FMOD_ERR_UNINITIALIZED in place of a kit result, and the waiting loops skip the kit's
    // update.
    FMOD::System* KitSystem()
    {
        AudioManager* manager = GetAudioManagerIfExists();
        return manager != nullptr ? manager->GetFMODSystem() : nullptr;
    }

    void LogSoundError(const EngineString& message, int32_t instanceID)
    {
        LogMessage(message.c_str(), 0, "", 0, 1, instanceID);
    }

    void LogSoundWarning(const EngineString& message, int32_t instanceID)
    {
        LogMessage(message.c_str(), 0, "", 0, 512, instanceID);
    }

    // Counterpart of MakeInstance: the instance was built by placement new in labelled memory, so
    // its destructor is run by hand and the memory goes back under the same label. A plain delete
    // would go to the wrong allocator.
    void DestroyInstance(SoundInstance* instance)
    {
        instance->~SoundInstance();
        FreeWithLabel(instance, kMemAudio);
    }

    // The kit is later given the address of a member of this instance, so the instance stays at
    // the place where it is built here until DestroyInstance.
    SoundInstance* MakeInstance(FMOD_MODE mode)
    {
        void* memory = NewWithLabel(sizeof(SoundInstance), kMemAudio, 16, __FILE__, __LINE__);
        return new (memory) SoundInstance(mode);
    }

    // The object a message about the instance names: its clip's instance id; 0 without
    // a living clip.
    int32_t ClipInstanceID(const SoundInstance* instance)
    {
        const SampleClip* clip = instance != nullptr ? instance->GetSampleClip() : nullptr;
        return clip != nullptr ? clip->GetInstanceID() : 0;
    }

    // Gives the data messages a printable name even after the clip is gone, when the instance may
    // still be playing.
    const char* ClipName(const SoundInstance* instance)
    {
        const SampleClip* clip = instance != nullptr ? instance->GetSampleClip() : nullptr;
        return clip != nullptr ? clip->GetName() : "[UNLOADED]";
    }

    // The name a failed open reports: the given name when it is a path or a name, the
    // clip's when the kit got none or was given a provider or bytes in its place (a
    // download stream read through the sound's own file callbacks).
    const char* SoundNameForMessage(const char* nameOrPath, FMOD_MODE mode, const FMOD_CREATESOUNDEXINFO* exinfo, const SampleClip* clip)
    {
        // With FMOD_OPENMEMORY the pointer leads to sound bytes, and with a useropen callback it
        // may lead to an object. Neither is text, and printing it with %s would read until a
        // chance zero byte.
        const bool text = nameOrPath != nullptr && (mode & FMOD_OPENMEMORY) == 0 && (exinfo == nullptr || exinfo->useropen == nullptr);
        if (text)
            return nameOrPath;
        return clip != nullptr ? clip->GetName() : "";
    }

    // The kit call with the retry of a format refusal: the suggested bank type is
    // dropped from a local record once.
    FMOD_RESULT CreateKitSound(FMOD::System* system, const char* name, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo, bool localExinfo, FMOD::Sound** out)
    {
        FMOD_RESULT result = system->createSound(name, mode, exinfo, out);
        if (result == FMOD_ERR_FORMAT)
        {
            // Only the local record is changed, since the other one belongs to the caller. The
            // second try is made in both cases.
            if (localExinfo)
                exinfo->suggestedsoundtype = FMOD_SOUND_TYPE_UNKNOWN;
            result = system->createSound(name, mode, exinfo, out);
        }
        return result;
    }

    // Settles which kit sound is played and which is released. With a usable sub sound, m_FSB
    // keeps the container and m_Sound the sub sound; otherwise the opened sound moves to m_Sound
    // and m_FSB becomes null. The destructor and UpdateLoadState read a non-null m_FSB as "m_Sound
    // belongs to a container". An index the container lacks, such as 3 in a bank of two, ends in
    // the second case.
    void PickSubSound(SoundInstance* instance)
    {
        int numSubSounds = 0;
        FMOD::Sound* sound = instance->m_FSB;
        QUARN_SOUND_CALL(sound->getNumSubSounds(&numSubSounds));
        FMOD::Sound* sub = nullptr;
        if (numSubSounds > 0 && instance->m_FSB->getSubSound(instance->m_SubSoundIndex, &sub) == FMOD_OK && sub != nullptr)
            instance->m_Sound = sub;
        else
        {
            instance->m_Sound = instance->m_FSB;
            instance->m_FSB = nullptr;
        }
    }

    // Tries to start each voice that waits for this sound. Update calls it when the load ends and
    // again while voices remain on the list, so the sound must be loaded and m_Sound set.
    void StartPendingChannels(SoundInstance* instance)
    {
        FMOD::System* system = KitSystem();
        instance->m_PendingChannels.ForEach([&](SoundChannelInstance* channel) {
            FMOD::Channel* kitChannel = nullptr;
            // Started paused, so that nothing is heard before the buffered parameters and the
            // volume have reached the new kit channel.
            const FMOD_RESULT result = system != nullptr ? system->playSound(FMOD_CHANNEL_FREE, instance->m_Sound, true, &kitChannel) : FMOD_ERR_UNINITIALIZED;
            if (result == FMOD_OK && kitChannel != nullptr)
            {
                channel->SetFMODChannel(kitChannel);
                channel->ApplyBufferedParameters();
                channel->UpdateVolume();
                // The pause state comes last: it may let the voice sound, and by then the
                // position, volume and other settings must be in place.
                channel->UpdatePauseState();
                // Only a started voice leaves the waiting list. After any refusal below it stays
                // linked, still unbound, and the next update tries it again.
                channel->m_PendingNode.Unlink();
            }
            else if (result == FMOD_ERR_CHANNEL_ALLOC)
                LogSoundWarning(EngineString("Ran out of virtual channels. Sound will not be played."), ClipInstanceID(instance));
            else if (result == FMOD_ERR_NOTREADY)
                LogSoundWarning(FormatString("Streaming system overload -- deferring playback. FMOD Error: %s", FMOD_ErrorString(result)), ClipInstanceID(instance));
            else
                LogSoundError(FormatString("Sound could not be played. FMOD Error: %s", FMOD_ErrorString(result)), ClipInstanceID(instance));
        });
    }
}

// Instances.

SoundInstance::SoundInstance(FMOD_MODE mode) : m_Mode(mode), m_SiblingPrev(this), m_SiblingNext(this)
{
    // The kit receives the address of this member as the sound's user data, which leads its
    // callbacks back to the instance. It must therefore stay valid as long as the kit sound lives.
    m_UserData = SoundUserDataGeneric{GetSoundInstanceUserDataTag(), this, kSoundInstanceUserDataText};
    // The holder's first reference is the instance's own; the destructor or Dispose gives it back.
    m_Holder = NewLabelledRefCounted<ReferenceHolder<SoundInstance>>(kMemAudio, this);
}

// Takes the instance apart in a fixed order: voices, handles, sibling ring, kit sound, clip
// reference. Voices go first because they play the kit sound that is released further down. It
// also works after Dispose, which has already done some of these steps.
SoundInstance::~SoundInstance()
{
    // An instance that never entered a list is its maker's alone: a failed open is
    // destroyed on the loading thread that made it, like the making itself.
    if (m_ManagerNode.IsLinked())
        AssertMainThread("SoundHandle::Instance::~Instance()");
    // The first node is fetched anew each round, since Stop can destroy the voice together with
    // its node. Afterwards the old pointer is only compared, and it is used again only when it is
    // still the first one.
    while (AudioListNode<SoundChannelInstance>* node = m_Channels.First())
    {
        node->owner->Stop();
        // A voice whose kit stop failed is still first: it leaves all the same.
        if (m_Channels.First() == node)
            node->Unlink();
    }
    if (m_Holder != nullptr)
    {
        // Handles that outlive the instance share this holder. Clearing the target before giving
        // up the reference makes them invalid instead of leaving them a pointer to freed memory.
        m_Holder->SetTarget(nullptr);
        m_Holder->Release();
        m_Holder = nullptr;
    }
    // The siblings form a ring, and a lone instance points at itself, so no null checks are
    // needed. Taking B out of A, B, C links A and C to each other; pointing B at itself then lets
    // the same steps run a second time without effect.
    m_SiblingPrev->m_SiblingNext = m_SiblingNext;
    m_SiblingNext->m_SiblingPrev = m_SiblingPrev;
    m_SiblingPrev = m_SiblingNext = this;
    // Only one of the two is released: a sub sound is freed with its container, and releasing it
    // as well would free it twice.
    if (m_FSB != nullptr)
        QUARN_SOUND_CALL(m_FSB->release());
    else if (m_Sound != nullptr)
        QUARN_SOUND_CALL(m_Sound->release());
    m_FSB = m_Sound = nullptr;
    m_ManagerNode.Unlink();
    m_Channels.Clear();
    m_PendingChannels.Clear();
    // Given up after the kit sound is released, so callbacks the kit makes while closing the sound
    // can still look up the clip.
    if (m_ClipReference != nullptr)
        m_ClipReference->Release();
    m_ClipReference = nullptr;
}

// Null both for an instance made without a clip and for one whose clip has gone since. The answer
// can change between calls, so each user asks again and tests it.
SampleClip* SoundInstance::GetSampleClip() const
{
    return m_ClipReference != nullptr ? static_cast<SampleClip*>(m_ClipReference->GetOwner()) : nullptr;
}

// Advances the load by at most one step per call. A plain sound goes from loading straight to
// loaded. A bank needs two calls or more: one finds the container open and picks the sub sound, a
// later one finds the sub sound ready. Loaded and failed are final, and the call then does
// nothing.
void SoundInstance::UpdateLoadState()
{
    AssertMainThread("void SoundHandle::Instance::UpdateLoadState()");
    FMOD_OPENSTATE state = FMOD_OPENSTATE_READY;
    if (m_LoadState == SoundHandleShared::kLoadStateLoading)
    {
        if (m_FSB == nullptr || m_FSB->getOpenState(&state, nullptr, nullptr, nullptr) != FMOD_OK)
        {
            // A call that did not return FMOD_OK can still have written the state. An error there
            // ends the load, and anything else leaves the instance to be polled again.
            if (state == FMOD_OPENSTATE_ERROR)
                m_LoadState = SoundHandleShared::kLoadStateFailed;
            return;
        }
        if (state == FMOD_OPENSTATE_ERROR)
            m_LoadState = SoundHandleShared::kLoadStateFailed;
        else if (state == FMOD_OPENSTATE_READY)
        {
            PickSubSound(this);
            // Without a container, m_Sound is the very sound that has just been found ready, so
            // there is nothing more to wait for.
            m_LoadState = m_FSB != nullptr ? SoundHandleShared::kLoadStateSubSoundLoading : SoundHandleShared::kLoadStateLoaded;
        }
    }
    else if (m_LoadState == SoundHandleShared::kLoadStateSubSoundLoading)
    {
        if (m_Sound == nullptr || m_Sound->getOpenState(&state, nullptr, nullptr, nullptr) != FMOD_OK)
        {
            if (state == FMOD_OPENSTATE_ERROR)
                m_LoadState = SoundHandleShared::kLoadStateFailed;
            return;
        }
        if (state == FMOD_OPENSTATE_ERROR)
            m_LoadState = SoundHandleShared::kLoadStateFailed;
        else if (state == FMOD_OPENSTATE_READY)
        {
            // The user data given at the open went to the container. The sub sound is a kit object
            // of its own and needs it set separately for callbacks to find the instance.
            QUARN_SOUND_CALL(m_Sound->setUserData(&m_UserData));
            m_LoadState = SoundHandleShared::kLoadStateLoaded;
        }
    }
}

// Called by a handle that has just let go. A null holder means that Dispose has already detached
// the instance.
void SoundInstance::ReleaseIfNotReferenced()
{
    AssertMainThread("void SoundHandle::Instance::ReleaseIfNotReferenced()");
    // One reference is the instance's own. With two handles the count is 3: dropping the first
    // gives 2 and nothing happens, dropping the second gives 1 and the sound is queued for
    // destruction.
    if (m_Holder == nullptr || m_Holder->GetReferenceCount() != 1)
        return;
    // An instance whose open is still under way is passed over here.
    if (m_LoadState != SoundHandleShared::kLoadStateLoaded && m_LoadState != SoundHandleShared::kLoadStateFailed)
        return;
    if (SoundManager* manager = GetSoundManager())
        manager->DisposeSound(this);
}

// Ends the instance even while handles to it exist: its voices stop, the handles turn invalid, and
// it is queued for destruction. The memory lives on until the manager's update or flush finds the
// kit's open finished.
void SoundInstance::Dispose()
{
    AssertMainThread("void SoundHandle::Instance::Dispose()");
    // Keeps the count above one while the voices go, as each voice holds a handle too. With one
    // voice the count is 3 (own, this one, the voice's) and falls to 2, so ReleaseIfNotReferenced
    // does not step in halfway.
    SoundHandle keep(this);
    m_Channels.ForEach([](SoundChannelInstance* channel) { channel->Stop(); });
    if (m_Holder != nullptr)
    {
        // With the target cleared, the handle above finds no instance when it is dropped at the
        // end, and so does not start a second disposal.
        m_Holder->SetTarget(nullptr);
        m_Holder->Release();
        m_Holder = nullptr;
    }
    m_SiblingPrev->m_SiblingNext = m_SiblingNext;
    m_SiblingNext->m_SiblingPrev = m_SiblingPrev;
    m_SiblingPrev = m_SiblingNext = this;
    if (SoundManager* manager = GetSoundManager())
        manager->DisposeSound(this);
}

// Returns a new voice, or an empty one when the sound cannot play. The handle is input and output:
// when a sibling instance has to take the play, it is changed to name that sibling, which is why
// SoundHandle::CreateChannel passes itself.
SoundChannel SoundInstance::CreateChannel(SoundHandle& handle, bool paused)
{
    AssertMainThread("SoundChannel SoundHandle::Instance::CreateChannel(SoundHandle&, bool)");
    if (m_LoadState == SoundHandleShared::kLoadStateFailed)
        return SoundChannel();
    if (m_Disposed)
    {
        LogMessage("Error: Trying to play disposed sound!\n", 0, "", 0, 1);
        return SoundChannel();
    }
    SoundManager* manager = GetSoundManager();
    // An instance with this flag carries one voice at a time. The first play uses the instance
    // itself; a second one, made while the first is still listed, opens the same resource again as
    // a sibling with its own kit sound.
    if ((m_Flags & kSoundUnshared) != 0 && !m_Channels.Empty())
    {
        SoundInstance* sibling = nullptr;
        if (CreateSoundInstance(&sibling, m_Resource.m_Source.c_str(), m_Mode, GetSampleClip(), m_Resource.m_Size, m_Resource.m_Offset,
                nullptr) != FMOD_OK)
            return SoundChannel();
        SoundHandle siblingHandle = manager != nullptr ? manager->IntegrateFMODSound(sibling, m_Resource, m_Flags, m_SubSoundIndex, SoundHandleShared::kLoadStateLoading)
                                                       : SoundHandle();
        if (!siblingHandle.IsValid())
        {
            // Without a manager the sibling has entered no list, so it has no other owner and is
            // deleted here.
            if (manager == nullptr)
                DeleteSoundInstance(sibling);
            return SoundChannel();
        }
        // Inserts the sibling right after this instance: A, C becomes A, B, C. The old neighbour's
        // back link is set before m_SiblingNext is overwritten, because that field is the only way
        // to reach the neighbour.
        sibling->m_SiblingNext = m_SiblingNext;
        sibling->m_SiblingPrev = this;
        m_SiblingNext->m_SiblingPrev = sibling;
        m_SiblingNext = sibling;
        if (sibling->m_LoadState == SoundHandleShared::kLoadStateFailed)
        {
            manager->DisposeSound(sibling);
            return SoundChannel();
        }
        // This may give up the caller's reference to the present instance, and from here on only
        // the sibling is used.
        handle = siblingHandle;
        // The recursion is one level deep: the sibling has no voice yet, so it does not open a
        // further sibling.
        if (sibling->m_LoadState == SoundHandleShared::kLoadStateLoaded)
            return sibling->CreateChannel(handle, paused);
        // The sibling is still opening, so the voice starts unbound and keeps its parameters in
        // its buffer. It is listed as pending, for Update to start it, and as a channel, so that
        // disposal stops it and the next play sees the sibling as taken.
        SoundChannel channel = SoundChannel::Create(handle, paused);
        sibling->m_PendingChannels.PushBack(channel->m_PendingNode);
        sibling->m_Channels.PushBack(channel->m_SoundChannelNode);
        return channel;
    }
    if (m_LoadState == SoundHandleShared::kLoadStateLoaded)
    {
        SoundChannel channel = SoundChannel::Create(handle, paused);
        FMOD::System* system = KitSystem();
        FMOD::Channel* kitChannel = nullptr;
        // Started paused; the voice object decides about the pause once the kit channel is bound
        // to it.
        const FMOD_RESULT result = system != nullptr ? system->playSound(FMOD_CHANNEL_FREE, m_Sound, true, &kitChannel) : FMOD_ERR_UNINITIALIZED;
        if (result == FMOD_OK && kitChannel != nullptr)
        {
            channel->SetFMODChannel(kitChannel);
            m_Channels.PushBack(channel->m_SoundChannelNode);
            return channel;
        }
        // A stream that is not ready is a delay and not a failure. The caller gets a valid voice
        // that waits, and Update retries it.
        if (result == FMOD_ERR_NOTREADY)
        {
            LogSoundWarning(FormatString("Streaming system overload -- deferring playback. FMOD Error: %s", FMOD_ErrorString(result)), ClipInstanceID(this));
            m_PendingChannels.PushBack(channel->m_PendingNode);
            m_Channels.PushBack(channel->m_SoundChannelNode);
            return channel;
        }
        if (result == FMOD_ERR_CHANNEL_ALLOC)
            LogSoundWarning(EngineString("Ran out of virtual channels. Sound will not be played."), ClipInstanceID(this));
        else
            LogSoundError(FormatString("Sound could not be played. FMOD Error: %s", FMOD_ErrorString(result)), ClipInstanceID(this));
        // Other refusals are final here, unlike those met by a voice that is already waiting.
        // Stopping the unbound voice destroys it, so the caller receives an empty one.
        channel->Stop();
        return SoundChannel();
    }
    // The sound is still opening: the voice waits on both lists and is started by the update that
    // finds the load complete.
    SoundChannel channel = SoundChannel::Create(handle, paused);
    m_PendingChannels.PushBack(channel->m_PendingNode);
    m_Channels.PushBack(channel->m_SoundChannelNode);
    return channel;
}

// Handles.

// An empty handle touches nothing shared: one is made, copied and dropped with its owner
// on any thread (clips are made on the loading thread). A handle of an instance is the
// main thread's.

SoundHandle::SoundHandle(Instance* instance) : m_Holder(instance != nullptr ? instance->m_Holder : nullptr)
{
    AssertMainThread("SoundHandle::SoundHandle(SoundHandle::Instance*)");
    // Both a null instance and one that Dispose has detached give an empty handle.
    if (m_Holder != nullptr)
        m_Holder->AddRef();
}

SoundHandle::SoundHandle(const SoundHandle& other) : m_Holder(other.m_Holder)
{
    if (m_Holder == nullptr)
        return;
    AssertMainThread("SoundHandle::SoundHandle(const SoundHandle&)");
    m_Holder->AddRef();
}

// The empty case returns before the thread check, which lets a clip with an unused handle be
// destroyed on another thread.
SoundHandle::~SoundHandle()
{
    if (m_Holder == nullptr)
        return;
    AssertMainThread("SoundHandle::~SoundHandle()");
    DropReference();
}

// Unlike copying, assignment checks the thread even when both handles are empty.
SoundHandle& SoundHandle::operator=(const SoundHandle& other)
{
    AssertMainThread("SoundHandle& SoundHandle::operator=(const SoundHandle&)");
    // Covers self-assignment, and also two handles of the same instance, where the count would not
    // change.
    if (m_Holder == other.m_Holder)
        return *this;
    if (other.m_Holder != nullptr)
        other.m_Holder->AddRef();
    // The new reference is counted and stored before the old one is dropped. Dropping it can queue
    // the old instance, and this handle must name the new one by then.
    ReferenceHolder<Instance>* old = m_Holder;
    m_Holder = other.m_Holder;
    if (old != nullptr)
    {
        // Read before Release, which may free the holder when this was its last reference. A
        // non-null target still keeps its own reference, so the holder survives in that case.
        Instance* target = old->GetTarget();
        old->Release();
        if (target != nullptr)
            target->ReleaseIfNotReferenced();
    }
    return *this;
}

// Empties the handle ahead of its destruction. It can be called again, or assigned to afterwards;
// on an empty handle nothing is dropped.
void SoundHandle::Release()
{
    AssertMainThread("void SoundHandle::Release()");
    DropReference();
}

void SoundHandle::DropReference()
{
    if (m_Holder == nullptr)
        return;
    ReferenceHolder<Instance>* old = m_Holder;
    // The handle is emptied first, so if the steps below lead back to this same handle, they find
    // nothing to drop a second time.
    m_Holder = nullptr;
    Instance* target = old->GetTarget();
    old->Release();
    if (target != nullptr)
        target->ReleaseIfNotReferenced();
}

// Never returns null: an empty or invalid handle gives a view without an instance, whose queries
// answer zero, none or false. The view lies in the handle and is refreshed only here, so use it
// within the expression and do not keep the pointer.
SoundHandleAPI* SoundHandle::operator->() const
{
    AssertMainThread("SoundHandleAPI* SoundHandle::operator->() const");
    m_View.m_Instance = GetInstance();
    return &m_View;
}

SoundChannel SoundHandle::CreateChannel(bool paused)
{
    AssertMainThread("SoundChannel SoundHandle::CreateChannel(bool)");
    Instance* instance = GetInstance();
    if (instance == nullptr || instance->m_LoadState == SoundHandleShared::kLoadStateFailed)
        return SoundChannel();
    // The handle passes itself along and may name a sibling instance after the call.
    return instance->CreateChannel(*this, paused);
}

void SoundHandle::ReleaseFromClip()
{
    AssertMainThread("void SoundHandle::ReleaseFromClip()");
    // The clip keeps the handle of the stream it opened for its last play; when that is
    // this handle's instance, the clip lets go so that its next play opens a new stream.
    Instance* instance = GetInstance();
    if (SampleClip* clip = instance != nullptr ? instance->GetSampleClip() : nullptr)
        clip->ReleaseSoundIfSame(*this);
}

// True for a stream opened from a region of known size. A stream integrated with a zero-sized
// resource answers false.
bool SoundHandle::IsResourceStream() const
{
    AssertMainThread("bool SoundHandle::IsResourceStream() const");
    const Instance* instance = GetInstance();
    return instance != nullptr && (instance->m_Mode & FMOD_CREATESTREAM) != 0 && instance->m_Resource.m_Size != 0;
}

// Creation.

FMOD_RESULT CreateSoundInstance(SoundInstance** out, const char* nameOrPath, FMOD_MODE mode, SampleClip* clip, uint64_t length, uint64_t fileOffset,
    FMOD_CREATESOUNDEXINFO* exinfo)
{
    if (out == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    FMOD_CREATESOUNDEXINFO local{};
    const bool localExinfo = exinfo == nullptr;
    if (localExinfo)
    {
        // The kit tells the layout of the record by this size, so it must be set; the other fields
        // start at zero.
        local.cbsize = sizeof(local);
        // The kit's length is 32-bit; a longer region saturates it, which the kit
        // refuses as too large to hold unless the file itself ends sooner.
        local.length = unsigned(std::min<uint64_t>(length, 0xFFFFFFFFu));
        local.fileoffset = fileOffset;
        // A blocking open names the expected bank type up front. If the kit refuses the format,
        // CreateKitSound clears the hint and tries once more.
        if ((mode & FMOD_NONBLOCKING) == 0)
            local.suggestedsoundtype = FMOD_SOUND_TYPE_FSB;
        exinfo = &local;
    }
    SoundInstance* instance = MakeInstance(mode);
    // A provisional state, which IntegrateFMODSound overwrites.
    instance->m_LoadState = (mode & FMOD_NONBLOCKING) != 0 ? SoundHandleShared::kLoadStateLoading : SoundHandleShared::kLoadStateSubSoundLoading;
    // Set before the open, because the kit may call back while createSound is still running. A
    // record supplied by the caller is written to as well.
    exinfo->userdata = &instance->m_UserData;
    FMOD::System* system = KitSystem();
    FMOD::Sound* sound = nullptr;
    const FMOD_RESULT result = system != nullptr ? CreateKitSound(system, nameOrPath, mode, exinfo, localExinfo, &sound) : FMOD_ERR_UNINITIALIZED;
    if (result != FMOD_OK)
    {
        LogMessage(FormatString("Error: Cannot create FMOD::Sound instance for resource %s, (%s)", SoundNameForMessage(nameOrPath, mode, exinfo, clip),
                       FMOD_ErrorString(result))
                       .c_str(),
            0, "", 0, 1);
        // The instance has entered no list, so it can be destroyed at once on the thread that made
        // it.
        DestroyInstance(instance);
        *out = nullptr;
        return result;
    }
    // Whether the sound has sub sounds is not known yet. It is parked in m_FSB with m_Sound null
    // until PickSubSound sorts the two out.
    instance->m_FSB = sound;
    instance->m_Sound = nullptr;
    // The instance keeps the clip's holder, so the kit's callbacks find the clip
    // while it lives and nothing once it is gone.
    if (clip != nullptr && clip->GetReferenceHolder() != nullptr)
    {
        clip->GetReferenceHolder()->AddRef();
        instance->m_ClipReference = clip->GetReferenceHolder();
    }
    *out = instance;
    // The caller now owns the instance, which is on no list yet. It must go to the manager's
    // IntegrateFMODSound or GetHandleFromFMODSound, or be given to DeleteSoundInstance.
    return FMOD_OK;
}

void DeleteSoundInstance(SoundInstance* instance)
{
    if (instance != nullptr)
        DestroyInstance(instance);
}

// The manager.

SoundManager* GetSoundManager()
{
    AssertMainThread("SoundManager* GetSoundManager()");
    AudioManager* manager = GetAudioManagerIfExists();
    return manager != nullptr ? manager->GetSoundManager() : nullptr;
}

SoundManager::SoundManager()
{
    AssertMainThread("SoundManager::SoundManager()");
    CallbackRegistry& callbacks = GetGlobalCallbacks();
    // The registered functions are static and look up the manager when called. The destructor
    // unregisters the same two.
    callbacks.exitPlayMode.Register(OnExitPlayModeStatic);
    callbacks.beforeDomainUnload.Register(OnBeforeDomainUnloadStatic);
}

SoundManager::~SoundManager()
{
    AssertMainThread("SoundManager::~SoundManager()");
    CallbackRegistry& callbacks = GetGlobalCallbacks();
    callbacks.exitPlayMode.Unregister(OnExitPlayModeStatic);
    callbacks.beforeDomainUnload.Unregister(OnBeforeDomainUnloadStatic);
    FMOD::System* system = KitSystem();
    // Waits until each open has ended, loaded or failed. The manager's update polls the states,
    // and the kit's update lets the opens proceed. Only then are the loaded sounds queued and
    // flushed, so no instance is destroyed in the middle of an open.
    while (!m_Loading.Empty())
    {
        Update();
        if (system != nullptr)
            system->update();
        std::this_thread::yield();
    }
    m_Loaded.ForEach([this](SoundInstance* instance) { DisposeSound(instance); });
    FlushDisposedSounds();
    m_Channels.Clear();
    m_Disposed.Clear();
}

// Takes the instance into the manager: records what it was made from, files it by its state and
// returns its handle. That handle counts as a reference, so dropping the last copy of it queues a
// loaded sound for disposal.
SoundHandle SoundManager::IntegrateFMODSound(SoundInstance* instance, const StreamedResource& resource, uint32_t flags, int32_t subSoundIndex,
    SoundHandleShared::LoadState state)
{
    AssertMainThread("SoundHandle SoundManager::IntegrateFMODSound(SoundHandle::Instance*, const StreamedResource&, UInt32, int, SoundHandleShared::LoadState)");
    // Must be set before PickSubSound below, which reads it.
    instance->m_SubSoundIndex = subSoundIndex;
    // A blocking open has finished by now, so the sub sound is picked here and the instance counts
    // as loaded without waiting for an update. A non-blocking one keeps the loading state and is
    // polled by Update.
    if ((instance->m_Mode & FMOD_NONBLOCKING) == 0 && state == SoundHandleShared::kLoadStateLoading && instance->m_FSB != nullptr)
    {
        PickSubSound(instance);
        state = SoundHandleShared::kLoadStateLoaded;
    }
    instance->m_Flags = flags;
    instance->m_LoadState = state;
    instance->m_Resource = resource;
    // A sound still opening has no m_Sound yet; UpdateLoadState sets the user data of its sub
    // sound later.
    if (instance->m_Sound != nullptr)
    {
        const FMOD_RESULT result = instance->m_Sound->setUserData(&instance->m_UserData);
        ReportKitError(kSoundManagerSource, __LINE__, "instance->m_Sound->setUserData(&instance->m_UserData)", result);
    }
    if (state == SoundHandleShared::kLoadStateLoaded)
        m_Loaded.PushBack(instance->m_ManagerNode);
    else
        m_Loading.PushBack(instance->m_ManagerNode);
    // Sounds of compression format 7 carry 2112 frames of encoder delay before the
    // clip's own samples: the loop window skips them.
    FMOD::Sound* windowed = instance->m_FSB != nullptr ? instance->m_FSB : instance->m_Sound;
    const SampleClip* clip = instance->GetSampleClip();
    if (windowed != nullptr && clip != nullptr && clip->m_CompressionFormat == 7)
    {
        constexpr unsigned int kEncoderDelay = 2112;
        // For example, 44100 Hz and 2 seconds give 88200 + 2112 = 90312, so the loop window is set
        // from frame 2112 to 90312.
        const float end = float(clip->m_Frequency) * clip->m_Length + float(kEncoderDelay);
        windowed->setLoopPoints(kEncoderDelay, FMOD_TIMEUNIT_PCM, static_cast<unsigned int>(end), FMOD_TIMEUNIT_PCM);
    }
    return SoundHandle(instance);
}

// Returns the sound of a resource, shared where possible. A loaded instance is reused when
// resource, sub sound index and mode all agree and it does not carry the unshared flag. Sounds
// still loading are not searched, so a second request made during an open creates a second
// instance. An empty handle means that the open failed.
SoundHandle SoundManager::GetHandle(const StreamedResource& resource, int32_t subSoundIndex, FMOD_MODE mode, uint32_t flags, SampleClip* clip, bool alwaysNew)
{
    AssertMainThread("SoundHandle SoundManager::GetHandle(const StreamedResource&, int, FMOD_MODE, UInt32, SampleClip*, bool)");
    if (!alwaysNew)
    {
        for (AudioListNode<SoundInstance>* node = m_Loaded.First(); node != nullptr; node = m_Loaded.Next(node))
        {
            SoundInstance* instance = node->owner;
            if (instance->m_Resource == resource && instance->m_SubSoundIndex == subSoundIndex && instance->m_Mode == mode &&
                (instance->m_Flags & kSoundUnshared) == 0)
                return SoundHandle(instance);
        }
    }
    SoundInstance* instance = nullptr;
    if (CreateSoundInstance(&instance, resource.m_Source.c_str(), mode, clip, resource.m_Size, resource.m_Offset, nullptr) != FMOD_OK)
        return SoundHandle();
    // The loading state is right for both modes: a blocking open is raised to loaded inside the
    // call.
    return IntegrateFMODSound(instance, resource, flags, subSoundIndex, SoundHandleShared::kLoadStateLoading);
}

// Makes a sound from a name, from bytes or from callbacks, outside the resource sharing of
// GetHandle. The opened sound is played itself, with no sub sound picked, and is filed as loaded
// at once. On failure the out handle is emptied and the kit's result returned.
FMOD_RESULT SoundManager::CreateSoundInternal(const char* nameOrData, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo, SoundHandle& out, uint32_t flags,
    SampleClip* clip)
{
    AssertMainThread("FMOD_RESULT SoundManager::CreateSoundInternal(const char*, FMOD_MODE, FMOD_CREATESOUNDEXINFO*, SoundHandle&, UInt32, SampleClip*)");
    SoundInstance* instance = MakeInstance(mode);
    instance->m_LoadState = (mode & FMOD_NONBLOCKING) != 0 ? SoundHandleShared::kLoadStateLoading : SoundHandleShared::kLoadStateSubSoundLoading;
    // The kit's callbacks of the sound (a script clip's reader) find the clip through it.
    if (clip != nullptr && clip->GetReferenceHolder() != nullptr)
    {
        // Taken before the open here, as the kit can call the reader while createSound is still
        // running. The destructor gives the reference back, on the failure path too.
        clip->GetReferenceHolder()->AddRef();
        instance->m_ClipReference = clip->GetReferenceHolder();
    }
    FMOD_CREATESOUNDEXINFO local{};
    const bool localExinfo = exinfo == nullptr;
    if (localExinfo)
    {
        // This record carries no length, so opening bytes in memory needs a record from the caller
        // that states it.
        local.cbsize = sizeof(local);
        if ((mode & FMOD_NONBLOCKING) == 0)
            local.suggestedsoundtype = FMOD_SOUND_TYPE_FSB;
        exinfo = &local;
    }
    exinfo->userdata = &instance->m_UserData;
    FMOD::System* system = KitSystem();
    FMOD::Sound* sound = nullptr;
    const FMOD_RESULT result = system != nullptr ? CreateKitSound(system, nameOrData, mode, exinfo, localExinfo, &sound) : FMOD_ERR_UNINITIALIZED;
    if (result != FMOD_OK)
    {
        LogMessage(FormatString("Error: Cannot create FMOD::Sound instance for resource %s, (%s)", SoundNameForMessage(nameOrData, mode, exinfo, clip),
                       FMOD_ErrorString(result))
                       .c_str(),
            0, "", 0, 1);
        DestroyInstance(instance);
        out = SoundHandle();
        return result;
    }
    // With no container recorded, the destructor releases m_Sound itself.
    instance->m_FSB = nullptr;
    instance->m_Sound = sound;
    out = IntegrateFMODSound(instance, StreamedResource(), flags, -1, SoundHandleShared::kLoadStateLoaded);
    return FMOD_OK;
}

SoundHandle SoundManager::GetHandleFromFMODSound(SoundInstance* instance, uint32_t flags, SampleClip* clip)
{
    AssertMainThread("SoundHandle SoundManager::GetHandleFromFMODSound(SoundHandle::Instance*, UInt32, SampleClip*)");
    (void)clip;
    // An instance that has just been opened holds its sound in m_FSB, a settled plain one in
    // m_Sound.
    FMOD::Sound* sound = instance != nullptr ? (instance->m_FSB != nullptr ? instance->m_FSB : instance->m_Sound) : nullptr;
    if (sound == nullptr)
        return SoundHandle();
    // A plain sound that is already loaded is found here, so a repeated call gives another handle
    // to the same instance and does not integrate it twice.
    for (AudioListNode<SoundInstance>* node = m_Loaded.First(); node != nullptr; node = m_Loaded.Next(node))
    {
        if (node->owner->m_LoadState == SoundHandleShared::kLoadStateLoaded && node->owner->m_Sound == sound)
            return SoundHandle(node->owner);
    }
    // Put back into the form of a sound just opened, which PickSubSound expects, whether it runs
    // now for a blocking open or later from UpdateLoadState.
    instance->m_FSB = sound;
    instance->m_Sound = nullptr;
    return IntegrateFMODSound(instance, StreamedResource(), flags, -1, SoundHandleShared::kLoadStateLoading);
}

void SoundManager::UpdateChannels()
{
    AssertMainThread("void SoundManager::UpdateChannels()");
    m_Channels.ForEach([](SoundChannelInstance* channel) { channel->Update(); });
}

// The order of the passes matters. A load that ends here gets its waiting voices started in the
// same call, and one that fails is queued and then destroyed by the last pass, also in the same
// call.
void SoundManager::Update()
{
    AssertMainThread("void SoundManager::Update()");
    UpdateChannels();
    m_Loading.ForEach([this](SoundInstance* instance) {
        instance->UpdateLoadState();
        if (instance->m_LoadState == SoundHandleShared::kLoadStateLoaded)
        {
            StartPendingChannels(instance);
            m_Loaded.PushBack(instance->m_ManagerNode);
        }
        else if (instance->m_LoadState == SoundHandleShared::kLoadStateFailed)
            DisposeSound(instance);
    });
    // Voices whose start was refused while their sound was loaded (the kit was not
    // ready, or had no free channel) are retried each update.
    m_Loaded.ForEach([](SoundInstance* instance) {
        if (!instance->m_PendingChannels.Empty())
            StartPendingChannels(instance);
    });
    m_Disposed.ForEach([](SoundInstance* instance) {
        // An instance still opening is not destroyed but polled on. The update that sees the open
        // end only changes the state, and the next one destroys the instance.
        if (instance->m_LoadState == SoundHandleShared::kLoadStateLoaded || instance->m_LoadState == SoundHandleShared::kLoadStateFailed)
            DestroyInstance(instance);
        else
            instance->UpdateLoadState();
    });
}

// Queues the instance and frees nothing, so it can be called while the lists are walked and while
// a caller still uses the instance. Until it is destroyed, handles may still reach it, but
// CreateChannel refuses to play it.
void SoundManager::DisposeSound(SoundInstance* instance)
{
    AssertMainThread("void SoundManager::DisposeSound(SoundHandle::Instance*)");
    // The flag makes a second request harmless, for instance when a voice's stop and Dispose both
    // end up here.
    if (instance->m_Disposed)
        return;
    m_Disposed.PushBack(instance->m_ManagerNode);
    instance->m_Disposed = true;
}

// Blocks the main thread until the disposed list is empty. Each pass is a full manager update, so
// other sounds go on loading and their voices may start meanwhile.
void SoundManager::FlushDisposedSounds()
{
    AssertMainThread("void SoundManager::FlushDisposedSounds()");
    FMOD::System* system = KitSystem();
    while (!m_Disposed.Empty())
    {
        Update();
        if (system != nullptr)
            system->update();
        // Tested again to avoid a sleep after the last one is gone. For a plain sound whose open
        // ends after 35 ms, the passes at about 0 to 30 ms find it opening, the one at 40 ms sees
        // it ready and the one at 50 ms destroys it.
        if (m_Disposed.Empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Ends the clip's integrated sounds, playing or not, and returns only when the kit has released
// them. Waiting here matters to a caller about to drop the data those sounds read.
void SoundManager::UnloadClip(SampleClip* clip)
{
    AssertMainThread("void SoundManager::UnloadClip(SampleClip*)");
    const StreamedResource* resource = clip != nullptr && clip->IsDerivedFrom(&AudioClip::s_TypeRecord) ? &static_cast<AudioClip*>(clip)->GetResource() : nullptr;
    auto belongs = [clip, resource](SoundInstance* instance) {
        SampleClip* owner = instance->GetSampleClip();
        // An instance belongs to its living clip. One whose clip is gone is matched by resource
        // instead, which only an AudioClip has. A null clip matches the instances that have no
        // living clip.
        return owner == clip || (owner == nullptr && resource != nullptr && instance->m_Resource == *resource);
    };
    // An instance still opening is disposed as it is: its waiting voices are stopped
    // unbound, never started, and the flush polls it until the kit has ended the open.
    m_Loading.ForEach([&](SoundInstance* instance) {
        if (belongs(instance))
            instance->Dispose();
    });
    m_Loaded.ForEach([&](SoundInstance* instance) {
        if (belongs(instance))
            instance->Dispose();
    });
    FlushDisposedSounds();
    if (clip != nullptr)
        clip->m_ModifiedNode.Unlink();
}

void SoundManager::RegisterModifiedClip(SampleClip* clip)
{
    AssertMainThread("void SoundManager::RegisterModifiedClip(SampleClip*)");
    // Unlinked first, so registering a clip again moves it to the end of the list and does not
    // enter it twice.
    clip->m_ModifiedNode.Unlink();
    m_ModifiedClips.PushBack(clip->m_ModifiedNode);
}

void SoundManager::OnExitPlayModeStatic()
{
    AssertMainThread("static void SoundManager::OnExitPlayModeStatic()");
    if (SoundManager* manager = GetSoundManager())
        manager->OnExitPlayMode();
}

void SoundManager::OnBeforeDomainUnloadStatic()
{
    AssertMainThread("static void SoundManager::OnBeforeDomainUnloadStatic()");
    if (SoundManager* manager = GetSoundManager())
        manager->OnBeforeDomainUnload();
}

void SoundManager::OnExitPlayMode()
{
    // Unloading and reloading take the clips off the list or put them back: the list is
    // read first.
    std::vector<SampleClip*> clips;
    m_ModifiedClips.ForEach([&clips](SampleClip* clip) { clips.push_back(clip); });
    for (SampleClip* clip : clips)
    {
        // Clips that do not preload drop their data, to be loaded again on demand. The others, and
        // clips that are not an AudioClip, are reloaded from disk.
        if (!clip->m_PreloadAudioData && clip->IsDerivedFrom(&AudioClip::s_TypeRecord))
            static_cast<AudioClip*>(clip)->UnloadAudioData();
        else
            clip->ReloadFromDisk();
    }
}

void SoundManager::OnBeforeDomainUnload()
{
    // A clip may have several instances and may delete itself (and dispose them): the
    // clips are collected once each, by instance id, and looked up again before each call.
    std::vector<int32_t> clips;
    m_Loaded.ForEach([&clips](SoundInstance* instance) {
        const SampleClip* clip = instance->GetSampleClip();
        if (clip != nullptr && std::find(clips.begin(), clips.end(), clip->GetInstanceID()) == clips.end())
            clips.push_back(clip->GetInstanceID());
    });
    for (int32_t id : clips)
    {
        Object* object = FindInstanceIDInTable(id);
        // An earlier call may have deleted the clip, so the id can lead to nothing or to an object
        // of another type; both are skipped.
        if (object != nullptr && object->IsDerivedFrom(&SampleClip::s_TypeRecord))
            static_cast<SampleClip*>(object)->OnBeforeDomainUnload();
    }
}

// Queries and sample data.

namespace
{
    // The gate of most queries below. While a sub sound is still opening m_Sound is already set,
    // so the load state is tested too; the queries answer 0 until then.
    bool Loaded(const SoundInstance* instance)
    {
        return instance != nullptr && instance->m_LoadState == SoundHandleShared::kLoadStateLoaded && instance->m_Sound != nullptr;
    }

    // The instance's own size plus what the kit reports. A sound that is not loaded counts its own
    // size only, and so does one whose kit call leaves the size at 0.
    size_t InstanceMemory(const SoundInstance* instance)
    {
        AssertMainThread("size_t SoundHandle::Instance::GetMemoryInfoInternal() const");
        size_t total = sizeof(SoundInstance);
        if (instance->m_LoadState != SoundHandleShared::kLoadStateLoaded)
            return total;
        unsigned int size = 0;
        // The container is asked in place of its sub sound, never both.
        if (instance->m_FSB != nullptr)
            QUARN_SOUND_CALL(instance->m_FSB->getMemoryInfo(FMOD_MEMORY_ALL, 0, &size, NULL));
        else if (instance->m_Sound != nullptr)
            QUARN_SOUND_CALL(instance->m_Sound->getMemoryInfo(FMOD_MEMORY_ALL, 0, &size, NULL));
        return total + size;
    }

    // These are the formats the two converters have a case for. A format added here needs a case
    // in both, as they leave the output untouched for the others.
    bool AcceptsSampleData(int32_t format)
    {
        return format == FMOD_SOUND_FORMAT_PCM8 || format == FMOD_SOUND_FORMAT_PCM16 || format == FMOD_SOUND_FORMAT_PCM24 || format == FMOD_SOUND_FORMAT_PCMFLOAT;
    }

    // Locks the byte range of frames [offset, offset + frames) (counted in 64 bits, so
    // a negative or huge offset is refused rather than wrapped).
    bool LockFrames(SoundInstance* instance, int64_t offset, uint32_t frames, uint32_t frameBytes, uint32_t clipFrames, void** ptr1, void** ptr2,
        unsigned int* len1, unsigned int* len2)
    {
        (void)instance;
        (void)clipFrames;
        // A negative offset or one whose byte count does not fit the kit's 32-bit
        // range is refused like an offset past the end.
        const uint64_t offsetBytes = offset >= 0 ? uint64_t(offset) * frameBytes : ~uint64_t(0);
        const uint64_t lengthBytes = uint64_t(frames) * frameBytes;
        // Preset to a refusal, so that an offset which never reaches the kit is reported the same
        // way as one the kit rejects.
        FMOD_RESULT result = FMOD_ERR_INVALID_PARAM;
        // With 4-byte frames, offset 1000 asks for byte 4000. Offset 1073741824 gives 4294967296,
        // one past the 32-bit limit, and is refused; in 32 bits it would have wrapped to byte 0.
        if (offsetBytes <= 0xFFFFFFFFu && lengthBytes <= 0xFFFFFFFFu)
            result = instance->m_Sound->lock(unsigned(offsetBytes), unsigned(lengthBytes), ptr1, ptr2, len1, len2);
        if (result != FMOD_OK)
        {
            ReportKitError(kSoundManagerSource, __LINE__, "result = instance->m_Sound->lock(offsetBytes, lengthBytes, &ptr1, &ptr2, &len1, &len2)", result);
            return false;
        }
        return true;
    }

    // The PCM bytes a sample's data is read from or written to, as locked.
    struct LockedSampleData
    {
        FMOD_SOUND_FORMAT format;
        // The size of one channel's sample: 2 for 16-bit sound, so a stereo frame takes 4 bytes.
        uint32_t sampleBytes;
        // The bytes asked for, while len1 and len2 are what the kit actually locked.
        uint64_t lengthBytes;
        void* ptr1;
        // Null unless the locked range wraps at the end of the sound's buffer; the rest then lies
        // here.
        void* ptr2;
        unsigned int len1;
        unsigned int len2;
    };

    // What reading and writing a sample's data share (main thread): a streamed sample
    // is refused with streamedMessage, a shared one with sharedMessage when one is given,
    // a compressed one with compressedMessage; frames past the clip's end are reported
    // by tooLong(clipFrames, frames) and dropped. copy(data) moves the samples of the
    // locked frames [offset, offset + frames) (or, when they cannot fit, warns and moves
    // none); the bytes are unlocked after it. True once the region was locked.
    template<class TooLong, class Copy>
    bool AccessSampleData(SoundInstance* instance, const char* streamedMessage, const char* sharedMessage, const char* compressedMessage, uint32_t frames,
        int64_t offset, TooLong tooLong, Copy copy)
    {
        if (instance == nullptr || instance->m_Sound == nullptr)
            return false;
        if ((instance->m_Mode & FMOD_CREATESTREAM) != 0)
        {
            LogMessage(streamedMessage, 0, "", 0, 1, ClipInstanceID(instance));
            return false;
        }
        // Only a caller that passes this message is stopped by the flag: writing does, reading
        // does not.
        if (sharedMessage != nullptr && (instance->m_Flags & kSoundUnshared) != 0)
        {
            LogMessage(sharedMessage, 0, "", 0, 1, ClipInstanceID(instance));
            return false;
        }
        LockedSampleData data = {};
        // If the format query fails, this value stays and the check below refuses the sound.
        data.format = FMOD_SOUND_FORMAT_NONE;
        int channels = 0, bits = 0;
        ReportKitError(kSoundManagerSource, __LINE__, "instance->m_Sound->getFormat(NULL, &format, &numChannels, &bitsPerSample)",
            instance->m_Sound->getFormat(nullptr, &data.format, &channels, &bits));
        if (!AcceptsSampleData(data.format))
        {
            LogMessage(compressedMessage, 0, "", 0, 1, ClipInstanceID(instance));
            return false;
        }
        unsigned int clipFrames = 0;
        ReportKitError(kSoundManagerSource, __LINE__, "instance->m_Sound->getLength(&clipSampleCount, FMOD_TIMEUNIT_PCM)",
            instance->m_Sound->getLength(&clipFrames, FMOD_TIMEUNIT_PCM));
        if (frames > clipFrames)
        {
            // Called before the count is cut, so the message can use both numbers.
            tooLong(clipFrames, frames);
            // The limit is the whole clip, not what remains after the offset.
            frames = clipFrames;
        }
        data.sampleBytes = uint32_t(bits / 8);
        const uint32_t frameBytes = data.sampleBytes * uint32_t(channels);
        // No frames still asks the kit for the region: it refuses an empty one, which
        // is reported and answers false.
        if (!LockFrames(instance, offset, frames, frameBytes, clipFrames, &data.ptr1, &data.ptr2, &data.len1, &data.len2))
            return false;
        data.lengthBytes = uint64_t(frames) * frameBytes;
        copy(data);
        ReportKitError(kSoundManagerSource, __LINE__, "instance->m_Sound->unlock(ptr1, ptr2, len1, len2)",
            instance->m_Sound->unlock(data.ptr1, data.ptr2, data.len1, data.len2));
        return true;
    }
}

SoundHandleShared::LoadState SoundHandleAPI::GetLoadState() const
{
    AssertMainThread("SoundHandleShared::LoadState SoundHandleAPI::GetLoadState() const");
    return m_Instance != nullptr ? m_Instance->m_LoadState : SoundHandleShared::kLoadStateNone;
}

uint32_t SoundHandleAPI::GetLengthPCM() const
{
    AssertMainThread("unsigned int SoundHandleAPI::GetLengthPCM() const");
    unsigned int length = 0;
    if (Loaded(m_Instance))
        ReportKitError(kSoundManagerSource, __LINE__, "instance->m_Sound->getLength(&length, FMOD_TIMEUNIT_PCM)", m_Instance->m_Sound->getLength(&length, FMOD_TIMEUNIT_PCM));
    return length;
}

uint32_t SoundHandleAPI::GetLengthMS() const
{
    AssertMainThread("float SoundHandleAPI::GetLengthMS() const");
    unsigned int length = 0;
    if (Loaded(m_Instance))
        ReportKitError(kSoundManagerSource, __LINE__, "instance->m_Sound->getLength(&length, FMOD_TIMEUNIT_MS)", m_Instance->m_Sound->getLength(&length, FMOD_TIMEUNIT_MS));
    return length;
}

int32_t SoundHandleAPI::GetChannelCount() const
{
    AssertMainThread("int SoundHandleAPI::GetNumChannels() const");
    int channels = 0;
    if (Loaded(m_Instance))
        ReportKitError(kSoundManagerSource, __LINE__, "instance->m_Sound->getFormat(NULL, NULL, &channels, NULL)",
            m_Instance->m_Sound->getFormat(nullptr, nullptr, &channels, nullptr));
    return channels;
}

int32_t SoundHandleAPI::GetMusicChannelCount() const
{
    AssertMainThread("int SoundHandleAPI::GetMusicChannelCount() const");
    int channels = 0;
    // Asked without the loaded check. A failure is answered with 0 and not reported, since sounds
    // other than music modules have no such channels.
    if (m_Instance == nullptr || m_Instance->m_Sound == nullptr || m_Instance->m_Sound->getMusicNumChannels(&channels) != FMOD_OK)
        return 0;
    return channels;
}

int32_t SoundHandleAPI::GetBitsPerSample() const
{
    AssertMainThread("int SoundHandleAPI::GetBitsPerSample() const");
    int bits = 0;
    if (Loaded(m_Instance))
        ReportKitError(kSoundManagerSource, __LINE__, "instance->m_Sound->getFormat(NULL, NULL, NULL, &bits)", m_Instance->m_Sound->getFormat(nullptr, nullptr, nullptr, &bits));
    return bits;
}

float SoundHandleAPI::GetFrequency() const
{
    AssertMainThread("float SoundHandleAPI::GetFrequency() const");
    float frequency = 0.0f;
    if (Loaded(m_Instance))
        ReportKitError(kSoundManagerSource, __LINE__, "instance->m_Sound->getDefaults(&frequency, NULL, NULL, NULL)",
            m_Instance->m_Sound->getDefaults(&frequency, nullptr, nullptr, nullptr));
    return frequency;
}

size_t SoundHandleAPI::GetMemoryInfo(bool includeSiblings) const
{
    AssertMainThread("unsigned int SoundHandleAPI::GetMemoryInfo(bool) const");
    if (m_Instance == nullptr)
        return 0;
    if (!includeSiblings)
        return InstanceMemory(m_Instance);
    // The ring is walked once round. The do loop counts the starting instance before the
    // comparison, so a lone instance, which points at itself, is counted exactly once.
    size_t total = 0;
    const SoundInstance* at = m_Instance;
    do
    {
        total += InstanceMemory(at);
        at = at->m_SiblingNext;
    } while (at != m_Instance);
    return total;
}

// Can be non-null while the sub sound is still opening, so a result does not mean the sound is
// ready to play. This query makes no thread check.
FMOD::Sound* SoundHandleAPI::GetFMODSound() const
{
    return m_Instance != nullptr ? m_Instance->m_Sound : nullptr;
}

// Copies interleaved samples as floats. The output must hold frames times channels values, so 256
// stereo frames need 512. When the request is longer than the clip, the rest of the output is left
// as it was.
bool SoundHandleAPI::GetData(float* out, uint32_t frames, int64_t offset) const
{
    AssertMainThread("bool SoundHandleAPI::GetData(float*, unsigned int, unsigned int) const");
    SoundInstance* instance = m_Instance;
    return AccessSampleData(
        instance,
        "Cannot get data from streamed samples. If the AudioClip was created via AudioClip.Create and no PCM read callback was provided, the 'stream' "
        "argument must be false. For a disk-based AudioClip changing the load type to DecompressOnLoad on the AudioClip will allow modification of the data.",
        nullptr, "Cannot get data on compressed samples. Changing the load type to DecompressOnLoad on the AudioClip will fix this.", frames, offset,
        [instance](unsigned int clipFrames, uint32_t) {
            LogMessage(FormatString("Data longer than the AudioClip: %s. %i sample(s) copied", ClipName(instance), int(clipFrames)).c_str(), 0, "", 0, 512);
        },
        [out](const LockedSampleData& data) {
            if (data.ptr2 == nullptr)
                ConvertPCMToFloat(data.format, data.ptr1, data.len1, out);
            else if (uint64_t(data.len1) + data.len2 > data.lengthBytes)
            {
                // Nothing is copied; the regions are unlocked and the call answers true.
                LogMessage(FormatString("Array can not hold the number of samples (%d)", int(uint64_t(data.len1) + data.len2 - data.lengthBytes)).c_str(), 0, "", 0,
                    512);
            }
            else
            {
                ConvertPCMToFloat(data.format, data.ptr1, data.len1, out);
                // The second part continues where the first one ended, counted in samples: 800
                // bytes of 16-bit data fill 400 floats, so it starts at out + 400.
                ConvertPCMToFloat(data.format, data.ptr2, data.len2, out + data.len1 / data.sampleBytes);
            }
        });
}

// Writes interleaved floats into the sound, in the sound's own sample format. Writing 1500 frames
// to a clip of 1000 logs 500 as discarded and goes on with the first 1000.
bool SoundHandleAPI::SetData(const float* in, uint32_t frames, int64_t offset)
{
    AssertMainThread("bool SoundHandleAPI::SetData(const float*, unsigned int, unsigned int)");
    SoundInstance* instance = m_Instance;
    return AccessSampleData(
        instance,
        "Cannot set data on streamed samples. If the AudioClip was created via AudioClip.Create and no PCM read callback was provided, the 'stream' "
        "argument must be false. For a disk-based AudioClip changing the load type to DecompressOnLoad on the AudioClip will allow modification of the data.",
        "Cannot set data on shared sample", "Cannot set data on compressed samples. Changing the load type to DecompressOnLoad on the AudioClip will fix this.",
        frames, offset,
        [instance](unsigned int clipFrames, uint32_t wanted) {
            LogMessage(FormatString("Data too long to fit the audioclip: %s. %i sample(s) discarded", ClipName(instance), int(wanted - clipFrames)).c_str(), 0, "",
                0, 512);
        },
        [in](const LockedSampleData& data) {
            // The lengths are output bytes, and the converter works out from them how many floats
            // to read.
            ConvertFloatToPCM(data.format, in, data.len1, data.ptr1);
            if (data.ptr2 != nullptr)
                ConvertFloatToPCM(data.format, in + data.len1 / data.sampleBytes, data.len2, data.ptr2);
        });
}

// The length is in bytes, and a partial sample at the end is ignored. Integer samples are divided
// by the size of their negative range, so the lowest one gives exactly -1.0 and the highest stays
// just under 1.0.
void ConvertPCMToFloat(int32_t format, const void* in, uint32_t bytes, float* out)
{
    const uint8_t* p = static_cast<const uint8_t*>(in);
    switch (format)
    {
    case FMOD_SOUND_FORMAT_PCM8:
        // The bytes are signed: 0x80 gives -1.0, 0 gives silence and 0x7F gives 0.9921875.
        for (uint32_t i = 0; i < bytes; ++i)
            out[i] = float(int8_t(p[i])) * 0.0078125f;
        break;
    case FMOD_SOUND_FORMAT_PCM16:
    {
        const uint32_t n = bytes / 2;
        for (uint32_t i = 0; i < n; ++i)
        {
            int16_t value;
            // Copied bytewise because the locked address need not be aligned for 16-bit reads.
            std::memcpy(&value, p + i * 2, 2);
            out[i] = float(value) * (1.0f / 32768.0f);
        }
        break;
    }
    case FMOD_SOUND_FORMAT_PCM24:
    {
        const uint32_t n = bytes / 3;
        for (uint32_t i = 0; i < n; ++i)
        {
            const uint8_t* s = p + i * 3;
            // The three bytes, lowest first, go to the top of the word, and the shift back down
            // copies the sign. FF FF FF becomes 0xFFFFFF00 and then -1; without the detour it
            // would read as 16777215.
            const int32_t value = int32_t(uint32_t(s[2]) << 24 | uint32_t(s[1]) << 16 | uint32_t(s[0]) << 8) >> 8;
            out[i] = float(value) * (1.0f / 8388608.0f);
        }
        break;
    }
    case FMOD_SOUND_FORMAT_PCMFLOAT:
        std::memcpy(out, in, bytes & ~3u);
        break;
    default:
        break;
    }
}

namespace
{
    // Scales to the integer range, truncating toward zero and saturating at both
    // ends (a NaN becomes 0). Keeping only the low bits instead would store a
    // full-scale 1.0 as the most negative sample, a click at every peak.
    inline int32_t SaturatedSample(float value, float scale, int32_t maximum)
    {
        const float scaled = value * scale;
        // Only a NaN differs from itself.
        if (!(scaled == scaled))
            return 0;
        // Both limits are tested before the cast, as converting a float outside the integer's
        // range is undefined. With scale 32768, 1.0 gives 32768 and is held at 32767, -1.0 gives
        // exactly -32768, and 0.5 gives 16384.
        if (scaled >= float(maximum))
            return maximum;
        if (scaled <= -float(maximum) - 1.0f)
            return -maximum - 1;
        return int32_t(scaled);
    }
}

// The length counts output bytes, so the input must hold that many divided by the sample size. The
// scales match those of ConvertPCMToFloat, so integer samples read as floats and written back
// unchanged keep their values.
void ConvertFloatToPCM(int32_t format, const float* in, uint32_t bytes, void* out)
{
    uint8_t* p = static_cast<uint8_t*>(out);
    switch (format)
    {
    case FMOD_SOUND_FORMAT_PCM8:
        for (uint32_t i = 0; i < bytes; ++i)
            p[i] = uint8_t(int8_t(SaturatedSample(in[i], 128.0f, 127)));
        break;
    case FMOD_SOUND_FORMAT_PCM16:
    {
        const uint32_t n = bytes / 2;
        for (uint32_t i = 0; i < n; ++i)
        {
            const int16_t value = int16_t(SaturatedSample(in[i], 32768.0f, 32767));
            std::memcpy(p + i * 2, &value, 2);
        }
        break;
    }
    case FMOD_SOUND_FORMAT_PCM24:
    {
        const uint32_t n = bytes / 3;
        for (uint32_t i = 0; i < n; ++i)
        {
            const uint32_t value = uint32_t(SaturatedSample(in[i], 8388608.0f, 8388607));
            // Stored lowest byte first, the order the reader expects: -2 becomes FE FF FF. The
            // dropped top byte holds only copies of the sign, because the value was limited to 24
            // bits.
            p[i * 3] = uint8_t(value);
            p[i * 3 + 1] = uint8_t(value >> 8);
            p[i * 3 + 2] = uint8_t(value >> 16);
        }
        break;
    }
    case FMOD_SOUND_FORMAT_PCMFLOAT:
        // Float samples are copied as they are, so values beyond 1.0 and NaNs pass through without
        // the limiting of the integer formats.
        std::memcpy(out, in, bytes & ~3u);
        break;
    default:
        break;
    }
}

#undef QUARN_SOUND_CALL
