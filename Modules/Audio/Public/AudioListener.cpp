/*
 * Feeds the listener's pose and velocity to the kit and moves the filter units of its GameObject
 * onto the audio manager's FX_IgnoreVol group. AddToManager seeds the last position, joins the
 * manager's list, applies the filters and runs one update. From then on the manager's Update and
 * FixedUpdate walk that list, and the velocity mode decides which of the two does the work.
 * DoUpdate derives the velocity from the position its previous run stored, so one listener must be
 * driven from one of them. ApplyFilters runs again when a component is added and after a restart
 * of the sound system.
 */
#include "Modules/Audio/Public/AudioListener.h"

#include "Modules/Audio/Public/AudioFilter.h"
#include "Modules/Audio/Public/AudioLowPassFilter.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioCustomFilter.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/TimeManager.h"
#include "Modules/Audio/Public/sound/SoundUserData.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>

TypeRecord AudioListener::s_TypeRecord;

namespace
{
    constexpr const char* kAudioListenerSource = "Modules/Audio/Public/AudioListener";
    constexpr int32_t kListenerLogWarning = 0x200;

    // A unit direction, or zero for one too short (or not a number) to have a direction.
    FMOD_VECTOR UnitOrZero(const Vector3f& v)
    {
        const float length = Magnitude(v);
        // The test is negated on purpose: a comparison with NaN is false, so a NaN length takes
        // the zero branch too instead of reaching the divisions.
        if (!(length > 1e-5f))
            return FMOD_VECTOR{0.0f, 0.0f, 0.0f};
        return FMOD_VECTOR{v.x / length, v.y / length, v.z / length};
    }

    // An added component may bring a filter, so the whole set is applied again. Units already on
    // the group are taken off and added back, not doubled.
    void OnListenerAddComponent(Object* receiver, int32_t, MessageData&)
    {
        static_cast<AudioListener*>(receiver)->ApplyFilters();
    }
}

AudioListener::AudioListener(MemoryLabel label, CreationMode mode)
    : AudioBehaviour(label, mode), m_WorldToLocal(Matrix4x4f::identity)
{
}

AudioListener::~AudioListener()
{
    // Harmless when RemoveFromManager has already run: a node with null links returns at once.
    m_Node.Unlink();
}

void AudioListener::Reset()
{
    AudioBehaviour::Reset();
    m_ExtensionProperties.FreeAll();
}

void AudioListener::InitializeClass()
{
    GetMessageHandler().RegisterMessageCallback(&AudioListener::s_TypeRecord, kOnDidAddComponent, OnListenerAddComponent, &Component::s_TypeRecord);
}

void AudioListener::AddToManager()
{
    // Starting from the current position gives the first DoUpdate below a velocity of zero rather
    // than a jump from the origin.
    if (Transform* transform = m_GameObject != nullptr ? m_GameObject->GetTransformPtr() : nullptr)
        m_LastPosition = transform->GetPosition();
    if (AudioManager* manager = GetAudioManagerIfExists())
        manager->AddListener(this);
    ApplyFilters();
    DoUpdate();
}

void AudioListener::RemoveFromManager()
{
    if (AudioManager* manager = GetAudioManagerIfExists())
        manager->RemoveListener(this);
    else
        m_Node.Unlink();
}

void AudioListener::ResolveVelocityUpdateMode()
{
    // 0 means undecided. The answer, 1 with a rigid body on the GameObject or an ancestor and 2
    // otherwise, is stored, so a later change of parent has no effect until the mode is set back
    // to 0.
    if (m_VelocityUpdateMode == 0)
        m_VelocityUpdateMode = AudioManager::ResolveVelocityUpdateMode(m_GameObject);
}

void AudioListener::Update()
{
    ResolveVelocityUpdateMode();
    if (m_VelocityUpdateMode == 2)
        DoUpdate();
}

void AudioListener::FixedUpdate()
{
    ResolveVelocityUpdateMode();
    // Mode 1 measures in the fixed step, where a rigid body moves; measured per frame, its
    // velocity would swing between zero and too much.
    if (m_VelocityUpdateMode == 1)
        DoUpdate();
}

