// Reflection probes: the component's limits, texture, requests and stored form, and the
// manager's probe data, default reflection and render-context pool.

#include "Runtime/cameras/ReflectionProbe.h"

#include "Runtime/cameras/ReflectionProbeCapture.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/ReflectionProbeSelection.h"
#include "Runtime/cameras/SceneCulling.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/textures/BuiltinTextures.h"
#include "Runtime/shaders/TextureDecodeValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Looks only at direct children and returns the first with that name. With no match it returns an
// empty iterator that tests false, so a caller that dereferences the result relies on the field
// being present.
TypeTreeIterator FindProbeChild(TypeTreeIterator node, const char* name)
{
    for (TypeTreeIterator child = node.FirstChild(); child; child = child.NextSibling())
        if (std::strcmp(child.GetName(), name) == 0)
            return child;
    return TypeTreeIterator();
}

// The manager comes from a global getter rather than being built per test, so whatever a test
// leaves in it could reach the next one. SetUp and TearDown clear the state these tests change
// most; a test that changes anything else in the manager has to put it back itself.
class ReflectionProbeTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        manager = GetReflectionProbeManager();
        ASSERT_NE(nullptr, manager);
        manager->ClearQueue();
    }
    void TearDown() override
    {
        // The objects go first, so anything their removal queues or hands back to the pool is
        // still swept up by the manager calls that follow.
        for (GameObject* gameObject : objects)
            DestroyObjectImmediate(gameObject);
        manager->ClearQueue();
        // Undoes the block set by the recursion test; left in place, it would make later tests'
        // refresh requests be refused.
        manager->SetCanSchedule(true);
        manager->ReleaseRenderContexts(false);
        GameObjectTest::TearDown();
    }
    // The GameObject is recorded in objects and destroyed by TearDown, so tests must not destroy
    // it themselves. The type is written straight to the field after the component has been added,
    // so a test that depends on it calls RebuildProbeData afterwards.
    ReflectionProbe* AddProbe(const char* name, int32_t type = ReflectionProbe::kTypeCube, Vector3f position = Vector3f(0, 0, 0))
    {
        GameObject* gameObject = MakeGameObject(name);
        objects.push_back(gameObject);
        gameObject->GetTransformPtr()->SetPosition(position);
        auto* probe = static_cast<ReflectionProbe*>(AddComponent(*gameObject, &ReflectionProbe::s_TypeRecord, nullptr, nullptr));
        probe->m_Type = type;
        return probe;
    }
    // A probe with no GameObject, for tests of plain fields and of the stored form. Reset runs
    // first, so fields a test leaves alone hold what Reset stores. It is not recorded in objects:
    // the test that makes it must destroy it.
    static ReflectionProbe* MakeLoose()
    {
        ReflectionProbe* probe = NewTestObject<ReflectionProbe>();
        probe->Reset();
        return probe;
    }
    // Sums over both lists, because a full refresh and a time-sliced one are kept apart. Matching
    // by address leaves out entries of other probes made earlier in the same test.
    size_t QueuedFor(const ReflectionProbe& probe) const
    {
        size_t count = 0;
        for (const auto* queue : {&manager->GetFullRefreshes(), &manager->GetUpdateQueue()})
            for (const ReflectionProbeManager::QueuedUpdate& update : *queue)
                count += update.probe == &probe ? 1 : 0;
        return count;
    }
    // Full refreshes take precedence over the update queue. With both lists empty this would index
    // an empty list, so callers first assert that something is queued.
    int32_t FirstQueuedKind() const
    {
        return !manager->GetFullRefreshes().empty() ? manager->GetFullRefreshes()[0].kind : manager->GetUpdateQueue()[0].kind;
    }
    bool NothingQueued() const { return manager->GetFullRefreshes().empty() && manager->GetUpdateQueue().empty(); }
    ReflectionProbeManager* manager = nullptr;
    std::vector<GameObject*> objects;
};

