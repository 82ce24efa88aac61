/*
 * Drives the kit from outside and compares its results with values worked out by hand. The solver
 * tests put a thread group into the manager's properties, add systems and probe sets, set lights
 * and environment, then call Update and FinishWork before reading the test textures' memory. The
 * other tests cover stored records, the falloff table, material buffers and commands posted to the
 * worker. Objects handed to a manager by pointer are declared before it, so that they outlive it.
 * Several tests also compare the kit's live allocation count before and after to catch leaks.
 */
#include "Runtime/GI/Enlighten/kit/EnlightenData.h"
#include "Runtime/GI/Enlighten/kit/EnlightenUpdateManager.h"
#include "Runtime/GI/Enlighten/kit/GeoHalf.h"
#include "Runtime/GI/Enlighten/kit/GeoMemory.h"
#include "Runtime/GI/Enlighten/kit/GeoStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using namespace Enlighten;

// An output the tests read back: RGBA8 or RGB9e5 words in a buffer of its own pitch.
class TestUpdater final : public IGpuTextureUpdater
{
public:
    // The pitch is in bytes and may exceed the row's texels. The 0xCD fill marks bytes that
    // nothing has written.
    TestUpdater(int32_t format, int32_t width, int32_t height, int32_t pitch)
        : m_Format(format)
        , m_Pitch(pitch)
        , m_Bytes(size_t(pitch) * size_t(height), 0xCD)
    {
        (void)width;
    }
    void Release() override {}
    void* GetData() override { return m_Bytes.data(); }
    int32_t GetRowPitch() const override { return m_Pitch; }
    int32_t GetSlicePitch() const override { return 0; }
    int32_t GetTransferHint() const override { return 1; }
    void BeginUpdate() override {}
    void CommitUpdate() override { ++commits; }
    void CancelUpdate() override {}
    void MarkChanged() override {}
    bool SupportsFormat(int32_t format) const override { return format == m_Format; }
    // Four bytes a texel: with a pitch of 64, texel (2, 1) starts at byte 72.
    const uint8_t* Texel(int32_t x, int32_t y) const { return m_Bytes.data() + size_t(y) * size_t(m_Pitch) + 4 * size_t(x); }
    int commits = 0;

private:
    int32_t m_Format;
    int32_t m_Pitch;
    std::vector<uint8_t> m_Bytes;
};

class TestTexture final : public IGpuTexture
{
public:
    explicit TestTexture(TestUpdater& updater)
        : m_Updater(updater)
    {
    }
    // Only counts, because the texture lives on the test's stack and must not delete itself.
    void Release() override { ++releases; }
    IGpuTextureUpdater* GetUpdater() override { return &m_Updater; }
    int releases = 0;

private:
    TestUpdater& m_Updater;
};

// Runs every item on the calling thread, counting the batches.
class InlineThreadGroup final : public IThreadGroup
{
public:
    // The thread count sets how many work items Execute expects in the array, although no thread
    // is started.
    explicit InlineThreadGroup(int32_t threads)
        : m_Threads(threads)
    {
    }
    void Release() override { ++releases; }
    void Initialise() override { ++initialisations; }
    void Shutdown() override {}
    int32_t GetNumThreads() const override { return m_Threads; }
    void Execute(ThreadGroupWorkItem* items) override
    {
        // Item 0's worker is drained until RunTask returns false before item 1 gets a turn, so
        // results do not depend on scheduling. The limiter is not consulted.
        ++batches;
        for (int32_t i = 0; i < m_Threads; ++i)
            while (items[i].worker->RunTask(items[i].parameter))
            {
            }
    }
    int releases = 0;
    int initialisations = 0;
    int batches = 0;

private:
    int32_t m_Threads;
};

// Channel 0 is in the lowest nine bits and the shared exponent in the top five. The 15 is the
// exponent's bias and the 9 turns the integer mantissa into a fraction: 1.0 is mantissa 256 with
// exponent field 16, giving 256 x 2^-8.
float DecodeRGB9E5(uint32_t packed, int channel)
{
    const int exponent = int(packed >> 27) - 15 - 9;
    return float((packed >> (9 * channel)) & 511u) * std::ldexp(1.0f, exponent);
}

// Fills just the header fields set here: the GUID, the output size and the bounds centre, which is
// the point that light distances are measured to. No data blocks are attached.
RadSystemCore MakeCore(uint64_t id, int32_t width, int32_t height, const float centre[3])
{
    RadSystemCore core;
    core.m_Header.guid[0] = id;
    core.m_Header.guid[1] = 0;
    core.m_Header.outputWidth = width;
    core.m_Header.outputHeight = height;
    memcpy(core.m_Header.boundsCentre, centre, sizeof(core.m_Header.boundsCentre));
    return core;
}
} // namespace

