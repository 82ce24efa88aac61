/*
 * Builds small serialized shaders in memory, applies their first pass and compares what the test
 * device recorded with what the shader, the property sheets and the pass context should give. An
 * apply picks a variant for each stage, takes the states from the pass's cache or resolves them
 * afresh, and hands both to the device. Refusals met on the way change the pass at once, but
 * subshaders go away only when Shader::ApplyDeferredFixups() runs, so the order of Apply, the
 * checks and the fix-ups matters. The pass context, its keywords, the threading mode, the log
 * handler and the device's built-in values outlive a single apply, which is why several tests put
 * them back before they end.
 */
#include "Runtime/shaders/RuntimePassState.h"

#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/BuiltinShaderParamNames.h"
#include "Runtime/shaders/ShaderGlobals.h"
#include "Runtime/memory/BaseAllocator.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/shaders/ShaderProgram.h"
#include "Runtime/shaders/ShaderTextureBinding.h"
#include "Runtime/shaders/SubProgram.h"
#include "Runtime/shaders/tests/RuntimeShaderTestSupport.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

// Applying passes: programs, values and states on the device, the state cache, the
// retries of refused variants and the error shader, the graphics-jobs report, the
// deferred fix-ups, and the property lookups the values come from.

namespace
{
// Gives the first pass of a subshader by its current position. Positions shift when the fix-ups
// remove a subshader: once subshader 0 is gone, index 0 names what used to be subshader 1, so look
// the pass up again instead of keeping the reference across a fix-up run.
RuntimePass& FirstPass(Shader& shader, int32_t subShader = 0)
{
    return *shader.GetRuntimeShader()->GetSubShader(subShader).passes[0];
}

// Applies the first pass with the default pass context, whose sheet acts as the global one. Key 0
// is the entry made at build time. When out is given it must have room for a slot per stage; the
// tests here pass six and read the vertex program from slot 1.
int32_t Apply(Shader& shader, const ShaderPropertySheet& properties, uint32_t key = 0, SubProgram** out = nullptr)
{
    return FirstPass(shader).ApplyPass(key, properties, *GetDefaultPassContextPtr(), &shader, 0, nullptr, out, nullptr);
}
} // namespace

TEST_F(RuntimeShaderTest, APassSetsItsProgramsValuesAndCachedStates)
{
    SerializedShader form = OnePass("Apply", "ForwardBase");
    // Declaring _Cull as a property of the shader is what keeps stateReadsUndeclared false below;
    // the name alone, without a declaration, makes the pass resolve its state at each apply.
    AddFloatProperty(form, "_Cull", 1.0f);
    SerializedShaderState& state = form.m_SubShaders[0].m_Passes[0].m_State;
    state.culling.name.Init("_Cull");
    Shader* shader = Make(form);
    RuntimePass& pass = FirstPass(*shader);
    ASSERT_EQ(pass.state.stateCache.size(), 1u) << "the build-time entry of key 0";
    EXPECT_EQ(shader->GetRuntimeShader()->stateProperties.size(), 1u);
    EXPECT_FALSE(pass.state.stateReadsUndeclared);

    ShaderPropertySheet properties(kMemTempAlloc);
    properties.SetFloat(FastPropertyName("_Cull").index, 1.0f);
    // The key is a hash over the values of the state properties, here a single one, so it must
    // equal XXH32 over the four bytes of the float 1.0 with the same seed. A change to the seed or
    // to the bytes hashed shows up in the next check.
    const uint32_t key = ComputeStateKey(shader->GetRuntimeShader()->stateProperties, &properties, nullptr);
    const float one = 1.0f;
    EXPECT_EQ(key, XXH32(&one, 4, 0x8F37154Bu));
    EXPECT_TRUE(pass.state.AddStateCacheEntry(key, &properties, nullptr));
    // The second call finds the key already present and adds nothing; the return value tells the
    // two cases apart.
    EXPECT_FALSE(pass.state.AddStateCacheEntry(key, &properties, nullptr));

    // Read before the apply because the counter runs on from earlier work; the check is on the
    // difference of one, not on an absolute count.
    const uint64_t passes = m_Device->GetPassCounter();
    SubProgram* programs[6] = {};
    EXPECT_EQ(Apply(*shader, properties, key, programs), 1);
    EXPECT_EQ(m_Device->GetPassCounter(), passes + 1);
    EXPECT_EQ(m_Device->shaderSets, 1);
    EXPECT_NE(programs[1], nullptr);
    EXPECT_NE(programs[2], nullptr);
    EXPECT_EQ(m_Device->last.programs[1], programs[1]->GetGpuProgram());
    // An ASSERT, since the lines after it dereference the recorded state.
    ASSERT_NE(m_Device->lastRaster, nullptr);
    EXPECT_EQ(m_Device->lastRaster->sourceState.cullMode, 1) << "the keyed entry: front culling from _Cull";
    EXPECT_EQ(m_Device->lastDepth->sourceState.depthFunc, 4);

    // A key the cache lacks draws with the first entry (culling 0: the property was
    // resolved against nothing at build time).
    Apply(*shader, properties, 12345);
    EXPECT_EQ(m_Device->lastRaster->sourceState.cullMode, 0);

    // Without the pass context's stencil flag only the reference reaches the device.
    Context().applyStencil = false;
    // With the flag off, the count of reference-only stencil calls must grow by exactly one for
    // the single apply that follows.
    const int refOnly = m_Device->stencilRefOnly;
    Apply(*shader, properties, key);
    EXPECT_EQ(m_Device->stencilRefOnly, refOnly + 1);
    // The flag belongs to the shared pass context, so it is set again for whatever is applied
    // next.
    Context().applyStencil = true;
}

