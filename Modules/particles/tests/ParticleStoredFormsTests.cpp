/*
 * Writes a sample of each stored particle type, damages the bytes and reads them back, to show
 * that a broken stream leaves a value that can still be written. ReadDamagedForms does the work
 * for one type in two rounds: first the stream cut short at many lengths, then each aligned word
 * overwritten in turn. The test at the end prepares samples with filled lists and non-default
 * modes, so that counts and nested records lie in the bytes being damaged.
 */
#include "Modules/particles/MinMaxCurve.h"
#include "Modules/particles/MinMaxGradient.h"
#include "Modules/particles/ParticleSystemSettings.h"
#include "Modules/particles/modules/EmissionModule.h"
#include "Modules/particles/modules/InheritVelocityModule.h"
#include "Modules/particles/modules/InitialModule.h"
#include "Modules/particles/modules/ShapeModule.h"
#include "Modules/particles/modules/SubModule.h"
#include "Modules/particles/modules/UVModule.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Every cut of the stream and every word replaced by a huge or negative count must
// read without touching memory outside the values (the sanitizers watch), and the
// value must still write out afterwards.
template<typename T>
void ReadDamagedForms(T& sample, const char* name)
{
    const std::vector<uint8_t> bytes = WriteDirect(sample);
    for (size_t cut = 0; cut < bytes.size(); cut += 3)
    {
        // A fresh value for each cut, so nothing read from a longer or shorter stream carries
        // over.
        T read;
        bool outOfBounds = false;
        ReadDirect(read, std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut)), 0, false, &outOfBounds);
        // Even a cut that drops just the last bytes has to be reported, since the loop stops
        // before the full length.
        EXPECT_TRUE(outOfBounds || cut == bytes.size()) << name << " cut at " << cut;
        WriteDirect(read);
    }
    const uint32_t replacements[] = { 0x7FFFFFFFu, 0xFFFFFFFFu, 0x80000000u, 46u };
    for (size_t word = 0; word + 4 <= bytes.size(); word += 4)
        for (uint32_t value : replacements)
        {
            std::vector<uint8_t> damaged = bytes;
            std::memcpy(damaged.data() + word, &value, 4);
            T read;
            ReadDirect(read, damaged);
            WriteDirect(read);
            T swapped;
            // The same damage read once more with byte swapping on, where each replaced word turns
            // into a different count.
            ReadDirect(swapped, damaged, 0, true);
            WriteDirect(swapped);
        }
}
}

TEST(ParticleStoredForms, DamagedStreamsReadWithoutHarm)
{
    MinMaxCurve curve;
    curve.Reset(kMinMaxCurveTwoCurves, 2.0f);
    ReadDamagedForms(curve, "MinMaxCurve");

    MinMaxGradient gradient;
    gradient.SetMode(kMinMaxGradientTwoGradients);
    ReadDamagedForms(gradient, "MinMaxGradient");

    EmissionModule emission;
    // Three bursts, the last with a curve of its own, put a list with nested curves into the
    // stream.
    emission.SetBurstCount(3);
    emission.GetBurst(2).countCurve.Reset(kMinMaxCurveCurve, 4.0f);
    ReadDamagedForms(emission, "EmissionModule");

    InitialModule initial;
    initial.startColor.SetMode(kMinMaxGradientTwoGradients);
    ReadDamagedForms(initial, "InitialModule");

    InheritVelocityModule inherit;
    ReadDamagedForms(inherit, "InheritVelocityModule");

    ParticleSystemSettings settings;
    ReadDamagedForms(settings, "ParticleSystemSettings");

    // The modules with lists and nested records.
    UVModule uv;
    uv.AddSprite(7);
    uv.AddSprite(8);
    ReadDamagedForms(uv, "UVModule");

    SubModule sub;
    sub.subEmitters.push_back(SubEmitterData { 3, 1, 2 });
    ReadDamagedForms(sub, "SubModule");

    ShapeModule shape;
    shape.arc.speed.Reset(kMinMaxCurveTwoCurves, 2.0f);
    ReadDamagedForms(shape, "ShapeModule");
}