// A record with four blocks goes through a memory stream and back. Then the same bytes, cut short
// or given another version, must be refused without leaking what was read up to that point.
TEST(EnlightenKitRecords, WrittenRecordsReadBackAndDamageIsRefused)
{
    RadSystemCoreHeader header = {};
    header.outputWidth = 6;
    header.outputHeight = 2;
    uint8_t data[3] = {1, 2, 3};
    DataBlock blocks[4];
    for (int i = 0; i < 4; ++i)
    {
        blocks[i].m_DataStart = data;
        // Block 2 keeps a valid data pointer with length 0, so reading it back as null shows that
        // the length decides.
        blocks[i].m_Length = i == 2 ? 0 : 3;
        blocks[i].m_BlockType = uint16_t(10 + i);
    }
    Geo::GeoMemoryStream written;
    ASSERT_TRUE(WriteVersionedRecord(written, RadSystemCore::kVersion, &header, sizeof(header), blocks, 4));
    // Taken after writing, because the written stream holds kit memory until the test ends and
    // would otherwise look like a leak.
    const int64_t live = Geo::GetLiveAllocationCount();
    {
        Geo::GeoMemoryStream read(written.Data(), written.Size());
        RadSystemCore* core = ReadRadSystemCore(read);
        ASSERT_NE(core, nullptr);
        EXPECT_EQ(core->m_Header.outputWidth, 6);
        EXPECT_EQ(core->m_Blocks[0].m_Length, 3);
        EXPECT_EQ(static_cast<uint8_t*>(core->m_Blocks[0].m_DataStart)[2], 3);
        // A block of length 0 has no data; skipped blocks are stepped over.
        EXPECT_EQ(core->m_Blocks[2].m_DataStart, nullptr);
        EXPECT_EQ(core->m_Blocks[3].m_DataStart, nullptr);
        EXPECT_EQ(core->m_Blocks[3].m_BlockType, 13);
        EXPECT_EQ(read.GetPosition(), written.Size());
        int32_t width = 0;
        int32_t height = 0;
        // With 1 as the second argument the 6 x 2 output is reported at half size in both
        // directions.
        EXPECT_TRUE(GetTextureSize(core, 1, width, height));
        EXPECT_EQ(width, 3);
        EXPECT_EQ(height, 1);
        ReleaseRadSystemCore(core);
    }
    // Cut anywhere before the last (skipped) block's data: null and nothing left
    // allocated. The wrong version is null too.
    for (size_t size = 0; size < written.Size() - 3; ++size)
    {
        // The loop stops 3 bytes short of the end because those are block 3's data, which the
        // reader steps over instead of loading.
        Geo::GeoMemoryStream cut(written.Data(), size);
        EXPECT_EQ(ReadRadSystemCore(cut), nullptr) << size;
    }
    std::vector<uint8_t> wrongVersion(written.Data(), written.Data() + written.Size());
    // The version follows the four bytes of the magic, so this changes its lowest byte on a
    // little-endian host.
    wrongVersion[4] = 36;
    Geo::GeoMemoryStream wrong(wrongVersion.data(), wrongVersion.size());
    EXPECT_EQ(ReadRadSystemCore(wrong), nullptr);
    // One comparison covers the released core, every cut and the wrong version, since a leak in
    // any of them would leave the count higher.
    EXPECT_EQ(Geo::GetLiveAllocationCount(), live);
}

// The table runs from 1 at distance 0 to 0 at distance 1, and larger distances must stay at 0
// instead of reading past the end. The distance at index 6 is matched with table entry 8, so the
// two arrays are not indexed alike.
TEST(EnlightenKitFalloff, TheDefaultTableSamplesBetweenItsEntries)
{
    InputLightFalloffTable table;
    InputLightFalloffTable::MakeDefault(table);
    EXPECT_EQ(table.Sample(0.0f), 1.0f);
    EXPECT_EQ(table.Sample(1.0f), 0.0f);
    EXPECT_EQ(table.Sample(7.0f), 0.0f);
    // At a sample distance the table's own entry.
    EXPECT_FLOAT_EQ(table.Sample(InputLightFalloffTable::g_TableSampleIndices[6]), table.m_Table[8]);
    // Falloff must not rise with distance. The last step may look at or just past 1, where the
    // table gives 0.
    for (float d = 0.0f; d < 1.0f; d += 0.05f)
        EXPECT_GE(table.Sample(d), table.Sample(d + 0.05f)) << d;
}

