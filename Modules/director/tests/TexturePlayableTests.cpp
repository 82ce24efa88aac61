// The graphics playables on the recording device: output textures from the pool, the
// mixer's choice of inputs and its blend, the camera copy, the material effect's
// texture properties and the texture output's copy, blit or clear.

#include "Modules/director/TexturePlayables.h"

#include "Modules/director/tests/DirectorTestSupport.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/tests/BlitTestSupport.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Extends the blit fixture, whose recording device and shader mapper the tests use, with the
// compositing shader and a graph. No pixels are checked here: the tests look at recorded draws,
// material properties and texture sizes.
class TexturePlayables : public BlitTest
{
protected:
    void SetUp() override
    {
        BlitTest::SetUp();
        // The shader must be registered before the first mixer is created, as the mixer looks it
        // up by name.
        compositing = MakeFixtureShader(FixtureShaderKind::Compositing);
        mapper->AddShader(*compositing);
        graph = new PlayableGraph();
    }
    void TearDown() override
    {
        // The graph goes first, since its playables hold pooled textures and use the compositing
        // material. The material then goes before its shader, and the base fixture with the mapper
        // and device goes last.
        delete graph;
        GetPlayableManager().ProcessPendingCommands();
        if (GetCompositingMaterial() != nullptr)
            ReleaseCompositingMaterial();
        DeleteObject(compositing);
        BlitTest::TearDown();
    }
    // A bare texture playable whose output texture is already of that size.
    TexturePlayable* Input(int width, int height)
    {
        // The graph takes over the playable, so the tests never delete it. No picture is drawn
        // into the texture, because only its identity and size matter here.
        TexturePlayable* playable = new TexturePlayable();
        graph->AddPlayable(playable);
        EXPECT_NE(nullptr, playable->EnsureOutputTexture(width, height));
        return playable;
    }
    // Gives the identifier in the form in which the recording device notes bound textures, with 0
    // standing for no texture.
    static int32_t Id(RenderTexture* texture) { return texture != nullptr ? texture->GetTextureID() : 0; }

    Shader* compositing = nullptr;
    PlayableGraph* graph = nullptr;
};

// Follows one playable through the three answers of EnsureOutputTexture: the same pointer for an
// unchanged size, null for a size with a side of zero or less, and another texture for a new valid
// size.
TEST_F(TexturePlayables, EnsureOutputTextureKeepsReplacesOrRefusesBySize)
{
    TexturePlayable* playable = Input(32, 16);
    RenderTexture* first = playable->GetOutputTexture();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(32, first->GetWidth());
    EXPECT_EQ(16, first->GetHeight());
    EXPECT_EQ(first, playable->EnsureOutputTexture(32, 16)) << "the same size keeps the texture";
    for (const auto& size : {std::pair<int, int>{0, 64}, {64, 0}, {-1, 8}})
    {
        EXPECT_EQ(nullptr, playable->EnsureOutputTexture(size.first, size.second)) << size.first << "x" << size.second;
        EXPECT_EQ(first, playable->GetOutputTexture()) << "a refused size leaves the texture in place";
    }
    // A valid new size replaces the texture. The earlier pointer is kept only to recognise it in
    // the pool and must no longer be used as this playable's output.
    RenderTexture* second = playable->EnsureOutputTexture(8, 8);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(8, second->GetWidth());
    // The first went back to the pool: a request of its size takes it again.
    RenderTexture* again = GetRenderBufferManagerPtr()->GetTempBufferFromFlags(32, 16, 0, 0, 0, 2, 1, 0);
    // Getting the very same pointer shows that the texture was released to the pool and not
    // destroyed or leaked.
    EXPECT_EQ(first, again);
    GetRenderBufferManagerPtr()->ReleaseTempBuffer(again);
    // Destroying the playable gives its texture back too.
    graph->DestroyPlayable(playable);
    // DestroyPlayable is followed by this call, which carries out pending destructions. The pool
    // is looked at only after it.
    graph->DestroyPendingPlayables();
    RenderTexture* reused = GetRenderBufferManagerPtr()->GetTempBufferFromFlags(8, 8, 0, 0, 0, 2, 1, 0);
    EXPECT_EQ(second, reused);
    GetRenderBufferManagerPtr()->ReleaseTempBuffer(reused);
}