TEST_F(ReflectionProbeTest, ConsistencyKeepsTheSettingsInTheirRanges)
{
    // Each row holds eight inputs and then the eight expected values in the same order.
    struct Case
    {
        const char* what;
        float nearClip, farClip, blend, intensity, shadow;
        int32_t resolution, frequency;
        int16_t importance;
        float wantNear, wantFar, wantBlend, wantIntensity, wantShadow;
        int32_t wantResolution, wantFrequency;
        int16_t wantImportance;
    };
    // The second row depends on order: near rises from 0.005 to 0.01 first, and far, at 0.01, is
    // then no longer beyond it and moves to 0.01001. Checked against the old near of 0.005, far
    // would have stayed at 0.01. In the third row a resolution of 1 becomes 2, and the negative
    // values become 0.
    const Case cases[] = {
        {"defaults stay", 0.3f, 1000.0f, 1.0f, 1.0f, 100.0f, 128, 0, 1, 0.3f, 1000.0f, 1.0f, 1.0f, 100.0f, 128, 0, 1},
        {"near below 0.01, far follows", 0.005f, 0.01f, 1.0f, 1.0f, 100.0f, 128, 0, 1, 0.01f, 0.01001f, 1.0f, 1.0f, 100.0f, 128, 0, 1},
        {"resolution 1 and negatives", 0.3f, 1000.0f, -1.0f, -2.0f, -5.0f, 1, -4, -3, 0.3f, 1000.0f, 0.0f, 0.0f, 0.0f, 2, 0, 0},
        // The 16..2048 limits hold only when a render texture is made.
        {"resolution 4000 is kept", 0.3f, 1000.0f, 1.0f, 1.0f, 100.0f, 4000, 0, 1, 0.3f, 1000.0f, 1.0f, 1.0f, 100.0f, 4000, 0, 1},
    };
    // One probe serves all rows. That works because every row writes all eight fields before the
    // check, so nothing carries over from the row before.
    ReflectionProbe* probe = MakeLoose();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        probe->m_NearClip = c.nearClip;
        probe->m_FarClip = c.farClip;
        probe->m_BlendDistance = c.blend;
        probe->m_IntensityMultiplier = c.intensity;
        probe->m_ShadowDistance = c.shadow;
        probe->m_Resolution = c.resolution;
        probe->m_UpdateFrequency = c.frequency;
        probe->m_Importance = c.importance;
        probe->CheckConsistency();
        EXPECT_FLOAT_EQ(c.wantNear, probe->m_NearClip);
        EXPECT_FLOAT_EQ(c.wantFar, probe->m_FarClip);
        EXPECT_FLOAT_EQ(c.wantBlend, probe->m_BlendDistance);
        EXPECT_FLOAT_EQ(c.wantIntensity, probe->m_IntensityMultiplier);
        EXPECT_FLOAT_EQ(c.wantShadow, probe->m_ShadowDistance);
        EXPECT_EQ(c.wantResolution, probe->m_Resolution);
        EXPECT_EQ(c.wantFrequency, probe->m_UpdateFrequency);
        EXPECT_EQ(c.wantImportance, probe->m_Importance);
    }
    DestroyObjectImmediate(probe);
}

TEST_F(ReflectionProbeTest, TheTextureFollowsTheModeAndAnUnknownModeIsReported)
{
    ReflectionProbe* probe = AddProbe("probe");
    // Two different ids, so each result shows which field was read. GetTexture returns the stored
    // id itself, so no texture with these ids has to exist.
    probe->m_BakedTexture = 111;
    probe->m_CustomBakedTexture = 222;
    probe->m_Mode = ReflectionProbe::kModeBaked;
    EXPECT_EQ(111, probe->GetTexture());
    probe->m_Mode = ReflectionProbe::kModeCustom;
    EXPECT_EQ(222, probe->GetTexture());
    probe->m_Mode = ReflectionProbe::kModeRealtime;
    EXPECT_EQ(111, probe->GetTexture()) << "no refresh finished and no target: the baked texture";
    {
        // The capture is confined to this block, so the count covers only the one call made with
        // the unknown mode.
        LogCapture log;
        probe->m_Mode = 7;
        EXPECT_EQ(0, probe->GetTexture());
        EXPECT_EQ(1, log.Count("Unknown probe mode: 7"));
    }
    // Without a texture the decode values are the plain ones, the intensity ignored.
    probe->m_Mode = ReflectionProbe::kModeBaked;
    // With a known mode and a texture id of 0, the probe has no texture by the ordinary path,
    // without going through the unknown-mode report above.
    probe->m_BakedTexture = 0;
    // A factor other than 1, so that any nonzero decode value scaled by it would differ from the
    // plain one.
    probe->m_IntensityMultiplier = 3.0f;
    const Vector4f plain = GetTextureDecodeValues(0, false);
    const Vector4f decode = probe->GetTextureHDRDecodeValues();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(plain[i], decode[i]);
}

