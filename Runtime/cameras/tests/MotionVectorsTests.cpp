// The camera motion-vector pass: when it runs, which objects get a draw of their own,
// their per-draw values, the motion texture's depth, the job split and the sort.

#include "Runtime/cameras/MotionVectors.h"

#include "Runtime/cameras/BuiltinShaderSettings.h"
#include "Runtime/cameras/RenderLoopPropertyNames.h"
#include "Runtime/cameras/tests/CameraXRTestSupport.h"
#include "Runtime/cameras/tests/LightingPathTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

// Checks motion vectors at two levels. Tables of inputs and expected results exercise the small
// decision functions, and the fixture tests run the whole pass through a camera render loop and
// read back what the device and the draw callbacks recorded. A pass test first enables the
// built-in shader setting, the device caps and the camera's depth mode, then builds nodes and a
// loop. Where there are objects to draw, Setup and BuildObjectLists must run before
// RenderMotionVectors. The caps, the camera and the current device outlive a test, so whatever a
// test changes there is put back at its end.
TEST(MotionVectorsTest, DepthModeTargetAndValuesDecideThePass)
{
    // The pass needs bits 1 and 4 of the mode together: 4 alone and 1 alone are refused, while 5
    // (4 + 1) is accepted. Further bits do not matter, so 7 is accepted too.
    const struct
    {
        int32_t mode;
        bool wanted;
    } modes[] = {{0, false}, {4, false}, {1, false}, {5, true}, {7, true}};
    for (const auto& m : modes)
        EXPECT_EQ(m.wanted, WantsMotionVectors(m.mode)) << m.mode;

    // The back buffer and multisampled targets: a depth buffer of the texture's own.
    EXPECT_EQ(2, ChooseMotionVectorDepthFormat(nullptr));
    RenderTexture single(kMemTempAlloc, CreationMode::Default);
    // Format 0 means the motion texture gets no depth of its own. With one sample per pixel the
    // target's depth can be bound beside it, whereas the surfaces of one pass have to agree in
    // sample count, which rules that out for the four-sample target below.
    EXPECT_EQ(0, ChooseMotionVectorDepthFormat(&single));
    RenderTexture multisampled(kMemTempAlloc, CreationMode::Default);
    multisampled.SetAntiAliasing(4);
    EXPECT_EQ(2, ChooseMotionVectorDepthFormat(&multisampled));

    // The flags byte holds the motion mode from bit 2 up and the last-position bit at bit 1. Mode
    // 1 (1 << 2 = 4) leaves all the values at zero, and mode 2 (2 << 2 = 8) forces no motion. The
    // last row, 4 | 2 = 6 drawn with batching, sets the last-position value and a depth bias of
    // -0.001.
    const struct
    {
        uint8_t flags;
        bool batching;
        MotionVectorDrawValues values;
    } draws[] = {
        {1u << 2, false, {0.0f, 0.0f, 0.0f}},
        {2u << 2, false, {0.0f, 1.0f, 0.0f}},
        {(1u << 2) | (1u << 1), true, {1.0f, 0.0f, -0.001f}},
    };
    for (const auto& d : draws)
    {
        const MotionVectorDrawValues v = ComputeMotionVectorDrawValues(d.flags, d.batching);
        EXPECT_EQ(d.values.hasLastPositionData, v.hasLastPositionData);
        EXPECT_EQ(d.values.forceNoMotion, v.forceNoMotion);
        EXPECT_EQ(d.values.depthBias, v.depthBias);
    }

    // The result lists the first index of each job and then the total, so n jobs give n + 1
    // entries and job i covers firsts[i] up to but not including firsts[i + 1]. For 300 objects
    // and 2 workers, {0, 151, 300} means jobs of 151 and 149. No objects still give one empty job,
    // and no workers still give one job with everything in it.
    const struct
    {
        uint32_t count, workers;
        std::vector<uint32_t> firsts;
    } splits[] = {{0, 4, {0, 0}}, {100, 1, {0, 100}}, {300, 2, {0, 151, 300}}, {1000, 0, {0, 1000}}};
    for (const auto& s : splits)
    {
        dynamic_array<uint32_t> firsts(kMemTempAlloc);
        SplitMotionVectorJobs(s.count, s.workers, firsts);
        // The array is copied into a std::vector so that gtest can compare it whole and print both
        // sides when they differ.
        EXPECT_EQ(s.firsts, std::vector<uint32_t>(firsts.begin(), firsts.end())) << s.count << " " << s.workers;
    }
}

// Adds nothing to its base: it gives these tests a suite name of their own while they use the
// base's camera, device, target and state stack. gtest wants one fixture class per suite, so the
// plain TEST cases of this document sit in suites with other names.
class MotionVectorRecordsTest : public LightingPathTest
{
};