// The solver's sum, through the manager: a system's texel is its albedo x (the
// environment's mean + each light's colour x intensity x bounce x falloff at the
// distance to its bounds centre); probes get the same sum in their constant terms.
TEST(EnlightenKitSolver, OutputsHoldTheDocumentedSumAndOneSolveConverges)
{
    // Two work items per batch, so the solve must cope with a second item whose worker may have
    // nothing left to do.
    InlineThreadGroup group(2);
    UpdateManagerProperties properties;
    properties.threadGroup = &group;
    properties.irradianceOutputFormat = OUTPUT_FORMAT_R9G9B9E5;
    const float centre[3] = {0.0f, 0.0f, 0.0f};
    RadSystemCore core = MakeCore(7, 4, 2, centre);
    Geo::GeoRGBXTexture* albedo = Geo::GeoRGBXTexture::Create();
    ASSERT_TRUE(albedo->Resize(2, 1));
    // The output is 4 x 2 and this albedo 2 x 1, so each albedo texel covers two output columns
    // and both rows: columns 0 and 1 are white, columns 2 and 3 are tinted.
    const uint8_t texels[8] = {255, 255, 255, 255, 51, 102, 255, 255};
    memcpy(albedo->GetData(), texels, sizeof(texels));
    // A row needs 16 bytes of the 64, which leaves 48 bytes of padding where a write past the row
    // would show.
    TestUpdater irradiance(kTextureFormatRGB9E5, 4, 2, 64);
    TestUpdater direction(kTextureFormatRGBA8, 4, 2, 64);
    TestTexture irradianceTexture(irradiance);
    TestTexture directionTexture(direction);
    // Each probe takes 27 floats, nine for each colour channel. The -1 fill makes a value that was
    // never written fail the checks for zero as well.
    std::vector<float> probeOutput(27 * 2, -1.0f);
    RadProbeSetCore probeCore;
    {
        // The manager has a block of its own so that its destructor has run before the release
        // counts are checked.
        MultithreadCpuUpdateManager manager(properties);
        EXPECT_EQ(group.initialisations, 1);
        const uint64_t guid[2] = {7, 0};
        CpuSystem* system = manager.AddSystem(guid, &core, nullptr, albedo);
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(manager.AddSystem(guid, &core, nullptr, albedo), nullptr) << "one system per GUID";
        system->SetOutputTexture(0, &irradianceTexture);
        system->SetOutputTexture(1, &directionTexture);
        const uint64_t probeGuid[2] = {9, 0};
        ASSERT_NE(manager.AddProbeSet(probeGuid, &probeCore, nullptr, probeOutput.data(), 2), nullptr);

        InputLight lights[2];
        lights[0].type = InputLight::kDirectional;
        lights[0].colour[0] = 1.0f;
        lights[0].colour[1] = 0.5f;
        lights[0].colour[2] = 0.25f;
        lights[0].intensity = 2.0f;
        lights[0].bounceIntensity = 0.5f;
        lights[0].direction[0] = 0.0f;
        lights[0].direction[1] = -1.0f;
        lights[0].direction[2] = 0.0f;
        // A point light beyond its range adds nothing.
        lights[1].type = InputLight::kPoint;
        // The light is 20 units from the bounds centre at the origin, four times its range.
        lights[1].position[0] = 20.0f;
        lights[1].range = 5.0f;
        manager.SetLights(lights, 2);
        // Six faces of 2 x 2 texels with four floats each. Only the blue float is raised, so the
        // mean is (0, 0, 0.5) and the environment's share can be told from the light's.
        std::vector<float> sky(6 * 2 * 2 * 4, 0.0f);
        for (size_t i = 0; i < sky.size(); i += 4)
            sky[i + 2] = 0.5f;
        manager.SetEnvironment(sky.data(), 2);
        EXPECT_FALSE(system->IsConverged());
        // Update starts the solve and FinishWork waits for it. The output memory may only be read
        // after the wait.
        manager.Update();
        manager.FinishWork();
        EXPECT_TRUE(system->IsConverged());
        // The system and the probe set were served by the same batch, since the results of both
        // are checked below.
        EXPECT_EQ(group.batches, 1);

        // Intensity 2 times bounce 0.5 is 1, so the directional light adds exactly its colour. The
        // extra 0.5 in blue is the environment.
        const float sum[3] = {1.0f, 0.5f, 0.25f + 0.5f};
        uint32_t packed = 0;
        memcpy(&packed, irradiance.Texel(0, 0), 4);
        // With 1.0 as the largest channel the format steps by 1/256, and all three sums are
        // multiples of that.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(DecodeRGB9E5(packed, c), sum[c], sum[c] / 256.0f) << c;
        // Texel (2, 1) reads albedo texel (1, 0): 0.2, 0.4, 1.
        memcpy(&packed, irradiance.Texel(2, 1), 4);
        // The largest channel is now 0.75, which gives steps of 1/512. A red of 0.2 is 102.4 steps
        // and may be stored as 102, about 0.1992. That error sits at the edge of a 1/256
        // tolerance, hence the wider 1/128.
        const float albedoed[3] = {0.2f * sum[0], 0.4f * sum[1], 1.0f * sum[2]};
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(DecodeRGB9E5(packed, c), albedoed[c], albedoed[c] / 128.0f) << c;
        // The strongest light points up from the surface: (0, 1, 0) -> 128, 255, 128.
        EXPECT_EQ(direction.Texel(3, 1)[0], 128);
        EXPECT_EQ(direction.Texel(3, 1)[1], 255);
        EXPECT_EQ(direction.Texel(3, 1)[2], 128);
        // Beyond the output's rows nothing is written.
        EXPECT_EQ(irradiance.Texel(4, 0)[0], 0xCD);
        // Probes have no albedo, so they get the sum unscaled. The constant terms of red, green
        // and blue are at offsets 0, 9 and 18 within a probe; the float after the first one must
        // be 0, as this light model has no directional part.
        for (int probe = 0; probe < 2; ++probe)
        {
            EXPECT_FLOAT_EQ(probeOutput[size_t(27 * probe)], sum[0]);
            EXPECT_FLOAT_EQ(probeOutput[size_t(27 * probe + 9)], sum[1]);
            EXPECT_FLOAT_EQ(probeOutput[size_t(27 * probe + 18)], sum[2]);
            EXPECT_EQ(probeOutput[size_t(27 * probe + 1)], 0.0f);
        }
        // The revision rises once for a rewrite of the whole set, not once for each of its two
        // probes.
        EXPECT_EQ(manager.FindProbeSet(probeGuid)->revision.load(), 1u);

        // A solve count of 0 stops solving; -1 keeps it going.
        manager.SetSolveCountOfAll(0);
        manager.Update();
        manager.FinishWork();
        EXPECT_EQ(system->GetSolveCount(), 1u);
        // The inputs have not changed since the first solve, yet this one is counted. The solve
        // count tells how often the system was solved, not how often its outputs were rewritten.
        manager.SetSolveCountOfAll(-1);
        manager.Update();
        manager.FinishWork();
        EXPECT_EQ(system->GetSolveCount(), 2u);
    }
    EXPECT_EQ(irradianceTexture.releases, 1) << "the system releases its outputs";
    EXPECT_EQ(group.releases, 1) << "the manager releases its thread group";
    // The system was handed this same pointer, so the test lets go of it only once the manager is
    // gone.
    albedo->Release();
}