// Three inputs qualify, but only the first two in port order count. The third has the largest size
// and the highest weight, so using it by mistake would show in every result.
TEST_F(TexturePlayables, TheMixerBlendsTheFirstTwoQualifyingInputsAtTheirLargestSize)
{
    TextureMixerPlayable* mixer = CreateTextureMixerPlayable(*graph);
    ASSERT_EQ(2, mixer->GetInputCount());
    ASSERT_NE(nullptr, GetCompositingMaterial());
    // Creating the material also registers its release with the engine's cleanup, so it does not
    // outlive the engine if no one releases it by hand.
    EXPECT_TRUE(GetGlobalCallbacks().engineCleanupStarted.IsRegistered(&ReleaseCompositingMaterial));

    TexturePlayable* wide = Input(256, 64);
    TexturePlayable* tall = Input(128, 128);
    TexturePlayable* third = Input(512, 512);
    // A new mixer has two ports, so a third has to be added before anything can be connected to
    // port 2.
    mixer->SetInputCount(3);
    ASSERT_TRUE(graph->Connect(wide, 0, mixer, 0, 0.25f));
    ASSERT_TRUE(graph->Connect(tall, 0, mixer, 1, 0.75f));
    ASSERT_TRUE(graph->Connect(third, 0, mixer, 2, 1.0f));
    mixer->ProcessFrame(PlayableFrameData());

    RenderTexture* output = mixer->GetOutputTexture();
    ASSERT_NE(nullptr, output);
    // The size comes from 256x64 and 128x128: max(256, 128) = 256 by max(64, 128) = 128. Had the
    // third input counted, it would be 512x512.
    EXPECT_EQ(256, output->GetWidth()) << "the third input is not used";
    EXPECT_EQ(128, output->GetHeight());
    // Both inputs are blended in one draw, not in one draw for each input.
    ASSERT_EQ(1u, device->draws.size());
    const RecordingBlitDevice::Draw& draw = device->draws[0];
    EXPECT_EQ(Id(wide->GetOutputTexture()), draw.textures.at("_MainTex")) << "the first input is the blit's source";
    EXPECT_EQ(output->GetColorSurface(), draw.target);
    // The weights tell which inputs were blended: the second is the 0.75 one.
    Material* material = GetCompositingMaterial();
    EXPECT_FLOAT_EQ(0.25f, material->GetFloat(FastPropertyName("_AlphaParam").index));
    EXPECT_FLOAT_EQ(0.75f, material->GetFloat(FastPropertyName("_SecondAlphaParam").index));
    // The material is shared by all mixers while the input textures come from a pool. A binding
    // left behind could point to a texture that has since passed to another user.
    EXPECT_EQ(nullptr, material->GetTexture(FastPropertyName("_MainTex").index)) << "unbound after the blend";
    EXPECT_NE(output, RenderTexture::GetActive(0)) << "the previous target comes back";
}