TEST_F(ReflectionProbeTest, ANegativeImportanceIsReportedAndStoredAsZero)
{
    ReflectionProbe* probe = AddProbe("probe");
    {
        LogCapture log;
        // The setter both reports and clamps: -4 gives one message and a stored 0, while 6 below
        // is stored unchanged.
        probe->SetImportance(-4);
        EXPECT_EQ(1, log.Count("Reflection Probe importance should be positive. The new value will be 0."));
    }
    EXPECT_EQ(0, probe->m_Importance);
    probe->SetImportance(6);
    EXPECT_EQ(6, probe->m_Importance);
}

TEST_F(ReflectionProbeTest, RefreshRequestsQueueByTimeSlicingAndAPendingOneIsHandedBack)
{
    struct Case
    {
        const char* what;
        int32_t slicing;
        size_t queued;
        int32_t firstKind;
    };
    // The counts are for one request. Individual faces take six entries, one for each face, plus
    // two more; all faces at once needs a single face entry plus two more, which makes 3. Without
    // slicing the whole refresh is one entry in the other list.
    const Case cases[] = {
        {"all faces at once", ReflectionProbe::kAllFacesAtOnce, 3, ReflectionProbeManager::kRenderFaces},
        {"individual faces", ReflectionProbe::kIndividualFaces, 8, ReflectionProbeManager::kRenderFaces},
        {"no time slicing", ReflectionProbe::kNoTimeSlicing, 1, ReflectionProbeManager::kFullRefresh},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new probe for each case, since the one before still has its refresh pending and would
        // turn down an unforced request.
        ReflectionProbe* probe = AddProbe("probe");
        probe->m_Mode = ReflectionProbe::kModeRealtime;
        probe->m_RefreshMode = ReflectionProbe::kRefreshViaScripting;
        // Starts the case from empty lists. FirstQueuedKind and the face loop below read entries
        // by position whichever probe they belong to, so leftovers from the previous case would be
        // read instead.
        manager->ClearQueue();
        EXPECT_FALSE(probe->IsFinishedRendering(-9998));
        const int32_t id = probe->RenderProbe(c.slicing, 0, false);
        ASSERT_EQ(c.queued, QueuedFor(*probe));
        EXPECT_EQ(c.firstKind, FirstQueuedKind());
        EXPECT_TRUE(probe->m_RefreshPending);
        // While the first request is pending, the same id comes back, so both callers wait on one
        // refresh.
        EXPECT_EQ(id, probe->RenderProbe(c.slicing, 0, false));
        EXPECT_EQ(c.queued, QueuedFor(*probe)) << "a second request while one is pending queues nothing";
        // The last argument forces a new request past the pending one: 3 entries become 6 and 8
        // become 16, while the single full refresh stays at 1.
        probe->RenderProbe(c.slicing, 0, true);
        // A full refresh is listed once per probe however often it is asked for.
        EXPECT_EQ(c.slicing == ReflectionProbe::kNoTimeSlicing ? 1u : 2 * c.queued, QueuedFor(*probe)) << "forced";
        if (c.slicing == ReflectionProbe::kIndividualFaces)
        {
            // The first six entries take the faces in order with one bit each: 1, 2, 4, 8, 16 and
            // 32. Together they make 63, the mask of all six faces.
            for (int face = 0; face < 6; ++face)
                EXPECT_EQ(1 << face, manager->GetUpdateQueue()[size_t(face)].faceMask);
        }
    }
}