TEST_F(MotionVectorRecordsTest, OnlyMovingForcedOrSelfDrawingObjectsGetARecord)
{
    Material* plain = MakeMaterial("Test/Plain", {nullptr});
    Material* own = MakeMaterial("Test/OwnMotion", {nullptr, "MotionVectors"});
    // Mode 0 never gets a record, even for an object that moved by 1 or whose shader has a motion
    // pass. In mode 1 an object needs a reason: a move above a small tolerance (0.001 counts,
    // 0.000001 does not), last-position data, or a motion pass in its own shader. Mode 2 is drawn
    // even when it stands still.
    struct Case
    {
        Material* material;
        int32_t mode;
        float moved;
        bool lastPosition;
        bool drawn;
        bool ownPass;
    } cases[] = {
        {plain, 0, 1.0f, false, false, false},
        {plain, 1, 0.0f, false, false, false},
        {plain, 1, 0.000001f, false, false, false},
        {plain, 1, 0.001f, false, true, false},
        {plain, 2, 0.0f, false, true, false},
        {plain, 1, 0.0f, true, true, false},
        {own, 1, 0.0f, false, true, true},
        {own, 0, 0.0f, false, false, false},
    };
    std::vector<Material*> materials;
    for (const Case& c : cases)
        materials.push_back(c.material);
    SharedRenderData* shared = MakeLightingTestNodes(materials);
    RenderNode* nodes = shared->nodes.GetNodes();
    dynamic_array<RenderObjectData> objects(kMemTempAlloc);
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        RendererData& data = nodes[i].rendererData;
        // Packs the row as the renderer flags do: mode 1 with last-position data becomes (1 << 2)
        // | 2 = 6.
        data.flags = uint8_t((cases[i].mode << 2) | (cases[i].lastPosition ? 2 : 0));
        // Starting from the current matrix makes the offset added next the sole difference between
        // the two frames. Row 0, column 3 is the x translation, so a row with moved = 0 has
        // identical matrices.
        data.transformInfo.prevWorldMatrix = data.transformInfo.worldMatrix;
        data.transformInfo.prevWorldMatrix.Get(0, 3) += cases[i].moved;
        RenderObjectData object{};
        object.shader = cases[i].material->GetShader();
        object.nodeIndex = uint32_t(i);
        object.subShaderIndex = -1;
        objects.push_back(object);
    }
    // The template stays at its defaults, so a record with a pass must have got it from the
    // object's own shader, which the ownPass column relies on.
    MotionVectorRecord templ;
    dynamic_array<MotionVectorRecord> records(kMemTempAlloc);
    CollectMotionVectorRecords(objects, nodes, templ, records);
    // Walks the records and the cases together, relying on the records keeping the order of the
    // objects. The index moves on only when a record matches the current case, so an object left
    // out does not shift the comparison of those after it.
    size_t next = 0;
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const bool drawn = next < records.size() && records[next].objectIndex == int32_t(i);
        EXPECT_EQ(cases[i].drawn, drawn) << "case " << i;
        if (!drawn)
            continue;
        EXPECT_EQ(cases[i].ownPass, records[next].pass != nullptr) << "case " << i;
        // The record has to carry last frame's matrix and not the current one. For the row that
        // moved by 0.001 the two differ in exactly this element.
        EXPECT_EQ(nodes[i].rendererData.transformInfo.prevWorldMatrix.Get(0, 3), records[next].previousObjectToWorld.Get(0, 3));
        ++next;
    }
    shared->Release();
}

TEST_F(MotionVectorRecordsTest, ACameraWithoutObjectsStillGetsTheCameraMotionTexture)
{
    Shader* shader = BuildLightingTestShader("Hidden/Test-Motion", {nullptr, nullptr, nullptr, "MotionVectors"});
    m_Shaders.push_back(shader);
    GraphicsSettings& settings = *GetGraphicsSettingsPtr();
    // The setting needs both a shader that resolves and a non-zero mode before motion vectors
    // count as supported.
    settings.GetBuiltinShaderSettings(kBuiltinShaderMotionVectors).m_Shader = shader->GetInstanceID();
    settings.GetBuiltinShaderSettings(kBuiltinShaderMotionVectors).m_Mode = 1;
    GraphicsCaps& caps = GetGraphicsCaps();
    // The caps are one global object reached by reference, so both entries are remembered here and
    // written back at the end; otherwise later tests would run with this test's device support.
    const bool savedFormat = caps.supportsRenderTextureFormat[13];
    const bool savedSupport = caps.hasMotionVectors;
    caps.supportsRenderTextureFormat[13] = true;
    caps.hasMotionVectors = false;
    // Shader, setting and format are already in place, so the one flag that changes between the
    // two checks decides the answer.
    EXPECT_FALSE(SupportsMotionVectors());
    caps.hasMotionVectors = true;
    EXPECT_TRUE(SupportsMotionVectors());
    // Mode 2 has neither of the required bits and must leave no texture behind; mode 5 has both.
    const struct
    {
        int32_t depthMode;
        bool texture;
    } cases[] = {{2, false}, {5, true}};
    for (const auto& c : cases)
    {
        camera->SetDepthTextureMode(c.depthMode);
        // An empty node list leaves nothing but the camera's own motion to draw, so Setup and
        // BuildObjectLists are not needed before the pass.
        SharedRenderData* shared = MakeLightingTestNodes({});
        CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, camera->GetRenderLoop());
        shared->Release();
        // Clears the published property and the device log, so that nothing from an earlier pass
        // is mistaken for the work of this one.
        Context().properties.SetTextureByNameID(MotionVectorNames::CameraMotionVectorsTexture.index, nullptr);
        device.log.clear();
        loop->RenderMotionVectors();
        // The camera pass draws one quad; the texture is published.
        EXPECT_EQ(c.texture ? 1u : 0u, device.Matching("quad").size()) << c.depthMode;
        // The pool's texture as it comes: its own name and filtering, which an image
        // effect that samples it through its own sampler gets.
        const RenderTexture* motion = m_Stack.GetState().GetBuiltinTexture(15);
        ASSERT_EQ(c.texture, motion != nullptr) << c.depthMode;
        if (motion != nullptr)
        {
            EXPECT_EQ(kTexFilterBilinear, motion->GetSettings().m_FilterMode);
            // rfind with position 0 looks for the prefix at the very start only, so the result is
            // 0 when the name begins with it and npos otherwise.
            EXPECT_EQ(0, std::string(motion->GetName()).rfind("TempBuffer ", 0)) << motion->GetName();
        }
        // Both rows use the same camera, so its loop has to go before the next row creates
        // another. The texture checked above was borrowed from the state, which is why its
        // textures are released only after the checks.
        ReleaseCameraRenderLoop(camera->GetRenderLoop());
        m_Stack.GetState().ReleaseTextures();
    }
    camera->SetDepthTextureMode(0);
    caps.supportsRenderTextureFormat[13] = savedFormat;
    caps.hasMotionVectors = savedSupport;
}

