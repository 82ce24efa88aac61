#include "Runtime/shaders/ShaderProgram.h"

#include "Runtime/shaders/RuntimePassState.h"
#include "Runtime/shaders/ShaderCompilerExtensions.h"
#include "Runtime/shaders/SubProgram.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace
{
ShaderKeywordSet Keywords(std::initializer_list<int> bits)
{
    ShaderKeywordSet set;
    for (int bit : bits)
        set.Enable(bit);
    return set;
}

// The null device with a renderer of choice, counting program creations; creations
// can be made to wait for one another so that two threads race for real.
class CountingDevice : public NullGfxDevice
{
public:
    explicit CountingDevice(GfxRendererId renderer) { m_Renderer = renderer; }
    GpuProgram* CreateGpuProgram(int32_t type, const dynamic_array<uint8_t>& source, CreateGpuProgramArgs& args) override
    {
        ++created;
        instanceLimit = args.instanceLimit;
        pluginWanted = args.variantFlag;
        args.resultValue = resultValue;
        if (meet != nullptr)
            meet->arrive_and_wait();
        GpuProgram* program = NullGfxDevice::CreateGpuProgram(type, source, args);
        program->m_NotSupported = unsupported;
        return program;
    }
    void DestroyGpuProgram(GpuProgram* program) override
    {
        ++destroyed;
        NullGfxDevice::DestroyGpuProgram(program);
    }
    std::atomic<int> created{0};
    std::atomic<int> destroyed{0};
    std::latch* meet = nullptr;
    bool unsupported = false;
    std::atomic<uint32_t> instanceLimit{0};
    std::atomic<bool> pluginWanted{false};
    // What the device reports through the creation record (-1: nothing).
    int32_t resultValue = -1;
};

class ShaderProgramTest : public ::testing::Test
{
protected:
    void Use(GfxRendererId renderer)
    {
        m_Device = std::make_unique<CountingDevice>(renderer);
        SetGfxDevice(m_Device.get());
        SetRealGfxDevice(m_Device.get());
    }
    void TearDown() override
    {
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
    }
    SubProgram* Variant(const ShaderKeywordSet& keywords, int32_t programType = 0)
    {
        dynamic_array<uint8_t> code(kMemTempAlloc);
        return QUARN_NEW(SubProgram, kMemShader)("Test/Shader", programType, code, nullptr, keywords);
    }
    std::unique_ptr<CountingDevice> m_Device;
};

// A shader-compiler plug-in claiming one keyword of its own on stage 2 and the
// programs of type 9. The extension list only grows, so it is registered once a
// process (again after a test made the runtime's tables anew).
constexpr int32_t kPluginStage = 2;
constexpr int32_t kPluginProgramType = 9;
const char* const kPluginKeyword = "QUARN_TEST_STAGE_PLUGIN";
int s_StagePlugin;

void StagePluginEntry(int32_t event, void* data)
{
    if (event != kShaderCompilerExtDeclare)
        return;
    auto* config = static_cast<ShaderCompilerExtensionConfig*>(data);
    config->AddKeyword(kPluginKeyword);
    config->AddFirstMaskBits(1u << kPluginStage);
    config->AddSecondMaskBits(1u << kPluginProgramType);
}

void RegisterStagePlugin()
{
    size_t count = 0;
    const ShaderCompilerExtensionEntry* entries = GetShaderCompilerExtensions(count);
    for (size_t i = 0; i < count; ++i)
        if (entries[i].plugin == &s_StagePlugin)
            return;
    RegisterShaderCompilerExtension(&s_StagePlugin, StagePluginEntry);
}
} // namespace

TEST(ShaderKeywordMatchTest, ScoresFavourRequestedKeywordsAndPunishExtraOnes)
{
    const int A = 40, B = 41, C = 42;
    const struct
    {
        ShaderKeywordSet requested;
        std::vector<ShaderKeywordSet> variants;
        int best;
    } cases[] = {
        {Keywords({A, B}), {Keywords({A}), Keywords({A, B, C}), Keywords({})}, 0},
        {Keywords({}), {Keywords({A}), Keywords({})}, 1},
        {Keywords({A}), {Keywords({A}), Keywords({A})}, 0},
        {Keywords({A, 200}), {Keywords({}), Keywords({200})}, 1},
        {Keywords({A}), {}, -1},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].best, ShaderKeywordSet::FindBestMatch(cases[i].requested, cases[i].variants.data(), cases[i].variants.size(), nullptr)) << i;
    dynamic_array<ShaderKeywordSet> unsupported(kMemTempAlloc);
    unsupported.push_back(Keywords({A}));
    const ShaderKeywordSet only[] = {Keywords({A})};
    EXPECT_EQ(-1, ShaderKeywordSet::FindBestMatch(Keywords({A}), only, 1, &unsupported));
}

