/*
 * Checks how baked occlusion data travels from stored bytes to the renderer registry: tome bytes
 * and a scene table are written and read back, then mapped onto static nodes and portal gates.
 * Most registry tests run the same path: build data with known user indices, make settings that
 * tie a scene's share to instance ids, make one of them active, rebuild, and inspect nodes or gate
 * bits. Releasing the data leaves a rebuild pending, which UpdateBeforeRender carries out. User
 * indices below the total renderer count name renderers, and those from that count on name
 * portals. The registry is shared state, so tests destroy the renderers and portals they add.
 */
#include "Modules/Umbra/tests/OcclusionTestSupport.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/SceneCulling.h"
#include "Runtime/cameras/occlusion/RegistryOcclusionSystem.h"
#include "Runtime/cameras/occlusion/OcclusionArea.h"
#include "Runtime/cameras/occlusion/OcclusionPortal.h"
#include "Runtime/renderers/RendererUpdateManager.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/objects/SerializeObjectImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{
// The tests count this text in the captured log, so it has to keep the wording that the loading
// code logs.
const char kDeprecatedTome[] = "Loading deprecated Occlusion Culling is not supported. Please rebake the occlusion culling data.";

// One row of the scene table: where a scene's renderers and portals start in the numbering shared
// by the scenes baked together. Only the first GUID word varies, so a small number is enough to
// pair a row with the settings made for that scene.
OcclusionScene SceneShare(int32_t indexRenderers, int32_t sizeRenderers, int32_t indexPortals, uint32_t guidWord)
{
    OcclusionScene scene;
    scene.indexRenderers = indexRenderers;
    scene.sizeRenderers = sizeRenderers;
    scene.indexPortals = indexPortals;
    scene.scene = GUID(guidWord, 0, 0, 0);
    return scene;
}

std::vector<int32_t> Sequence(int32_t first, int32_t count)
{
    std::vector<int32_t> values;
    for (int32_t i = 0; i < count; ++i)
        values.push_back(first + i);
    return values;
}
} // namespace

using OcclusionCullingDataTest = OcclusionTest;

// The tome of two objects and one gate takes 16 + 2 * 28 + 4 = 76 bytes, and those bytes must
// appear unchanged in the stream. Writing each copy again and comparing whole streams also covers
// fields that have no check of their own.
TEST_F(OcclusionCullingDataTest, StoredFormCarriesTheTomeBytesAndTheSceneTable)
{
    OcclusionCullingData* data = MakeData({3, 1}, {2}, {SceneShare(0, 2, 0, 1), SceneShare(2, 5, 1, 2)});
    ASSERT_NE(data->GetTome(), nullptr);
    const dynamic_array<uint8_t> tome = MakeTomeBytes({3, 1}, {2});
    const std::vector<uint8_t> stream = WriteObject(*data);
    // Name (4), byte count, the tome's bytes, then the table.
    int32_t count = 0;
    // The unset name takes the first four bytes, which puts the byte count at offset 4 and the
    // tome at offset 8.
    std::memcpy(&count, stream.data() + 4, 4);
    ASSERT_EQ(count, int32_t(tome.size()));
    EXPECT_EQ(std::memcmp(stream.data() + 8, tome.data(), tome.size()), 0);

    OcclusionCullingData* copy = NewTestObject<OcclusionCullingData>();
    m_Objects.push_back(copy);
    ReadObject(*copy, stream);
    ASSERT_NE(copy->GetTome(), nullptr);
    EXPECT_EQ(m_Kit.GetObjectUserIndex(copy->GetTome(), 0), 3);
    ASSERT_EQ(copy->GetScenes().size(), 2u);
    EXPECT_EQ(copy->GetScenes()[1].sizeRenderers, 5);
    // The static renderer count is the sum of the shares in the table, 2 + 5, and does not depend
    // on the tome's two objects.
    EXPECT_EQ(copy->GetStaticRendererCount(), 7);
    EXPECT_EQ(WriteObject(*copy), stream);

    // Through the type tree.
    OcclusionCullingData* converted = NewTestObject<OcclusionCullingData>();
    m_Objects.push_back(converted);
    ReadObjectThroughTree(*converted, GenerateObjectTree(*data), stream);
    EXPECT_EQ(WriteObject(*converted), stream);
}