TEST_F(ReflectionProbeTest, ADisabledProbeWarnsAndQueuesNothing)
{
    ReflectionProbe* probe = AddProbe("probe");
    // Disabled before the capture starts, so the single message counted comes from the request
    // alone.
    probe->SetEnabled(false);
    LogCapture log;
    probe->RenderProbe(ReflectionProbe::kAllFacesAtOnce, 0, false);
    EXPECT_EQ(1, log.Count("Attempting to update a disabled Reflection Probe. Action will be ignored."));
    EXPECT_TRUE(NothingQueued());
}

TEST_F(ReflectionProbeTest, SchedulingWhileQueuedWorkRunsIsRefusedAsRecursion)
{
    ReflectionProbe* probe = AddProbe("mirror");
    // Puts the manager in the state in which it refuses new work, without having to run a real
    // refresh.
    manager->SetCanSchedule(false);
    LogCapture log;
    manager->ScheduleUpdate(*probe, ReflectionProbeManager::kFullRefresh, 63);
    EXPECT_EQ(1, log.Count("Reflection Probe 'mirror' cannot schedule a refresh at this point. Recursive rendering has been detected."));
    EXPECT_TRUE(NothingQueued());
    // A refused request must not mark the probe as pending: the flag would make later unforced
    // requests queue nothing, although no refresh is on its way.
    EXPECT_FALSE(probe->m_RefreshPending);
}

// Restarting a refresh under way gives its render context back to the pool: it is free
// for the next refresh, and the pool does not grow with every restart.
TEST_F(ReflectionProbeTest, RestartingARefreshGivesItsContextBack)
{
    ReflectionProbe* probe = AddProbe("probe");
    probe->m_Mode = ReflectionProbe::kModeRealtime;
    auto* context = QUARN_NEW(ReflectionProbeRenderContext, kMemRenderer)();
    // A new context counts as free, so it has to be marked as lent by hand to look like one in use
    // by a refresh.
    context->isFree = 0;
    manager->AddRenderContext(context);
    probe->m_RenderContext = context;
    // Forced, so the request starts over instead of joining a refresh already under way.
    probe->RenderProbe(ReflectionProbe::kAllFacesAtOnce, 0, true);
    EXPECT_EQ(nullptr, probe->m_RenderContext);
    // The context is still in the pool here, only marked free, which is why it can be read. Once
    // the release below has taken it out, the pointer must not be used again.
    EXPECT_EQ(1, context->isFree);
    ASSERT_EQ(1u, manager->GetRenderContexts().size());
    manager->ReleaseRenderContexts(false);
    EXPECT_TRUE(manager->GetRenderContexts().empty()) << "a free context leaves the pool";

    // Leaving the manager gives a lent context back the same way.
    auto* lent = QUARN_NEW(ReflectionProbeRenderContext, kMemRenderer)();
    lent->isFree = 0;
    manager->AddRenderContext(lent);
    probe->m_RenderContext = lent;
    probe->SetEnabled(false);
    EXPECT_EQ(1, lent->isFree);
    EXPECT_EQ(nullptr, probe->m_RenderContext);
}

TEST_F(ReflectionProbeTest, LentContextsStayWhenTheFreeOnesAreReleased)
{
    auto* lent = QUARN_NEW(ReflectionProbeRenderContext, kMemRenderer)();
    lent->isFree = 0;
    // Left as constructed, which already counts as free; only the other context is marked as lent.
    auto* free = QUARN_NEW(ReflectionProbeRenderContext, kMemRenderer)();
    manager->AddRenderContext(lent);
    manager->AddRenderContext(free);
    manager->ReleaseRenderContexts(true);
    ASSERT_EQ(1u, manager->GetRenderContexts().size());
    EXPECT_EQ(lent, manager->GetRenderContexts()[0]);
    // Marks the context as free again, so that the release in TearDown finds none still lent and
    // the next test starts with an empty pool.
    lent->isFree = 1;
}