// Every round first runs the mixer with the unfit input alone and then adds a fit one on the next
// port. This shows that an unfit input neither produces a result nor uses up one of the two
// places.
TEST_F(TexturePlayables, TheMixerPassesOverInputsThatCannotBeRead)
{
    // One input that qualifies and one that does not, in every way it can fail; the
    // qualifying one is blended alone with a second alpha of 1.
    enum Fault
    {
        Paused,
        WeightZero,
        OtherKind,
        // The kind says texture, but the object is a plain Playable. The mixer therefore cannot
        // rely on the kind alone before it uses the input as a TexturePlayable.
        KindTwoButNoTexturePlayable,
        NoOutputTexture
    };
    for (const Fault fault : {Paused, WeightZero, OtherKind, KindTwoButNoTexturePlayable, NoOutputTexture})
    {
        // The device goes on recording across rounds, so the list is emptied to let the draw
        // counts start at zero.
        device->draws.clear();
        TextureMixerPlayable* mixer = CreateTextureMixerPlayable(*graph);
        Playable* bad = nullptr;
        if (fault == OtherKind || fault == KindTwoButNoTexturePlayable)
        {
            bad = new Playable(fault == OtherKind ? kPlayableKindPlain : kPlayableKindTexture);
            graph->AddPlayable(bad);
        }
        else if (fault == NoOutputTexture)
        {
            bad = new TexturePlayable();
            graph->AddPlayable(bad);
        }
        else
            bad = Input(64, 64);
        if (fault == Paused)
            bad->Pause();
        // The unfit input sits on port 0, ahead of the fit one. Only the weight case connects with
        // 0; the others use 1, so that the weight cannot be what excludes them.
        ASSERT_TRUE(graph->Connect(bad, 0, mixer, 0, fault == WeightZero ? 0.0f : 1.0f));
        mixer->ProcessFrame(PlayableFrameData());
        // With no usable input the mixer does not even take an output texture from the pool, so
        // whoever reads it has to expect null.
        EXPECT_EQ(nullptr, mixer->GetOutputTexture()) << "nothing qualifies: " << fault;
        EXPECT_TRUE(device->draws.empty()) << fault;

        TexturePlayable* good = Input(16, 8);
        ASSERT_TRUE(graph->Connect(good, 0, mixer, 1, 0.5f));
        mixer->ProcessFrame(PlayableFrameData());
        ASSERT_NE(nullptr, mixer->GetOutputTexture()) << fault;
        EXPECT_EQ(16, mixer->GetOutputTexture()->GetWidth()) << fault;
        ASSERT_EQ(1u, device->draws.size()) << fault;
        EXPECT_EQ(Id(good->GetOutputTexture()), device->draws[0].textures.at("_MainTex")) << fault;
        // The weight of port 1 arrives in the first parameter, because parameters follow the order
        // of the qualifying inputs and not the port numbers.
        EXPECT_FLOAT_EQ(0.5f, GetCompositingMaterial()->GetFloat(FastPropertyName("_AlphaParam").index)) << fault;
        // With no second input the second parameter is 1, not 0 and not a value left over from an
        // earlier blend.
        EXPECT_FLOAT_EQ(1.0f, GetCompositingMaterial()->GetFloat(FastPropertyName("_SecondAlphaParam").index)) << fault;
    }
}

// Covers the life of the shared material: creation fails without the shader, a later mixer
// succeeds, further mixers reuse the result, and a release clears both the pointer and its cleanup
// callback.
TEST_F(TexturePlayables, AMissingCompositingShaderIsReportedOnceAndMixersDrawNothing)
{
    // The fixture's shader under another name: "Hidden/Compositing" is not found.
    compositing->SetName("Fixture/NotCompositing");
    // The mapper is told again after the rename, so that its lookup follows the shader's present
    // name. The next assertion makes sure that the old name is really gone.
    mapper->AddShader(*compositing);
    ASSERT_EQ(nullptr, mapper->FindShader(EngineString("Hidden/Compositing")));
    DirectorLogCapture log;
    TextureMixerPlayable* first = CreateTextureMixerPlayable(*graph);
    EXPECT_EQ(1, log.Count("TextureMixerPlayable::Initialize : Could not find material Hidden/Compositing"));
    EXPECT_EQ(nullptr, GetCompositingMaterial());
    // The input would qualify by size and weight, so the absent draw can only come from the
    // missing material.
    ASSERT_TRUE(graph->Connect(Input(8, 8), 0, first, 0, 1.0f));
    first->ProcessFrame(PlayableFrameData());
    EXPECT_TRUE(device->draws.empty());
    // Found later, it is made by the next mixer, and once.
    compositing->SetName("Hidden/Compositing");
    mapper->AddShader(*compositing);
    // The failed first attempt is not remembered: creating another mixer looks for the shader
    // again.
    CreateTextureMixerPlayable(*graph);
    Material* made = GetCompositingMaterial();
    ASSERT_NE(nullptr, made);
    CreateTextureMixerPlayable(*graph);
    // An equal pointer shows that the second mixer took the existing material and did not make one
    // of its own.
    EXPECT_EQ(made, GetCompositingMaterial());
    ReleaseCompositingMaterial();
    EXPECT_EQ(nullptr, GetCompositingMaterial());
    EXPECT_FALSE(GetGlobalCallbacks().engineCleanupStarted.IsRegistered(&ReleaseCompositingMaterial));
}