// No bytes and bad bytes both end without a tome, but only bad bytes are worth a warning. The
// scene table follows the tome in the stream and must survive either case, here with 4 + 6 = 10
// renderers.
TEST_F(OcclusionCullingDataTest, EmptyOrRejectedBytesLeaveNoTome)
{
    OcclusionCullingData* data = MakeData({}, {}, {SceneShare(0, 4, 0, 1), SceneShare(4, 6, 0, 2)});
    data->SetPVSData(nullptr, 0);
    LogCapture log;
    const std::vector<uint8_t> empty = WriteObject(*data);
    OcclusionCullingData* copy = NewTestObject<OcclusionCullingData>();
    m_Objects.push_back(copy);
    ReadObject(*copy, empty);
    EXPECT_EQ(copy->GetTome(), nullptr);
    EXPECT_EQ(copy->GetStaticRendererCount(), 10);
    EXPECT_TRUE(log.Messages().empty());

    // Cut short: the warning once per load, the table still read.
    dynamic_array<uint8_t> bytes = MakeTomeBytes({0, 1}, {});
    // Two objects make a tome of 16 + 2 * 28 = 72 bytes; only 68 are handed over, while the header
    // still promises both objects.
    data->SetPVSData(bytes.data(), int32_t(bytes.size()) - 4);
    EXPECT_EQ(data->GetTome(), nullptr);
    EXPECT_EQ(log.Count(kDeprecatedTome), 1);
    data->SetPVSData(bytes.data(), int32_t(bytes.size()));
    std::vector<uint8_t> stream = WriteObject(*data);
    // The tome starts at byte 8 and its second word, the object count, at byte 12. A count of 9
    // would need 16 + 9 * 28 = 268 bytes where 72 are stored, so the size check refuses it. The
    // stream's own byte count stays right, which lets the reader find the table behind the tome.
    stream[8 + 4] = 9;
    ReadObject(*copy, stream);
    EXPECT_EQ(copy->GetTome(), nullptr);
    // The capture has been running since the start of the test, so the count includes the warning
    // from the cut-short bytes above.
    EXPECT_EQ(log.Count(kDeprecatedTome), 2) << "once more for the load";
    EXPECT_EQ(copy->GetScenes().size(), 2u);
}

// Both rows carry the same GUID and differ in indexRenderers, which shows which of them was
// returned. The failing lookup differs in the last word alone, so a comparison that stopped early
// would wrongly find a row.
TEST_F(OcclusionCullingDataTest, FindSceneMatchesAllFourWordsAndTakesTheFirst)
{
    OcclusionCullingData* data = MakeData({}, {}, {});
    OcclusionScene a = SceneShare(0, 1, 0, 7);
    a.scene = GUID(7, 8, 9, 10);
    OcclusionScene b = a;
    b.indexRenderers = 5;
    data->GetScenes().push_back(a);
    data->GetScenes().push_back(b);
    ASSERT_NE(data->FindScene(GUID(7, 8, 9, 10)), nullptr);
    EXPECT_EQ(data->FindScene(GUID(7, 8, 9, 10))->indexRenderers, 0);
    EXPECT_EQ(data->FindScene(GUID(7, 8, 9, 11)), nullptr);
}

using RendererRegistryOcclusionTest = OcclusionTest;