TEST_F(ShaderProgramTest, AnswersAreCachedNullOnesIncluded)
{
    Use(kGfxRendererNull);
    ShaderProgram* program = QUARN_NEW(ShaderProgram, kMemShader)(kMemShader, 4, 1);
    EXPECT_FALSE(program->IsSupported());
    program->AddSubProgram(Variant(Keywords({5})));
    program->AddSubProgram(Variant(Keywords({})));
    EXPECT_TRUE(program->IsSupported());
    program->UpdateUsesShadowKeywords();
    EXPECT_TRUE(program->UsesShadowKeywords());

    int status = -1;
    SubProgram* plain = program->GetMatchingSubProgram(Keywords({}), nullptr, status);
    EXPECT_EQ(0, status);
    ASSERT_NE(nullptr, plain);
    EXPECT_NE(nullptr, plain->GetGpuProgram());
    EXPECT_EQ(plain, program->GetMatchingSubProgram(Keywords({}), nullptr, status));
    EXPECT_EQ(1, m_Device->created.load());

    // Only an unsupported candidate: null, and the null answer stays cached.
    dynamic_array<ShaderKeywordSet> both(kMemTempAlloc);
    program->AddUnsupportedKeywords(Keywords({}));
    program->AddUnsupportedKeywords(Keywords({}));
    EXPECT_EQ(1u, program->GetUnsupportedKeywordSets().size());
    program->AddUnsupportedKeywords(Keywords({5}));
    EXPECT_EQ(nullptr, program->GetMatchingSubProgram(Keywords({7}), nullptr, status));
    // The null answer is cached: a variant added later is not seen for that set...
    SubProgram* seven = Variant(Keywords({7}));
    program->AddSubProgram(seven);
    EXPECT_EQ(nullptr, program->GetMatchingSubProgram(Keywords({7}), nullptr, status));
    // ...until removing variants forgets every cached answer.
    both.push_back(Keywords({}));
    EXPECT_TRUE(program->HasVariantIn(both));
    program->RemoveVariants(both);
    EXPECT_EQ(2u, program->GetVariantCount());
    EXPECT_FALSE(program->HasVariantIn(both));
    EXPECT_EQ(seven, program->GetMatchingSubProgram(Keywords({7}), nullptr, status));
    program->Release();
}

TEST_F(ShaderProgramTest, AVariantTheDeviceCannotRunIsReportedAndNotCached)
{
    Use(17);
    m_Device->unsupported = true;
    ShaderProgram* program = QUARN_NEW(ShaderProgram, kMemShader)(kMemShader, 2, 1);
    program->AddSubProgram(Variant(Keywords({3})));
    ShaderKeywordSet changed;
    int status = 0;
    program->GetMatchingSubProgram(Keywords({3, 4}), &changed, status);
    EXPECT_EQ(2, status);
    EXPECT_TRUE(changed == Keywords({3}));
    ASSERT_EQ(2u, program->GetUnsupportedKeywordSets().size());
    // Not cached: asked again, the variant is now refused by its keywords.
    EXPECT_EQ(nullptr, program->GetMatchingSubProgram(Keywords({3, 4}), nullptr, status));
    EXPECT_EQ(0, status);
    program->Release();
}