// Without RGB9e5 the irradiance is RGBM of the range the lightmap decode reads back (5:
// the colour times the alpha times 5), so a realtime lightmap shows the light it holds.
TEST(EnlightenKitSolver, RGBMOutputsDecodeWithARangeOfFive)
{
    InlineThreadGroup group(1);
    UpdateManagerProperties properties;
    properties.threadGroup = &group;
    properties.irradianceOutputFormat = OUTPUT_FORMAT_RGBM;
    const float centre[3] = {0.0f, 0.0f, 0.0f};
    RadSystemCore core = MakeCore(7, 4, 2, centre);
    TestUpdater irradiance(kTextureFormatRGBA8, 4, 2, 64);
    TestUpdater direction(kTextureFormatRGBA8, 4, 2, 64);
    TestTexture irradianceTexture(irradiance);
    TestTexture directionTexture(direction);
    {
        MultithreadCpuUpdateManager manager(properties);
        const uint64_t guid[2] = {7, 0};
        // Without an albedo texture the sum is expected unscaled, as if the surface were white.
        CpuSystem* system = manager.AddSystem(guid, &core, nullptr, nullptr);
        ASSERT_NE(system, nullptr);
        system->SetOutputTexture(0, &irradianceTexture);
        system->SetOutputTexture(1, &directionTexture);
        InputLight light;
        light.type = InputLight::kDirectional;
        light.colour[0] = 1.0f;
        light.colour[1] = 0.5f;
        light.colour[2] = 0.25f;
        light.intensity = 2.0f;
        // Chosen so that the result goes above 1: 2 x 1.5 x a red of 1 is 3, which plain 8-bit
        // colour could not hold.
        light.bounceIntensity = 1.5f;
        light.direction[1] = -1.0f;
        manager.SetLights(&light, 1);
        manager.Update();
        manager.FinishWork();
        ASSERT_TRUE(system->IsConverged());
        // One fitting encoding is alpha 153, which is 0.6 of the range, with colour bytes 255, 128
        // and 64. It decodes to 3, about 1.506 and about 0.753, well within the 0.03 allowed for
        // rounding to bytes.
        const float sum[3] = {3.0f, 1.5f, 0.75f};
        const uint8_t* texel = irradiance.Texel(0, 0);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(float(texel[3]) / 255.0f * 5.0f * float(texel[c]) / 255.0f, sum[c], 0.03f) << c;
    }
}

namespace
{
// A system that counts the output hook's calls.
class CountingSystem final : public CpuSystem
{
public:
    using CpuSystem::CpuSystem;
    // Stands in for a host that would upload the texture here, so the count shows how often it
    // would be asked to.
    void OnOutputUpdated() override { ++outputUpdates; }
    int outputUpdates = 0;
};

// Makes the manager build CountingSystem objects. The two overrides belong together: DestroySystem
// casts down and returns the memory through GeoDelete, which is valid only because CreateSystem
// makes that type with GeoNew.
class CountingUpdateManager final : public MultithreadCpuUpdateManager
{
public:
    using MultithreadCpuUpdateManager::MultithreadCpuUpdateManager;

protected:
    CpuSystem* CreateSystem(const uint64_t guid[2], const RadSystemCore* core, const InputWorkspace* workspace,
        const Geo::GeoRGBXTexture* albedo) override
    {
        return Geo::GeoNew<CountingSystem>("CountingSystem", guid, core, workspace, albedo);
    }
    void DestroySystem(CpuSystem* system) override { Geo::GeoDelete(static_cast<CountingSystem*>(system), "CountingSystem"); }
};
} // namespace