// Object i has user index 149 - i. The first scene owns users 0 to 119 but lists no renderers, so
// its objects become placeholders; the second owns 120 to 149. Object 0 therefore holds
// second[29], object 29 holds second[0], and objects 30 to 149 are empty.
TEST_F(RendererRegistryOcclusionTest, ScenesBakedTogetherMapTheirRenderersInObjectOrder)
{
    RendererRegistry& registry = *GetRendererRegistryPtr();
    // Registered while there are no static nodes yet. Static nodes come first in the registry, so
    // the rebuild has to move this one behind them, to index 150, and update its scene handle.
    TestRenderer* dynamicBefore = MakeRendererObject("dynamic");
    // Objects in reverse user order, so the registry has to move its nodes.
    std::vector<int32_t> users;
    for (int32_t u = 149; u >= 0; --u)
        users.push_back(u);
    OcclusionCullingData* data = MakeData(users, {}, {SceneShare(0, 120, 0, 1), SceneShare(120, 30, 0, 2)});
    std::vector<TestRenderer*> second;
    std::vector<int32_t> secondIDs;
    for (int32_t k = 0; k < 30; ++k)
    {
        second.push_back(MakeRendererObject("static"));
        secondIDs.push_back(second.back()->GetInstanceID());
    }
    OcclusionCullingSettings* first = MakeSettings(data, 1, {}, {});
    OcclusionCullingSettings* additive = MakeSettings(data, 2, secondIDs, {});
    // Only the first scene's settings are made active. The second scene's renderers must be found
    // all the same, as its settings name the same data.
    MakeActive(first);
    RebuildOcclusionNodes(registry);

    ASSERT_EQ(registry.GetStaticNodeCount(), 150);
    EXPECT_EQ(registry.GetDynamicNodeCount(), 1);
    for (int32_t i = 0; i < 150; ++i)
    {
        // The tome's object number and the node index must agree, because a query answers with
        // object numbers. That is why an object without a renderer still takes up a node.
        const SceneNode& node = registry.GetNode(i);
        EXPECT_EQ(node.occlusionIndex, i);
        const int32_t u = 149 - i;
        if (u >= 120)
        {
            EXPECT_EQ(node.renderer, second[size_t(u - 120)]) << "object " << i;
            EXPECT_EQ(second[size_t(u - 120)]->GetSceneHandle(), i);
        }
        else
            EXPECT_EQ(node.renderer, nullptr) << "placeholder for object " << i;
    }
    EXPECT_EQ(registry.GetNode(150).renderer, dynamicBefore);
    EXPECT_EQ(dynamicBefore->GetSceneHandle(), 150);

    // Removing a static renderer keeps its slot; unloading the scene keeps placeholders.
    registry.RemoveRenderer(second[0]->GetSceneHandle());
    EXPECT_EQ(registry.GetStaticNodeCount(), 150);
    Unload(additive);
    ReleaseOcclusionData(registry);
    EXPECT_TRUE(registry.IsOcclusionRebuildPending());
    EXPECT_EQ(registry.GetOcclusionTome(), nullptr);
    for (int32_t n = 0; n < registry.GetNodeCount(); ++n)
        EXPECT_EQ(registry.GetNode(n).occlusionIndex, -1);
    // The pending rebuild happens here. The first scene still names the data, so its 150 nodes
    // return, but the second scene's share now has no settings and its remaining renderers get no
    // static node.
    registry.UpdateBeforeRender();
    EXPECT_FALSE(registry.IsOcclusionRebuildPending());
    ASSERT_EQ(registry.GetStaticNodeCount(), 150);
    for (int32_t i = 0; i < 150; ++i)
        EXPECT_EQ(registry.GetNode(i).renderer, nullptr);
    for (TestRenderer* renderer : second)
        DestroyRendererObject(renderer);
    DestroyRendererObject(dynamicBefore);
    ReleaseOcclusionData(registry);
    EXPECT_EQ(registry.GetNodeCount(), 0) << "the empty static nodes go with the data";
}

// The two shares add up to four table entries, users 0 to 3. The share with the negative start is
// dropped whole, leaving nodes 0 and 1 empty, while the other keeps the part that fits.
TEST_F(RendererRegistryOcclusionTest, SceneSharesOutsideTheTableAreDropped)
{
    // Damaged shares: a negative start, and a start near the end with more renderers
    // than fit. Neither may write outside the table of renderer ids.
    RendererRegistry& registry = *GetRendererRegistryPtr();
    std::vector<TestRenderer*> renderers;
    std::vector<int32_t> ids;
    for (int32_t k = 0; k < 6; ++k)
    {
        renderers.push_back(MakeRendererObject("static"));
        ids.push_back(renderers.back()->GetInstanceID());
    }
    OcclusionCullingData* data = MakeData(Sequence(0, 4), {}, {SceneShare(-100000, 2, 0, 1), SceneShare(2, 2, 0, 2)});
    OcclusionCullingSettings* negative = MakeSettings(data, 1, {ids[0], ids[1], ids[2]}, {});
    std::vector<int32_t> overlong = {ids[3], ids[4], ids[5]};
    // The share starts at entry 2 and has room for two ids: ids[3] goes to entry 2 and ids[4] to
    // entry 3. The remaining 99998 have no entry to go to.
    overlong.resize(100000, ids[5]);
    MakeSettings(data, 2, overlong, {});
    MakeActive(negative);
    RebuildOcclusionNodes(registry);
    ASSERT_EQ(registry.GetStaticNodeCount(), 4);
    EXPECT_EQ(registry.GetNode(0).renderer, nullptr);
    EXPECT_EQ(registry.GetNode(1).renderer, nullptr);
    EXPECT_EQ(registry.GetNode(2).renderer, renderers[3]);
    EXPECT_EQ(registry.GetNode(3).renderer, renderers[4]);
    for (TestRenderer* renderer : renderers)
        DestroyRendererObject(renderer);
}

