/*
 * Builds parsed shader forms in memory, turns them into live shaders with Make, and checks the
 * resulting RuntimeShader, the captured log and the name registry. Make copies the form and runs
 * the loading steps at once, so a test prepares capabilities, registered names and its LogCapture
 * first, and can edit and reuse a form without touching shaders already made. The graphics
 * capabilities, the global LOD limit, the global pipeline name and the manager table are shared
 * state that steers the outcome. A test that installs a ScriptMapper as manager takes it out again
 * before TearDown deletes the object.
 */
#include "Runtime/shaders/RuntimeShader.h"

#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderGlobals.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/ShaderProgram.h"
#include "Runtime/shaders/SubProgram.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/shaders/tests/RuntimeShaderTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

// Selection, queues, fallbacks, unsupported passes, pass application and the
// deferred fix-ups of runtime shaders, on the null device's capabilities with a
// device that counts (and can record) what passes set.

namespace
{
// Gives a form of one subshader whose "Queue" tag holds the text as written, valid or not, so that
// parsing happens only when the shader is built. The tag has to be added before push_back, because
// the form stores a copy of the subshader.
SerializedShader QueueShader(const char* queue)
{
    SerializedShader form;
    form.m_Name = "Queues";
    SerializedSubShader sub = MakeSubShader({MakePass("P", nullptr)});
    AddTag(sub, "Queue", queue);
    form.m_SubShaders.push_back(sub);
    return form;
}
} // namespace

// Checks the parser alone, without a device or a shader. A name may stand alone or be followed by
// an offset, and its case does not matter: "alphatest+50" is 2450 + 50 = 2500, and
// "Background-1000" goes down to 0. The space in "Overlay 5" works like a plus and gives 4005. A
// bare number is rejected, and so is a known name that runs on into other letters.
TEST(RenderQueueTest, NamesWithOffsetsAndWhatIsRejected)
{
    struct Case
    {
        const char* text;
        bool parsed;
        int32_t queue;
    };
    for (const Case& c : {Case{"AlphaTest", true, 2450}, Case{"alphatest+50", true, 2500}, Case{"Background-1000", true, 0},
             Case{"Geometry+1", true, 2001}, Case{"transparent-100", true, 2900}, Case{"Overlay 5", true, 4005}, Case{"3000", false, 7},
             Case{"Geometryish", false, 7}})
    {
        // The preset 7 is no result of any accepted text here, so finding it afterwards proves
        // that a rejected text leaves the caller's value alone.
        int32_t queue = 7;
        EXPECT_EQ(ParseRenderQueue(EngineString(c.text), queue), c.parsed) << c.text;
        EXPECT_EQ(queue, c.queue) << c.text;
    }
}

// "3000" is rejected as a tag even though it equals the queue that "Transparent" yields. The
// subshader then reports -1, for no queue of its own, while the shader as a whole falls back to
// 2000.
TEST_F(RuntimeShaderTest, AnUndefinedQueueIsReportedAndTheShaderKeeps2000)
{
    LogCapture log;
    Shader* shader = Make(QueueShader("3000"));
    ASSERT_TRUE(shader->IsSupported());
    EXPECT_EQ(shader->GetRuntimeShader()->renderQueue, 2000);
    EXPECT_EQ(shader->GetRuntimeShader()->GetSubShader(0).renderQueue, -1);
    // Once from the subshader's flags and once from the shader's queue, per selection.
    EXPECT_GE(log.CountMessages("Shader Queues uses undefined Queue: '3000'"), 1u);

    Shader* transparent = Make(QueueShader("Transparent"));
    EXPECT_EQ(transparent->GetRuntimeShader()->renderQueue, 3000);
    EXPECT_EQ(transparent->GetRuntimeShader()->GetSubShaderRenderQueue(0), 3000);
}

