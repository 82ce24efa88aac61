/*
 * Generates five filter components from their parameter lists and registers them. Each list
 * applies a given macro to its rows, so the same rows expand into the reset, clamp, unit write and
 * serialization code and the four cannot drift apart. Update pushes the fields to the unit through
 * WriteParameters; for the reverb filter a preset first overwrites the fields. The setters here
 * store their value and then call Update so that the unit follows.
 */
#include "Modules/Audio/Public/AudioFilterComponents.h"

#include "Modules/Audio/Public/ReverbPresets.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/core/TransferFlags.h"

#include <algorithm>
#include <cstdint>

namespace
{
    // ApplyPreset checks its index against kPresetCount but reads kReverbPresets, so the two
    // counts have to agree.
    static_assert(AudioReverbFilter::kPresetCount == kReverbPresetCount, "the filter's presets are the built-in ones");

    // Fills the caller's record and registers T as a child of AudioFilter. T must declare its own
    // s_TypeRecord and kClassID: without them the names would silently resolve to those inherited
    // from AudioFilter, such as class id 181.
    template<class T>
    void RegisterFilter(TypeRegistrationInfo& info, const char* name)
    {
        info = MakeTypeRegistrationInfo(&T::s_TypeRecord, &AudioFilter::s_TypeRecord, name, "", T::kClassID, int32_t(sizeof(T)), false, false);
        info.factory = ProduceObjectOfClass<T>;
        info.module = "Audio";
        TypeRegistry::RegisterType(info);
    }

    // Writes a listed parameter to its unit parameter; index -1 names none.
    template<int kUnitIndex, class T>
    void WriteParameter(FMOD::DSP* dsp, T value)
    {
        // Decided at compile time, so a row with index -1 produces no call at all. The kit takes
        // floats, so integer parameters are converted here. The unit must not be null;
        // WriteParameters checks that once for all rows.
        if constexpr (kUnitIndex >= 0)
            dsp->setParameter(kUnitIndex, float(value));
    }
}

#define QUARN_AUDIO_FILTER_RESET_PARAMETER(Type, name, defaultValue, minimum, maximum, unitIndex, flags) name = defaultValue;
// The bounds are cast to the field's type because std::clamp needs all three arguments to have one
// type. For a float field with bounds written as 0 and 1, a stored 1.5 becomes 1.0.
#define QUARN_AUDIO_FILTER_CLAMP_PARAMETER(Type, name, defaultValue, minimum, maximum, unitIndex, flags) \
    name = std::clamp(name, Type(minimum), Type(maximum));
#define QUARN_AUDIO_FILTER_WRITE_PARAMETER(Type, name, defaultValue, minimum, maximum, unitIndex, flags) \
    WriteParameter<unitIndex>(m_DSP, name);