// Kept solving (a solve count of -1), a converged system over unchanged inputs keeps
// the outputs it has: they are not rewritten, the output hook is not called and the
// probe revision stays, so a host that uploads changed outputs and waits for them
// sees the scene settle. Each kind of input change brings one rewrite.
TEST(EnlightenKitSolver, UnchangedInputsLeaveConvergedOutputsAlone)
{
    InlineThreadGroup group(1);
    UpdateManagerProperties properties;
    properties.threadGroup = &group;
    const float centre[3] = {0.0f, 0.0f, 0.0f};
    RadSystemCore core = MakeCore(7, 2, 2, centre);
    TestUpdater irradiance(kTextureFormatRGB9E5, 2, 2, 8);
    TestUpdater replacementUpdater(kTextureFormatRGB9E5, 2, 2, 8);
    TestTexture irradianceTexture(irradiance);
    TestTexture replacement(replacementUpdater);
    std::vector<float> probeOutput(27, 0.0f);
    RadProbeSetCore probeCore;
    // Declared after the group, core, textures and probe buffer, so it is destroyed before them.
    CountingUpdateManager manager(properties);
    const uint64_t guid[2] = {7, 0};
    // The downcast relies on CountingUpdateManager creating nothing but CountingSystem objects.
    auto* system = static_cast<CountingSystem*>(manager.AddSystem(guid, &core, nullptr, nullptr));
    ASSERT_NE(system, nullptr);
    system->SetOutputTexture(0, &irradianceTexture);
    const uint64_t probeGuid[2] = {9, 0};
    CpuProbeSet* probes = manager.AddProbeSet(probeGuid, &probeCore, nullptr, probeOutput.data(), 1);
    ASSERT_NE(probes, nullptr);
    // Without this, the later updates might skip the system altogether, and unchanged counters
    // would prove nothing about repeated solves.
    manager.SetSolveCountOfAll(-1);
    auto solve = [&manager] {
        manager.Update();
        manager.FinishWork();
    };
    solve();
    ASSERT_TRUE(system->IsConverged());
    ASSERT_EQ(system->outputUpdates, 1);
    ASSERT_EQ(irradiance.commits, 1);
    ASSERT_EQ(probes->revision.load(), 1u);
    // Three further solves with the same inputs. The counters below must still show the single
    // rewrite of the first.
    for (int i = 0; i < 3; ++i)
        solve();
    EXPECT_TRUE(system->IsConverged());
    EXPECT_EQ(system->outputUpdates, 1) << "unchanged inputs, the output hook again";
    EXPECT_EQ(irradiance.commits, 1) << "unchanged inputs, the output rewritten";
    EXPECT_EQ(probes->revision.load(), 1u) << "unchanged inputs, a new probe revision";

    const InputLight light{};
    const std::vector<float> sky(6 * 2 * 2 * 4, 0.25f);
    const float colour[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    // Each entry is one kind of change and whether it concerns the probes. Lights, environment and
    // a full invalidation reach every target; albedo, emission and an output texture belong to the
    // one system, so the probe revision must stay.
    const struct
    {
        const char* change;
        std::function<void()> apply;
        bool probesToo;
    } changes[] = {
        {"lights", [&] { manager.SetLights(&light, 1); }, true},
        {"environment", [&] { manager.SetEnvironment(sky.data(), 2); }, true},
        {"invalidate all", [&] { manager.InvalidateAll(); }, true},
        {"albedo", [&] { system->SetAlbedo(colour); }, false},
        {"emission", [&] { system->SetEmissive(colour); }, false},
        {"a new output", [&] { system->SetOutputTexture(0, &replacement); }, false},
    };
    for (const auto& entry : changes)
    {
        // Commits of both textures are added up so that the last entry, which moves the output
        // from one texture to the other, passes the same check as the rest.
        const int updates = system->outputUpdates;
        const int commits = irradiance.commits + replacementUpdater.commits;
        const uint32_t revision = probes->revision.load();
        entry.apply();
        // The change itself must clear the converged state, before any solve. A host that polls
        // between the change and the next update would otherwise believe that the scene had
        // settled.
        EXPECT_FALSE(system->IsConverged()) << entry.change;
        // The first solve has to rewrite the outputs and the second has to leave them alone, which
        // is why exactly one more is expected after two.
        solve();
        solve();
        EXPECT_TRUE(system->IsConverged()) << entry.change;
        EXPECT_EQ(system->outputUpdates, updates + 1) << entry.change;
        EXPECT_EQ(irradiance.commits + replacementUpdater.commits, commits + 1) << entry.change;
        EXPECT_EQ(probes->revision.load(), revision + (entry.probesToo ? 1u : 0u)) << entry.change;
    }
    // Only the last entry writes here. Were the replacement set earlier in the table, the entries
    // after it would add to this count.
    EXPECT_EQ(replacementUpdater.commits, 1) << "the new output is the one written";
}

// The material calls: an albedo texture (rows of its own stride) and a half-float
// emissive one fill the buffers, the emissive one plus every dynamic material's colour;
// handed to a system they take the place of its albedo texture in the solve.
TEST(EnlightenKitMaterials, BuffersFromTexturesReachTheSolve)
{
    ClusterAlbedoWorkspaceMaterialData materialData;
    // The kit builds its material objects in memory the caller provides. The size is asked for
    // first and must match the array, or the object would not fit.
    alignas(16) uint8_t workspaceMemory[sizeof(DynamicMaterialWorkspace)];
    ASSERT_EQ(CalcDynamicMaterialWorkspaceSize(&materialData), sizeof(workspaceMemory));
    DynamicMaterialWorkspace* workspace = CreateDynamicMaterialWorkspace(workspaceMemory, &materialData);
    InputWorkspace inputWorkspace;
    alignas(16) uint8_t albedoMemory[sizeof(AlbedoBuffer)];
    alignas(16) uint8_t emissiveMemory[sizeof(EmissiveBuffer)];
    AlbedoBuffer* albedo = CreateAlbedoBuffer(albedoMemory, &inputWorkspace);
    EmissiveBuffer* emissive = CreateEmissiveBuffer(emissiveMemory, &inputWorkspace);
    ASSERT_NE(workspace, nullptr);
    ASSERT_NE(albedo, nullptr);
    ASSERT_NE(emissive, nullptr);
    // Taken once the buffers exist but before they hold texels, so the check at the end is about
    // the texel storage alone.
    const size_t live = Geo::GetLiveAllocationCount();

    // 2 x 1 texels in rows of 12 bytes: red, then half grey.
    const uint8_t albedoTexels[12] = {255, 0, 0, 255, 128, 128, 128, 255, 0xEE, 0xEE, 0xEE, 0xEE};
    const InputTextureParams albedoTexture = {albedoTexels, 2, 1, 12};
    // Each entry breaks one condition of the accepted call that follows. Two texels of four bytes
    // need 8 bytes a row, so a stride of 7 is one short, while 12 is accepted with 4 bytes of
    // padding.
    const struct
    {
        const char* why;
        InputTextureParams texture;
        int32_t texelsPerSample;
        DynamicMaterialWorkspace* workspace;
    } refused[] = {
        {"no texels", {nullptr, 2, 1, 12}, 1, workspace},
        {"a stride short of a row", {albedoTexels, 2, 1, 7}, 1, workspace},
        {"an empty texture", {albedoTexels, 0, 1, 12}, 1, workspace},
        {"two texels a sample", albedoTexture, 2, workspace},
        {"no workspace", albedoTexture, 1, nullptr},
    };
    for (const auto& entry : refused)
        EXPECT_FALSE(InitialiseAlbedoBufferFromTexture(entry.workspace, &materialData, entry.texture, entry.texelsPerSample, albedo)) << entry.why;
    ASSERT_TRUE(InitialiseAlbedoBufferFromTexture(workspace, &materialData, albedoTexture, 1, albedo));
    EXPECT_EQ(albedo->width, 2);
    EXPECT_EQ(albedo->height, 1);
    // Index 4 is the red byte of the second texel, as the buffer keeps four bytes a texel.
    EXPECT_EQ(albedo->texels[4], 128);

    // Emission: 0.5 red on the first texel, plus a dynamic material of 0.25 blue.
    const uint16_t half = Geo::FloatToHalf(0.5f);
    // Four halves a texel make 8 bytes, hence the row stride of 16. A half stores 0.5 exactly, so
    // no rounding enters the comparison.
    const uint16_t emissiveTexels[8] = {half, 0, 0, 0, 0, 0, 0, 0};
    const InputTextureParams emissiveTexture = {emissiveTexels, 2, 1, 16};
    const uint64_t material[2] = {0x42, 0x7};
    // Differs from the first GUID in one word and is never made dynamic, so setting its colour
    // must fail even though another material is registered.
    const uint64_t other[2] = {0x43, 0x7};
    const float blue[4] = {0.0f, 0.0f, 0.25f, 0.0f};
    uint8_t scratch[16];
    ASSERT_EQ(CalcMaterialGuidsLookupWorkspaceSize(&materialData), sizeof(scratch));
    EXPECT_FALSE(SetMaterialEmissiveColour(workspace, &materialData, material, blue, scratch)) << "not dynamic yet";
    // Registration has to come before a colour can be set. Doing it twice succeeds but must keep a
    // single entry, or the material's colour would be added twice.
    ASSERT_TRUE(InitialiseMaterialEmissiveAsDynamic(workspace, &materialData, material, scratch));
    ASSERT_TRUE(InitialiseMaterialEmissiveAsDynamic(workspace, &materialData, material, scratch));
    EXPECT_EQ(workspace->dynamicCount, 1) << "once per material";
    ASSERT_TRUE(SetMaterialEmissiveColour(workspace, &materialData, material, blue, scratch));
    EXPECT_FALSE(SetMaterialEmissiveColour(workspace, &materialData, other, blue, scratch));
    // Runs after the colour is set, so the fill can include it. The dynamic blue lands on both
    // texels (indices 2 and 6), while the texture's red is on the first only.
    ASSERT_TRUE(InitialiseEmissiveBufferFromTexture(workspace, &materialData, emissiveTexture, 1, emissive));
    EXPECT_FLOAT_EQ(emissive->texels[0], 0.5f);
    EXPECT_FLOAT_EQ(emissive->texels[2], 0.25f);
    EXPECT_FLOAT_EQ(emissive->texels[6], 0.25f);
    EXPECT_TRUE(UpdateAlbedoBuffer(workspace, &materialData, albedo));
    // The solve below still expects a blue emission of 0.25, so updating again must not add the
    // material a second time.
    EXPECT_TRUE(UpdateEmissiveBuffer(workspace, &materialData, emissive));

    // A 4 x 2 output reads the 2 x 1 buffers at half resolution; a white environment.
    InlineThreadGroup group(1);
    UpdateManagerProperties properties;
    properties.threadGroup = &group;
    properties.irradianceOutputFormat = OUTPUT_FORMAT_R9G9B9E5;
    const float centre[3] = {0.0f, 0.0f, 0.0f};
    RadSystemCore core = MakeCore(7, 4, 2, centre);
    Geo::GeoRGBXTexture* loaded = Geo::GeoRGBXTexture::Create();
    ASSERT_TRUE(loaded->Resize(2, 1));
    // White, so it would show if the solve still read it: green at texel (1, 0) would come out as
    // 1 instead of 0.
    memset(loaded->GetData(), 255, 8);
    TestUpdater irradiance(kTextureFormatRGB9E5, 4, 2, 64);
    TestTexture irradianceTexture(irradiance);
    {
        MultithreadCpuUpdateManager manager(properties);
        const uint64_t guid[2] = {7, 0};
        CpuSystem* system = manager.AddSystem(guid, &core, nullptr, loaded);
        ASSERT_NE(system, nullptr);
        system->SetOutputTexture(0, &irradianceTexture);
        const std::vector<float> sky(6 * 4, 1.0f);
        manager.SetEnvironment(sky.data(), 1);
        // Both buffers are required. A refused call must not stop the complete one that follows
        // from working.
        EXPECT_FALSE(system->UpdateAlbedoAndEmissive(nullptr, emissive));
        ASSERT_TRUE(system->UpdateAlbedoAndEmissive(albedo, emissive));
        EXPECT_FALSE(system->IsConverged()) << "new inputs";
        manager.Update();
        manager.FinishWork();
        uint32_t packed = 0;
        memcpy(&packed, irradiance.Texel(1, 0), 4);
        // Texel (1, 0) reads buffer texel (0, 0): the white environment times red albedo gives (1,
        // 0, 0), and the emission (0.5, 0, 0.25) is added on top without being scaled by the
        // albedo.
        const float red[3] = {1.0f + 0.5f, 0.0f, 0.25f};
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(DecodeRGB9E5(packed, c), red[c], 1.0f / 128.0f) << "texel (1, 0), channel " << c;
        // Halving (3, 1) gives buffer texel (1, 0), the grey one: 128 / 255 is about 0.502 in each
        // channel, plus 0.25 of emission in blue.
        memcpy(&packed, irradiance.Texel(3, 1), 4);
        const float grey = 128.0f / 255.0f;
        const float second[3] = {grey, grey, grey + 0.25f};
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(DecodeRGB9E5(packed, c), second[c], 1.0f / 128.0f) << "texel (3, 1), channel " << c;
    }
    loaded->Release();
    // The system was given these buffers, so they are destroyed after its manager. The buffer
    // objects themselves sit in the test's arrays, and only their texels go back to the kit.
    DestroyAlbedoBuffer(albedo);
    DestroyEmissiveBuffer(emissive);
    EXPECT_EQ(albedo->texels, nullptr);
    EXPECT_EQ(Geo::GetLiveAllocationCount(), live) << "the buffers' texels are freed";
}

namespace
{
// Records the largest allocation asked of the kit.
class LargestRequestAllocator final : public Geo::AnsiAllocator
{
public:
    void* Allocate(size_t size, size_t alignment, const char* file, int line, const char* description) override
    {
        // Noted before the request is passed on, so one that fails counts too. Free is inherited
        // from the default allocator, so blocks can be returned whichever of the two is installed.
        largest = size > largest ? size : largest;
        return Geo::AnsiAllocator::Allocate(size, alignment, file, line, description);
    }
    size_t largest = 0;
};
} // namespace

// A stored length the data cannot back is refused before anything is allocated for
// it: a few bytes must not make the kit ask for a gigabyte.
TEST(EnlightenKitRecords, LengthsBeyondTheDataAreRefusedWithoutAllocatingForThem)
{
    // About 1.26 billion and still positive as a signed 32-bit number, so a test for negative
    // lengths would not catch it.
    const int32_t huge = 0x4b4b4b4b;
    // With every byte the same, any four of them read as a length give the huge value, wherever
    // the reader looks.
    std::vector<uint8_t> visibility(16, 0x4b);
    std::vector<uint8_t> record;
    auto append = [&record](const void* bytes, size_t size) {
        record.insert(record.end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
    };
    // Builds a record by hand: magic, version, 16 zero bytes of header, then a block header and
    // its length. Everything up to the length is well formed, so the length is what gets refused,
    // with just 32 bytes behind it.
    const uint32_t magic = kGIFileMagic;
    const uint32_t version = InputWorkspace::kVersion;
    append(&magic, 4);
    append(&version, 4);
    record.resize(record.size() + 16, 0);
    const uint16_t blockHeader[2] = {1, 1};
    append(blockHeader, 4);
    append(&huge, 4);
    record.resize(record.size() + 32, 0);
    std::vector<uint8_t> texture;
    // At four bytes a texel this claims 3.6 billion bytes, more than a signed 32-bit size can
    // hold, and only 64 follow.
    const int32_t size[2] = {30000, 30000};
    texture.insert(texture.end(), reinterpret_cast<const uint8_t*>(size), reinterpret_cast<const uint8_t*>(size) + 8);
    texture.resize(texture.size() + 64, 7);

    LargestRequestAllocator allocator;
    // Installed around the three reads only. It is a local object, so the default must be restored
    // before the test returns.
    Geo::SetAllocator(&allocator);
    {
        Geo::GeoMemoryStream stream(visibility.data(), visibility.size());
        EXPECT_EQ(ReadGIVisibilityData(stream), nullptr);
    }
    {
        Geo::GeoMemoryStream stream(record.data(), record.size());
        EXPECT_EQ(ReadInputWorkspace(stream), nullptr);
    }
    {
        Geo::GeoMemoryStream stream(texture.data(), texture.size());
        Geo::GeoRGBXTexture* rgbx = Geo::GeoRGBXTexture::Create();
        EXPECT_FALSE(rgbx->Load(stream, -1));
        // A failed load leaves the texture object with its owner, who still has to release it.
        rgbx->Release();
    }
    Geo::SetAllocator(nullptr);
    // The limit of 1 MiB leaves room for small objects and headers but is far below any of the
    // claimed sizes.
    EXPECT_LT(allocator.largest, size_t(1) << 20);
}

namespace
{
// A thread group whose batches wait at a gate: a solve is held in flight until the
// test opens it.
class GatedThreadGroup final : public IThreadGroup
{
public:
    void Release() override {}
    void Initialise() override {}
    void Shutdown() override {}
    int32_t GetNumThreads() const override { return 1; }
    void Execute(ThreadGroupWorkItem* items) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Counted and announced before waiting at the gate, so WaitUntilEntered returns while the
        // solve is held, not after it.
        ++entered;
        changed.notify_all();
        // Testing the flag covers a gate opened before the wait began. The gate is never closed
        // again, so later batches pass straight through.
        changed.wait(lock, [this] { return open; });
        // The work runs without the lock, so the test's thread can still use WaitUntilEntered and
        // Open meanwhile.
        lock.unlock();
        while (items[0].worker->RunTask(items[0].parameter))
        {
        }
    }
    void WaitUntilEntered(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return entered >= count; });
    }
    void Open()
    {
        // Changing the flag under the mutex keeps the notification from falling between a waiter's
        // test of the flag and its sleep.
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    bool open = false;
};

// Notes where and in which order it ran, and whether the solve had finished by then.
class RecordingCommand final : public Command
{
public:
    RecordingCommand(std::vector<int>& order, std::thread::id& thread, int tag, const CpuSystem* system, uint64_t* solvesSeen)
        : m_Order(order)
        , m_Thread(thread)
        , m_Tag(tag)
        , m_System(system)
        , m_SolvesSeen(solvesSeen)
    {
    }
    ~RecordingCommand() override { ++destroyed; }
    void Execute(MultithreadCpuUpdateManager&) override
    {
        // These writes happen on the worker without a lock. The test may read the results only
        // after FinishCommands has returned.
        m_Order.push_back(m_Tag);
        m_Thread = std::this_thread::get_id();
        // Read while the command runs, so the value shows whether the solve in flight had been
        // counted by then.
        if (m_SolvesSeen != nullptr)
            *m_SolvesSeen = m_System->GetSolveCount();
    }
    static int destroyed;

private:
    std::vector<int>& m_Order;
    std::thread::id& m_Thread;
    int m_Tag;
    const CpuSystem* m_System;
    uint64_t* m_SolvesSeen;
};
int RecordingCommand::destroyed = 0;
} // namespace