TEST_F(ShaderProgramTest, TwoThreadsCreatingOneDeviceProgramKeepOne)
{
    Use(kGfxRendererNull);
    std::latch meet(2);
    m_Device->meet = &meet;
    SubProgram* variant = Variant(Keywords({}));
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([this, variant] {
            SetGfxDeviceForThread(m_Device.get());
            variant->EnsureGpuProgram();
            SetGfxDeviceForThread(nullptr);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(2, m_Device->created.load());
    EXPECT_EQ(1, m_Device->destroyed.load());
    EXPECT_NE(nullptr, variant->GetGpuProgram());
    m_Device->meet = nullptr;
    QuarnDelete(variant, kMemShader);
    EXPECT_EQ(2, m_Device->destroyed.load());
}

namespace
{
// A device whose first creation lets another creator of the same variant finish first,
// the way a second render thread may while the device compiles: that creator replaces
// the variant's parameter table with the one its device filled. The first creation then
// reads the table it was handed.
class OvertakenDevice : public NullGfxDevice
{
public:
    GpuProgram* CreateGpuProgram(int32_t type, const dynamic_array<uint8_t>& source, CreateGpuProgramArgs& args) override
    {
        if (overtaker != nullptr)
        {
            SubProgram* variant = overtaker;
            overtaker = nullptr;
            variant->CreateGpuProgram();
            seenValueCount = args.parameters != nullptr ? int32_t(args.parameters->valueParams.size()) : -1;
            seenNameId = seenValueCount > 0 ? args.parameters->valueParams[0].nameId : -1;
        }
        else
        {
            CreateGpuProgramParameters(args);
        }
        return NullGfxDevice::CreateGpuProgram(type, source, args);
    }
    SubProgram* overtaker = nullptr;
    int32_t seenValueCount = -2;
    int32_t seenNameId = -1;
};
} // namespace

// A creation hands the device its own copy of the variant's parameters: another creator
// that stores its program meanwhile frees the variant's table, never the one in use.
TEST_F(ShaderProgramTest, ACreationOvertakenByAnotherKeepsTheParametersItWasHanded)
{
    OvertakenDevice device;
    SetGfxDevice(&device);
    SetRealGfxDevice(&device);
    SubProgram* variant = Variant(Keywords({}));
    const int32_t nameId = FastPropertyName("_OvertakenColor").index;
    variant->GetMutableParameters().valueParams.push_back(GpuValueParameter{nameId, 0, 1, 0, 1, 4, 0});
    device.overtaker = variant;
    variant->EnsureGpuProgram();
    EXPECT_EQ(1, device.seenValueCount);
    EXPECT_EQ(nameId, device.seenNameId);
    // The program of the creator that finished first stays, with its completed table.
    EXPECT_NE(nullptr, variant->GetGpuProgram());
    EXPECT_TRUE(variant->GetParameters()->valueParams.empty());
    QuarnDelete(variant, kMemShader);
}

// An instanced variant hands the device the instances its own per-instance arrays
// hold; other variants and variants without per-instance data hand none.
TEST_F(ShaderProgramTest, InstancedVariantsTellTheDeviceTheirInstanceLimit)
{
    Use(kGfxRendererNull);
    const struct
    {
        bool instancingKeyword;
        bool instanceData;
        uint32_t expected;
    } cases[] = {{true, true, 40}, {false, true, 0}, {true, false, 0}};
    for (const auto& c : cases)
    {
        SubProgram* variant = Variant(c.instancingKeyword ? Keywords({kKeywordInstancingOn}) : Keywords({}));
        GpuProgramParameters& parameters = variant->GetMutableParameters();
        if (c.instanceData)
        {
            // A per-instance colour array of 40 elements.
            parameters.constantBuffers.resize_initialized(1);
            GpuConstantBuffer& buffer = parameters.constantBuffers[0];
            buffer.nameId = FastPropertyName("QuarnInstancingTest").index;
            buffer.kind = 1;
            buffer.size = 40 * 16;
            buffer.values.push_back(GpuValueParameter{FastPropertyName("_TestColorArray").index, 0, 40, 0, 1, 4, 0});
        }
        m_Device->instanceLimit = 12345;
        variant->EnsureGpuProgram();
        EXPECT_EQ(c.expected, m_Device->instanceLimit.load()) << "keyword " << c.instancingKeyword << " data " << c.instanceData;
        QuarnDelete(variant, kMemShader);
    }
}

// After creation the device program holds the variant's channel-to-attribute table, and
// a channel mask the device reports replaces the variant's stored one; -1 leaves it.
TEST_F(ShaderProgramTest, CreationHandsTheAttributeTableOnAndTakesTheDevicesChannelMask)
{
    Use(kGfxRendererNull);
    const struct
    {
        int32_t reported;
        int32_t expected;
    } cases[] = {{0x13, 0x13}, {-1, 1}};
    for (const auto& c : cases)
    {
        SubProgram* variant = Variant(Keywords({}));
        variant->m_ChannelSourceMap = 1;
        variant->m_AttributeTable[0] = 0;
        variant->m_AttributeTable[3] = 2;
        m_Device->resultValue = c.reported;
        variant->EnsureGpuProgram();
        ASSERT_NE(variant->GetGpuProgram(), nullptr);
        EXPECT_EQ(c.expected, variant->m_ChannelSourceMap) << c.reported;
        const int32_t* attributes = variant->GetGpuProgram()->m_ChannelAttributes;
        EXPECT_EQ((std::vector<int32_t>{0, -1, -1, 2, -1, -1, -1, -1}), std::vector<int32_t>(attributes, attributes + 8));
        QuarnDelete(variant, kMemShader);
    }
}

TEST_F(ShaderProgramTest, ManyKeywordSetsGrowTheCache)
{
    Use(kGfxRendererNull);
    ShaderProgram* program = QUARN_NEW(ShaderProgram, kMemShader)(kMemShader, 64, 1);
    std::vector<SubProgram*> variants;
    for (int i = 0; i < 64; ++i)
    {
        variants.push_back(Variant(Keywords({40 + (i % 8), 48 + i / 8})));
        program->AddSubProgram(variants.back());
    }
    int status = 0;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(variants[size_t(i)], program->GetMatchingSubProgram(Keywords({40 + (i % 8), 48 + i / 8}), nullptr, status)) << i;
    program->Release();
}

TEST_F(ShaderProgramTest, APassMergesUnsupportedSetsAndDropsTheirVariants)
{
    Use(kGfxRendererNull);
    ShaderProgram* vertex = QUARN_NEW(ShaderProgram, kMemShader)(kMemShader, 2, 1);
    vertex->AddSubProgram(Variant(Keywords({})));
    vertex->AddSubProgram(Variant(Keywords({2})));
    ShaderProgram* fragment = QUARN_NEW(ShaderProgram, kMemShader)(kMemShader, 1, 2);
    fragment->AddSubProgram(Variant(Keywords({2})));
    {
        RuntimePassState state;
        EXPECT_EQ(-1, state.gpuProgramID);
        state.programs[1] = vertex;
        state.programs[2] = fragment;
        // Nothing unsupported yet: nothing removed.
        state.RemoveUnsupportedVariants();
        EXPECT_EQ(2u, vertex->GetVariantCount());

        fragment->AddUnsupportedKeywords(Keywords({2}));
        state.MergeUnsupportedKeywordSets(*fragment);
        state.MergeUnsupportedKeywordSets(*fragment);
        EXPECT_EQ(2u, state.unsupportedKeywordSets.size());
        state.RemoveUnsupportedVariants();
        EXPECT_EQ(1u, vertex->GetVariantCount());
        EXPECT_EQ(0u, fragment->GetVariantCount());
        EXPECT_TRUE(state.unsupported);
    } // the state releases both programs
}

// A cached answer to keywords a compiler plug-in claims on the program's stage is kept
// only when the cached variant has one of the plug-in's keywords; otherwise the variants
// are searched again (here finding one added after the first answer). Other stages and
// unclaimed keywords keep the cached answer.
TEST_F(ShaderProgramTest, KeywordsAPluginClaimsOnTheStageAreLookedUpAgain)
{
    Use(kGfxRendererNull);
    RegisterStagePlugin();
    const int K = GetShaderKeywordIndex(kPluginKeyword);
    // A keyword the plug-in does not claim: not the plug-in's own, whatever index the
    // keywords other tests made before this one gave it.
    const int B = K == 41 ? 42 : 41;
    const struct
    {
        const char* what;
        int32_t stage;
        std::vector<ShaderKeywordSet> variants;
        ShaderKeywordSet requested;
        ShaderKeywordSet added;
        bool addedChosen;
    } cases[] = {
        {"claimed keyword on the plug-in's stage", kPluginStage, {Keywords({})}, Keywords({K}), Keywords({K}), true},
        {"null answer on the plug-in's stage", kPluginStage, {}, Keywords({K}), Keywords({K}), true},
        {"claimed keyword on another stage", 3, {Keywords({})}, Keywords({K}), Keywords({K}), false},
        {"null answer on another stage", 3, {}, Keywords({K}), Keywords({K}), false},
        {"unclaimed keyword", kPluginStage, {Keywords({})}, Keywords({B}), Keywords({B}), false},
        {"cached variant has the plug-in's keyword", kPluginStage, {Keywords({K})}, Keywords({K, B}), Keywords({K, B}), false},
    };
    for (const auto& c : cases)
    {
        ShaderProgram* program = QUARN_NEW(ShaderProgram, kMemShader)(kMemShader, 2, c.stage);
        program->m_GpuProgramID = 0;
        for (const ShaderKeywordSet& keywords : c.variants)
            program->AddSubProgram(Variant(keywords));
        int status = 0;
        SubProgram* first = program->GetMatchingSubProgram(c.requested, nullptr, status);
        SubProgram* added = Variant(c.added);
        program->AddSubProgram(added);
        EXPECT_EQ(c.addedChosen ? added : first, program->GetMatchingSubProgram(c.requested, nullptr, status)) << c.what;
        EXPECT_EQ(0, status) << c.what;
        program->Release();
    }
}

// Program creation tells the device whether a compiler plug-in asked for the program's type.
TEST_F(ShaderProgramTest, CreationTellsTheDeviceWhetherAPluginWantsTheProgramType)
{
    Use(kGfxRendererNull);
    RegisterStagePlugin();
    const struct
    {
        int32_t programType;
        bool wanted;
    } cases[] = {{kPluginProgramType, true}, {3, false}};
    for (const auto& c : cases)
    {
        SubProgram* variant = Variant(Keywords({}), c.programType);
        m_Device->pluginWanted = !c.wanted;
        variant->EnsureGpuProgram();
        EXPECT_EQ(c.wanted, m_Device->pluginWanted.load()) << c.programType;
        QuarnDelete(variant, kMemShader);
    }
}