// Node and object numbers must stay equal even when a user index is negative, too large or
// repeated. With one renderer in the table only user index 0 is usable, so -1 and 40 give
// placeholders.
TEST_F(RendererRegistryOcclusionTest, ObjectsWithoutAUsableUserIndexStillGetTheirNode)
{
    RendererRegistry& registry = *GetRendererRegistryPtr();
    TestRenderer* renderer = MakeRendererObject("static");
    // Object 1 names no share, objects 2 and 3 the same renderer.
    OcclusionCullingData* data = MakeData({-1, 40, 0, 0}, {}, {SceneShare(0, 1, 0, 1)});
    MakeActive(MakeSettings(data, 1, {renderer->GetInstanceID()}, {}));
    RebuildOcclusionNodes(registry);
    ASSERT_EQ(registry.GetStaticNodeCount(), 4);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(registry.GetNode(i).occlusionIndex, i);
    // A renderer has a single scene handle and so can occupy one node only. The first object that
    // names it wins, and object 3 gets a placeholder.
    EXPECT_EQ(registry.GetNode(2).renderer, renderer);
    EXPECT_EQ(registry.GetNode(3).renderer, nullptr);
    DestroyRendererObject(renderer);
}

using OcclusionGateTest = OcclusionTest;

namespace
{
// The portal belongs to a new game object, which the calling test deletes through the portal. The
// open state is set after the component has been added, so on an active object the change reaches
// a portal that is already in use.
OcclusionPortal* MakePortal(bool active, bool open)
{
    GameObject* gameObject = MakeGameObject("portal", nullptr, active);
    OcclusionPortal* portal = static_cast<OcclusionPortal*>(AddComponent(*gameObject, &OcclusionPortal::s_TypeRecord));
    portal->SetOpen(open);
    return portal;
}

// Gate states are one bit per gate, 32 to a word: gate 5 is bit 5 of word 0, gate 40 would be bit
// 8 of word 1. A missing array counts as open. The index is not checked here, so callers must stay
// below the gate count.
bool GateOpen(int32_t gate)
{
    const uint32_t* states = GetRendererRegistryPtr()->GetGateStates();
    return states == nullptr || (states[gate >> 5] & (1u << (gate & 31))) != 0;
}
} // namespace

// A gate's user index less the renderer count gives its portal. With two renderers, gate 0 has
// user index 7 and so portal 5, while gate 5 has user index 2 and so portal 0. The second scene's
// portals start at 3, which makes its first id portal 3. Gate 6 has user index 8, meaning portal
// 6, which no scene supplies.
TEST_F(OcclusionGateTest, PortalsOfScenesBakedTogetherControlTheirGates)
{
    RendererRegistry& registry = *GetRendererRegistryPtr();
    std::vector<OcclusionPortal*> portals;
    std::vector<int32_t> ids;
    for (int32_t k = 0; k < 6; ++k)
    {
        portals.push_back(MakePortal(true, k != 4));
        ids.push_back(portals.back()->GetInstanceID());
    }
    // R = 2 static renderers; gates name portals 0..5 in reverse, then one beyond.
    OcclusionCullingData* data = MakeData({0, 1}, {7, 6, 5, 4, 3, 2, 8}, {SceneShare(0, 1, 0, 1), SceneShare(1, 1, 3, 2)});
    MakeActive(MakeSettings(data, 1, {}, {ids[0], ids[1], ids[2]}));
    OcclusionCullingSettings* additive = MakeSettings(data, 2, {}, {ids[3], ids[4], ids[5]});
    RebuildOcclusionNodes(registry);
    for (int32_t k = 0; k < 6; ++k)
        EXPECT_EQ(portals[size_t(k)]->GetGateIndex(), 5 - k);
    EXPECT_FALSE(GateOpen(1)) << "portal 4 is closed";
    EXPECT_TRUE(GateOpen(0));
    EXPECT_TRUE(GateOpen(6)) << "a gate without a portal stays open";

    // With the data in use, a change on the portal must reach the gate bit at once, without a
    // rebuild.
    portals[0]->SetOpen(false);
    EXPECT_FALSE(GateOpen(5));
    EXPECT_FALSE(portals[0]->GetOpen());

    // The additive scene unloaded: its gates stay open, its portals lose their gates.
    Unload(additive);
    // Gate indices are valid only for the tome in use, so releasing it resets them on the portals
    // of both scenes.
    ReleaseOcclusionData(registry);
    for (OcclusionPortal* portal : portals)
        EXPECT_EQ(portal->GetGateIndex(), -1);
    registry.UpdateBeforeRender();
    EXPECT_TRUE(GateOpen(1));
    EXPECT_EQ(portals[4]->GetGateIndex(), -1);
    EXPECT_EQ(portals[0]->GetGateIndex(), 5);
    // The closed state is kept by the portal itself, so the rebuild can put it back into fresh
    // gate states.
    EXPECT_FALSE(GateOpen(5));

    LogCapture log;
    // The tome has seven gates, 0 to 6. Bit 7 would still fall inside the first word of states, so
    // only a check against the gate count can catch this index.
    SetOcclusionGateState(registry, 7, false);
    EXPECT_EQ(log.Count("Invalid portal index"), 1);
    for (OcclusionPortal* portal : portals)
        DeleteGameObjectSubtree(portal->GetGameObjectPtr());
}