// Posted commands run on the worker in the order posted and are deleted there; one
// posted while a solve is in flight waits for it (the manager's inputs are the
// solve's until it ends) without holding the poster, and keeps the manager busy until
// it has run. Without a worker a command runs at once on the caller.
TEST(EnlightenKitCommands, PostedCommandsRunOnTheWorkerBetweenSolves)
{
    // The counter is static and would carry over if the test were repeated in the same process.
    RecordingCommand::destroyed = 0;
    const int64_t live = Geo::GetLiveAllocationCount();
    GatedThreadGroup group;
    UpdateManagerProperties properties;
    properties.threadGroup = &group;
    const float centre[3] = {0.0f, 0.0f, 0.0f};
    RadSystemCore core = MakeCore(3, 2, 2, centre);
    std::vector<int> order;
    std::thread::id ranOn;
    // Neither 0 nor 1, so a command that never stored a count cannot be mistaken for one that ran
    // before or after the solve.
    uint64_t solvesSeen = 99;
    {
        MultithreadCpuUpdateManager manager(properties);
        ASSERT_TRUE(manager.IsMultithreaded());
        const uint64_t guid[2] = {3, 0};
        CpuSystem* system = manager.AddSystem(guid, &core, nullptr, nullptr);
        ASSERT_NE(system, nullptr);
        manager.Update();
        // Without this wait the commands might be queued before the worker had begun the solve,
        // and their order against it would show nothing.
        group.WaitUntilEntered(1);
        // The gate is still shut here. If posting waited for the solve, this call would never
        // return, so getting past it proves that the poster is not held up. The manager takes over
        // the command and deletes it.
        manager.EnqueueCommand(Geo::GeoNew<RecordingCommand>("Command", order, ranOn, 1, system, &solvesSeen));
        manager.EnqueueCommand(Geo::GeoNew<RecordingCommand>("Command", order, ranOn, 2, system, nullptr));
        // A null command is dropped: the order below holds just 1 and 2.
        manager.EnqueueCommand(nullptr);
        EXPECT_TRUE(manager.IsBusy());
        group.Open();
        // Waits until both commands have run and been deleted, which makes the order, the thread
        // id and the destroyed count readable from this thread.
        manager.FinishCommands();
        EXPECT_EQ(order, (std::vector<int>{1, 2}));
        EXPECT_EQ(solvesSeen, 1u) << "the command ran after the solve in flight";
        EXPECT_NE(ranOn, std::this_thread::get_id());
        EXPECT_EQ(RecordingCommand::destroyed, 2);
        manager.FinishWork();
        EXPECT_FALSE(manager.IsBusy());

        // After the workers stop, a command runs at once.
        manager.StopWorkers();
        EXPECT_FALSE(manager.IsMultithreaded());
        manager.EnqueueCommand(Geo::GeoNew<RecordingCommand>("Command", order, ranOn, 3, system, nullptr));
        EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
        // The third command overwrote the worker's id that the first two had left.
        EXPECT_EQ(ranOn, std::this_thread::get_id());
        EXPECT_EQ(RecordingCommand::destroyed, 3);
    }
    // Commands come from GeoNew, so one that was run but not deleted would leave the count above
    // its starting value.
    EXPECT_EQ(Geo::GetLiveAllocationCount(), live);
}