TEST_F(TexturePlayables, ACameraPlayableCopiesItsCamerasTargetAndRefusesInputs)
{
    GameObject* gameObject = MakeGameObject("camera");
    Camera* camera = static_cast<Camera*>(AddComponent(*gameObject, &Camera::s_TypeRecord, nullptr, nullptr));
    CameraPlayable* playable = CreateCameraPlayable(*graph, camera);
    EXPECT_EQ(camera, playable->GetCamera());
    EXPECT_TRUE(playable->IsNativeOnly());
    // The camera playable is the only one in the graph at this point, so the graph's answer
    // follows from it.
    EXPECT_TRUE(graph->IsNativeOnly());

    // Rendering to the screen: nothing.
    playable->ProcessFrame(PlayableFrameData());
    // A camera without a target texture has nothing to copy from, so no output texture is made.
    EXPECT_EQ(nullptr, playable->GetOutputTexture());
    // Into a render texture: a copy of its size, following a change of size.
    for (const auto& size : {std::pair<int, int>{64, 32}, {16, 16}})
    {
        // The second round uses a smaller target on the same playable, so its output must be
        // replaced and not merely kept from the first round.
        RenderTexture* target = MakeTarget(size.first, size.second);
        ASSERT_TRUE(target->Create());
        camera->SetCurrentTargetTexture(target);
        playable->ProcessFrame(PlayableFrameData());
        RenderTexture* output = playable->GetOutputTexture();
        ASSERT_NE(nullptr, output) << size.first;
        EXPECT_EQ(size.first, output->GetWidth());
        EXPECT_EQ(size.second, output->GetHeight());
    }
    // The camera is detached from the last target before the test goes on.
    camera->SetCurrentTargetTexture(nullptr);

    TexturePlayable* input = Input(8, 8);
    // The port is added first, so that the refused connection comes from the playable's own rule
    // and not from a missing port.
    playable->SetInputCount(1);
    EXPECT_FALSE(graph->Connect(input, 0, playable, 0, 1.0f));
    // Connecting touches both playables. After a refusal the input's output port must be free
    // again, or it would name a peer that does not know it.
    EXPECT_EQ(nullptr, input->GetOutput(0).peer) << "the output side is undone";
    // The camera reference is cleared before the game object, and the camera with it, is
    // destroyed.
    playable->SetCamera(nullptr);
    EXPECT_EQ(0, playable->GetCameraInstanceID());
    EXPECT_EQ(nullptr, playable->GetCamera());
    DestroyObjectImmediate(gameObject);
}

// Texture inputs are matched in order with the material's texture properties. The test then takes
// away the first input's texture and finally the material, to show what each loss changes.
TEST_F(TexturePlayables, AMaterialEffectFeedsTextureInputsToTheMaterialsTextureProperties)
{
    Shader* maskShader = Keep(MakeFixtureShader(FixtureShaderKind::Mask));
    Material* material = MakeMaterial(maskShader);
    MaterialEffectPlayable* effect = CreateMaterialEffectPlayable(*graph, material, 0);
    EXPECT_EQ(material, effect->GetMaterial());
    EXPECT_EQ(0, effect->GetPass());

    // A (texture), an animation-like plain playable, B (texture): A to "_MainTex", B to
    // "_Mask"; the plain playable takes no property.
    TexturePlayable* a = Input(64, 16);
    // This playable sits between the two texture inputs. If it counted, B would miss "_Mask" and
    // be matched with a later property.
    Playable* plain = new Playable(kPlayableKindPlain);
    graph->AddPlayable(plain);
    TexturePlayable* b = Input(32, 48);
    effect->SetInputCount(3);
    ASSERT_TRUE(graph->Connect(a, 0, effect, 0, 1.0f));
    ASSERT_TRUE(graph->Connect(plain, 0, effect, 1, 1.0f));
    ASSERT_TRUE(graph->Connect(b, 0, effect, 2, 1.0f));
    effect->ProcessFrame(PlayableFrameData());

    RenderTexture* output = effect->GetOutputTexture();
    ASSERT_NE(nullptr, output);
    // Each side is the larger one of the two texture inputs: max(64, 32) = 64 and max(16, 48) =
    // 48. The plain playable adds no size.
    EXPECT_EQ(64, output->GetWidth());
    EXPECT_EQ(48, output->GetHeight());
    ASSERT_EQ(1u, device->draws.size());
    EXPECT_EQ(Id(a->GetOutputTexture()), device->draws[0].textures.at("_MainTex")) << "A is the blit's source";
    EXPECT_EQ(a->GetOutputTexture(), material->GetTexture(FastPropertyName("_MainTex").index));
    EXPECT_EQ(b->GetOutputTexture(), material->GetTexture(FastPropertyName("_Mask").index));
    EXPECT_EQ(output->GetColorSurface(), device->draws[0].target);

    // A first input without an output texture still uses up "_MainTex".
    device->draws.clear();
    // A stays connected and loses only its texture. The property is also cleared by hand, so that
    // a null found after ProcessFrame proves that nothing was written to it.
    a->ReleaseOutputTexture();
    material->SetTexture(FastPropertyName("_MainTex").index, nullptr);
    effect->ProcessFrame(PlayableFrameData());
    EXPECT_EQ(nullptr, material->GetTexture(FastPropertyName("_MainTex").index));
    // B stays on "_Mask" and does not move up to "_MainTex", because the property is counted by
    // input and not by available texture.
    EXPECT_EQ(b->GetOutputTexture(), material->GetTexture(FastPropertyName("_Mask").index));
    EXPECT_EQ(1u, device->draws.size()) << "B is the source now";
    RenderTexture* resized = effect->GetOutputTexture();
    ASSERT_NE(nullptr, resized);
    // A without a texture no longer adds to the size, so the width falls from 64 to B's 32.
    EXPECT_EQ(32, resized->GetWidth()) << "B's size alone";

    // No material: nothing drawn, the output stays.
    device->draws.clear();
    effect->SetMaterial(nullptr);
    effect->ProcessFrame(PlayableFrameData());
    EXPECT_TRUE(device->draws.empty());
    // A missing material ends the frame early, so the output texture of the previous frame remains
    // and can still be read.
    EXPECT_EQ(resized, effect->GetOutputTexture());
}