// There are no static renderers, so a gate's user index is the portal's number directly. Both
// portals are closed, which makes the bits show who controls a gate: gate 1 follows the valid
// share and closes, gate 0 has no portal and stays open.
TEST_F(OcclusionGateTest, ANegativePortalStartContributesNoPortals)
{
    RendererRegistry& registry = *GetRendererRegistryPtr();
    OcclusionPortal* portal = MakePortal(true, false);
    OcclusionPortal* other = MakePortal(true, false);
    OcclusionCullingData* data = MakeData({}, {0, 1}, {SceneShare(0, 0, -100000, 1), SceneShare(0, 0, 1, 2)});
    MakeActive(MakeSettings(data, 1, {}, {portal->GetInstanceID(), portal->GetInstanceID()}));
    MakeSettings(data, 2, {}, {other->GetInstanceID()});
    RebuildOcclusionNodes(registry);
    EXPECT_EQ(portal->GetGateIndex(), -1);
    EXPECT_EQ(other->GetGateIndex(), 1);
    EXPECT_TRUE(GateOpen(0));
    EXPECT_FALSE(GateOpen(1));
    DeleteGameObjectSubtree(portal->GetGameObjectPtr());
    DeleteGameObjectSubtree(other->GetGameObjectPtr());
}

// The stored state is closed throughout; what changes is the effective state, which is open while
// the game object is inactive. The portal still receives its gate index when inactive, so that
// activation can close the gate without another rebuild.
TEST_F(OcclusionGateTest, AnInactivePortalNeverBlocksSight)
{
    RendererRegistry& registry = *GetRendererRegistryPtr();
    OcclusionPortal* portal = MakePortal(false, false);
    EXPECT_TRUE(portal->GetEffectiveOpen());
    EXPECT_FALSE(portal->IsInPortalList());
    OcclusionCullingData* data = MakeData({}, {0}, {SceneShare(0, 0, 0, 1)});
    MakeActive(MakeSettings(data, 1, {}, {portal->GetInstanceID()}));
    RebuildOcclusionNodes(registry);
    ASSERT_EQ(portal->GetGateIndex(), 0);
    EXPECT_TRUE(GateOpen(0));

    GameObject* gameObject = portal->GetGameObjectPtr();
    gameObject->Activate();
    EXPECT_TRUE(portal->IsInPortalList());
    EXPECT_FALSE(GateOpen(0)) << "reactivation restores the closed state";
    gameObject->Deactivate(0);
    EXPECT_TRUE(GateOpen(0)) << "deactivation opens the gate";
    EXPECT_FALSE(portal->IsInPortalList());
    gameObject->Activate();
    EXPECT_FALSE(GateOpen(0));
    DeleteGameObjectSubtree(gameObject);
}