TEST_F(ReflectionProbeTest, TheProbeDataListsCubeProbesInOrderAndCardsWithoutAnEntry)
{
    // The card is added before the cubes, so it stands first in the manager's list and would shift
    // their entries if it took one itself.
    ReflectionProbe* card = AddProbe("card", ReflectionProbe::kTypeCard);
    ReflectionProbe* first = AddProbe("first", ReflectionProbe::kTypeCube, Vector3f(1, 2, 3));
    ReflectionProbe* second = AddProbe("second", ReflectionProbe::kTypeCube, Vector3f(-4, 0, 0));
    first->m_BoxSize = Vector3f(2, -4, 6);
    first->m_BoxOffset = Vector3f(0, 1, 0);
    first->m_Importance = 3;
    manager->RebuildProbeData();
    const ReflectionProbeDataSet& set = manager->GetProbeDataSet();
    // The card has index 0 although it has no entry, the same index as the first cube. An index of
    // 0 or more therefore does not prove that a probe has an entry of its own.
    EXPECT_EQ(0, card->m_ManagerIndex);
    EXPECT_EQ(0, first->m_ManagerIndex);
    EXPECT_EQ(1, second->m_ManagerIndex);
    ASSERT_EQ(2u, set.m_ProbeData.size());
    ASSERT_EQ(2u, set.m_Bounds.size());
    // The centre is position plus offset: (1, 2, 3) + (0, 1, 0) = (1, 3, 3). The extent is half
    // the size without its sign, so (2, -4, 6) gives (1, 2, 3).
    EXPECT_EQ(Vector3f(1, 3, 3), set.m_Bounds[0].m_Center);
    EXPECT_EQ(Vector3f(1, 2, 3), set.m_Bounds[0].m_Extent);
    // A reference into the manager's array, which the next RebuildProbeData fills again, so it is
    // read only before that call.
    const ReflectionProbeData& entry = set.m_ProbeData[0];
    EXPECT_EQ(GetBuiltinBlackCubeTextureID(), entry.textureID) << "no texture: the black cube";
    EXPECT_EQ(3, entry.importance);
    EXPECT_EQ(first->GetInstanceID(), entry.probeInstanceID);
    EXPECT_EQ(1, entry.valid);
    EXPECT_FLOAT_EQ(1.0f, entry.boxOffset[1]);
    // Row 1 of column 3 is the y translation. It is 2, the Transform's own position: the offset
    // travels separately in boxOffset and is not part of the matrix.
    EXPECT_FLOAT_EQ(2.0f, entry.localToWorld.Get(1, 3));

    // Removing the first listed probe moves the last into its place.
    ReflectionProbe* third = AddProbe("third");
    // The list was card, first, second, third. Taking out position 0 moves third there, which
    // leaves third, first, second, and the rebuilt entries follow that order. An index of -1 marks
    // a probe the manager no longer lists.
    card->SetEnabled(false);
    EXPECT_EQ(-1, card->m_ManagerIndex);
    ASSERT_EQ(3u, manager->GetEnabledProbes().size());
    EXPECT_EQ(third, manager->GetEnabledProbes()[0]);
    manager->RebuildProbeData();
    EXPECT_EQ(0, third->m_ManagerIndex);
    EXPECT_EQ(1, first->m_ManagerIndex);
    EXPECT_EQ(2, second->m_ManagerIndex);

    ReflectionProbeDataSet copy;
    // The reference to the manager's set was taken before the second rebuild and shows its result,
    // so the copy gets three entries and not the earlier two.
    copy.CopyFrom(set);
    ASSERT_EQ(3u, copy.m_ProbeData.size());
    EXPECT_EQ(set.m_ProbeData[2].probeInstanceID, copy.m_ProbeData[2].probeInstanceID);
}