// The field's identifier is also its name in the serialized data, so renaming a field changes the
// name under which its value is stored and looked up.
#define QUARN_AUDIO_FILTER_TRANSFER_PARAMETER(Type, name, defaultValue, minimum, maximum, unitIndex, flags) \
    transfer.Transfer(name, #name, flags);

// The members a filter component's parameter list gives; Update and anything else
// stay with the component. The parameters are stored after the filter's own fields
// and, like them, hold no object references: a remapping transfer skips them.
#define QUARN_AUDIO_FILTER_DEFINE(ClassName, unitType, PARAMETERS)                    \
    TypeRecord ClassName::s_TypeRecord;                                               \
    ClassName::ClassName(MemoryLabel label, CreationMode mode) : AudioFilter(label, mode, unitType) \
    {                                                                                 \
    }                                                                                 \
    ClassName::~ClassName()                                                           \
    {                                                                                 \
    }                                                                                 \
    void ClassName::Reset()                                                           \
    {                                                                                 \
        AudioFilter::Reset();                                                         \
        PARAMETERS(QUARN_AUDIO_FILTER_RESET_PARAMETER)                                \
    }                                                                                 \
    void ClassName::CheckConsistency()                                                \
    {                                                                                 \
        AudioFilter::CheckConsistency();                                              \
        PARAMETERS(QUARN_AUDIO_FILTER_CLAMP_PARAMETER)                                \
    }                                                                                 \
    void ClassName::WriteParameters()                                                 \
    {                                                                                 \
        if (m_DSP == nullptr)                                                         \
            return;                                                                   \
        PARAMETERS(QUARN_AUDIO_FILTER_WRITE_PARAMETER)                                \
    }                                                                                 \
    template<class TransferFunction>                                                  \
    void ClassName::Transfer(TransferFunction& transfer)                              \
    {                                                                                 \
        AudioFilter::Transfer(transfer);                                              \
        if constexpr (!IsRemapTransfer<TransferFunction>())                           \
        {                                                                             \
            PARAMETERS(QUARN_AUDIO_FILTER_TRANSFER_PARAMETER)                         \
        }                                                                             \
    }                                                                                 \
    QUARN_IMPLEMENT_OBJECT_SERIALIZE(ClassName)                                       \
    template void ClassName::Transfer(DirectWriteTransfer&);                          \
    template void ClassName::Transfer(DirectReadTransfer&);                           \
    template void ClassName::Transfer(TypeTreeGenerateTransfer&);                     \
    template void ClassName::Transfer(TypeTreeReadTransfer&);                         \
    template void ClassName::Transfer(PPtrRemapTransfer&);

// Each line emits a class's constructor, destructor, reset, clamping, unit write and
// serialization. The order of rows in a list is also the order in which its fields are
// transferred, so reordering rows changes the stored layout.
QUARN_AUDIO_FILTER_DEFINE(AudioHighPassFilter, FMOD_DSP_TYPE_HIGHPASS, QUARN_AUDIO_HIGH_PASS_PARAMETERS)
QUARN_AUDIO_FILTER_DEFINE(AudioEchoFilter, FMOD_DSP_TYPE_ECHO, QUARN_AUDIO_ECHO_PARAMETERS)
QUARN_AUDIO_FILTER_DEFINE(AudioDistortionFilter, FMOD_DSP_TYPE_DISTORTION, QUARN_AUDIO_DISTORTION_PARAMETERS)
QUARN_AUDIO_FILTER_DEFINE(AudioChorusFilter, FMOD_DSP_TYPE_CHORUS, QUARN_AUDIO_CHORUS_PARAMETERS)
QUARN_AUDIO_FILTER_DEFINE(AudioReverbFilter, FMOD_DSP_TYPE_SFXREVERB, QUARN_AUDIO_REVERB_PARAMETERS)

#undef QUARN_AUDIO_FILTER_DEFINE
#undef QUARN_AUDIO_FILTER_TRANSFER_PARAMETER
#undef QUARN_AUDIO_FILTER_WRITE_PARAMETER
#undef QUARN_AUDIO_FILTER_CLAMP_PARAMETER
#undef QUARN_AUDIO_FILTER_RESET_PARAMETER

void AudioHighPassFilter::Update()
{
    // Awake can call this before a unit exists; WriteParameters then does nothing, and
    // AddToManager calls Update again once it has made one.
    WriteParameters();
}

// Converting a float outside the range of uint32_t is undefined, so the value is tested first; NaN
// fails both comparisons. The limit is the largest float below 2 to the power of 32. Fractions are
// cut off: 500.9 is stored as 500, while -1 and 1e10 are stored as 0.
void AudioEchoFilter::SetDelay(float milliseconds)
{
    // Negative and non-finite values keep nothing meaningful: they become 0 here and
    // the unit's own bound applies.
    m_Delay = milliseconds >= 0.0f && milliseconds < 4294967040.0f ? uint32_t(milliseconds) : 0u;
    Update();
}

void AudioEchoFilter::Update()
{
    WriteParameters();
}

void AudioDistortionFilter::Update()
{
    WriteParameters();
}

void AudioChorusFilter::Update()
{
    WriteParameters();
}

void AudioReverbFilter::ApplyPreset()
{
    // An index outside the table means no preset: the fields stay as they are. With a valid index
    // the fields below are overwritten on every Update, so values set by hand last only while no
    // preset is selected.
    if (m_ReverbPreset < 0 || m_ReverbPreset >= kPresetCount)
        return;
    const ReverbPreset& row = kReverbPresets[m_ReverbPreset];
    m_Room = float(row.room);
    m_RoomHF = float(row.roomHF);
    // This level and the two reference frequencies below are the same for every preset and do not
    // come from the row.
    m_RoomLF = 0.0f;
    m_DecayTime = row.decayTime;
    m_DecayHFRatio = row.decayHFRatio;
    m_ReflectionsLevel = float(row.reflections);
    m_ReverbLevel = float(row.reverb);
    m_ReverbDelay = row.reverbDelay;
    m_HFReference = 5000.0f;
    m_LFReference = 250.0f;
    m_Diffusion = row.diffusion;
    m_Density = row.density;
}

void AudioReverbFilter::Update()
{
    // Must come before the write, or the unit would receive the values from before the preset was
    // applied.
    ApplyPreset();
    WriteParameters();
}

void AudioReverbFilter::SetReverbPreset(int32_t preset)
{
    // Stored without a range check, since ApplyPreset makes one. Going from a valid preset to an
    // index outside the table therefore keeps the numbers loaded last, as a starting point for
    // single changes.
    m_ReverbPreset = preset;
    Update();
}

void RegisterAudioFilterComponentTypes()
{
    // One record for each type, because RegisterFilter fills the record in place and a shared one
    // would be overwritten by the next registration. Being static, they stay valid after this
    // function returns.
    static TypeRegistrationInfo s_HighPass, s_Echo, s_Distortion, s_Chorus, s_Reverb;
    RegisterFilter<AudioHighPassFilter>(s_HighPass, "AudioHighPassFilter");
    RegisterFilter<AudioEchoFilter>(s_Echo, "AudioEchoFilter");
    RegisterFilter<AudioDistortionFilter>(s_Distortion, "AudioDistortionFilter");
    RegisterFilter<AudioChorusFilter>(s_Chorus, "AudioChorusFilter");
    RegisterFilter<AudioReverbFilter>(s_Reverb, "AudioReverbFilter");
}