// The shader reads _GlobalCull without declaring it, so the value can't be part of the state key.
// Both applies use key 0 and an empty local sheet and differ just in the global value, 2 and then
// 0; a state taken from the cache by key would come out the same both times.
TEST_F(RuntimeShaderTest, AStatePropertyOnlyTheGlobalSheetDefinesIsResolvedAtEveryApply)
{
    SerializedShader form = OnePass("GlobalCull", "ForwardBase");
    form.m_SubShaders[0].m_Passes[0].m_State.culling.name.Init("_GlobalCull");
    SerializedShaderState& state = form.m_SubShaders[0].m_Passes[0].m_State;
    // stencilOp set with culling Back: the front face takes stencilOp, the back face stencilOpBack.
    state.stencilOp.comp.val = 3.0f;
    state.stencilOp.pass.val = 2.0f;
    state.stencilOpBack.comp.val = 5.0f;
    Shader* shader = Make(form);
    ASSERT_TRUE(FirstPass(*shader).state.stateReadsUndeclared);
    ShaderPropertySheet empty(kMemTempAlloc);
    // The value goes into the pass context's sheet, not the local one, which stays empty
    // throughout.
    Context().properties.SetFloat(FastPropertyName("_GlobalCull").index, 2.0f);
    Apply(*shader, empty);
    EXPECT_EQ(m_Device->lastRaster->sourceState.cullMode, 2);
    const GfxStencilState& stencil = m_Device->lastStencil->sourceState;
    EXPECT_TRUE(stencil.stencilEnable);
    EXPECT_EQ(stencil.front.func, 3);
    EXPECT_EQ(stencil.front.pass, 2);
    EXPECT_EQ(stencil.back.func, 5);
    // Changing the value after a first apply shows that the earlier result isn't reused. It also
    // moves the stencil's back face from stencilOpBack (5) to stencilOp (3), so the stencil state
    // has to be rebuilt along with the raster state.
    Context().properties.SetFloat(FastPropertyName("_GlobalCull").index, 0.0f);
    Apply(*shader, empty);
    EXPECT_EQ(m_Device->lastRaster->sourceState.cullMode, 0);
    EXPECT_EQ(m_Device->lastStencil->sourceState.back.func, 3) << "culling off: both faces stencilOp";
}

