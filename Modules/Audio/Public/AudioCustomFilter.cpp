/*
 * Runs a script's audio callback as an effect unit inside the kit's mixer. Each filter makes a
 * unit whose user data is the filter itself; CustomFilterRead recovers it on the mixer thread,
 * copies the block into a shared managed array, invokes the script and copies the result out. The
 * arrays belong to a ScriptBufferPair, which sizes them from the running sound system and shortens
 * them in place for each request. The unit is made when first possible, starts bypassed, and is
 * released only after the source playing through it has been stopped.
 */
#include "Modules/Audio/Public/AudioCustomFilter.h"

#include "Modules/Audio/Public/AudioFilter.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/Public/sound/SoundUserData.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingThreadAttachment.h"
#include "Runtime/objects/Object.h"
#include "Runtime/threads/Thread.h"

#include <algorithm>
#include <cstring>

namespace
{
    constexpr const char* kAudioCustomFilterSource = "Modules/Audio/Public/AudioCustomFilter";
    constexpr uint32_t kCustomFilterTag = 0x41434654; // marks the user data of script filter units

    ManagedArrayPtr ArrayOf(const ManagedReference& reference)
    {
        return reinterpret_cast<ManagedArrayPtr>(reference.GetTarget());
    }

    // Overwrites only the length in the array's header. The allocation stays as it is and no
    // longer shows its true size, so the owner must remember the allocated length to restore it.
    void SetArrayLength(ManagedArrayPtr array, int32_t length)
    {
        uint64_t word = static_cast<uint64_t>(length);
        memcpy(reinterpret_cast<char*>(array) + kManagedArrayLengthOffset, &word, sizeof(word));
    }

    // Shortens the array in place to count elements; a count beyond the allocation is
    // refused, because the script would then read and write past the array's end.
    ManagedArrayPtr SizedArray(const ManagedReference& reference, int32_t allocated, int32_t count)
    {
        ManagedArrayPtr array = ArrayOf(reference);
        if (array == nullptr || count < 0 || count > allocated)
            return nullptr;
        // The length can go back up as well as down: with 4096 elements allocated, a request for
        // 512 followed by one for 4096 restores the full length. The header is written only when
        // the value changes.
        if (scripting::GetArrayLengthUnchecked(array) != count)
            SetArrayLength(array, count);
        return array;
    }

    ManagedArrayPtr MakeFloatArray(int32_t length)
    {
        ManagedClassPtr single = reinterpret_cast<ManagedClassPtr>(GetCommonScriptingClasses().Class(CommonManagedClassTable::kSingle));
        return scripting::CreateArray(single, sizeof(float), length);
    }

    // The unit's read on the kit's mixer thread: the script sees the input block as a
    // float array and its result becomes the output. The output block already holds
    // the input, so a script that does not run (disabled, throwing, or a block too
    // large for the shared array) passes the sound on unchanged.
    FMOD_RESULT CustomFilterRead(FMOD_DSP_STATE* state, float* inBuffer, float* outBuffer, unsigned int length, int inChannels, int)
    {
        void* userData = nullptr;
        reinterpret_cast<FMOD::DSP*>(state->instance)->getUserData(&userData);
        AudioCustomFilter* filter = AudioCustomFilter::FromUserData(userData);
        if (filter == nullptr || filter->m_Behaviour == nullptr || !filter->m_Behaviour->GetEnabled())
            return FMOD_OK;
        // Counted in 64 bits so that the product cannot wrap before it is compared with the
        // array's length. A block of 1024 frames with 2 channels needs 2048 floats.
        const int64_t count = static_cast<int64_t>(length) * inChannels;
        // The flag covers the whole stretch that touches managed state. The inner scope ends
        // before the flag is cleared, so the mutex and the thread attachment are already given up
        // when WaitForCallbackToFinish sees false.
        filter->m_InCallback.store(true, std::memory_order_release);
        {
            // The mixer thread belongs to the kit, so it is attached to the domain that CreateDSP
            // recorded before any managed object is used.
            scripting::ScopedThreadAttach attach(static_cast<MonoDomain*>(filter->m_Domain));
            ScriptBufferPair& buffers = GetAudioManager().GetScriptBufferPair();
            // All script filters share this one array, so the lock is held from the resize until
            // the result has been copied out; otherwise another filter could change the length or
            // the samples in between.
            MutexAutoLock lock(buffers.FilterMutex());
            ManagedArrayPtr array = count <= buffers.GetFilterLength() ? buffers.GetFilterArray(static_cast<int32_t>(count)) : nullptr;
            MonoBehaviour* behaviour = filter->m_Behaviour;
            ManagedObjectPtr instance = behaviour->GetInstance();
            if (array != nullptr && instance != nullptr)
            {
                float* samples = static_cast<float*>(scripting::GetArrayElementAddress(array, 0, sizeof(float)));
                memcpy(samples, inBuffer, static_cast<size_t>(count) * sizeof(float));
                ManagedMethodCall call;
                // The arguments follow the script method's parameter order: the samples, then the
                // channel count.
                call.ConstructForInstanceMethod(instance, behaviour->GetMethod(kScriptMethodOnAudioFilterRead));
                call.AddArray(array);
                call.AddInt(inChannels);
                call.SetLogContextInstanceID(behaviour->GetInstanceID());
                ManagedObjectPtr exception = nullptr;
                call.Invoke(&exception);
                // A script that throws may have rewritten part of the array already; skipping the
                // copy keeps half-processed samples out of the output.
                if (exception == nullptr)
                    memcpy(outBuffer, samples, static_cast<size_t>(count) * sizeof(float));
            }
        }
        filter->m_InCallback.store(false, std::memory_order_release);
        return FMOD_OK;
    }
}