void AudioListener::DoUpdate()
{
    Transform* transform = m_GameObject != nullptr ? m_GameObject->GetTransformPtr() : nullptr;
    if (transform == nullptr)
        return;
    const Vector3f position = transform->GetPosition();
    m_WorldToLocal = transform->GetWorldToLocalMatrix();
    const TimeManager* time = GetTimeManagerPtr();
    // Without a time manager the factor is 0 and the velocity is zero. Moving 0.5 units in a step
    // of 0.02 s gives 0.5 × 50 = 25 units per second.
    const float inverseDelta = time != nullptr ? time->GetActiveClock().m_InvDeltaTime : 0.0f;
    m_Velocity = (position - m_LastPosition) * inverseDelta;
    const FMOD_VECTOR forward = UnitOrZero(transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f)));
    const FMOD_VECTOR up = UnitOrZero(transform->TransformDirection(Vector3f(0.0f, 1.0f, 0.0f)));
    if (AudioManager* manager = GetAudioManagerIfExists())
        manager->SetListenerAttributes(FMOD_VECTOR{position.x, position.y, position.z}, FMOD_VECTOR{m_Velocity.x, m_Velocity.y, m_Velocity.z}, up,
            forward);
    // Stored after the velocity was taken from the old value; moved above that line, the velocity
    // would come out as zero.
    m_LastPosition = position;
    if (AudioLowPassFilter* lowPass = m_GameObject->QueryComponent<AudioLowPassFilter>())
    {
        // The listener has no distance to itself, so the first key's value is taken without
        // evaluating the curve. A value of 0.5 gives 0.5 × 21990 + 10 = 11005 Hz, and a curve
        // without keys gives 10 Hz.
        const AnimationCurve& curve = lowPass->GetCustomCutoffCurve();
        lowPass->SetDSPCutoffFrequency(AudioLowPassFilter::LevelToFrequency(curve.GetKeyCount() > 0 ? curve.GetKey(0).value : 0.0f));
    }
}

void AudioListener::ApplyFilters()
{
    AudioManager* manager = GetAudioManagerIfExists();
    // The group exists between a successful start and CloseFMOD, which sets it to null; outside
    // that span there is nothing to attach to.
    if (m_GameObject == nullptr || manager == nullptr || manager->GetChannelGroupFXIgnoreVolume() == nullptr)
        return;
    for (int32_t i = 0; i < m_GameObject->GetComponentCount(); ++i)
    {
        Component* component = m_GameObject->GetComponentAtIndex(i);
        FMOD::DSP* dsp = nullptr;
        if (component->IsDerivedFrom(&AudioFilter::s_TypeRecord))
            dsp = static_cast<AudioFilter*>(component)->GetOrCreateDSP();
        else
            dsp = GetScriptFilterDSP(component, m_GameObject->IsActive());
        if (dsp == nullptr)
            continue;
        void* userData = nullptr;
        dsp->getUserData(&userData);
        if (AudioCustomFilter* filter = AudioCustomFilter::FromUserData(userData))
        {
            // A script filter has one unit and can sit in one chain. If a source already plays
            // through it, it stays there and the listener does without it.
            if (filter->m_PlayingSource != nullptr)
            {
                LogMessage("GameObject has both an AudioSource and an AudioListener attached. While built-in filters like lowpass are "
                           "instantiated separately, the custom script DSP filter components may only be used by either the AudioSource or "
                           "AudioListener at a time. In this case it was attached to the AudioListener first, so it remains connected to this.",
                    0, "", 0, kListenerLogWarning, GetInstanceID());
                continue;
            }
            filter->m_PlayingListener = this;
        }
        // Taken out of its present place in the graph first, so that repeated calls leave the unit
        // on the group once.
        ReportKitError(kAudioListenerSource, 172, "dsp->remove()", dsp->remove());
        ReportKitError(kAudioListenerSource, 173, "GetAudioManager().GetChannelGroup_FX_IgnoreVolume()->addDSP(dsp, 0)",
            manager->GetChannelGroupFXIgnoreVolume()->addDSP(dsp, nullptr));
    }
}

void AudioListener::ReleaseFilterDSPs()
{
    if (m_GameObject == nullptr)
        return;
    for (int32_t i = 0; i < m_GameObject->GetComponentCount(); ++i)
    {
        Component* component = m_GameObject->GetComponentAtIndex(i);
        // Sorts components by the same test as ApplyFilters. CloseFMOD calls this before it
        // releases the groups the units hang on.
        if (component->IsDerivedFrom(&AudioFilter::s_TypeRecord))
            static_cast<AudioFilter*>(component)->ReleaseDSP();
        else
            ReleaseScriptFilterDSP(component);
    }
}

void RegisterAudioListenerType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&AudioListener::s_TypeRecord, &AudioBehaviour::s_TypeRecord, "AudioListener",
        "", AudioListener::kClassID, int32_t(sizeof(AudioListener)), false, false);
    s_Info.factory = ProduceObjectOfClass<AudioListener>;
    s_Info.initializeClass = AudioListener::InitializeClass;
    s_Info.module = "Audio";
    TypeRegistry::RegisterType(s_Info);
}