// Tells the paths of a texture output apart by the number of recorded draws. The mixer's blend is
// one draw and a scaling blit is another, while a device copy adds none.
TEST_F(TexturePlayables, ATextureOutputCopiesBlitsOrSkipsItsResult)
{
    struct Case
    {
        const char* name;
        int targetWidth, targetHeight;
        // A port of -1 asks for the source itself. A valid input port asks for the playable
        // connected there instead.
        int sourcePort;
        bool target;
        size_t draws;
        // A 32 means that the mixer must have an output and a 16 that it must have none, while 0
        // leaves it unchecked.
        int resultWidth;
    };
    // The source is a mixer fed by a 32x32 input on port 0 and a 16x16 one on port 1.
    const Case cases[] = {
        {"equal size: a device copy", 32, 32, -1, true, 1, 32},
        {"another size: a scaling blit", 64, 8, -1, true, 2, 32},
        {"port 1 evaluates that input", 16, 16, 1, true, 0, 16},
        {"port 2 (past the inputs) evaluates the source", 32, 32, 2, true, 1, 32},
        {"no target: nothing", 32, 32, -1, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        device->draws.clear();
        // Every case has its own graph, so no output, mixer or texture of an earlier case takes
        // part in its evaluation.
        PlayableGraph* local = new PlayableGraph();
        TextureMixerPlayable* mixer = CreateTextureMixerPlayable(*local);
        TexturePlayable* big = new TexturePlayable();
        TexturePlayable* small = new TexturePlayable();
        local->AddPlayable(big);
        local->AddPlayable(small);
        big->EnsureOutputTexture(32, 32);
        small->EnsureOutputTexture(16, 16);
        ASSERT_TRUE(local->Connect(big, 0, mixer, 0, 1.0f));
        ASSERT_TRUE(local->Connect(small, 0, mixer, 1, 1.0f));
        TexturePlayableOutput* output = CreateTexturePlayableOutput(*local, "texture");
        EXPECT_EQ(kPlayableOutputTexture, output->GetOutputKind());
        ASSERT_TRUE(output->SetSourcePlayable(mixer));
        output->SetSourceInputPort(c.sourcePort);
        RenderTexture* target = MakeTarget(c.targetWidth, c.targetHeight);
        // The target's surfaces are created up front, as the copy and the blit both write into
        // them.
        ASSERT_TRUE(target->Create());
        if (c.target)
            output->SetTarget(target->GetInstanceID());
        local->Evaluate(0.0);
        // The mixer's own blend is one draw when it is evaluated.
        EXPECT_EQ(c.draws, device->draws.size()) << c.name;
        if (c.resultWidth == 32)
        {
            EXPECT_NE(nullptr, mixer->GetOutputTexture()) << c.name;
        }
        if (c.resultWidth == 16)
        {
            EXPECT_EQ(nullptr, mixer->GetOutputTexture()) << c.name << ": the mixer is not evaluated";
        }
        if (c.draws == 2)
        {
            // Draw 0 is the mixer's blend into its own texture, so the output's blit to the target
            // is draw 1.
            EXPECT_EQ(target->GetColorSurface(), device->draws[1].target) << c.name;
        }
        delete local;
    }
}

// A texture playable that keeps the frame data of each visit.
class FrameRecorder : public TexturePlayable
{
public:
    // Records only: it makes no output texture and draws nothing, so the tests that use it see the
    // traversal and not a picture.
    void ProcessFrame(const PlayableFrameData& frame) override { frames.push_back(frame); }
    std::vector<PlayableFrameData> frames;
};

// An output's source evaluated without a parent brings its own time, speed and play
// state into the frame; under a parent the path's weight and speed are used.
TEST_F(TexturePlayables, ATextureOutputsFrameCarriesTheSourcesOwnTimeAndSpeed)
{
    FrameRecorder* source = new FrameRecorder();
    graph->AddPlayable(source);
    source->SetTime(2.5);
    source->SetSpeed(2.0);
    TexturePlayableOutput* output = CreateTexturePlayableOutput(*graph, "texture");
    ASSERT_TRUE(output->SetSourcePlayable(source));
    // The output needs a target here, since without one it would not evaluate its source and no
    // frame would be recorded.
    RenderTexture* target = MakeTarget(8, 8);
    output->SetTarget(target->GetInstanceID());
    // The step is 0.0, so the time set above stays at 2.5 even though the speed is 2.
    graph->Evaluate(0.0);
    ASSERT_EQ(1u, source->frames.size());
    EXPECT_DOUBLE_EQ(2.5, source->frames[0].rootTime);
    EXPECT_FLOAT_EQ(2.0f, source->frames[0].effectiveSpeed);
    // At the root no connection scales the result, so the effective weight is 1.
    EXPECT_FLOAT_EQ(1.0f, source->frames[0].effectiveWeight);
    EXPECT_EQ(kPlayablePlaying, source->frames[0].effectivePlayState);

    TextureMixerPlayable* mixer = CreateTextureMixerPlayable(*graph);
    FrameRecorder* input = new FrameRecorder();
    graph->AddPlayable(input);
    input->SetSpeed(3.0);
    // Port 0 stays empty, so the recorder is reached through port 1 alone.
    ASSERT_TRUE(graph->Connect(input, 0, mixer, 1, 0.5f));
    ASSERT_TRUE(output->SetSourcePlayable(mixer));
    mixer->SetSpeed(2.0);
    graph->Evaluate(0.0);
    ASSERT_EQ(1u, input->frames.size());
    // The weight is that of the last connection, while the effective weight is the product along
    // the path. With a single connection below a root of weight 1 both are 0.5.
    EXPECT_FLOAT_EQ(0.5f, input->frames[0].weight);
    EXPECT_FLOAT_EQ(0.5f, input->frames[0].effectiveWeight);
    // Speeds multiply down the path: 2 from the mixer times 3 from the input is 6.
    EXPECT_FLOAT_EQ(6.0f, input->frames[0].effectiveSpeed);
}

// Which source is allowed is settled when it is set, by its kind. Whether it can deliver a texture
// is settled only on evaluation, so an accepted source may still leave the target untouched.
TEST_F(TexturePlayables, ATextureOutputRefusesSourcesOfAnotherKindAndTakesPlainOnes)
{
    TexturePlayableOutput* output = CreateTexturePlayableOutput(*graph, "texture");
    Playable* audio = new Playable(kPlayableKindAudio);
    Playable* plain = new Playable(kPlayableKindPlain);
    graph->AddPlayable(audio);
    graph->AddPlayable(plain);
    EXPECT_FALSE(output->SetSourcePlayable(audio));
    EXPECT_TRUE(output->SetSourcePlayable(plain));
    EXPECT_TRUE(output->SetSourcePlayable(CreateTextureMixerPlayable(*graph)));
    // A plain source is accepted but never evaluated as a texture: the target is left.
    ASSERT_TRUE(output->SetSourcePlayable(plain));
    RenderTexture* target = MakeTarget(8, 8);
    output->SetTarget(target->GetInstanceID());
    // The output is given an instance ID and looks the texture up from it, so GetTarget returns
    // the object itself.
    EXPECT_EQ(target, output->GetTarget());
    graph->Evaluate(0.0);
    EXPECT_TRUE(device->draws.empty());
    // An ID of 0 removes the target.
    output->SetTarget(0);
    EXPECT_EQ(nullptr, output->GetTarget());
}
} // namespace