// Extents are half of size times scale, made positive: 4 * (2, -1, 0.5) / 2 gives (4, 2, 1)
// although y is mirrored. The centre keeps the sign: (1, 2, 3) + (2, -1, 0.5) gives (3, 1, 3.5).
// These values are exact in binary floating point, so comparing for equality is sound.
TEST(OcclusionArea, WorldExtentsAreHalfTheScaledSizeOnEveryAxis)
{
    GameObject* gameObject = MakeGameObject("area");
    OcclusionArea* area = static_cast<OcclusionArea*>(AddComponent(*gameObject, &OcclusionArea::s_TypeRecord));
    EXPECT_EQ(area->m_Size, Vector3f(1, 1, 1)) << "reset before it wakes";
    EXPECT_TRUE(area->m_IsViewVolume);
    gameObject->GetTransformPtr()->SetLocalScale(Vector3f(2, -1, 0.5f));
    gameObject->GetTransformPtr()->SetLocalPosition(Vector3f(1, 2, 3));
    area->m_Size = Vector3f(4, 4, 4);
    area->m_Center = Vector3f(1, 1, 1);
    EXPECT_EQ(area->GetWorldExtents(), Vector3f(4, 2, 1));
    EXPECT_EQ(area->GetWorldCenter(), Vector3f(3, 1, 3.5f));
    DeleteGameObjectSubtree(gameObject);
}

namespace
{
// The settings manager's form of class version 1, which kept the data in itself.
class VersionOneOcclusionSettings : public LevelGameManager
{
public:
    static TypeRecord s_TypeRecord;
    VersionOneOcclusionSettings(MemoryLabel label, CreationMode mode) : LevelGameManager(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    dynamic_array<uint8_t> pvsData{kMemDynamicArray};
    int32_t portals[2] = {0, 0};
};
} // namespace

TypeRecord VersionOneOcclusionSettings::s_TypeRecord;

// Defines the stored layout the current settings class has to recognise as old. The version and
// the field name end up in the generated type tree, by which the reader tells old data apart and
// finds the bytes, so neither may change. A byte array can have any length, hence the alignment
// after it.
template<class TransferFunction>
void VersionOneOcclusionSettings::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(1);
    LevelGameManager::Transfer(transfer);
    transfer.Transfer(pvsData, "m_PVSData");
    transfer.Align();
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(VersionOneOcclusionSettings)

namespace
{
// The registration record is static and so outlives the lambda. Its factory is filled in before it
// is handed to the registry.
const TestTypeRegistrar s_VersionOneSettings([] {
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&VersionOneOcclusionSettings::s_TypeRecord, &LevelGameManager::s_TypeRecord,
        "VersionOneOcclusionSettings", "", 1000401, int32_t(sizeof(VersionOneOcclusionSettings)), false, false);
    s_Info.factory = ProduceObjectOfClass<VersionOneOcclusionSettings>;
    TypeRegistry::RegisterType(s_Info);
});
} // namespace

// An object of the old class is written and then read into the current class through the old
// class's tree. Only data that really held occlusion bytes asks for a rebake: size 0 gives no
// message, size 12 gives one.
TEST_F(OcclusionCullingDataTest, VersionOneSettingsWithTheirOwnDataAskForARebake)
{
    for (size_t size : {size_t(0), size_t(12)})
    {
        VersionOneOcclusionSettings* old = NewTestObject<VersionOneOcclusionSettings>();
        m_Objects.push_back(old);
        old->pvsData.resize_initialized(size, uint8_t(7));
        OcclusionCullingSettings* settings = NewTestObject<OcclusionCullingSettings>();
        m_Objects.push_back(settings);
        // A marker value: the old layout has no such field, so the read must leave it alone rather
        // than reset it.
        settings->m_OcclusionCullingData = 77;
        // Created inside the loop so that each size starts from a count of zero.
        LogCapture log;
        ReadObjectThroughTree(*settings, GenerateObjectTree(*old), WriteObject(*old));
        EXPECT_EQ(log.Count("Occlusion culling data is out of date. Please rebake"), size != 0 ? 1 : 0) << size;
        EXPECT_EQ(settings->m_OcclusionCullingData, 77) << "fields missing in the stored data keep their values";
    }
}