TEST_F(ReflectionProbeTest, AnUnresolvedDefaultReflectionGivesTheBlackCubeInBothSamples)
{
    // The id stands for a texture that cannot be found. The intensity of 2 is kept all the same
    // and is reported on its own further down, while the decode values of both samples stay the
    // plain ones.
    manager->SetDefaultTexture(987654, 2.0f);
    bool isBlack = false;
    EXPECT_EQ(GetBuiltinBlackCubeTexture(), manager->GetDefaultTexture(&isBlack));
    EXPECT_TRUE(isBlack);
    const ReflectionProbeSampleData& sample = manager->GetProbeDataSet().m_DefaultSampleData;
    const Vector4f plain = GetTextureDecodeValues(0, false);
    for (const ReflectionProbeSample& probe : sample.probes)
    {
        EXPECT_EQ(int32_t(GetBuiltinBlackCubeTextureID()), probe.cubemap);
        // An infinite extent makes the default's box unbounded, so it covers every position; a
        // probe's own box has finite extents.
        EXPECT_TRUE(std::isinf(probe.boxExtent[0]) && probe.boxExtent[0] > 0.0f);
        EXPECT_EQ(0.0f, probe.boxCenter[2]);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(plain[i], probe.hdrDecode[i]);
    }
    EXPECT_EQ(0.0f, sample.blend);
    EXPECT_FLOAT_EQ(2.0f, manager->GetDefaultReflectionIntensity());
    // TearDown does not touch the default reflection, so the test clears the texture and sets the
    // intensity to 1 itself.
    manager->SetDefaultTexture(0, 1.0f);
}

TEST_F(ReflectionProbeTest, TheStoredFormRoundTripsAndConvertsTheOldIntensity)
{
    ReflectionProbe* source = MakeLoose();
    source->m_Mode = ReflectionProbe::kModeRealtime;
    source->m_CullingMask = 0x55u;
    source->m_Importance = 7;
    source->m_BoxSize = Vector3f(3, 4, 5);
    source->m_IntensityMultiplier = 0.5f;
    source->m_HDR = false;
    // Bytes and tree are taken from the same unchanged object, so the tree describes exactly these
    // bytes.
    const std::vector<uint8_t> bytes = WriteObject(*source);
    const TypeTree tree = GenerateObjectTree(*source);
    EXPECT_EQ(2, tree.Root()->m_Version);
    std::vector<std::string> names;
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
        names.push_back(child.GetName());
    // Guards the indexing from the end below, which would run out of range on a short list.
    ASSERT_GE(names.size(), 23u);
    EXPECT_EQ("m_Importance", names[names.size() - 3]);
    EXPECT_EQ("m_CustomBakedTexture", names[names.size() - 2]);
    EXPECT_EQ("m_BakedTexture", names.back());
    EXPECT_STREQ("BitField", FindProbeChild(tree.Root(), "m_CullingMask").GetTypeName());
    // Only the masked bit is compared, so other flags on the node may change without failing the
    // test.
    EXPECT_EQ(0x800000u, FindProbeChild(tree.Root(), "m_Mode")->m_MetaFlag & 0x800000u);
    EXPECT_NE(0u, FindProbeChild(tree.Root(), "m_BoxSize")->m_MetaFlag & 0x200000u);
    // The background colour is a math node whose four components carry meta flag 1.
    const TypeTreeIterator background = FindProbeChild(tree.Root(), "m_BackGroundColor");
    // The lines below dereference the iterator, so a missing field has to stop the test here.
    ASSERT_TRUE(bool(background));
    EXPECT_STREQ("ColorRGBA", background.GetTypeName());
    // The mask tests two bits at once: 0x200000 must be set and 1 must be clear on the colour node
    // itself, while its components below do carry 1.
    EXPECT_EQ(0x200000u, background->m_MetaFlag & 0x200001u);
    std::vector<std::string> components;
    for (TypeTreeIterator child = background.FirstChild(); child; child = child.NextSibling())
    {
        components.push_back(child.GetName());
        EXPECT_STREQ("float", child.GetTypeName());
        EXPECT_EQ(1u, child->m_MetaFlag & 1u) << child.GetName();
    }
    EXPECT_EQ((std::vector<std::string>{"r", "g", "b", "a"}), components);
    EXPECT_STREQ("PPtr<Texture>", FindProbeChild(tree.Root(), "m_BakedTexture").GetTypeName());

    ReflectionProbe* streamed = MakeLoose();
    // The read returns how many bytes it used, so equality means that nothing was left over.
    // Writing the result again and comparing all bytes covers the fields that are not checked by
    // name.
    EXPECT_EQ(bytes.size(), ReadObject(*streamed, bytes));
    EXPECT_EQ(bytes, WriteObject(*streamed));
    EXPECT_EQ(0x55u, streamed->m_CullingMask);
    EXPECT_EQ(7, streamed->m_Importance);

    struct Case
    {
        float stored;
        int16_t version;
        float read;
    };
    // Version 1 values are converted from linear to gamma: 0.5 becomes about 0.7354, 1 stays 1,
    // and 4, above the usual range, follows a plain power and becomes about 1.878. Version 2
    // values are read as they stand.
    const Case cases[] = {{0.5f, 1, LinearToGammaSpace(0.5f)}, {1.0f, 1, 1.0f}, {4.0f, 1, std::pow(4.0f, 0.45454547f)}, {0.5f, 2, 0.5f}};
    // The expected values are computed, in the first case by an engine function, so they are
    // pinned to literals here. Otherwise an error in that function could go unnoticed if the
    // reader shares it.
    ASSERT_NEAR(0.7354f, cases[0].read, 1e-4f);
    ASSERT_NEAR(1.878f, cases[2].read, 1e-3f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.stored << " at version " << c.version);
        source->m_IntensityMultiplier = c.stored;
        const std::vector<uint8_t> stored = WriteObject(*source);
        // Both versions use the same layout, so only the number set on the tree decides whether
        // the intensity is converted; the bytes for 0.5 are the same in the first and last case.
        TypeTree old = tree;
        old.Root()->m_Version = c.version;
        ReflectionProbe* read = MakeLoose();
        ReadObjectThroughTree(*read, old, stored);
        EXPECT_FLOAT_EQ(c.read, read->m_IntensityMultiplier);
        EXPECT_EQ(0x55u, read->m_CullingMask);
        DestroyObjectImmediate(read);
    }
    // Loose probes are unknown to TearDown, so the test destroys them itself.
    DestroyObjectImmediate(streamed);
    DestroyObjectImmediate(source);
}
} // namespace