// Follows the choice of subshader through changes of the LOD limits and the pipeline name on
// shaders that already exist. The active index and the per-path indices are separate answers: with
// nothing eligible the active index is still 0, and only the -1 in pathSubShader tells that no
// subshader fits.
TEST_F(RuntimeShaderTest, LODPipelineAndPathOrderDecideTheSubshaders)
{
    SerializedShader form;
    form.m_Name = "Select";
    form.m_SubShaders.push_back(MakeSubShader({MakePass("A", "ForwardBase")}, 300));
    form.m_SubShaders.push_back(MakeSubShader({MakePass("B", "ForwardBase")}, 200));
    Shader* shader = Make(form);
    EXPECT_EQ(shader->GetActiveSubShaderIndex(), 0);
    // With a limit of 250 the first subshader (300) is too high and the second (200) fits, so the
    // index moves to 1. The global limit of 100 set next would exclude both, but has no effect
    // while the shader has a limit of its own.
    shader->SetMaximumLOD(250);
    EXPECT_EQ(shader->GetActiveSubShaderIndex(), 1) << "LOD 300 is above the shader's maximum";
    Shader::SetGlobalMaximumLOD(100);
    EXPECT_EQ(shader->GetActiveSubShaderIndex(), 1) << "the shader's own maximum wins over the global one";
    // A maximum of -1 removes the shader's own limit, so the global 100 applies and both 300 and
    // 200 are too high.
    shader->SetMaximumLOD(-1);
    EXPECT_EQ(shader->GetActiveSubShaderIndex(), 0) << "nothing is eligible under the global 100";
    EXPECT_EQ(shader->GetRuntimeShader()->pathSubShader[2], -1);
    Shader::SetGlobalMaximumLOD(2147483647);
    EXPECT_EQ(shader->GetRuntimeShader()->pathSubShader[2], 0);

    // A pipeline tag that differs from the global name is never eligible.
    SerializedShader tagged;
    tagged.m_Name = "Pipelines";
    SerializedSubShader sub = MakeSubShader({MakePass("A", "ForwardBase")});
    AddTag(sub, "RenderPipeline", "Lightweight");
    tagged.m_SubShaders.push_back(sub);
    Shader* pipeline = Make(tagged);
    // This reference is held across the pipeline changes below, so the test depends on a new
    // selection updating the same RuntimeShader object rather than replacing it.
    const RuntimeShader& runtime = *pipeline->GetRuntimeShader();
    EXPECT_EQ(runtime.activeSubShader, 0);
    for (int path = 0; path < kRenderingPathCount; ++path)
        EXPECT_EQ(runtime.pathSubShader[path], -1) << path;
    Shader::SetGlobalRenderPipeline(EngineString("Lightweigh"));
    EXPECT_EQ(runtime.pathSubShader[2], -1) << "a prefix is another name";
    Shader::SetGlobalRenderPipeline(EngineString("Lightweight"));
    EXPECT_EQ(runtime.pathSubShader[2], 0);

    // Path 2's subshader may not come after path 0's.
    SerializedShader paths;
    paths.m_Name = "Paths";
    paths.m_SubShaders.push_back(MakeSubShader({MakePass("V", "Vertex")}));
    paths.m_SubShaders.push_back(MakeSubShader({MakePass("F", "ForwardBase")}));
    // The global name set above would otherwise carry over into the shaders made next.
    Shader::SetGlobalRenderPipeline(EngineString());
    Shader* ordered = Make(paths);
    // Subshader 0 serves path 0 and only subshader 1 has a forward pass. As 1 comes after 0, path
    // 2 gets no subshader at all instead of the later one.
    const int32_t* path = ordered->GetRuntimeShader()->pathSubShader;
    EXPECT_EQ(path[0], 0);
    EXPECT_EQ(path[2], -1);
    EXPECT_EQ(ordered->GetRuntimeShader()->GetSubShader(0).pathMask, 1u);

    // Only ALWAYS passes: vertex-lit and forward.
    Shader* always = Make(OnePass("Always"));
    // Bit n of the mask stands for path n, so 5 is 1 + 4: paths 0 and 2.
    EXPECT_EQ(always->GetRuntimeShader()->GetSubShader(0).pathMask, 5u);
}