// The ids name no real objects, because only their stored form matters. The order is GUID, data,
// static renderers, portals, and the copy is read both directly and through the type tree.
TEST_F(OcclusionCullingDataTest, SettingsStoreTheirReferencesInOrder)
{
    OcclusionCullingSettings* settings = MakeSettings(nullptr, 5, {11, 12}, {13});
    settings->m_OcclusionCullingData = 10;
    settings->m_SceneGUID = GUID(1, 2, 3, 4);
    // A reference takes 12 bytes. With a GUID of 16, the data reference, a count and two
    // renderers, then a count and one portal, the stream has 16 + 12 + 4 + 24 + 4 + 12 = 72 bytes.
    const std::vector<uint8_t> stream = WriteObject(*settings);
    // GUID, then the data reference: the instance id and eight zero bytes.
    ASSERT_EQ(stream.size(), size_t(16 + 12 + 4 + 24 + 4 + 12));
    int32_t words[4];
    std::memcpy(words, stream.data() + 16, 12);
    EXPECT_EQ(words[0], 10);
    EXPECT_EQ(words[1], 0);
    EXPECT_EQ(words[2], 0);
    OcclusionCullingSettings* copy = NewTestObject<OcclusionCullingSettings>();
    m_Objects.push_back(copy);
    ReadObject(*copy, stream);
    EXPECT_EQ(copy->m_SceneGUID, GUID(1, 2, 3, 4));
    EXPECT_EQ(std::vector<int32_t>(copy->m_StaticRenderers.begin(), copy->m_StaticRenderers.end()), (std::vector<int32_t>{11, 12}));
    EXPECT_EQ(std::vector<int32_t>(copy->m_Portals.begin(), copy->m_Portals.end()), (std::vector<int32_t>{13}));
    OcclusionCullingSettings* converted = NewTestObject<OcclusionCullingSettings>();
    m_Objects.push_back(converted);
    ReadObjectThroughTree(*converted, GenerateObjectTree(*settings), stream);
    EXPECT_EQ(WriteObject(*converted), stream);
}

namespace
{
// Visible indices count from the start of their own source span, not from the start of the
// registry, so a list must be read with the source of the same number. Sorting by pointer lets two
// culls compare equal when they found the same renderers in a different order.
std::vector<RendererBase*> VisibleRenderers(const CullResults& results, int32_t list)
{
    std::vector<RendererBase*> renderers;
    const SceneNodeSpan& source = results.sceneCullingParameters.sources[list];
    for (uint32_t i = 0; i < results.visibleLists[list].count; ++i)
        renderers.push_back(source.nodes[results.visibleLists[list].indices[i]].renderer);
    std::sort(renderers.begin(), renderers.end());
    return renderers;
}
} // namespace