namespace
{
// Counts calls of the immediate callback. The callback's arguments have no room for a test's own
// data, so the count lives in a static, and a test must zero it before the pass it measures.
int s_MotionImmediateDraws = 0;
void MotionTestImmediateDraw(const RenderNodeQueue&, uint32_t, uint32_t, int32_t)
{
    ++s_MotionImmediateDraws;
}
} // namespace

// A node goes through its own immediate-draw callback only when it has last-position
// data (its callback draws last frame's positions); any other node is drawn as a batch
// of one, also when it has such a callback.
TEST_F(MotionVectorRecordsTest, OnlyNodesWithLastPositionDataDrawThroughTheirImmediateCallback)
{
    Shader* shader = BuildLightingTestShader("Hidden/Test-Motion", {nullptr, nullptr, nullptr, "MotionVectors"});
    m_Shaders.push_back(shader);
    GraphicsSettings& settings = *GetGraphicsSettingsPtr();
    settings.GetBuiltinShaderSettings(kBuiltinShaderMotionVectors).m_Shader = shader->GetInstanceID();
    settings.GetBuiltinShaderSettings(kBuiltinShaderMotionVectors).m_Mode = 1;
    GraphicsCaps& caps = GetGraphicsCaps();
    const bool savedFormat = caps.supportsRenderTextureFormat[13];
    const bool savedSupport = caps.hasMotionVectors;
    caps.supportsRenderTextureFormat[13] = true;
    caps.hasMotionVectors = true;
    camera->SetDepthTextureMode(5);
    Material* plain = MakeMaterial("Test/Plain", {nullptr});
    // Both forced (mode 2) so that both are drawn; only the first has last-position data.
    SharedRenderData* shared = MakeLightingTestNodes({plain, plain});
    RenderNode* nodes = shared->nodes.GetNodes();
    // The flags come to (2 << 2) | 2 = 10 for the first node and 2 << 2 = 8 for the second, so the
    // last-position bit is all that tells them apart.
    nodes[0].rendererData.flags = uint8_t((2 << 2) | 2);
    nodes[1].rendererData.flags = uint8_t(2 << 2);
    // Both nodes get the callback, so having one cannot be what decides the path.
    for (int i = 0; i < 2; ++i)
        nodes[i].drawImmediateCallback = MotionTestImmediateDraw;
    CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, camera->GetRenderLoop());
    shared->Release();
    loop->Setup(false, false);
    loop->BuildObjectLists(nullptr, 0);
    // Both nodes must have reached the opaque list, or the draw counts below would say nothing
    // about which path a node took.
    ASSERT_EQ(2u, loop->GetOpaqueObjects().size());
    // Reset directly before the pass, so that neither counter includes anything from setting up
    // the loop and its lists.
    s_MotionImmediateDraws = 0;
    s_LightingTestDraws = 0;
    loop->RenderMotionVectors();
    // One call on each counter shows that the two nodes took different paths and that neither was
    // drawn twice or dropped.
    EXPECT_EQ(1, s_MotionImmediateDraws);
    EXPECT_EQ(1, s_LightingTestDraws);
    ReleaseCameraRenderLoop(camera->GetRenderLoop());
    m_Stack.GetState().ReleaseTextures();
    camera->SetDepthTextureMode(0);
    caps.supportsRenderTextureFormat[13] = savedFormat;
    caps.hasMotionVectors = savedSupport;
}