ScriptBufferPair::ScriptBufferPair()
{
    // Without a running sound system this returns early and both lengths stay 0, so a request for
    // any samples gets null until a later Recreate succeeds.
    Recreate();
}

void ScriptBufferPair::Recreate()
{
    AudioManager* manager = GetAudioManagerIfExists();
    if (manager == nullptr || manager->IsAudioDisabled() || manager->GetFMODSystem() == nullptr)
        return;
    // Both locks are held so that no reader pairs an old array with a new length. The filter mutex
    // comes first, the order that anyone needing both must follow.
    MutexAutoLock filterLock(m_FilterMutex);
    MutexAutoLock pcmLock(m_PCMMutex);
    unsigned int blockLength = 0;
    int buffers = 0;
    manager->GetFMODSystem()->getDSPBufferSize(&blockLength, &buffers);
    int outputChannels = 0;
    int maxInputChannels = 0;
    manager->GetFMODSystem()->getSoftwareFormat(nullptr, nullptr, &outputChannels, &maxInputChannels, nullptr, nullptr);
    m_PCMReadLength = kPCMReadLength;
    m_PCMReadArray.AcquireStrong(reinterpret_cast<ManagedObjectPtr>(MakeFloatArray(m_PCMReadLength)));
    // Sized for the wider of the two layouts, because a block may arrive with any channel count up
    // to that. With 1024 frames, 2 output channels and at most 6 input channels this gives 6144
    // floats.
    m_FilterLength = static_cast<int32_t>(blockLength) * std::max(outputChannels, maxInputChannels);
    m_FilterArray.AcquireStrong(reinterpret_cast<ManagedObjectPtr>(MakeFloatArray(m_FilterLength)));
}

void ScriptBufferPair::Release()
{
    AudioManager* manager = GetAudioManagerIfExists();
    if (manager == nullptr || manager->IsAudioDisabled())
        return;
    struct Held
    {
        // A reference, so that the release below empties the member itself and not a copy.
        ManagedReference& reference;
        int32_t length;
    };
    for (Held held : {Held{m_PCMReadArray, m_PCMReadLength}, Held{m_FilterArray, m_FilterLength}})
    {
        if (!held.reference.HasHandle())
            continue;
        // The getters may have left a shorter length in the header; the allocated one is put back
        // while the handle still keeps the array alive.
        if (ManagedArrayPtr array = ArrayOf(held.reference))
            SetArrayLength(array, held.length);
        held.reference.Release();
    }
}

MonoArray* ScriptBufferPair::GetPCMReadArray(int32_t count)
{
    return SizedArray(m_PCMReadArray, m_PCMReadLength, count);
}