// Covers both ends of a refusal. With a plain variant left, the refused one is dropped and the
// same apply goes on with the plain one; with nothing usable left, the pass is marked unsupported
// and the error shader's programs are bound instead.
TEST_F(RuntimeShaderTest, ARefusedVariantIsRetriedAndRemovedAndTenFailuresDrawTheErrorShader)
{
    // The second half compares against Shader::GetErrorShader(), so the error shader is made
    // before anything is applied.
    MakeErrorShader();
    SerializedShader form = OnePass("Retry", "ForwardBase");
    SerializedProgram& vertex = form.m_SubShaders[0].m_Passes[0].m_Programs[kPassProgramVertex];
    // The helper's own sub-programs are cleared so that the variant counts below, 2 and then 1,
    // cover just the two pushed here.
    vertex.m_SubPrograms.clear();
    vertex.m_SubPrograms.push_back(MakeSubProgram("refuse-keyword", {"RETRY_ON"}));
    vertex.m_SubPrograms.push_back(MakeSubProgram("plain"));
    Shader* shader = Make(form);
    ShaderProgram& program = *FirstPass(*shader).state.programs[1];
    ASSERT_EQ(program.GetVariantCount(), 2u);
    // Enabling the keyword steers the selection to the variant the device refuses. Without it the
    // plain variant could be chosen straight away and no retry would take place.
    Context().keywords.Enable(GetShaderKeywordIndex("RETRY_ON"));
    ShaderPropertySheet empty(kMemTempAlloc);
    SubProgram* programs[6] = {};
    Apply(*shader, empty, 0, programs);
    // The keywords are shared by later applies, so they are cleared as soon as this one is done.
    Context().keywords.Reset();
    ASSERT_NE(programs[1], nullptr);
    EXPECT_EQ(program.GetVariantCount(), 1u) << "the refused variant is removed";
    EXPECT_TRUE(program.GetVariant(0)->GetKeywords().IsEmpty());
    EXPECT_EQ(programs[1], program.GetVariant(0));
    // Runs the check the refusal left behind. The subshader still has a working variant, so the
    // shader must come through it unchanged.
    Shader::ApplyDeferredFixups();
    EXPECT_TRUE(shader->IsSupported()) << "the subshader check keeps a subshader that still runs";

    // Every variant refused: after the retries the error shader's programs draw.
    SerializedShader refused = OnePass("Refused", "ForwardBase");
    SerializedProgram& stage = refused.m_SubShaders[0].m_Passes[0].m_Programs[kPassProgramVertex];
    stage.m_SubPrograms.clear();
    // Ten variants with the distinct keywords K0 to K9, each one refused, so no retry can end on a
    // usable program.
    for (int i = 0; i < 10; ++i)
    {
        const std::string keyword = "K" + std::to_string(i);
        stage.m_SubPrograms.push_back(MakeSubProgram("refuse", {keyword.c_str()}));
    }
    Shader* bad = Make(refused);
    Apply(*bad, empty, 0, programs);
    ASSERT_NE(programs[1], nullptr);
    const RuntimePass& errorPass = FirstPass(*Shader::GetErrorShader());
    EXPECT_EQ(programs[1], errorPass.state.programs[1]->GetVariant(0)) << "the error shader's first variant";
    // Read before the fix-ups: afterwards the shader's runtime shader is the shared default one,
    // and FirstPass would no longer reach the refused pass.
    EXPECT_TRUE(FirstPass(*bad).state.unsupported);
    Shader::ApplyDeferredFixups();
    EXPECT_FALSE(bad->IsSupported()) << "the subshader check resets a shader left without subshaders";
    EXPECT_EQ(bad->GetRuntimeShader(), Shader::GetDefaultRuntimeShader());
}

// The same two variants as in the retry test, but applied in a jobs mode: the refusal is logged
// and the list of variants is left alone, so the count stays at 2 where the direct mode brings it
// down to 1.
TEST_F(RuntimeShaderTest, InTheGraphicsJobsModesRefusedVariantsAreOnlyReported)
{
    SerializedShader form = OnePass("Jobs", "ForwardBase");
    SerializedProgram& vertex = form.m_SubShaders[0].m_Passes[0].m_Programs[kPassProgramVertex];
    vertex.m_SubPrograms.clear();
    vertex.m_SubPrograms.push_back(MakeSubProgram("refuse-keyword", {"JOBS_ON"}));
    vertex.m_SubPrograms.push_back(MakeSubProgram("plain"));
    Shader* shader = Make(form);
    // Switched after the shader is built and back before the checks, so the apply is the one step
    // that runs in this mode.
    SetGfxThreadingMode(GfxThreadingMode(3));
    Context().keywords.Enable(GetShaderKeywordIndex("JOBS_ON"));
    LogCapture log;
    ShaderPropertySheet empty(kMemTempAlloc);
    Apply(*shader, empty);
    Context().keywords.Reset();
    SetGfxThreadingMode(kGfxThreadingDirect);
    EXPECT_TRUE(log.HasMessage("ShaderProgram is unsupported, but because jobified rendering is enabled the ShaderProgram can not be removed."));
    EXPECT_EQ(FirstPass(*shader).state.programs[1]->GetVariantCount(), 2u);
}