namespace
{
// The per-draw values a device was last given as the draw's own properties (set over
// the applied pass's, whatever its material carries), and what each draw saw of them.
struct MotionDrawValuesSeen
{
    float hasLastPositionData = -1.0f;
    float forceNoMotion = -1.0f;
    float previousMTranslationX = -1.0f;
    // Orders by the fields in turn, so that the recorded draws can be sorted. Equality is derived
    // from this order, and a field added later has to go into both tie lists to be compared at
    // all.
    bool operator<(const MotionDrawValuesSeen& o) const
    {
        return std::tie(hasLastPositionData, forceNoMotion, previousMTranslationX) <
               std::tie(o.hasLastPositionData, o.forceNoMotion, o.previousMTranslationX);
    }
    bool operator==(const MotionDrawValuesSeen& o) const { return !(*this < o) && !(o < *this); }
    // Lets gtest print the three values when the lists differ, instead of the raw bytes of the
    // struct.
    friend std::ostream& operator<<(std::ostream& out, const MotionDrawValuesSeen& v)
    {
        return out << "(" << v.hasLastPositionData << ", " << v.forceNoMotion << ", " << v.previousMTranslationX << ")";
    }
};
// Filled by the device as properties arrive, then copied into the list and reset by the draw
// callback. Being static, both have to be cleared before a test's pass.
MotionDrawValuesSeen s_MotionValuesGiven;
std::vector<MotionDrawValuesSeen> s_MotionValuesAtDraw;

// Picks the three motion values out of the properties handed to the device. A value is overwritten
// only when its name turns up, so properties arriving over several calls add up until the next
// draw takes them.
class PerDrawValuesDevice : public LightingStateDevice
{
public:
    void SetShaderProperties(const GfxPropertyValues& properties) override
    {
        // Properties are grouped by type: those of one type run from its section bound up to the
        // bound of the next type. Values are raw bytes, so they are copied out with memcpy rather
        // than read through a cast pointer.
        for (int32_t i = properties.GetSectionBound(kShaderPropFloat); i < properties.GetSectionBound(kShaderPropFloat + 1); ++i)
        {
            float value;
            memcpy(&value, properties.GetValue(i), sizeof(value));
            if (properties.GetName(i) == MotionVectorNames::HasLastPositionData.index)
                s_MotionValuesGiven.hasLastPositionData = value;
            if (properties.GetName(i) == MotionVectorNames::ForceNoMotion.index)
                s_MotionValuesGiven.forceNoMotion = value;
        }
        // The matrix is stored column by column with four floats to a column, so float 12 is the
        // first of the fourth column, the x translation. For a matrix that translates by (3, 0, 0)
        // this reads 3.
        for (int32_t i = properties.GetSectionBound(kShaderPropMatrix); i < properties.GetSectionBound(kShaderPropMatrix + 1); ++i)
            if (properties.GetName(i) == MotionVectorNames::PreviousM.index)
                memcpy(&s_MotionValuesGiven.previousMTranslationX, properties.GetValue(i) + 12 * sizeof(float), sizeof(float));
    }
};
void RecordMotionDrawValues(const RenderNodeQueue&, uint32_t, uint32_t, int32_t)
{
    s_MotionValuesAtDraw.push_back(s_MotionValuesGiven);
    // Forgetting the values after a draw means that the next one has to be given its own: a draw
    // relying on its predecessor's values would be recorded with -1.
    s_MotionValuesGiven = MotionDrawValuesSeen();
}
} // namespace