MonoArray* ScriptBufferPair::GetFilterArray(int32_t count)
{
    return SizedArray(m_FilterArray, m_FilterLength, count);
}

AudioCustomFilter::AudioCustomFilter(MonoBehaviour* behaviour) : m_Behaviour(behaviour), m_Tag(kCustomFilterTag)
{
    // Does nothing while audio is not running; GetOrCreateDSP tries again later.
    CreateDSP();
}

AudioCustomFilter::~AudioCustomFilter()
{
    // The unit's user data points at this object, so the unit has to go before the object does.
    ReleaseDSP();
    m_Tag = 0;
}

// The cast itself proves nothing; the tag comparison decides. It reads the memory as an
// AudioCustomFilter, so non-null user data must point at readable memory of that size.
AudioCustomFilter* AudioCustomFilter::FromUserData(void* userData)
{
    AudioCustomFilter* filter = static_cast<AudioCustomFilter*>(userData);
    return filter != nullptr && filter->m_Tag == kCustomFilterTag ? filter : nullptr;
}

void AudioCustomFilter::CreateDSP()
{
    if (m_DSP != nullptr || !IsAudioRunning())
        return;
    // Recorded here because the read callback runs on a thread that has no current domain of its
    // own to ask for.
    m_Domain = scripting::GetCurrentDomain();
    FMOD_DSP_DESCRIPTION description{};
    description.read = CustomFilterRead;
    description.userdata = this;
    ReportKitError(kAudioCustomFilterSource, __LINE__, "GetAudioManager().GetFMODSystem()->createDSP(&dspdesc, &m_DSP)",
        GetAudioManager().GetFMODSystem()->createDSP(&description, &m_DSP));
    // A failed creation leaves the pointer null. A new unit is bypassed, so the script is not
    // called until someone lifts the bypass, which this class does not do itself.
    if (m_DSP != nullptr)
        m_DSP->setBypass(true);
}

FMOD::DSP* AudioCustomFilter::GetOrCreateDSP()
{
    CreateDSP();
    return m_DSP;
}

void AudioCustomFilter::ReleaseDSP()
{
    if (m_DSP == nullptr)
        return;
    // A source destroyed before the script has left the instance table.
    if (m_PlayingSource != nullptr && FindInstanceIDInTable(m_PlayingSourceID) == m_PlayingSource)
        m_PlayingSource->Stop(true);
    // Forgotten even when the source was already gone. The stored id may keep its old value, since
    // the null pointer is tested first.
    m_PlayingSource = nullptr;
    ReportKitError(kAudioCustomFilterSource, __LINE__, "m_DSP->release()", m_DSP->release());
    m_DSP = nullptr;
}

void AudioCustomFilter::SetPlayingSource(AudioSource* source)
{
    m_PlayingSource = source;
    // The id is taken while the source is alive; ReleaseDSP could not read it from a destroyed
    // source.
    m_PlayingSourceID = source != nullptr ? source->GetInstanceID() : 0;
}

void AudioCustomFilter::WaitForCallbackToFinish() const
{
    // Polls the flag that CustomFilterRead sets. Do not call this while holding the filter mutex:
    // the callback raises the flag before it takes that mutex and could then never lower it.
    while (m_InCallback.load(std::memory_order_acquire))
        Thread::Sleep(0.01);
}

namespace
{
    MonoBehaviour* AsScript(Component* component)
    {
        // The type test guards the static cast and lets both functions below accept any component,
        // null included.
        return component != nullptr && component->IsDerivedFrom(&MonoBehaviour::s_TypeRecord) ? static_cast<MonoBehaviour*>(component) : nullptr;
    }
}

FMOD::DSP* GetScriptFilterDSP(Component* component, bool create)
{
    MonoBehaviour* behaviour = AsScript(component);
    if (behaviour == nullptr)
        return nullptr;
    return create ? behaviour->GetAudioFilterDSP() : behaviour->GetExistingAudioFilterDSP();
}

void ReleaseScriptFilterDSP(Component* component)
{
    if (MonoBehaviour* behaviour = AsScript(component))
        if (AudioCustomFilter* filter = behaviour->GetAudioCustomFilter())
            filter->ReleaseDSP();
}