// A cull's render data holds a copy of the manager's probe arrays, each entry with its
// visibility against the cull's planes.
TEST_F(ReflectionProbeTest, ACullCopiesTheProbeArraysWithTheirVisibility)
{
    AddProbe("near", ReflectionProbe::kTypeCube, Vector3f(1, 0, 0));
    AddProbe("far", ReflectionProbe::kTypeCube, Vector3f(50, 0, 0));
    // The cull copies the arrays as they stand, so they have to be rebuilt after the probes are
    // added and before it runs.
    manager->RebuildProbeData();
    std::unique_ptr<CullResults> results(new CullResults());
    // x <= 10 only.
    results->sceneCullingParameters.cullingPlanes[0] = Plane{-1.0f, 0.0f, 0.0f, 10.0f};
    // A point is inside when 10 - x is not negative. The boxes reach 5 to each side, so the near
    // probe spans -4 to 6 and passes, while the far one starts at 45 and fails.
    results->sceneCullingParameters.cullingPlaneCount = 1;
    results->InitVisibleLists();
    CullRenderersForCamera(*results);
    SharedRenderData* data = results->GetSharedRenderData();
    ASSERT_NE(nullptr, data);
    // A culled probe keeps its entry and only its visible flag is 0, so positions still match the
    // manager's arrays and the bounds array.
    ASSERT_EQ(2u, data->reflectionProbes.size());
    ASSERT_EQ(2u, data->reflectionProbeBounds.size());
    EXPECT_EQ(Vector3f(1, 0, 0), data->reflectionProbeBounds[0].m_Center);
    EXPECT_FLOAT_EQ(50.0f, data->reflectionProbes[1].localToWorld.Get(0, 3));
    EXPECT_EQ(1, data->reflectionProbes[0].visible);
    EXPECT_EQ(0, data->reflectionProbes[1].visible);
}