// Each object's motion draw gets its values (last-position data, forced no-motion, last
// frame's matrix) as its own per-draw properties after its pass is applied, so that a
// value of the pass's material or of the global properties cannot stand in for them.
TEST_F(MotionVectorRecordsTest, EachMotionDrawGetsItsValuesAsItsOwnPerDrawProperties)
{
    Shader* shader = BuildLightingTestShader("Hidden/Test-MotionValues", {nullptr, nullptr, nullptr, "MotionVectors"});
    m_Shaders.push_back(shader);
    GraphicsSettings& settings = *GetGraphicsSettingsPtr();
    settings.GetBuiltinShaderSettings(kBuiltinShaderMotionVectors).m_Shader = shader->GetInstanceID();
    settings.GetBuiltinShaderSettings(kBuiltinShaderMotionVectors).m_Mode = 1;
    GraphicsCaps& caps = GetGraphicsCaps();
    const bool savedFormat = caps.supportsRenderTextureFormat[13];
    const bool savedSupport = caps.hasMotionVectors;
    caps.supportsRenderTextureFormat[13] = true;
    caps.hasMotionVectors = true;
    camera->SetDepthTextureMode(5);
    Material* plain = MakeMaterial("Test/Plain", {nullptr});
    // Both forced (mode 2), the first with last-position data; last frame's matrices
    // put them at x = 3 and x = 7.
    SharedRenderData* shared = MakeLightingTestNodes({plain, plain});
    RenderNode* nodes = shared->nodes.GetNodes();
    nodes[0].rendererData.flags = uint8_t((2 << 2) | 2);
    nodes[1].rendererData.flags = uint8_t(2 << 2);
    for (int i = 0; i < 2; ++i)
    {
        // The node with last-position data draws through its immediate callback and the other
        // through the batch callback, so the recorder is installed as both to catch the two draws.
        nodes[i].drawCallback = RecordMotionDrawValues;
        nodes[i].drawImmediateCallback = RecordMotionDrawValues;
        // Different translations show which object's matrix reached which draw; with equal ones a
        // mix-up would go unnoticed.
        nodes[i].rendererData.transformInfo.prevWorldMatrix.SetTranslate(Vector3f(i == 0 ? 3.0f : 7.0f, 0, 0));
    }
    PerDrawValuesDevice values;
    // The recording device is installed before the loop is created and stays until the loop is
    // released, so the loop works with one device throughout. It is a local object, so both device
    // settings must point back at the fixture's device before the test returns.
    SetRealGfxDevice(&values);
    SetGfxDevice(&values);
    CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, camera->GetRenderLoop());
    shared->Release();
    loop->Setup(false, false);
    loop->BuildObjectLists(nullptr, 0);
    ASSERT_EQ(2u, loop->GetOpaqueObjects().size());
    s_MotionValuesAtDraw.clear();
    s_MotionValuesGiven = MotionDrawValuesSeen();
    loop->RenderMotionVectors();
    ReleaseCameraRenderLoop(camera->GetRenderLoop());
    SetRealGfxDevice(&device);
    SetGfxDevice(&device);
    // Sorting makes the comparison independent of draw order. The object without last-position
    // data comes first as (0, 1, 7), then the other as (1, 1, 3); both are forced, so the middle
    // value is 1 for each.
    std::sort(s_MotionValuesAtDraw.begin(), s_MotionValuesAtDraw.end());
    const std::vector<MotionDrawValuesSeen> expected = {{0.0f, 1.0f, 7.0f}, {1.0f, 1.0f, 3.0f}};
    EXPECT_EQ(expected, s_MotionValuesAtDraw);
    m_Stack.GetState().ReleaseTextures();
    camera->SetDepthTextureMode(0);
    caps.supportsRenderTextureFormat[13] = savedFormat;
    caps.hasMotionVectors = savedSupport;
}

namespace
{
// Logs the size of each program it is asked to make: which variant a draw selected.
class ProgramSizeDevice : public LightingStateDevice
{
public:
    GpuProgram* CreateGpuProgram(int32_t programType, const dynamic_array<uint8_t>& source, CreateGpuProgramArgs& args) override
    {
        Add("program size %d", int(source.size()));
        return LightingStateDevice::CreateGpuProgram(programType, source, args);
    }
};
} // namespace

// A cross-fading object's motion is drawn with the LOD fade keyword of its fade: its
// pass takes the variant made for LOD_FADE_CROSSFADE.
TEST_F(MotionVectorRecordsTest, AFadingObjectsMotionDrawsWithItsLODFadeKeyword)
{
    // The per-object pass gets a second, longer vertex variant for the cross-fade keyword.
    Shader* shader = BuildLightingTestShader("Hidden/Test-MotionFade", {nullptr, nullptr, nullptr, "MotionVectors"}, 2000, {},
        [](SerializedShader& form) {
            // The fourth pass is the one named MotionVectors in the list above. Its first vertex
            // program is copied by value, so the copy stays valid when push_back reallocates the
            // list, and the original remains as the variant without the keyword.
            SerializedProgram& vertex = form.m_SubShaders[0].m_Passes[3].m_Programs[kPassProgramVertex];
            SerializedSubProgram fading = vertex.m_SubPrograms[0];
            // Eight bytes of code, which the device logs as "program size 8" when this variant is
            // created.
            const uint8_t code[] = {'f', 'a', 'd', 'i', 'n', 'g', '!', '!'};
            fading.m_ProgramCode.assign(code, code + sizeof(code));
            fading.m_KeywordSet.Enable(kKeywordLODFadeCrossfade);
            vertex.m_SubPrograms.push_back(fading);
        });
    m_Shaders.push_back(shader);
    GraphicsSettings& settings = *GetGraphicsSettingsPtr();
    settings.GetBuiltinShaderSettings(kBuiltinShaderMotionVectors).m_Shader = shader->GetInstanceID();
    settings.GetBuiltinShaderSettings(kBuiltinShaderMotionVectors).m_Mode = 1;
    GraphicsCaps& caps = GetGraphicsCaps();
    const bool savedFormat = caps.supportsRenderTextureFormat[13];
    const bool savedSupport = caps.hasMotionVectors;
    caps.supportsRenderTextureFormat[13] = true;
    caps.hasMotionVectors = true;
    camera->SetDepthTextureMode(5);
    Material* plain = MakeMaterial("Test/Plain", {nullptr});
    SharedRenderData* shared = MakeLightingTestNodes({plain});
    RenderNode* nodes = shared->nodes.GetNodes();
    // Mode 2 gets the object drawn although it has not moved. The fade of 0.5 is half-way, so the
    // object is cross-fading during the pass.
    nodes[0].rendererData.flags = uint8_t(2 << 2);
    nodes[0].lodFade = 0.5f;
    ProgramSizeDevice programs;
    SetRealGfxDevice(&programs);
    SetGfxDevice(&programs);
    CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, camera->GetRenderLoop());
    shared->Release();
    loop->Setup(false, false);
    loop->BuildObjectLists(nullptr, 0);
    ASSERT_EQ(1u, loop->GetOpaqueObjects().size());
    loop->RenderMotionVectors();
    ReleaseCameraRenderLoop(camera->GetRenderLoop());
    // Copies the matching lines out, so that the check below no longer depends on the device that
    // logged them.
    const std::vector<std::string> made = programs.Matching("program size");
    SetRealGfxDevice(&device);
    SetGfxDevice(&device);
    // Looks for the line among all the programs made, since others may be created as well. Whole
    // strings are compared, so a size of 80 would not pass for 8.
    EXPECT_TRUE(std::find(made.begin(), made.end(), "program size 8") != made.end()) << testing::PrintToString(made);
    m_Stack.GetState().ReleaseTextures();
    camera->SetDepthTextureMode(0);
    caps.supportsRenderTextureFormat[13] = savedFormat;
    caps.hasMotionVectors = savedSupport;
}

