// A native audio plug-in for the tests: two spatializers (one of them applying the
// distance attenuation itself), an ambisonic decoder and a spatializer whose creation
// fails. The spatializers scale their input by their one parameter and halve the
// engine's distance attenuation; the decoder passes its input on and keeps two
// parameters.

#include "Modules/Audio/Public/NativeAudioEffect.h"

#include <cstdlib>
#include <cstring>

namespace
{
    // Two slots cover the decoder's Width and Order; the spatializers expose slot 0 alone. Plain
    // floats, so calloc and free can manage the block without a constructor.
    struct TestEffectInstance
    {
        float parameters[2];
    };

    // Works from the engine's attenuation alone and ignores the other inputs: 0.8 comes back as
    // 0.4.
    int32_t HalveAttenuation(NativeAudioEffectState*, float, float attenuation, float* result)
    {
        *result = attenuation * 0.5f;
        return 0;
    }

    // Shared by the spatializers and the decoder, which are told apart by whether the state
    // carries spatializerData.
    int32_t CreateTestEffect(NativeAudioEffectState* state)
    {
        TestEffectInstance* instance = static_cast<TestEffectInstance*>(std::calloc(1, sizeof(TestEffectInstance)));
        // The start values equal the third number of each parameter's table row: Gain 1, Width
        // 0.5, Order 3. A spatializer's slot 1 is filled too, but its accessors refuse index 1.
        instance->parameters[0] = state->spatializerData != nullptr ? 1.0f : 0.5f;
        instance->parameters[1] = 3.0f;
        state->effectData = instance;
        // The decoder has no spatializerData to write the callback into.
        if (state->spatializerData != nullptr)
            state->spatializerData->distanceAttenuationCallback = HalveAttenuation;
        return 0;
    }

    // A nonzero result reports the failure. effectData is left untouched, so there is nothing to
    // release afterwards.
    int32_t FailToCreate(NativeAudioEffectState*)
    {
        return 1;
    }

    int32_t ReleaseTestEffect(NativeAudioEffectState* state)
    {
        std::free(state->effectData);
        return 0;
    }

    // Length counts frames of interleaved samples: 256 frames of 2 channels scale 512 floats. The
    // output is written in the input's channel layout.
    int32_t ScaleByGain(NativeAudioEffectState* state, float* input, float* output, uint32_t length, int32_t inputChannels, int32_t)
    {
        const float gain = static_cast<TestEffectInstance*>(state->effectData)->parameters[0];
        for (uint32_t i = 0; i < length * uint32_t(inputChannels); ++i)
            output[i] = input[i] * gain;
        return 0;
    }

    int32_t PassOn(NativeAudioEffectState*, float* input, float* output, uint32_t length, int32_t inputChannels, int32_t)
    {
        // memmove keeps the copy correct even if both pointers name overlapping buffers.
        std::memmove(output, input, sizeof(float) * length * uint32_t(inputChannels));
        return 0;
    }

    // Count must equal the definition's numParameters and not exceed the two slots. With Count 1,
    // index 1 returns 1 and changes nothing. Values are stored as given, not clamped to the
    // table's range.
    template <int Count>
    int32_t SetParameter(NativeAudioEffectState* state, int32_t index, float value)
    {
        if (index < 0 || index >= Count)
            return 1;
        static_cast<TestEffectInstance*>(state->effectData)->parameters[index] = value;
        return 0;
    }

    template <int Count>
    int32_t GetParameter(NativeAudioEffectState* state, int32_t index, float* value, char* valueText)
    {
        if (index < 0 || index >= Count)
            return 1;
        *value = static_cast<TestEffectInstance*>(state->effectData)->parameters[index];
        // The text is optional and the same for every parameter; it takes five bytes with its
        // terminator.
        if (valueText != nullptr)
            std::strcpy(valueText, "test");
        return 0;
    }

    const NativeAudioEffectParameterDefinition kGain[] = {{"Gain", "x", "Output gain", 0.0f, 4.0f, 1.0f, 1.0f, 1.0f, 0}};
    // A row's position is its parameter index, so this order must match the slots filled in
    // CreateTestEffect.
    const NativeAudioEffectParameterDefinition kDecoderParameters[] = {
        {"Width", "", "Decoded width", 0.0f, 1.0f, 0.5f, 1.0f, 1.0f, 0},
        {"Order", "", "Ambisonic order", 1.0f, 3.0f, 3.0f, 1.0f, 1.0f, 0},
    };

    NativeAudioEffectDefinition MakeDefinition(const char* name, uint64_t flags)
    {
        // Value-initialisation leaves whatever is not set here or by the callers zero or null.
        NativeAudioEffectDefinition definition{};
        definition.structSize = sizeof(NativeAudioEffectDefinition);
        definition.parameterStructSize = sizeof(NativeAudioEffectParameterDefinition);
        definition.flags = flags;
        std::strncpy(definition.name, name, sizeof(definition.name));
        definition.create = CreateTestEffect;
        definition.release = ReleaseTestEffect;
        return definition;
    }

    NativeAudioEffectDefinition MakeSpatializer(const char* name, uint64_t flags)
    {
        NativeAudioEffectDefinition definition = MakeDefinition(name, flags);
        definition.numParameters = 1;
        definition.parameters = kGain;
        definition.process = ScaleByGain;
        definition.setFloatParameter = SetParameter<1>;
        definition.getFloatParameter = GetParameter<1>;
        return definition;
    }

    NativeAudioEffectDefinition MakeDecoder()
    {
        NativeAudioEffectDefinition definition = MakeDefinition("QuarnTestDecoder", kNativeAudioEffectAmbisonicDecoder);
        definition.numParameters = 2;
        definition.parameters = kDecoderParameters;
        definition.process = PassOn;
        definition.setFloatParameter = SetParameter<2>;
        definition.getFloatParameter = GetParameter<2>;
        return definition;
    }

    NativeAudioEffectDefinition MakeFailing()
    {
        // Starts from a complete spatializer, so that only the creation step differs from a
        // working one.
        NativeAudioEffectDefinition definition = MakeSpatializer("QuarnTestBrokenSpatializer", kNativeAudioEffectSpatializer);
        definition.create = FailToCreate;
        definition.release = nullptr;
        return definition;
    }

    // The order matters: a smaller offered count drops entries from the end, so 3 leaves out the
    // failing spatializer and 2 the decoder as well.
    NativeAudioEffectDefinition s_Definitions[] = {
        MakeSpatializer("QuarnTestSpatializer", kNativeAudioEffectSpatializer),
        MakeSpatializer("QuarnTestSelfAttenuating", kNativeAudioEffectSpatializer | kNativeAudioEffectAppliesDistanceAttenuation),
        MakeDecoder(),
        MakeFailing(),
    };
    void* s_Offered[] = {&s_Definitions[0], &s_Definitions[1], &s_Definitions[2], &s_Definitions[3]};
    int32_t s_OfferedCount = 4;
}

// The caller receives a pointer to static storage and must not free it; the returned count says
// how many entries to read.
extern "C" int32_t QuarnGetAudioEffectDefinitions(void*** definitions)
{
    *definitions = s_Offered;
    return s_OfferedCount;
}

// The tests' control: offer only the first count definitions from now on.
extern "C" void QuarnTestOfferAudioEffects(int32_t count)
{
    // Count must lie between 0 and 4, the size of s_Offered. Only later calls of
    // QuarnGetAudioEffectDefinitions see the change.
    s_OfferedCount = count;
}