TEST_F(RuntimeShaderTest, TheFixupsReselectAfterRemovingSubshaders)
{
    // Subshader 0 runs once built but its variant is refused at draw time; subshader 1
    // stays. After the fix-ups the active index names subshader 1 at its new place.
    SerializedShader form;
    form.m_Name = "Fixups";
    SerializedSubShader first = MakeSubShader({MakePass("First", "ForwardBase")});
    first.m_Passes[0].m_Programs[kPassProgramVertex].m_SubPrograms[0] = MakeSubProgram("refuse-late", {"LATE"});
    form.m_SubShaders.push_back(first);
    SerializedSubShader second = MakeSubShader({MakePass("Second", "ForwardBase")});
    // A queue other than the first subshader's makes the reselection visible: 2000 before the
    // fix-ups, 3000 after.
    AddTag(second, "Queue", "Transparent");
    form.m_SubShaders.push_back(second);
    Shader* shader = Make(form);
    // This reference is used again after the fix-ups, which holds because they shorten this
    // runtime shader's list in place. A shader left with no subshaders gets another runtime shader
    // instead, and such a reference must not be used then.
    RuntimeShader& runtime = *shader->GetRuntimeShader();
    ASSERT_EQ(runtime.GetSubShaderCount(), 2);
    EXPECT_EQ(runtime.activeSubShader, 0);
    EXPECT_EQ(runtime.renderQueue, 2000);
    ShaderPropertySheet empty(kMemTempAlloc);
    Apply(*shader, empty);
    // The apply marks the pass but removes no subshader; that waits for the fix-ups on the next
    // line.
    EXPECT_TRUE(FirstPass(*shader).state.unsupported);
    Shader::ApplyDeferredFixups();
    ASSERT_EQ(runtime.GetSubShaderCount(), 1);
    // The index is 0 before and after, so on its own it proves little. Together with the count of
    // 1 and the new queue it shows that the old subshader 1 was selected and its index moved down
    // by one.
    EXPECT_EQ(runtime.activeSubShader, 0);
    EXPECT_EQ(runtime.pathSubShader[2], 0);
    EXPECT_EQ(runtime.renderQueue, 3000) << "selected again: the queue is the remaining subshader's";
}

namespace
{
// Requests a subshader check from inside the log, as a selection's queue error does
// while the fix-ups run.
Shader* s_RequestFrom = nullptr;
// Counts the requests made from inside the log, so the test can tell that the handler really ran
// during the fix-ups.
int s_Requests = 0;
// Does nothing until s_RequestFrom is set, and then reacts just to the undefined-queue message, so
// other log output during the run triggers no request.
void RequestFromLog(const EngineString& message, int32_t, const char*, int32_t, int32_t, int32_t, int32_t, void*)
{
    if (s_RequestFrom != nullptr && strstr(message.c_str(), "undefined Queue") != nullptr)
    {
        ++s_Requests;
        Shader::RequestSubShaderCheck(s_RequestFrom);
    }
}
} // namespace

// A log handler may call back into the shader code while the fix-ups are at work. The request it
// makes must return without blocking, must not disturb the run in progress and must be handled by
// the following run.
TEST_F(RuntimeShaderTest, TheFixupsWorkUnlockedSoThatTheirOwnRequestsWaitForTheNextRun)
{
    SerializedShader form;
    form.m_Name = "Reentrant";
    SerializedSubShader first = MakeSubShader({MakePass("First", "ForwardBase")});
    first.m_Passes[0].m_Programs[kPassProgramVertex].m_SubPrograms[0] = MakeSubProgram("refuse-late", {"LATE"});
    form.m_SubShaders.push_back(first);
    SerializedSubShader second = MakeSubShader({MakePass("Second", "ForwardBase")});
    // A queue name that isn't defined, so that selecting this subshader logs the error the handler
    // waits for.
    AddTag(second, "Queue", "Nonsense");
    form.m_SubShaders.push_back(second);
    Shader* shader = Make(form);
    ShaderPropertySheet empty(kMemTempAlloc);
    Apply(*shader, empty);
    // Set after the build and the apply, with the counter at zero, so that just messages from the
    // fix-ups are counted.
    s_RequestFrom = shader;
    s_Requests = 0;
    SetLogMessageHandler(RequestFromLog);
    // The reselection logs the undefined queue; the handler's request must not wait
    // for the lock the fix-ups would hold.
    Shader::ApplyDeferredFixups();
    RemoveLogMessageHandler(RequestFromLog);
    s_RequestFrom = nullptr;
    // Without this check the test would also pass if the message never came and nothing was
    // requested.
    EXPECT_GT(s_Requests, 0);
    EXPECT_EQ(shader->GetRuntimeShader()->GetSubShaderCount(), 1);
    // Takes up the request queued during the first run. The one subshader left still runs, so the
    // check finds nothing to remove.
    Shader::ApplyDeferredFixups();
    EXPECT_TRUE(shader->IsSupported()) << "the next run checks it again and keeps it";
}