// A camera given its own depth buffer (Camera.SetTargetBuffers) draws its motion
// vectors against that buffer and gets its colour target back with it.
TEST_F(MotionVectorRecordsTest, ASeparateDepthBufferIsTheDepthOfTheMotionTexture)
{
    Shader* shader = BuildLightingTestShader("Hidden/Test-Motion", {nullptr, nullptr, nullptr, "MotionVectors"});
    m_Shaders.push_back(shader);
    GraphicsSettings& settings = *GetGraphicsSettingsPtr();
    settings.GetBuiltinShaderSettings(kBuiltinShaderMotionVectors).m_Shader = shader->GetInstanceID();
    settings.GetBuiltinShaderSettings(kBuiltinShaderMotionVectors).m_Mode = 1;
    GraphicsCaps& caps = GetGraphicsCaps();
    const bool savedFormat = caps.supportsRenderTextureFormat[13];
    const bool savedSupport = caps.hasMotionVectors;
    caps.supportsRenderTextureFormat[13] = true;
    caps.hasMotionVectors = true;
    camera->SetDepthTextureMode(5);
    RenderTexture* depthTexture = NewTestObject<RenderTexture>();
    depthTexture->SetWidth(64);
    depthTexture->SetHeight(64);
    depthTexture->SetDepthFormat(2);
    // Both textures are created before their surfaces are taken, because these pointers are what
    // the camera is given and what the binds are later compared with.
    ASSERT_TRUE(target->Create());
    ASSERT_TRUE(depthTexture->Create());
    RenderSurfaceBase* color = target->GetColorSurface();
    RenderSurfaceBase* separate = depthTexture->GetDepthSurface();
    RenderTexture* owners[1] = {target};
    camera->SetTargetBuffers(1, &color, owners, separate, depthTexture);
    camera->SetCurrentTargetTexture(target);
    SharedRenderData* shared = MakeLightingTestNodes({});
    CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, camera->GetRenderLoop());
    shared->Release();
    std::vector<std::pair<RenderSurfaceBase*, RenderSurfaceBase*>> binds;
    // Records the first colour and the depth surface of each target change, in order. The lambda
    // refers to the local list, so it is removed from the device again right after the pass.
    device.onTargets = [&](const RenderTargetSetup& setup) { binds.emplace_back(setup.color[0], setup.depth); };
    device.log.clear();
    loop->RenderMotionVectors();
    device.onTargets = nullptr;
    EXPECT_EQ(1u, device.Matching("quad").size());
    // Exactly two target changes are expected: the motion texture, whose colour is not the
    // camera's, and then the camera's own colour. The separate depth surface must be bound in
    // both.
    ASSERT_EQ(2u, binds.size());
    EXPECT_NE(color, binds[0].first);
    EXPECT_EQ(separate, binds[0].second);
    EXPECT_EQ(color, binds[1].first);
    EXPECT_EQ(separate, binds[1].second);
    ReleaseCameraRenderLoop(camera->GetRenderLoop());
    m_Stack.GetState().ReleaseTextures();
    // The camera lets go of the separate buffers and returns to the fixture's target before the
    // depth texture is destroyed, so that it is not left holding a surface that no longer exists.
    camera->ResetTargetBuffers();
    camera->SetTargetTexture(target);
    camera->SetCurrentTargetTexture(target);
    DestroyObjectImmediate(depthTexture);
    camera->SetDepthTextureMode(0);
    caps.supportsRenderTextureFormat[13] = savedFormat;
    caps.hasMotionVectors = savedSupport;
}