// The same scene is culled twice with identical planes, bounds and sources, so the occlusion data
// is the only difference. As the kit hides nothing, both lists must match.
TEST_F(RendererRegistryOcclusionTest, ACullWithTheDataSeesWhatACullWithoutItSees)
{
    RendererRegistry& registry = *GetRendererRegistryPtr();
    std::vector<TestRenderer*> renderers;
    std::vector<int32_t> ids;
    const float depths[] = {5, -5, 3, -3, 8, -8};
    for (size_t k = 0; k < sizeof(depths) / sizeof(depths[0]); ++k)
        renderers.push_back(MakeRendererObject("renderer"));
    // The first four are static (one of them not loaded), the last two dynamic.
    for (int k = 0; k < 3; ++k)
        ids.push_back(renderers[size_t(k)]->GetInstanceID());
    // Baked where the renderers are; the frustum still culls the static objects.
    std::vector<AABB> baked;
    for (int k = 0; k < 4; ++k)
        baked.push_back(AABB(Vector3f(0, 0, depths[k]), Vector3f(1, 1, 1)));
    OcclusionCullingData* data = MakeData({0, 1, 2, 3}, {}, {SceneShare(0, 4, 0, 1)}, baked);
    // Ids 0 to 2 fill static nodes 0 to 2. The zero id names no renderer, so node 3 is a
    // placeholder and renderer 3 stays among the dynamic nodes with 4 and 5.
    MakeActive(MakeSettings(data, 1, {ids[0], ids[1], ids[2], 0}, {}));
    RebuildOcclusionNodes(registry);
    ASSERT_EQ(registry.GetStaticNodeCount(), 4);
    // The renderers are brought up to date first (a cull does it after its will-render
    // pass), so that the bounds placed by hand below stay what the two culls see.
    ASSERT_NE(GetRendererUpdateManagerPtr(), nullptr);
    GetRendererUpdateManagerPtr()->UpdateAll(&registry);
    for (size_t k = 0; k < renderers.size(); ++k)
        registry.GetBounds()[renderers[k]->GetSceneHandle()] = AABB(Vector3f(0, 0, depths[k]), Vector3f(1, 1, 1));

    std::vector<RendererBase*> seen[2][2];
    for (int occlusion = 0; occlusion < 2; ++occlusion)
    {
        CullResults results;
        SceneCullingParameters& parameters = results.sceneCullingParameters;
        // The plane faces along positive z through the origin and so keeps what lies in front. The
        // boxes reach 1 to each side and the nearest are at 3 and -3, spanning 2 to 4 and -4 to
        // -2, so none straddles the plane.
        const Plane front{0, 0, 1, 0};
        SetCullingPlanes(parameters, LODParameters(), 0xFFFFFFFFu, &front, 1);
        const int32_t statics = registry.GetStaticNodeCount();
        parameters.sources[kCullSourceOcclusionStatic] = SceneNodeSpan{registry.GetBounds(), registry.GetNodes(), uint64_t(statics)};
        parameters.sources[kCullSourceDynamic] =
            SceneNodeSpan{registry.GetDynamicBounds(), registry.GetDynamicNodes(), uint64_t(registry.GetDynamicNodeCount())};
        parameters.occlusionData = occlusion != 0 ? GetRegistryOcclusionSystem() : nullptr;
        ASSERT_EQ(parameters.occlusionData != nullptr, occlusion != 0);
        results.useOcclusionCulling = occlusion != 0;
        results.InitVisibleLists();
        CullRenderersForCamera(results);
        EXPECT_EQ(results.useOcclusionCulling, occlusion != 0) << "the kit's queries are always usable";
        seen[occlusion][0] = VisibleRenderers(results, kCullSourceOcclusionStatic);
        seen[occlusion][1] = VisibleRenderers(results, kCullSourceDynamic);
    }
    // Of the static renderers at depths 5, -5 and 3, the first and third are in front. The list is
    // sorted because the helper's result is.
    std::vector<RendererBase*> staticFront = {renderers[0], renderers[2]};
    std::sort(staticFront.begin(), staticFront.end());
    EXPECT_EQ(seen[0][0], staticFront);
    EXPECT_EQ(seen[1][0], seen[0][0]);
    EXPECT_EQ(seen[1][1], seen[0][1]);
    EXPECT_EQ(seen[1][1], std::vector<RendererBase*>{renderers[4]}) << "renderers 3 to 5 stay dynamic; only 4 is in front";
    registry.EndFrameVisibility();
    for (TestRenderer* renderer : renderers)
        DestroyRendererObject(renderer);
}

// Reading replaces the tome inside the data object, so the registry has to let go of the old one
// or it would keep using a tome that is no longer the data's. The settings list no renderers,
// which makes both static nodes placeholders that vanish on release.
TEST_F(RendererRegistryOcclusionTest, ReReadingTheDataInUseReleasesTheRegistrysState)
{
    RendererRegistry& registry = *GetRendererRegistryPtr();
    OcclusionCullingData* data = MakeData({0, 1}, {}, {SceneShare(0, 2, 0, 1)});
    MakeActive(MakeSettings(data, 1, {}, {}));
    RebuildOcclusionNodes(registry);
    // The registry holds the data object's own tome pointer, not a copy, which is why the tome's
    // lifetime matters to it.
    ASSERT_EQ(registry.GetOcclusionTome(), data->GetTome());
    ASSERT_EQ(registry.GetNodeCount(), 2);
    const std::vector<uint8_t> stream = WriteObject(*data);
    ReadObject(*data, stream);
    EXPECT_EQ(registry.GetOcclusionTome(), nullptr);
    EXPECT_EQ(registry.GetNodeCount(), 0) << "the empty static nodes went with it";
    EXPECT_TRUE(registry.IsOcclusionRebuildPending());
    // The rebuild waits for this call, which picks up the newly read tome and makes the two nodes
    // again.
    registry.UpdateBeforeRender();
    EXPECT_EQ(registry.GetOcclusionTome(), data->GetTome());
    EXPECT_EQ(registry.GetStaticNodeCount(), 2);
}
