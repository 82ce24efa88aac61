/*
 * Builds runtime shaders, passes and variants from small parsed forms made in memory and compares
 * the results with tables of expected values. The fixture installs a ScriptMapper as the name
 * registry, which is how fallbacks and use passes find other shaders, so a shader must be
 * registered before one that names it is built. Some tests go through a whole shader build, others
 * call CreateRuntimePass or CreateSubProgram directly, with a shader as context. Device caps and
 * the current device are shared by all tests, so a test that changes them puts the old values
 * back.
 */
#include "Runtime/shaders/ShaderBuild.h"

#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/SubProgram.h"
#include "Runtime/shaders/tests/RuntimeShaderTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// How a parsed form becomes a runtime shader: the passes' tags and render state, use
// passes, fallbacks, and shaders that name each other while they are being built.

namespace
{
// Adds a name registry to the base fixture. The mapper is listed in m_Objects like the shaders,
// and m_Mapper is a second pointer to the same object for the tests to use.
class ShaderBuildTest : public RuntimeShaderTest
{
public:
    void SetUp() override
    {
        RuntimeShaderTest::SetUp();
        m_Mapper = static_cast<ScriptMapper*>(
            Object::Produce(&ScriptMapper::s_TypeRecord, &ScriptMapper::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        m_Objects.push_back(m_Mapper);
        GetManagerContext().SetManager(kManagerScriptMapper, m_Mapper);
    }
    void TearDown() override
    {
        // The manager slot is emptied before the base fixture's teardown, so nothing that runs
        // there can reach the mapper through the manager context.
        GetManagerContext().SetManager(kManagerScriptMapper, nullptr);
        RuntimeShaderTest::TearDown();
    }
    // A shader as a file gives it: read, known to the name registry by its stored
    // name, and waiting for its build.
    Shader* Load(const SerializedShader& form)
    {
        Shader* shader =
            static_cast<Shader*>(Object::Produce(&Shader::s_TypeRecord, &Shader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        m_Objects.push_back(shader);
        shader->GetOrCreateParsedForm() = form;
        shader->AwakeOnLoadThread();
        // Registering the name with the instance ID lets other shaders find this one before its
        // Awake has run, which the cycle test depends on.
        m_Mapper->SetShaderName(form.m_Name, shader->GetInstanceID());
        return shader;
    }

    ScriptMapper* m_Mapper = nullptr;
};

// A use pass carries no state or programs of its own, just a name made of the shader's name, a
// slash and the pass's name.
SerializedPass UsePass(const char* useName)
{
    SerializedPass pass;
    pass.m_Type = kSerializedPassUse;
    pass.m_UseName = useName;
    return pass;
}
} // namespace

// A shader found by name while its own build runs has no runtime form yet: the
// lookup gets nothing from it instead of building it again inside its own build.
TEST_F(ShaderBuildTest, ShadersThatNameEachOtherWhileBuildingEndTheirBuilds)
{
    SerializedShader first = OnePass("Cycle/First", "ForwardBase");
    first.m_FallbackName = "Cycle/Second";
    SerializedShader second = OnePass("Cycle/Second", "ForwardBase");
    second.m_FallbackName = "Cycle/First";
    // Both shaders are registered before either is awakened, so each fallback name leads to a
    // shader that exists but is not built yet.
    Shader* a = Load(first);
    Shader* b = Load(second);
    SerializedShader self = OnePass("Cycle/Self", "ForwardBase");
    self.m_SubShaders.push_back(MakeSubShader({UsePass("Cycle/Self/P")}));
    Shader* c = Load(self);

    LogCapture log;
    // The second shader is never awakened here. Its runtime form, checked below, comes from the
    // first one's fallback lookup.
    a->Awake(0);
    c->Awake(0);
    const std::string printed = Joined(log);
    EXPECT_NE(printed.find("Shader 'Cycle/Second': failed to set fallback shader 'Cycle/First'\n"), std::string::npos) << printed;
    ASSERT_NE(nullptr, a->GetRuntimeShader());
    ASSERT_NE(nullptr, b->GetRuntimeShader());
    // Each is built once more inside its own build, and no deeper: the innermost second
    // finds no first (the message above); the inner first takes it (2 sub-shaders), the
    // outer second the inner first (3), the outer first the outer second (4).
    EXPECT_EQ(4, a->GetRuntimeShader()->GetSubShaderCount()) << "its own and the built second's";
    EXPECT_EQ(3, b->GetRuntimeShader()->GetSubShaderCount());
    // Compares pointers: the passes taken over from a fallback are the same objects, not copies.
    // Sub-shader 0 of the first shader is its own, so the second's begin at index 1.
    EXPECT_EQ(b->GetRuntimeShader()->GetSubShader(0).passes[0], a->GetRuntimeShader()->GetSubShader(1).passes[0]);
    ASSERT_NE(nullptr, c->GetRuntimeShader());
    EXPECT_EQ(2, c->GetRuntimeShader()->GetSubShaderCount()) << "the use of its own pass found the inner build's";
    EXPECT_TRUE(c->IsSupported());
}

TEST_F(ShaderBuildTest, APassTakesItsLightModeBiasAndBlendTargetsFromTheStoredState)
{
    Shader* shader = Make(OnePass("Build/Passes"));
    const int32_t shadowCaster = Tag("SHADOWCASTER");
    const int32_t forwardBase = Tag("FORWARDBASE");
    const struct
    {
        const char* what;
        bool lighting;
        const char* lightMode;
        float factor;
        float units;
        const char* factorName;
        int32_t expectedLightMode; // -1: no tag
        float expectedSlope;
        float expectedDepth;
    } cases[] = {
        {"lit without a light mode", true, nullptr, 0, 0, nullptr, kShaderTagVertex, 0, 0},
        {"lit keeps its light mode", true, "FORWARDBASE", 0, 0, nullptr, forwardBase, 0, 0},
        {"unlit gets none", false, nullptr, 0, 0, nullptr, -1, 0, 0},
        {"caster with plain 1 and 1", false, "SHADOWCASTER", 1, 1, nullptr, shadowCaster, 0, 0},
        {"caster with 1 and 2", false, "SHADOWCASTER", 1, 2, nullptr, shadowCaster, 1, 2},
        // A number read from a property keeps its name and value 0; the bias stays.
        {"caster with a property", false, "SHADOWCASTER", 1, 1, "_QuarnTestFactor", shadowCaster, 0, 1},
        {"not a caster", false, "FORWARDBASE", 1, 1, nullptr, forwardBase, 1, 1},
    };
    for (const auto& entry : cases)
    {
        SerializedPass source = MakePass("P", entry.lightMode);
        source.m_State.lighting = entry.lighting;
        source.m_State.offsetFactor.val = entry.factor;
        source.m_State.offsetUnits.val = entry.units;
        if (entry.factorName != nullptr)
            source.m_State.offsetFactor.name.Init(entry.factorName);
        RuntimePass* pass = CreateRuntimePass(source, *shader);
        ASSERT_NE(nullptr, pass) << entry.what;
        EXPECT_EQ(entry.expectedLightMode, pass->tags.Find(kShaderTagLightMode)) << entry.what;
        EXPECT_EQ(entry.expectedSlope, pass->state.slopeBias.value) << entry.what;
        EXPECT_EQ(entry.expectedDepth, pass->state.depthBias.value) << entry.what;
        // A name index of -1 means that the value is a plain number and is not read from a
        // property.
        EXPECT_EQ(entry.factorName != nullptr, pass->state.slopeBias.name != -1) << entry.what;
        // CreateRuntimePass hands its caller a reference, which has to be released once for each
        // pass.
        pass->Release();
    }

    // Without separate blending only render target 0's values are taken.
    for (bool separate : {false, true})
    {
        SerializedPass source = MakePass("P", nullptr);
        source.m_State.rtSeparateBlend = separate;
        // Targets 0 and 3 get different numbers, so the results show which one was read. Without
        // separate blending target 3 must report 0, although the form stores 6 for it.
        source.m_State.rtBlend[0].destBlend.val = 10;
        source.m_State.rtBlend[3].destBlend.val = 6;
        RuntimePass* pass = CreateRuntimePass(source, *shader);
        ASSERT_NE(nullptr, pass);
        EXPECT_EQ(10, pass->state.blend[0][RuntimePassState::kDestBlend].value);
        EXPECT_EQ(separate ? 6 : 0, pass->state.blend[3][RuntimePassState::kDestBlend].value) << separate;
        EXPECT_EQ(separate, pass->state.separateBlend);
        pass->Release();
    }

    // A deferred pass is dropped on a device without deferred shading.
    GraphicsCaps& caps = GetGraphicsCaps();
    // The caps are a reference to shared state, so the old value is saved here and put back after
    // the loop.
    const bool hadDeferred = caps.hasDeferredShading;
    for (bool deferred : {false, true})
    {
        caps.hasDeferredShading = deferred;
        RuntimePass* pass = CreateRuntimePass(MakePass("D", "DEFERRED"), *shader);
        EXPECT_EQ(deferred, pass != nullptr) << deferred;
        if (pass != nullptr)
            pass->Release();
    }
    caps.hasDeferredShading = hadDeferred;
}

TEST_F(ShaderBuildTest, UsePassesTakeEveryPassOfTheNameFromTheFirstSubshader)
{
    SerializedShader used;
    used.m_Name = "Build/Used";
    // The two passes named TWICE have another between them, so the expected result is passes 0 and
    // 2, in that order. SECOND sits in the second sub-shader, where a use pass does not look.
    used.m_SubShaders.push_back(MakeSubShader({MakePass("TWICE", nullptr), MakePass("OTHER", nullptr), MakePass("TWICE", nullptr)}));
    used.m_SubShaders.push_back(MakeSubShader({MakePass("SECOND", nullptr)}));
    Shader* usedShader = Make(used);
    m_Mapper->AddShader(*usedShader);
    // This shader's name contains slashes itself, so the use name has to be split at its last
    // slash: "Build/With/Slashes/P" gives shader "Build/With/Slashes" and pass "P".
    Shader* nested = Make(OnePass("Build/With/Slashes"));
    m_Mapper->AddShader(*nested);
    const RuntimeSubShader& first = usedShader->GetRuntimeShader()->GetSubShader(0);

    const struct
    {
        const char* useName;
        std::vector<const RuntimePass*> expected; // empty: the subshader is discarded
    } cases[] = {
        {"Build/Used/TWICE", {first.passes[0], first.passes[2]}},
        {"Build/With/Slashes/P", {nested->GetRuntimeShader()->GetSubShader(0).passes[0]}},
        {"Build/Used/twice", {}},
        {"Build/Used/SECOND", {}},
        {"/TWICE", {}},
        {"NoSlash", {}},
        {"Build/Missing/TWICE", {}},
    };
    for (const auto& entry : cases)
    {
        SerializedShader form;
        form.m_Name = "Build/User";
        form.m_SubShaders.push_back(MakeSubShader({UsePass(entry.useName)}));
        // This sub-shader needs no lookup, so the shader still has something to build when the use
        // pass finds nothing. The count is then 1 and sub-shader 0 is this one; otherwise it is 2
        // and the taken passes come first.
        form.m_SubShaders.push_back(MakeSubShader({MakePass("OWN", nullptr)}));
        Shader* user = Make(form);
        const RuntimeShader* runtime = user->GetRuntimeShader();
        ASSERT_NE(nullptr, runtime) << entry.useName;
        ASSERT_EQ(entry.expected.empty() ? 1 : 2, runtime->GetSubShaderCount()) << entry.useName;
        if (entry.expected.empty())
        {
            EXPECT_EQ("OWN", std::string(runtime->GetSubShader(0).passes[0]->name.c_str())) << entry.useName;
            continue;
        }
        const RuntimeSubShader& taken = runtime->GetSubShader(0);
        ASSERT_EQ(int32_t(entry.expected.size()), taken.passCount) << entry.useName;
        for (size_t i = 0; i < entry.expected.size(); ++i)
        {
            EXPECT_EQ(entry.expected[i], taken.passes[i]) << entry.useName << " " << i;
            // One reference belongs to the shader that defines the pass and one to the user that
            // took it over.
            EXPECT_EQ(2, taken.passes[i]->referenceCount) << entry.useName << " " << i;
        }
        // The user is the last object added, so pop_back removes the very pointer that was just
        // deleted and m_Objects keeps no dangling entry.
        DeleteObject(user);
        m_Objects.pop_back();
    }
}

TEST_F(ShaderBuildTest, NamesFallbackAndDefaultProperties)
{
    const struct
    {
        const char* fallback;
        // A fallback that names the shader itself is dropped, since it could add nothing. The
        // comparison is case-sensitive, so "BUILD/SELF" is kept as a name, yet it brings in no
        // sub-shader, as the final count of 1 shows.
        const char* expected;
    } cases[] = {{"Build/Self", ""}, {"BUILD/SELF", "BUILD/SELF"}, {"", ""}};
    for (const auto& entry : cases)
    {
        SerializedShader form = OnePass("Build/Self");
        form.m_FallbackName = entry.fallback;
        form.m_CustomEditorName = "Build.Editor";
        SerializedShaderDependency dependency;
        dependency.from = "Role";
        // A dependency may name its own shader: unlike the fallback, it is kept as stored.
        dependency.to = "Build/Self";
        form.m_Dependencies.push_back(dependency);
        SerializedProperty unknown;
        unknown.m_Name = "_QuarnTestKind5";
        unknown.m_Type = 5;
        form.m_PropInfo.m_Props.push_back(unknown);
        AddFloatProperty(form, "_QuarnTestFloat", 0.5f);
        Shader* shader = Make(form);
        const RuntimeShader* runtime = shader->GetRuntimeShader();
        ASSERT_NE(nullptr, runtime);
        EXPECT_STREQ(entry.expected, runtime->fallbackName.c_str()) << entry.fallback;
        EXPECT_STREQ("Build/Self", runtime->name.c_str());
        EXPECT_STREQ("Build.Editor", runtime->customEditorName.c_str());
        ASSERT_EQ(1u, runtime->dependencies.size());
        EXPECT_STREQ("Role", runtime->dependencies[0].name.c_str());
        EXPECT_STREQ("Build/Self", runtime->dependencies[0].shaderName.c_str());
        ASSERT_NE(nullptr, runtime->defaultProperties);
        EXPECT_EQ(1, runtime->defaultProperties->GetPropertyCount()) << "a property of kind 5 adds nothing";
        EXPECT_EQ(1, runtime->GetSubShaderCount());
    }
}

// Which stored variants become variants on this device, and what a variant whose
// compiled program is missing from the program data does.
TEST_F(ShaderBuildTest, AVariantSuitsTheDevicesTierRequirementsAndProgramTypes)
{
    Shader* shader = Make(OnePass("Build/Variants"));
    GraphicsCaps& caps = GetGraphicsCaps();
    const int32_t savedTier = caps.activeTier;
    const uint32_t savedCaps = caps.shaderCaps;
    // With tier 0 active, records for tiers 1 and 2 are refused, while 0, 3 and 7 suit.
    // Requirements are a bit mask that the caps must cover completely: 0x4 and 0x5 lie within 0x5,
    // but 0x6 is refused because bit 0x2 is missing.
    caps.activeTier = 0;
    caps.shaderCaps = 0x5;
    const struct
    {
        int32_t tier;
        int32_t requirements;
        int32_t programType;
        bool created;
    } cases[] = {
        {0, 0, 0, true}, {1, 0, 0, false}, {2, 0, 0, false}, {3, 0, 0, true}, {7, 0, 0, true},
        {3, 0x4, 0, true}, {3, 0x5, 0, true}, {3, 0x2, 0, false}, {3, 0x6, 0, false},
        {3, 0, 13, false}, // a type this renderer cannot build
    };
    GpuPropertyNameSet names;
    for (const auto& entry : cases)
    {
        SerializedSubProgram record = MakeSubProgram("code", {}, entry.programType);
        record.m_ShaderHardwareTier = entry.tier;
        record.m_ShaderRequirements = entry.requirements;
        SubProgram* variant = CreateSubProgram(record, &names, *shader);
        EXPECT_EQ(entry.created, variant != nullptr) << entry.tier << " " << entry.requirements << " " << entry.programType;
        if (variant != nullptr)
            QuarnDelete(variant, kMemShader);
    }
    // Restored before the checks below, which are about sizes and program data and should run with
    // the device's own caps.
    caps.activeTier = savedTier;
    caps.shaderCaps = savedCaps;

    // Constant-buffer sizes round up to 16 bytes; stored sizes no buffer can have do
    // not wrap.
    const struct
    {
        int32_t stored;
        int32_t size;
    } sizes[] = {{20, 32}, {0, 0}, {16, 16}, {-5, 0}, {INT32_MAX, INT32_MAX & ~15}, {INT32_MAX - 20, INT32_MAX & ~15}};
    for (const auto& entry : sizes)
    {
        SerializedSubProgram record = MakeSubProgram("code");
        SerializedConstantBuffer buffer;
        buffer.m_Name = "QuarnTestSized";
        buffer.m_Size = entry.stored;
        record.m_ConstantBuffers.push_back(buffer);
        SubProgram* variant = CreateSubProgram(record, &names, *shader);
        ASSERT_NE(nullptr, variant) << entry.stored;
        ASSERT_EQ(1u, variant->GetParameters()->constantBuffers.size());
        EXPECT_EQ(entry.size, variant->GetParameters()->constantBuffers[0].size) << entry.stored;
        QuarnDelete(variant, kMemShader);
    }

    // No program data: a warning (on a real device) and the record's own tables; a
    // type stated by the record is checked first.
    SerializedSubProgram byIndex = MakeSubProgram("");
    // The index refers to a compiled program in the shader's program data, which this shader does
    // not have. The vector parameter added below shows whether the record's own table is used in
    // its place.
    byIndex.m_BlobIndex = 0;
    SerializedVectorParameter vector;
    vector.m_Name = "_QuarnTestOwnTable";
    vector.m_Dim = 4;
    byIndex.m_VectorParams.push_back(vector);
    const std::string warning = "Failed to find expected binary shader data in 'Build/Variants'.";
    {
        LogCapture log;
        SubProgram* variant = CreateSubProgram(byIndex, &names, *shader);
        ASSERT_NE(nullptr, variant);
        EXPECT_EQ(1u, log.CountMessages(warning));
        ASSERT_EQ(1u, log.Messages().size());
        EXPECT_EQ(0x200, log.Messages()[0].mode);
        EXPECT_EQ(shader->GetInstanceID(), log.Messages()[0].instanceID);
        EXPECT_EQ(1u, variant->GetParameters()->valueParams.size()) << "the record's own parameters";
        QuarnDelete(variant, kMemShader);

        // The same record with a type that cannot be built: it is refused before the program data
        // is looked up, so no warning may appear.
        SerializedSubProgram unusable = byIndex;
        unusable.m_GpuProgramType = 13;
        log.Clear();
        EXPECT_EQ(nullptr, CreateSubProgram(unusable, &names, *shader));
        EXPECT_TRUE(log.Messages().empty());
    }
    {
        GfxDevice* null = CreateNullGfxDevice();
        SetRealGfxDevice(null);
        LogCapture log;
        SubProgram* variant = CreateSubProgram(byIndex, &names, *shader);
        // The test device goes back in before the null device is deleted, so the current device is
        // never a deleted one. It also comes before the assertion, which would leave the test at
        // once if it failed.
        SetRealGfxDevice(m_Device);
        QuarnDelete(null, kMemGfxDevice);
        ASSERT_NE(nullptr, variant);
        EXPECT_FALSE(log.HasMessage(warning)) << "silent on the null device";
        QuarnDelete(variant, kMemShader);
    }
}

// Render-state numbers become device codes truncated toward zero and clamped to their
// code's range, also numbers no code is near (a material can hold any float).
TEST_F(ShaderBuildTest, StateNumbersAreTruncatedAndClampedToTheirCodes)
{
    Shader* shader = Make(OnePass("Build/Codes"));
    SerializedPass source = MakePass("P", nullptr);
    SerializedShaderState& state = source.m_State;
    // Plain numbers are set here and named properties below, so both sources of a value go through
    // the conversion. Truncation comes out as 2.9 to 2 and 0.5 to 0, clamping as 40.7 to 35, 300
    // to 15 and -2.5 to 0.
    state.rtBlend[0].blendOp.val = 40.7f;
    state.rtBlend[0].srcBlend.val = -2.5f;
    state.rtBlend[0].colMask.val = 300.0f;
    state.zTest.val = -3.0f;
    state.culling.val = 2.9f;
    state.zClip.val = 0.5f;
    // Giving a value a name makes it come from the property sheet when the cache entry is built.
    // One huge number goes to fields with different ranges, so each must stop at its own limit:
    // 10, 35 and 7.
    for (SerializedShaderFloatValue* value : {&state.rtBlend[0].destBlend, &state.rtBlend[0].blendOpAlpha, &state.stencilOp.pass})
        value->name.Init("_QuarnTestHuge");
    state.rtBlend[0].destBlendAlpha.name.Init("_QuarnTestNegativeHuge");
    state.offsetUnits.name.Init("_QuarnTestHuge");
    for (SerializedShaderFloatValue* value : {&state.stencilOp.comp, &state.stencilReadMask, &state.zWrite})
        value->name.Init("_QuarnTestNotANumber");
    RuntimePass* pass = CreateRuntimePass(source, *shader);
    ASSERT_NE(nullptr, pass);

    ShaderPropertySheet properties(kMemTempAlloc);
    properties.SetFloat(FastPropertyName("_QuarnTestHuge").index, 1e10f);
    properties.SetFloat(FastPropertyName("_QuarnTestNegativeHuge").index, -1e30f);
    properties.SetFloat(FastPropertyName("_QuarnTestNotANumber").index, std::numeric_limits<float>::quiet_NaN());
    // The named values are looked up in the sheet during this call, so the properties have to be
    // set before it. The new entry is the last one in the cache.
    ASSERT_TRUE(pass->state.AddStateCacheEntry(7, &properties, nullptr));
    const StateCacheEntry& entry = pass->state.stateCache.back();
    const GfxBlendTargetDesc& blend = entry.blend->sourceState.renderTarget[0];
    EXPECT_EQ(35, blend.blendOp);
    EXPECT_EQ(0, blend.srcBlend);
    EXPECT_EQ(15, blend.writeMask);
    EXPECT_EQ(10, blend.dstBlend);
    EXPECT_EQ(35, blend.blendOpAlpha);
    EXPECT_EQ(0, blend.dstBlendAlpha);
    EXPECT_EQ(0, entry.depth->sourceState.depthFunc);
    EXPECT_EQ(2, entry.raster->sourceState.cullMode);
    EXPECT_EQ(0, entry.raster->sourceState.depthClip);
    // 1e10 is beyond the int32_t range, and converting such a float directly is undefined in C++,
    // so the limit has to be applied before the conversion.
    EXPECT_EQ(INT32_MAX, entry.raster->sourceState.depthBias);
    EXPECT_EQ(0, entry.depth->sourceState.depthWrite);
    // Ordinary comparisons with a NaN are false, so a clamp built on them alone could let it
    // through. The read mask, depth write and stencil function check that it ends as 0.
    EXPECT_EQ(0, entry.stencil->sourceState.readMask);
    EXPECT_EQ(7, entry.stencil->sourceState.front.pass);
    EXPECT_EQ(0, entry.stencil->sourceState.front.func) << "not a number counts as 0";
    pass->Release();
}