// Covers both ends of the fallback lookup, which happens while the shader is being built. A
// missing fallback leaves the shader with its own subshader, and a found one adds its subshaders
// behind the shader's own.
TEST_F(RuntimeShaderTest, AMissingFallbackIsPrintedOnceAndAFoundOneAppendsItsSubshaders)
{
    SerializedShader form = OnePass("WithFallback", "ForwardBase");
    form.m_FallbackName = "Nowhere/Missing";
    LogCapture log;
    Shader* shader = Make(form);
    const std::string printed = Joined(log);
    const std::string line = "Shader 'WithFallback': fallback shader 'Nowhere/Missing' not found\n";
    EXPECT_NE(printed.find(line), std::string::npos) << printed;
    // The first and the last occurrence coincide only when there is one. The check before it is
    // needed, since two failed searches would compare equal as well.
    EXPECT_EQ(printed.find(line), printed.rfind(line)) << "printed once";
    EXPECT_EQ(shader->GetRuntimeShader()->GetSubShaderCount(), 1);

    // Through the name registry: the fallback's subshaders are copies sharing its passes.
    ScriptMapper* mapper = static_cast<ScriptMapper*>(
        Object::Produce(&ScriptMapper::s_TypeRecord, &ScriptMapper::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    m_Objects.push_back(mapper);
    // The mapper has to be the registered manager, and the fallback has to be in it, before the
    // dependent shader is made. Afterwards the manager can be cleared, because the result is
    // already held in the subshader list and the dependencies.
    GetManagerContext().SetManager(kManagerScriptMapper, mapper);
    Shader* fallback = Make(OnePass("Legacy Shaders/Diffuse", "ShadowCaster"));
    mapper->AddShader(*fallback);
    SerializedShader second = OnePass("Second", "ForwardBase");
    // The short name reaches the shader registered as "Legacy Shaders/Diffuse".
    second.m_FallbackName = "Diffuse";
    Shader* withFallback = Make(second);
    GetManagerContext().SetManager(kManagerScriptMapper, nullptr);
    ASSERT_EQ(withFallback->GetRuntimeShader()->GetSubShaderCount(), 2);
    RuntimePass* shared = withFallback->GetRuntimeShader()->GetSubShader(1).passes[0];
    EXPECT_EQ(shared, fallback->GetRuntimeShader()->GetSubShader(0).passes[0]);
    // One reference belongs to the fallback's own subshader and one to the appended copy. Deleting
    // either shader must therefore only drop a reference, not free a pass the other still uses.
    EXPECT_EQ(shared->referenceCount, 2);
    int32_t index = -1;
    EXPECT_EQ(withFallback->GetShadowCasterPassToUse(0, index), shared) << "the shader-wide caster comes from the fallback";
    ASSERT_EQ(withFallback->GetDependencies().size(), 1u);
    EXPECT_EQ(withFallback->GetDependencies()[0].instanceID, fallback->GetInstanceID());
}

// "Add" lacks its fragment program, which costs the subshader its whole forward path: "Base" is
// removed too although it is complete. Of three passes only "Caster" stays, so it moves from index
// 2 to 0 and the stored shadow caster index must follow.
TEST_F(RuntimeShaderTest, AnUnsupportedPassTakesItsPathAlongAndAnEmptySubshaderGoes)
{
    SerializedShader form;
    form.m_Name = "Forward";
    form.m_SubShaders.push_back(MakeSubShader({MakePass("Base", "ForwardBase"), MakePass("Add", "ForwardAdd", true, false),
        MakePass("Caster", "ShadowCaster")}));
    LogCapture log;
    Shader* shader = Make(form);
    const std::string printed = Joined(log);
    EXPECT_NE(printed.find("WARNING: Shader Unsupported: 'Forward' - Pass 'Add' has no fragment shader\n"), std::string::npos) << printed;
    const RuntimeSubShader& sub = shader->GetRuntimeShader()->GetSubShader(0);
    ASSERT_EQ(sub.passCount, 1);
    EXPECT_EQ(sub.passes[0]->name, EngineString("Caster"));
    EXPECT_EQ(sub.shadowCasterPass, 0);

    // A grab pass left alone goes too; "All passes removed" and the shader is unsupported.
    SerializedShader grab;
    grab.m_Name = "Grabbing";
    SerializedPass grabPass;
    grabPass.m_Type = kSerializedPassGrab;
    grab.m_SubShaders.push_back(MakeSubShader({grabPass, MakePass("Base", "ForwardBase", false, true)}));
    // Clearing the log keeps the first shader's messages out of the searches below.
    log.Clear();
    Shader* grabbing = Make(grab);
    const std::string grabText = Joined(log);
    EXPECT_NE(grabText.find("WARNING: Shader Unsupported: 'Grabbing' - Pass 'Base' has no vertex shader\n"), std::string::npos);
    EXPECT_NE(grabText.find("WARNING: Shader Unsupported: 'Grabbing' - All passes removed\n"), std::string::npos);
    EXPECT_NE(grabText.find("ERROR: Shader Shader is not supported on this GPU (none of subshaders/fallbacks are suitable)"), std::string::npos);
    EXPECT_NE(grabText.find("WARNING: Shader Unsupported: 'Grabbing' - Setting to default shader.\n"), std::string::npos);
    EXPECT_FALSE(grabbing->IsSupported());

    // Without a "LIGHTMODE" tag the subshader is unusable at once.
    log.Clear();
    SerializedShader untagged;
    untagged.m_Name = "Untagged";
    untagged.m_SubShaders.push_back(MakeSubShader({MakePass("P", nullptr, true, false), MakePass("Q", "ForwardBase")}));
    Make(untagged);
    // The first pass is incomplete here as well, but the subshader is dropped by another route
    // than in the grab case, so this message must be absent.
    EXPECT_EQ(Joined(log).find("All passes removed"), std::string::npos);
}

// Each capability is switched off and on around a new Make, since every build judges the form
// afresh against the current capabilities. The form stays the same between the two calls, so the
// capability alone explains the different answers.
TEST_F(RuntimeShaderTest, BlendOperationsNeedTheirCapabilities)
{
    SerializedShader form = OnePass("MinMax", "ForwardBase");
    form.m_SubShaders[0].m_Passes[0].m_State.rtBlend[0].blendOp.val = 4.0f;
    GetGraphicsCaps().hasBlendMinMax = false;
    LogCapture log;
    EXPECT_FALSE(Make(form)->IsSupported());
    GetGraphicsCaps().hasBlendMinMax = true;
    EXPECT_TRUE(Make(form)->IsSupported());

    // Separate blending examines eight targets and needs its capability.
    SerializedShader separate = OnePass("Separate", "ForwardBase");
    // The reference points into the form, so the edits further down change what the next Make
    // copies, while shaders made earlier keep their own copy.
    SerializedShaderState& state = separate.m_SubShaders[0].m_Passes[0].m_State;
    state.rtSeparateBlend = true;
    // Target 5 is used to show that, with separate blending on, targets after the first are
    // examined too.
    state.rtBlend[5].blendOp.val = 22.0f;
    state.rtBlend[5].blendOpAlpha.val = 22.0f;
    GetGraphicsCaps().hasBlendAdvanced = false;
    EXPECT_FALSE(Make(separate)->IsSupported());
    GetGraphicsCaps().hasBlendAdvanced = true;
    EXPECT_TRUE(Make(separate)->IsSupported());
    state.rtBlend[5].blendOpAlpha.val = 0.0f;
    EXPECT_FALSE(Make(separate)->IsSupported()) << "an advanced operation needs the same alpha operation";
    // The matching alpha operation is put back, and the advanced capability is still on, so the
    // last refusal can come only from the missing separate-target capability.
    state.rtBlend[5].blendOpAlpha.val = 22.0f;
    GetGraphicsCaps().hasSeparateMRTBlend = false;
    EXPECT_FALSE(Make(separate)->IsSupported());
}

// The limit is inclusive: three textures pass with a maximum of 3 and fail with 2. Exceeding it
// drops the variant, and a stage whose only variant is gone makes the pass, and with it this
// one-pass shader, unsupported.
TEST_F(RuntimeShaderTest, TooManyTextureParametersDropTheVariantWithAWarning)
{
    SerializedShader form = OnePass("Textures", "ForwardBase");
    SerializedSubProgram& sub = form.m_SubShaders[0].m_Passes[0].m_Programs[kPassProgramFragment].m_SubPrograms[0];
    for (const char* name : {"_A", "_B", "_C"})
    {
        SerializedTextureParameter texture;
        texture.m_Name = name;
        texture.m_Dim = 2;
        sub.m_TextureParams.push_back(texture);
    }
    GetGraphicsCaps().maxTexUnits = 3;
    EXPECT_TRUE(Make(form)->IsSupported()) << "exactly the maximum is fine";
    GetGraphicsCaps().maxTexUnits = 2;
    form.m_Name = "Textures2";
    LogCapture log;
    Shader* shader = Make(form);
    EXPECT_TRUE(log.HasMessage("Shader 'Textures2' uses 3 texture parameters, more than the 2 supported by the current graphics device."));
    EXPECT_FALSE(shader->IsSupported()) << "the fragment stage has no variant left";
}

// Fills the vertex variant of a form by hand and reads back what loading made of it. The declared
// size 20 comes out as 32 while 0 stays 0. "QuarnInstancingX" gets kind 1 and the plain "Quarn"
// kind 0, so sharing that beginning is not enough. A buffer without a binding has bind point -1.
TEST_F(RuntimeShaderTest, ConstantBuffersBindingsAndChannelsOfAVariant)
{
    SerializedShader form = OnePass("Buffers", "ForwardBase");
    SerializedSubProgram& sub = form.m_SubShaders[0].m_Passes[0].m_Programs[kPassProgramVertex].m_SubPrograms[0];
    SerializedConstantBuffer buffer;
    buffer.m_Name = "QuarnInstancingX";
    buffer.m_Size = 20;
    SerializedVectorParameter member;
    member.m_Name = "_Tint";
    member.m_Dim = 4;
    buffer.m_VectorParams.push_back(member);
    sub.m_ConstantBuffers.push_back(buffer);
    SerializedConstantBuffer plain;
    plain.m_Name = "Quarn";
    sub.m_ConstantBuffers.push_back(plain);
    SerializedBufferBinding binding;
    binding.m_Name = "QuarnInstancingX";
    binding.m_Index = 3;
    sub.m_ConstantBufferBindings.push_back(binding);
    // The same struct is pushed twice, with index 3 and then 5, to give one name two bindings.
    // Order matters, because the earlier one is expected to win.
    binding.m_Index = 5;
    sub.m_ConstantBufferBindings.push_back(binding);
    sub.m_Channels.m_Channels.push_back(ShaderBindChannel{3, 14});
    sub.m_Channels.m_Channels.push_back(ShaderBindChannel{3, 11});
    sub.m_Channels.m_Channels.push_back(ShaderBindChannel{-1, 14});
    Shader* shader = Make(form);
    // What the form holds under kPassProgramVertex is found at index 1 of the run-time state's
    // programs.
    const ShaderProgram& program = *shader->GetRuntimeShader()->GetSubShader(0).passes[0]->state.programs[1];
    ASSERT_EQ(program.GetVariantCount(), 1u);
    const SubProgram& variant = *program.GetVariant(0);
    const GpuProgramParameters& parameters = *variant.GetParameters();
    ASSERT_EQ(parameters.constantBuffers.size(), 2u);
    EXPECT_EQ(parameters.constantBuffers[0].size, 32);
    EXPECT_EQ(parameters.constantBuffers[0].kind, 1);
    EXPECT_EQ(parameters.constantBuffers[0].bindPoint, 3) << "the first binding of the name";
    EXPECT_EQ(parameters.constantBuffers[0].values.size(), 1u);
    EXPECT_EQ(parameters.constantBuffers[1].size, 0);
    EXPECT_EQ(parameters.constantBuffers[1].kind, 0);
    EXPECT_EQ(parameters.constantBuffers[1].bindPoint, -1);
    EXPECT_EQ(variant.m_AttributeTable[3], 2);
    EXPECT_EQ(variant.m_ChannelSourceMap, 1) << "no source map counts as the position alone";
    EXPECT_EQ(variant.m_ShaderInstanceID, shader->GetInstanceID()) << "the device's messages about the program name the shader";
    EXPECT_TRUE(shader->GetRuntimeShader()->GetSubShader(0).passes[0]->propertyNames.Contains(FastPropertyName("_Tint").index));
}

// The engine fills its stereo and draw-call buffers with fixed sizes: a variant that
// declares one of the compared four with another size is warned about (the variant
// stays), the matching sizes and the uncompared per-eye buffers are not.
TEST_F(RuntimeShaderTest, BuiltinConstantBuffersOfAnotherSizeAreWarnedAbout)
{
    struct Case
    {
        const char* buffer;
        int32_t size;
        // A null warning means that no size warning at all may appear for this buffer.
        const char* warning;
    };
    const Case cases[] = {
        {"QuarnStereoGlobals", 1024,
            "Expected size of QuarnStereoGlobals constant buffer is 1088, but found 1024 in shader 'Stereo'. Stereo rendering may not work."},
        {"QuarnStereoEyeIndex", 32,
            "Expected size of QuarnStereoEyeIndex constant buffer is 16, but found 32 in shader 'Stereo'. Stereo rendering may not work."},
        {"QuarnStereoEyeIndices", 16,
            "Expected size of QuarnStereoEyeIndices constant buffer is 32, but found 16 in shader 'Stereo'. Stereo rendering may not work."},
        {"QuarnDrawCallInfo", 0,
            "Expected size of QuarnDrawCallInfo constant buffer is 16, but found 0 in shader 'Stereo'. Stereo rendering may not work."},
        {"QuarnStereoGlobals", 1088, nullptr},
        {"QuarnDrawCallInfo", 16, nullptr},
        {"QuarnStereoGlobals_LeftRight", 16, nullptr},
        {"QuarnEyeIndex_Left", 64, nullptr},
        {"Globals", 48, nullptr},
    };
    for (const Case& c : cases)
    {
        SerializedShader form = OnePass("Stereo", "ForwardBase");
        SerializedSubProgram& sub = form.m_SubShaders[0].m_Passes[0].m_Programs[kPassProgramVertex].m_SubPrograms[0];
        SerializedConstantBuffer buffer;
        buffer.m_Name = c.buffer;
        buffer.m_Size = c.size;
        sub.m_ConstantBuffers.push_back(buffer);
        LogCapture log;
        Shader* shader = Make(form);
        const ShaderProgram& program = *shader->GetRuntimeShader()->GetSubShader(0).passes[0]->state.programs[1];
        EXPECT_EQ(program.GetVariantCount(), 1u) << c.buffer;
        if (c.warning != nullptr)
            EXPECT_TRUE(log.HasMessage(c.warning)) << c.buffer << " " << c.size;
        else
        {
            // Searches for the words the four warnings share, so a warning that names any buffer
            // or size would fail the case.
            for (const LogCapture::Message& message : log.Messages())
                EXPECT_EQ(message.text.find("constant buffer is"), std::string::npos) << message.text;
        }
    }
    // The size lookup knows more names than the check compares: it gives 16 for
    // "QuarnEyeIndex_Right", yet the per-eye buffer of size 64 above draws no warning. A result of
    // 0 stands for a name without an expected size.
    EXPECT_EQ(GetBuiltinConstantBufferExpectedSize("QuarnStereoEyeIndices_LeftRight"), 32);
    EXPECT_EQ(GetBuiltinConstantBufferExpectedSize("QuarnEyeIndex_Right"), 16);
    EXPECT_EQ(GetBuiltinConstantBufferExpectedSize("Globals"), 0);
}

// The run-time's start-up interns the built-in constant buffers' names after the
// property names and keeps each id with its expected size: a name-hash lookup finds
// them before any program names them.
TEST_F(RuntimeShaderTest, TheStartUpInternsTheBuiltinConstantBufferNames)
{
    // The cleanup and the new start-up act on global state, so they run in the child process of a
    // death test and leave this process as it was. The "threadsafe" style starts the test binary
    // anew for that child instead of continuing from a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
            RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
            int unknown = 0;
            int wrong = 0;
            for (int i = 0; i < kGpuBuiltinConstantBufferCount; ++i)
            {
                const char* name = kGpuBuiltinConstantBufferNames[i];
                const int32_t id = FindPropertyNameByHash(HashPropertyName(name));
                // An id of -1 means that the hash is not known. With two names missing and a
                // descriptor that differs the exit code would be 2 + 16 = 18, and only 0 passes.
                unknown += id == -1 ? 1 : 0;
                const BuiltinConstantBufferDesc& desc = GetBuiltinConstantBufferDescs()[i];
                wrong += desc.nameID != id || desc.size != GetBuiltinConstantBufferExpectedSize(name) ? 1 : 0;
            }
            // The number of names missing, and 16 for any descriptor that differs.
            std::exit(unknown + (wrong != 0 ? 16 : 0));
        },
        testing::ExitedWithCode(0), "");
}