// In stereo each eye hands on its own view-projection: the eye the device renders now
// (the right one here) is written for next frame, the other eye's is left alone.
// On a device of the other conventions (texture coordinates from the top, Vulkan's) the
// view-projection is flipped in y as the device flips what it renders into the texture.
TEST_F(MotionVectorRecordsTest, InStereoTheEyeBeingRenderedKeepsItsOwnViewProjection)
{
  // Runs everything once per convention. The end of the body restores the caps and the camera's
  // target, so the second round starts as the first did.
  for (const bool openGLConventions : {true, false})
  {
    SCOPED_TRACE(openGLConventions ? "OpenGL conventions" : "texture coordinates from the top");
    const bool savedConventions = GetGraphicsCaps().usesOpenGLTextureCoords;
    GetGraphicsCaps().usesOpenGLTextureCoords = openGLConventions;
    Shader* shader = BuildLightingTestShader("Hidden/Test-Motion", {nullptr, nullptr, nullptr, "MotionVectors"});
    m_Shaders.push_back(shader);
    GraphicsSettings& settings = *GetGraphicsSettingsPtr();
    settings.GetBuiltinShaderSettings(kBuiltinShaderMotionVectors).m_Shader = shader->GetInstanceID();
    settings.GetBuiltinShaderSettings(kBuiltinShaderMotionVectors).m_Mode = 1;
    GraphicsCaps& caps = GetGraphicsCaps();
    const bool savedFormat = caps.supportsRenderTextureFormat[13];
    const bool savedSupport = caps.hasMotionVectors;
    caps.supportsRenderTextureFormat[13] = true;
    caps.hasMotionVectors = true;
    camera->SetDepthTextureMode(5);
    CameraTestXRDevice xr;
    // A camera drawing to the screen renders stereo with the XR device.
    camera->SetTargetTexture(nullptr);
    camera->SetCurrentTargetTexture(nullptr);
    ASSERT_TRUE(camera->GetStereoEnabled());
    // Commits a first history so that both eyes have a previous matrix to start from. The left
    // eye's is kept as a copy, since the history will be committed again before it is compared.
    camera->CommitViewProjectionHistory();
    const Matrix4x4f leftBefore = camera->GetStereoPreviousViewProjectionMatrix(0);
    // The right eye has moved since its last frame.
    Matrix4x4f moved;
    // Moving the right eye alone by 5 in x makes its new matrix differ both from its own last one
    // and from the left eye's.
    moved.SetTranslate(Vector3f(5.0f, 0.0f, 0.0f));
    camera->SetStereoViewMatrix(1, moved);
    SharedRenderData* shared = MakeLightingTestNodes({});
    CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, camera->GetRenderLoop());
    shared->Release();
    // The pass takes the eye from the device, so the right eye is active just for this call and
    // the left is put back at once.
    device.SetActiveStereoEye(1);
    loop->RenderMotionVectors();
    device.SetActiveStereoEye(0);
    ReleaseCameraRenderLoop(camera->GetRenderLoop());
    m_Stack.GetState().ReleaseTextures();
    // What the pass wrote becomes readable as the previous matrix only after this second commit.
    camera->CommitViewProjectionHistory();
    Matrix4x4f projection = camera->GetStereoNonJitteredProjectionMatrix(1);
    // Rebuilds the expected matrix from the right eye's projection without jitter, adapted in
    // place to the device. The two flags are opposites: (true, false) with OpenGL conventions and
    // (false, true) with the others.
    device.CalculateDeviceProjectionMatrix(projection, caps.usesOpenGLTextureCoords, !caps.usesOpenGLTextureCoords);
    const Matrix4x4f right = projection * camera->GetStereoViewMatrix(1);
    EXPECT_TRUE(CompareApproximately(right, camera->GetStereoPreviousViewProjectionMatrix(1), 1e-6f));
    // A tolerance of 0 asks for the left eye's matrix to be exactly as it was. The check after it
    // makes sure that the two eyes really differ, without which a pass that wrote the wrong eye
    // could still succeed.
    EXPECT_TRUE(CompareApproximately(leftBefore, camera->GetStereoPreviousViewProjectionMatrix(0), 0.0f));
    EXPECT_FALSE(CompareApproximately(right, camera->GetStereoPreviousViewProjectionMatrix(0), 1e-6f));
    camera->SetTargetTexture(target);
    camera->SetCurrentTargetTexture(target);
    camera->SetDepthTextureMode(0);
    caps.supportsRenderTextureFormat[13] = savedFormat;
    caps.hasMotionVectors = savedSupport;
    caps.usesOpenGLTextureCoords = savedConventions;
  }
}