// The run-time clean-up drops the requests still queued, with their lists' storage.
TEST_F(RuntimeShaderTest, TheRuntimeCleanupDropsQueuedFixups)
{
    // In this style the child process starts the test binary again and runs this test from the
    // beginning, instead of going on from a fork of a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The clean-up runs in the child process, so the run-time used by the other tests isn't torn
    // down. The exit code tells the failures apart: 1 means nothing was queued to begin with, 2
    // means requests were still pending after the clean-up, and 3 means both.
    EXPECT_EXIT(
        {
            Shader* shader = Make(OnePass("Queued", "ForwardBase"));
            Shader::RequestSubShaderCheck(shader);
            Shader::RequestResetToDefault(shader);
            const bool queued = Shader::HasPendingFixups();
            RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
            const bool dropped = !Shader::HasPendingFixups();
            RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
            std::exit((queued ? 0 : 1) | (dropped ? 0 : 2));
        },
        testing::ExitedWithCode(0), "");
}

// The global render pipeline name goes with the run-time: empty again after its
// clean-up.
TEST_F(RuntimeShaderTest, TheRuntimeCleanupEmptiesTheGlobalRenderPipelineName)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The name is filled first, since an empty one would prove nothing. It is fetched again after
    // the clean-up and read before the initializations run, so the result shows the work of the
    // clean-up alone.
    EXPECT_EXIT(
        {
            *GetGlobalRenderPipelineName() = "CustomPipeline";
            RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
            const bool emptied = GetGlobalRenderPipelineName()->empty();
            RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
            std::exit(emptied ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The name is an object of the run-time's own, made under the "Shader" label.
TEST_F(RuntimeShaderTest, TheGlobalRenderPipelineNameIsMadeUnderTheShaderLabel)
{
    // The address tested is that of the string object itself, not of its characters.
    EXPECT_TRUE(GetMemoryManager().GetAllocator(kMemShader)->Contains(GetGlobalRenderPipelineName()));
}

// The source gives one delta above the upper limit and one below the lower limit, so a single
// update shows both clamps and the reciprocals that go with them.
TEST_F(RuntimeShaderTest, TheTimeValuesClampTheDeltaTimes)
{
    SetShaderTimeSource([](ShaderTimeValues& out) {
        out.timeSinceLevelLoad = 4.0;
        out.deltaTime = 1.0f;
        out.smoothDeltaTime = 0.001f;
    });
    // Passing -1 leaves the time to the installed source: the 4.0 set there comes back as _Time[1]
    // below.
    SetBuiltinTimeParameters(-1.0f);
    // The source can be removed before the lookups because they read the values already stored on
    // the device.
    SetShaderTimeSource(nullptr);
    ShaderPropertyLookup found;
    FindVectorProperty(found, nullptr, nullptr, FastPropertyName("quarn_DeltaTime").index);
    ASSERT_EQ(found.source, kShaderPropertySourceBuiltin);
    const float* delta = static_cast<const float*>(found.value);
    // The delta of 1.0 is cut to 0.2, with its reciprocal 1 / 0.2 = 5 beside it; the smooth delta
    // of 0.001 is raised to 0.005, with 1 / 0.005 = 200. The reciprocals follow the clamped
    // values: from the raw ones they would be 1 and 1000.
    EXPECT_FLOAT_EQ(delta[0], 0.2f);
    EXPECT_FLOAT_EQ(delta[1], 5.0f);
    EXPECT_FLOAT_EQ(delta[2], 0.005f);
    EXPECT_FLOAT_EQ(delta[3], 200.0f);
    FindVectorProperty(found, nullptr, nullptr, FastPropertyName("_Time").index);
    const float* time = static_cast<const float*>(found.value);
    // The components are multiples of the time 4.0: 4 / 20 = 0.2, then 4 itself, and 4 * 3 = 12 in
    // the last one.
    EXPECT_FLOAT_EQ(time[0], 0.2f);
    EXPECT_FLOAT_EQ(time[1], 4.0f);
    EXPECT_FLOAT_EQ(time[3], 12.0f);
    EXPECT_EQ(found.offset, 74);
    FindVectorProperty(found, nullptr, nullptr, FastPropertyName("_SinTime").index);
    EXPECT_FLOAT_EQ(static_cast<const float*>(found.value)[3], std::sin(4.0f));
}

// The same name is set in both sheets with different values, so the value found as well as the
// reported source shows which sheet won.
TEST_F(RuntimeShaderTest, LookupsTakeTheLocalSheetThenTheGlobalThenBuiltinsThenDefaults)
{
    ShaderPropertySheet local(kMemTempAlloc);
    ShaderPropertySheet global(kMemTempAlloc);
    const int32_t both = FastPropertyName("_Both").index;
    const float localValue[4] = {1, 2, 3, 4};
    const float globalValue[4] = {5, 6, 7, 8};
    local.SetVector(both, localValue);
    global.SetVector(both, globalValue);
    ShaderPropertyLookup found;
    FindVectorProperty(found, &local, &global, both);
    EXPECT_EQ(found.source, kShaderPropertySourceLocal);
    EXPECT_EQ(static_cast<const float*>(found.value)[0], 1.0f);
    // An index of -1 stands for no name at all and is reported apart from a name that nothing
    // defines.
    FindVectorProperty(found, &local, &global, -1);
    EXPECT_EQ(found.source, kShaderPropertySourceNoName);
    FindVectorProperty(found, &local, &global, FastPropertyName("_Unknown").index);
    EXPECT_EQ(found.source, kShaderPropertySourceNotFound);
    // A failed lookup still points at a readable default, so a caller may copy the value without
    // checking the source first.
    EXPECT_EQ(static_cast<const float*>(found.value)[0], 0.0f);
    FindMatrixProperty(found, &local, &global, FastPropertyName("_UnknownMatrix").index);
    EXPECT_EQ(static_cast<const float*>(found.value)[0], 1.0f) << "the identity";
    const int32_t buffer = FastPropertyName("_Buffer").index;
    local.SetBuffer(buffer, 0);
    global.SetBuffer(buffer, 9);
    FindBufferProperty(found, &local, &global, buffer);
    EXPECT_EQ(found.source, kShaderPropertySourceGlobal) << "a null local buffer falls through";
}

// Texture lookups: a sheet's texture counts when its dimension is the wanted one (or
// any is wanted); an empty entry falls back to the built-in it names; otherwise the
// default of the dimension, or for a multisampled sampler the multisample default,
// which binds without a mismatch report.
TEST_F(RuntimeShaderTest, TextureLookupsMatchTheDimensionThenTheNamedBuiltinThenTheDefault)
{
    ShaderPropertySheet local(kMemTempAlloc);
    const int32_t cubeName = FastPropertyName("_Cube").index;
    const int32_t whiteName = FastPropertyName("_White").index;
    const int32_t missing = FastPropertyName("_Missing").index;
    ShaderTextureEntry cube = {};
    // This entry has a texture of its own but no built-in name to fall back to (-1), so a lookup
    // that wants another dimension can end just at the default.
    cube.textureID = 41;
    cube.textureDimension = kTexDimCube;
    cube.defaultTextureName = -1;
    local.SetTextureBinding(cubeName, cube);
    // No texture is set here, just the name of a built-in, which makes the lookup go on to that
    // built-in.
    ShaderTextureEntry unset = {};
    unset.defaultTextureName = FastPropertyName("white").index;
    local.SetTextureBinding(whiteName, unset);
    // The slot lives on the device and is changed through a reference, so its old content is saved
    // here and written back at the end.
    BuiltinTexEnvSlot& white = GetGfxDevice()->GetBuiltinParamValues().texEnvs[0];
    const BuiltinTexEnvSlot savedWhite = white;
    white.textureID = 77;
    white.dimension = kTexDim2D;
    white.multisampled = 0;

    struct Case
    {
        int32_t name;
        int32_t dimension;
        bool multisampled;
        int32_t source;
        int32_t textureID;
        int32_t textureDimension;
        int32_t bindMultisampled;
    };
    // The first two rows share an entry: the cube texture 41 is accepted when any dimension will
    // do, but a 2D lookup passes it over and gets the 2D default, reported as not found. The last
    // row gets the same 2D default ID, and what sets it apart is bindMultisampled being 1.
    const Case cases[] = {
        {cubeName, kTexDimAny, false, kShaderPropertySourceLocal, 41, kTexDimCube, 0},
        {cubeName, kTexDim2D, false, kShaderPropertySourceNotFound, int32_t(GetDefaultTextureID(kTexDim2D)), kTexDim2D, 0},
        {whiteName, kTexDim2D, false, kShaderPropertySourceBuiltin, 77, kTexDim2D, 0},
        {missing, kTexDim3D, false, kShaderPropertySourceNotFound, int32_t(GetDefaultTextureID(kTexDim3D)), kTexDim3D, 0},
        {missing, kTexDim2D, true, kShaderPropertySourceNotFound, int32_t(GetDefaultTextureID(kTexDim2D)), kTexDim2D, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << FastPropertyName::GetNameOf(c.name) << " dimension " << c.dimension
                                        << (c.multisampled ? " multisampled" : ""));
        ShaderPropertyLookup found;
        FindTextureProperty(found, &local, nullptr, c.name, c.dimension, c.multisampled);
        EXPECT_EQ(found.source, c.source);
        EXPECT_EQ(found.texture.textureID, c.textureID);
        EXPECT_EQ(found.texture.textureDimension, c.textureDimension);
        EXPECT_EQ(found.texture.bindMultisampled, c.bindMultisampled);
        // Capturing starts after the lookup, so what is checked is the binding step: a dimension
        // or multisample mismatch reported there would leave a message.
        LogCapture log;
        GfxTextureParam bound = {};
        ResolveGfxTextureBinding(found.texture, 0, 0, c.multisampled, bound);
        // The first message is read just when the check fails, because the streamed text isn't
        // evaluated otherwise; with an empty list there is no access to element 0.
        EXPECT_TRUE(log.Messages().empty()) << log.Messages()[0].text;
    }
    white = savedWhite;
}

// Each parameter gets its value from a different place: _Own and _Array from the local sheet,
// _GlobalOnly from the global one, _WorldSpaceLightPos0 from the device and _Nowhere from the
// default. The stream must hold a full record whatever the source, and the patch table must name
// the values that didn't come from the local sheet.
TEST_F(RuntimeShaderTest, ValuesWithFallbackArePaddedAndTheirPatchesListed)
{
    GpuProgramParameters parameters;
    parameters.AddVectorParam("_Own", 0, 0, 0, 4, -1, -1, nullptr);
    // Three elements are asked for, but the sheet will hold a single vector under this name, so
    // two have to be padded.
    parameters.AddVectorParam("_Array", 1, 3, 0, 4, -1, -1, nullptr);
    parameters.AddVectorParam("_GlobalOnly", 4, 0, 0, 4, -1, -1, nullptr);
    parameters.AddVectorParam("_WorldSpaceLightPos0", 5, 0, 0, 4, -1, -1, nullptr);
    parameters.AddVectorParam("_Nowhere", 6, 0, 0, 4, -1, -1, nullptr);
    parameters.FinishAdding();
    ShaderPropertySheet local(kMemTempAlloc);
    ShaderPropertySheet global(kMemTempAlloc);
    const float own[4] = {1, 1, 1, 1};
    const float element[4] = {2, 2, 2, 2};
    const float globalValue[4] = {3, 3, 3, 3};
    local.SetVector(FastPropertyName("_Own").index, own);
    local.SetVector(FastPropertyName("_Array").index, element);
    global.SetVector(FastPropertyName("_GlobalOnly").index, globalValue);
    int light = -1;
    ASSERT_TRUE(FindBuiltinVector("_WorldSpaceLightPos0", &light));
    m_Device->GetBuiltinParamValues().vectors[light][1] = 7.0f;

    dynamic_array<uint8_t> stream(kMemTempAlloc);
    ParameterPatchTable patches;
    // Starts out true so that the false checked below must have been written by the call.
    bool usesDefault = true;
    const GfxPropertyValues localValues = local.GetDeviceValues();
    const GfxPropertyValues globalValues = global.GetDeviceValues();
    // The 100 is the position this stream is taken to start at; it is added to the patch offsets,
    // which is why none of them may be below 100.
    parameters.PrepareValuesWithFallback(&localValues, &globalValues, stream, 100, &patches, &usesDefault);
    EXPECT_FALSE(usesDefault);
    // Records in table order: find _Array's by walking the block.
    size_t at = 0;
    // Stays -1 if the record is never met, so a missing _Array fails the count check.
    int arrayElements = -1;
    float arrayData[12] = {};
    float lightY = 0.0f;
    // Each record is a 16-bit parameter index, a 16-bit element count and then 16 bytes per
    // element; a negative index ends the block. One element takes 4 + 16 = 20 bytes and _Array 4 +
    // 48 = 52, so a wrong count would throw off the reading of whatever follows.
    for (;;)
    {
        int16_t index;
        uint16_t count;
        memcpy(&index, stream.data() + at, 2);
        memcpy(&count, stream.data() + at + 2, 2);
        at += 4;
        if (index < 0)
            break;
        const GpuValueParameter& param = parameters.valueParams[size_t(index)];
        if (param.nameId == FastPropertyName("_Array").index)
        {
            arrayElements = count;
            memcpy(arrayData, stream.data() + at, 48);
        }
        // The extra 4 bytes skip the x component to reach y, the one set to 7 on the device.
        if (param.nameId == FastPropertyName("_WorldSpaceLightPos0").index)
            memcpy(&lightY, stream.data() + at + 4, 4);
        at += size_t(count) * 16;
    }
    EXPECT_EQ(arrayElements, 3) << "always the parameter's element count";
    EXPECT_EQ(arrayData[0], 2.0f);
    EXPECT_EQ(arrayData[4], 0.0f) << "missing elements are zero";
    EXPECT_EQ(arrayData[11], 0.0f);
    EXPECT_EQ(lightY, 7.0f) << "a built-in comes from the device";
    // Sources 1 (global), 2 (built-in) and 4 (default) are patched; the local ones not.
    ASSERT_EQ(patches.patches[ParameterPatchTable::kVector].size(), 3u);
    // The three are _GlobalOnly, _WorldSpaceLightPos0 and _Nowhere; the total must agree with the
    // length of the list.
    EXPECT_EQ(patches.totals[ParameterPatchTable::kVector], 3u);
    for (const ParameterPatch& patch : patches.patches[ParameterPatchTable::kVector])
        EXPECT_GE(patch.streamOffset, 100u);
    EXPECT_EQ(stream.size(), size_t(parameters.valueStreamSizeEstimate)) << "no buffers: the estimate is exact";
}

TEST_F(RuntimeShaderTest, ADeviceWithPreparedParameterBuffersTakesTheValuesInABufferOfItsOwn)
{
    Shader* shader = Make(OnePass("Prepared", "ForwardBase"));
    ShaderPropertySheet properties(kMemTempAlloc);
    const float tint[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    properties.SetVector(FastPropertyName("_PreparedTint").index, tint);
    SubProgram* programs[6] = {};
    // This first apply serves to find out which sub-program is selected, so that a parameter can
    // be added to that very one before the measured apply.
    Apply(*shader, properties, 0, programs);
    ASSERT_NE(programs[1], nullptr);
    GpuProgramParameters& parameters = programs[1]->GetMutableParameters();
    parameters.AddVectorParam("_PreparedTint", 0, 0, 0, 4, -1, -1, nullptr);
    parameters.FinishAdding();

    const int sets = m_Device->shaderSets;
    // The flag is on for one apply, so exactly one prepared set is expected.
    m_Device->SetUsesPreparedParameterBuffers(true);
    Apply(*shader, properties);
    m_Device->SetUsesPreparedParameterBuffers(false);
    EXPECT_EQ(m_Device->preparedSets, 1);
    EXPECT_EQ(m_Device->shaderSets, sets) << "the threadable binding is not used as well";
    EXPECT_EQ(m_Device->last.programs[1], programs[1]->GetGpuProgram());

    // The buffer holds what the stage preparation writes for these programs, each
    // stage's stream at its offset.
    GpuProgramBindings expected;
    dynamic_array<uint8_t> streams(kMemTempAlloc);
    // Repeats the preparation with the same programs, local sheet and context sheet as the apply,
    // so the two results can be compared byte for byte.
    PrepareGpuProgramStageParams(programs, &properties, &GetDefaultPassContextPtr()->properties, expected, streams);
    // The sizes must agree before the memcmp, which reads that many bytes from both buffers.
    ASSERT_EQ(m_Device->preparedBytes.size(), streams.size());
    EXPECT_EQ(memcmp(m_Device->preparedBytes.data(), streams.data(), streams.size()), 0);
    ASSERT_GE(m_Device->preparedOffsets[1], 0);
    // The expected stream is a pointer into the streams array, so the start of the array is
    // subtracted to get an offset comparable with the device's.
    EXPECT_EQ(m_Device->preparedOffsets[1], expected.streams[1] - streams.data());
    float value[4] = {};
    // The 4 bytes skipped are the record's index and count; after them come the tint's four
    // floats, the third being 0.75.
    memcpy(value, m_Device->preparedBytes.data() + m_Device->preparedOffsets[1] + 4, sizeof(value));
    EXPECT_EQ(value[2], 0.75f);

    Apply(*shader, properties);
    EXPECT_EQ(m_Device->preparedSets, 1) << "without the flag the usual binding again";
    EXPECT_EQ(m_Device->shaderSets, sets + 1);
}