// A name whose entry leads to an object of another class (a damaged file's reference)
// is passed over like a missing object: the answer is always a shader or null.
TEST_F(RuntimeShaderTest, TheNameRegistryPassesOverObjectsThatAreNotShaders)
{
    ScriptMapper* mapper = static_cast<ScriptMapper*>(
        Object::Produce(&ScriptMapper::s_TypeRecord, &ScriptMapper::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    m_Objects.push_back(mapper);
    ScriptMapper* notAShader = static_cast<ScriptMapper*>(
        Object::Produce(&ScriptMapper::s_TypeRecord, &ScriptMapper::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    m_Objects.push_back(notAShader);
    Shader* shader = Make(OnePass("Custom/Lit"));
    mapper->AddShader(*shader);
    // Puts a second entry under a name that already leads to a real shader. Later entries are
    // preferred, so the lookup has to reject this one by its class and go on to the earlier entry.
    mapper->SetShaderName(EngineString("Custom/Lit"), notAShader->GetInstanceID());
    mapper->SetShaderName(EngineString("Legacy Shaders/Diffuse"), mapper->GetInstanceID());
    EXPECT_EQ(mapper->FindShader(EngineString("Custom/Lit")), shader) << "the later entry is not a shader";
    EXPECT_EQ(mapper->FindShader(EngineString("Diffuse")), nullptr) << "through the legacy name, only an object of another class";

    // A dependency named so is not found and not recorded.
    GetManagerContext().SetManager(kManagerScriptMapper, mapper);
    // With false as the last argument the search may use the registry, which is why the mapper is
    // installed as manager around the call. The list must stay empty, since an object of the wrong
    // class may not be recorded as a dependency.
    dynamic_array<ShaderReferenceByID> dependencies(kMemTempAlloc);
    EXPECT_EQ(FindDependentShader(EngineString("Legacy Shaders/Diffuse"), dependencies, false), nullptr);
    GetManagerContext().SetManager(kManagerScriptMapper, nullptr);
    EXPECT_TRUE(dependencies.empty());
}

// Both shaders carry the same name, and hide flags decide which one a lookup may return. A leading
// space is ignored, but case counts, unlike in queue names.
TEST_F(RuntimeShaderTest, TheNameRegistryFindsLegacyNamesSkipsHiddenOnesAndRoundTrips)
{
    ScriptMapper* mapper = static_cast<ScriptMapper*>(
        Object::Produce(&ScriptMapper::s_TypeRecord, &ScriptMapper::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    m_Objects.push_back(mapper);
    Shader* diffuse = Make(OnePass("Legacy Shaders/Diffuse"));
    Shader* hidden = Make(OnePass("Legacy Shaders/Diffuse"));
    hidden->SetHideFlags(61);
    mapper->AddShader(*diffuse);
    // The hidden shader is entered last, so it would win if its flags were not looked at. Once
    // they are 0, it does win.
    mapper->SetShaderName(EngineString("Legacy Shaders/Diffuse"), hidden->GetInstanceID());
    EXPECT_EQ(mapper->FindShader(EngineString("Diffuse")), diffuse) << "the legacy name, the hidden later entry skipped";
    EXPECT_EQ(mapper->FindShader(EngineString(" Diffuse")), diffuse);
    EXPECT_EQ(mapper->FindShader(EngineString("diffuse")), nullptr);
    hidden->SetHideFlags(0);
    EXPECT_EQ(mapper->FindShader(EngineString("Legacy Shaders/Diffuse")), hidden) << "the later of two visible ones";

    // Recorded only: the dependency list alone, never the registry.
    dynamic_array<ShaderReferenceByID> none(kMemTempAlloc);
    // With true and an empty list there is nothing to find. After the id is recorded, the short
    // name resolves through the list to the shader with the legacy name.
    EXPECT_EQ(FindDependentShader(EngineString("Diffuse"), none, true), nullptr);
    ShaderReferenceByID reference;
    reference.instanceID = diffuse->GetInstanceID();
    none.push_back(reference);
    EXPECT_EQ(FindDependentShader(EngineString("Diffuse"), none, true), diffuse);

    // Stored and read back: the same pairs, the name index rebuilt.
    const std::vector<uint8_t> bytes = WriteDirect(*mapper);
    ScriptMapper* read = static_cast<ScriptMapper*>(
        Object::Produce(&ScriptMapper::s_TypeRecord, &ScriptMapper::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    m_Objects.push_back(read);
    ReadDirect(*read, bytes);
    // A read rebuilds the name index in ascending id order: of two visible shaders of
    // one name the higher id wins.
    Shader* higher = diffuse->GetInstanceID() > hidden->GetInstanceID() ? diffuse : hidden;
    EXPECT_EQ(read->FindShader(EngineString("Legacy Shaders/Diffuse")), higher);
}

// Under a type tree the registry is replaced only when the stored object holds
// "m_Shaders": a tree written without it (optional data left out, no preloading)
// leaves the names and their index as they were.
TEST_F(RuntimeShaderTest, ATypeTreeReadReplacesTheNameRegistryOnlyWhenItHoldsTheShaders)
{
    // Makes a mapper and hands it to the fixture at once, so that TearDown deletes it whatever the
    // checks below do.
    auto newMapper = [&]() {
        ScriptMapper* mapper = static_cast<ScriptMapper*>(
            Object::Produce(&ScriptMapper::s_TypeRecord, &ScriptMapper::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        m_Objects.push_back(mapper);
        return mapper;
    };
    Shader* stored = Make(OnePass("Test/Stored"));
    Shader* kept = Make(OnePass("Test/Kept"));
    ScriptMapper* source = newMapper();
    source->AddShader(*stored);

    struct Case
    {
        const char* name;
        uint32_t writeFlags;
        // The shaders expected after the read, null where the name must not be found. In both
        // cases exactly one is set: either the old content stayed or the stored content took its
        // place, and the two are never merged.
        Shader* foundStored;
        Shader* foundKept;
    };
    const Case cases[] = {
        {"tree without m_Shaders", kLeaveOutOptionalData, nullptr, kept},
        {"tree with m_Shaders", 0, stored, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Tree and bytes are made with the same flags, because the tree has to describe exactly
        // the layout that the bytes have.
        const TypeTree tree = GenerateTree(*source, "ScriptMapper", c.writeFlags);
        const std::vector<uint8_t> bytes = WriteDirect(*source, c.writeFlags);
        // Every case reads into a new mapper that knows only "Test/Kept", so an earlier read
        // cannot influence the result.
        ScriptMapper* target = newMapper();
        target->AddShader(*kept);
        ReadThroughTree(*target, "ScriptMapper", tree, bytes);
        EXPECT_EQ(target->FindShader(EngineString("Test/Stored")), c.foundStored);
        EXPECT_EQ(target->FindShader(EngineString("Test/Kept")), c.foundKept);
    }
}