// Whether motion vectors are supported asks only for an enabled setting whose shader
// resolves and is supported, and the device's support: a shader too short to draw them
// still answers yes (the pass itself then draws nothing), without a message.
TEST_F(MotionVectorRecordsTest, SupportAsksForTheSettingTheShaderAndTheDeviceOnly)
{
    Shader* shortShader = BuildLightingTestShader("Hidden/Test-ShortMotion", {nullptr});
    m_Shaders.push_back(shortShader);
    BuiltinShaderSettings& setting = GetGraphicsSettingsPtr()->GetBuiltinShaderSettings(kBuiltinShaderMotionVectors);
    GraphicsCaps& caps = GetGraphicsCaps();
    const bool savedSupport = caps.hasMotionVectors;
    // The first row meets all three conditions and each of the others takes away one, so a wrong
    // answer points at the condition that was ignored.
    struct Case
    {
        int32_t mode;
        bool shader, device, supported;
    } cases[] = {
        {1, true, true, true},
        {0, true, true, false},
        {1, false, true, false},
        {1, true, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " shader " << c.shader << " device " << c.device);
        setting.m_Mode = c.mode;
        // An instance ID of 0 refers to no object, which stands for a setting whose shader does
        // not resolve.
        setting.m_Shader = c.shader ? shortShader->GetInstanceID() : 0;
        caps.hasMotionVectors = c.device;
        // Made anew for each row, so a message can be traced to the row that caused it.
        LogCapture log;
        EXPECT_EQ(c.supported, SupportsMotionVectors());
        EXPECT_TRUE(log.Messages().empty());
    }
    setting.m_Mode = 0;
    setting.m_Shader = 0;
    caps.hasMotionVectors = savedSupport;
}

// Sorts records by the distances of the objects they point to, first with NaN among them and then
// with ordered values. NaN compares false with everything, so it breaks the consistent order a
// sort relies on, and a partition scan that trusts that order to stop it could leave the range.
TEST(MotionVectorSortTest, UnorderedDistancesStayInsideTheRecords)
{
    // The objects are value-initialised and so all have node index 0, which makes one node enough.
    // Clearing it to zero also wipes the defaults of its renderer data, so that member is
    // constructed again in place.
    RenderNode nodes[1];
    memset(static_cast<void*>(nodes), 0, sizeof(nodes));
    new (&nodes[0].rendererData) RendererData();
    dynamic_array<RenderObjectData> objects(kMemTempAlloc);
    dynamic_array<MotionVectorRecord> records(kMemTempAlloc);
    for (int32_t i = 0; i < 2000; ++i)
    {
        RenderObjectData object{};
        // Every second record gets NaN, 1000 of the 2000, and the others whole distances from 0 to
        // 12 with many repeats.
        object.sortDistance = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : float(i % 13);
        objects.push_back(object);
        MotionVectorRecord record;
        record.objectIndex = i;
        records.push_back(record);
    }
    SortMotionVectorRecords(records.begin(), records.end(), objects.data(), nodes);
    // Random ranges with a share of NaN distances: the scans of the partition stay
    // inside the records (the sanitizer sees any read outside).
    uint32_t seed = 12345u;
    for (int round = 0; round < 300; ++round)
    {
        const int32_t count = 40 + int32_t(seed % 200u);
        dynamic_array<RenderObjectData> randomObjects(kMemTempAlloc);
        dynamic_array<MotionVectorRecord> randomRecords(kMemTempAlloc);
        for (int32_t i = 0; i < count; ++i)
        {
            // A linear congruential step that relies on unsigned arithmetic wrapping at 32 bits,
            // which the language defines.
            seed = seed * 1664525u + 1013904223u;
            RenderObjectData object{};
            // The top four bits give 0 to 15, and values below 5 become NaN, about 31 percent. The
            // others use different bits for a distance from 1.00 to 1.63 in steps of 0.01, so
            // equal distances are common as well.
            object.sortDistance = (seed >> 28) < 5 ? std::numeric_limits<float>::quiet_NaN() : 1.0f + float((seed >> 8) % 64u) / 100.0f;
            randomObjects.push_back(object);
            MotionVectorRecord record;
            record.objectIndex = i;
            randomRecords.push_back(record);
        }
        SortMotionVectorRecords(randomRecords.begin(), randomRecords.end(), randomObjects.data(), nodes);
        ASSERT_EQ(size_t(count), randomRecords.size());
    }
    // Every record is still there once.
    std::vector<int32_t> seen;
    for (const MotionVectorRecord& r : records)
        seen.push_back(r.objectIndex);
    std::sort(seen.begin(), seen.end());
    for (int32_t i = 0; i < 2000; ++i)
        ASSERT_EQ(i, seen[size_t(i)]);
    // Ordered distances of one top-byte bucket come out larger first.
    for (MotionVectorRecord& r : records)
        objects[size_t(r.objectIndex)].sortDistance = 1.0f + float(r.objectIndex % 17) / 20.0f;
    SortMotionVectorRecords(records.begin(), records.end(), objects.data(), nodes);
    // Neighbours may be equal, since 2000 records share 17 distances, so the check is for not
    // increasing rather than for strictly decreasing.
    for (size_t i = 1; i < records.size(); ++i)
        ASSERT_GE(objects[size_t(records[i - 1].objectIndex)].sortDistance, objects[size_t(records[i].objectIndex)].sortDistance);
}