// Each entry carries its probe's own scene mask: a cull kept to one scene (mask 1 here;
// the probes' GameObjects, in no scene, answer every bit) still sees them.
TEST_F(ReflectionProbeTest, ACullKeptToASceneTestsEachProbesOwnSceneMask)
{
    AddProbe("near", ReflectionProbe::kTypeCube, Vector3f(1, 0, 0));
    manager->RebuildProbeData();
    std::unique_ptr<CullResults> results(new CullResults());
    // The same plane as in the test above, which this probe passes, so only the scene mask could
    // still hide it.
    results->sceneCullingParameters.cullingPlanes[0] = Plane{-1.0f, 0.0f, 0.0f, 10.0f};
    results->sceneCullingParameters.cullingPlaneCount = 1;
    results->sceneCullingParameters.sceneMask = 1;
    results->InitVisibleLists();
    CullRenderersForCamera(*results);
    SharedRenderData* data = results->GetSharedRenderData();
    ASSERT_NE(nullptr, data);
    ASSERT_EQ(1u, data->reflectionProbes.size());
    EXPECT_EQ(~uint64_t(0), data->reflectionProbes[0].sceneMask);
    EXPECT_EQ(1, data->reflectionProbes[0].visible);
}

// The render loops pick a node's probes from the probe arrays as its cull found them:
// they may draw in jobs after the manager has rebuilt its arrays for the next frame.
TEST_F(ReflectionProbeTest, TheRenderLoopsReadTheProbesAsTheCullFoundThem)
{
    ReflectionProbe* probe = AddProbe("probe", ReflectionProbe::kTypeCube, Vector3f(3, 0, 0));
    manager->RebuildProbeData();
    std::unique_ptr<CullResults> results(new CullResults());
    results->InitVisibleLists();
    CullRenderersForCamera(*results);
    const SharedRenderData* data = results->GetSharedRenderData();
    ASSERT_NE(nullptr, data);

    // The next frame's arrays no longer hold the probe.
    probe->SetEnabled(false);
    manager->RebuildProbeData();
    // Makes sure that the result checked next cannot have come from the manager's arrays.
    ASSERT_TRUE(manager->GetProbeDataSet().m_Bounds.empty());

    RenderNode node;
    // Clears the whole node as raw bytes, so every field not set below is 0. The cast to void*
    // keeps compilers from warning about clearing a class type this way. It has to come before the
    // fields are set.
    memset(static_cast<void*>(&node), 0, sizeof(node));
    // The probe usage sits in the top two bits of the flags byte, hence the shift by 6.
    node.rendererData.flags = uint8_t(kReflectionProbeUsageBlendProbes << 6);
    // The node spans 2 to 4 in x, well within the probe's box of -2 to 8, so the probe gets the
    // full weight and the blend is 1.
    node.probeBounds = AABB(Vector3f(3, 0, 0), Vector3f(1, 1, 1));
    // Written over the zero left by the memset, so that the node names no probe of its own and the
    // choice goes by its bounds.
    node.probeAnchorIndices[0] = RenderNode::kNoProbeIndex;
    ReflectionProbeSampleData out;
    GetRenderNodeReflectionProbeData(data, node, out);
    EXPECT_FLOAT_EQ(3.0f, out.probes[0].boxCenter[0]);
    EXPECT_FLOAT_EQ(5.0f, out.probes[0].boxExtent[0]) << "the probe's box, not the unbounded default";
    EXPECT_FLOAT_EQ(1.0f, out.blend);

    // Without shared render data the manager's own arrays answer.
    GetRenderNodeReflectionProbeData(nullptr, node, out);
    // The manager's arrays are empty by now, so the result falls back to the default reflection,
    // with its infinite box and a blend of 0. Both values differ from those the cull's copy gave.
    EXPECT_TRUE(std::isinf(out.probes[0].boxExtent[0]));
    EXPECT_EQ(0.0f, out.blend);
}
