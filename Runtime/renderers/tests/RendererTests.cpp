// The renderer component: defaults, materials, lightmaps, sorting, the property
// block, the stored form and the bounds readers.

#include "Runtime/renderers/tests/RendererTestSupport.h"

#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/RendererBounds.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/ShaderPropertySheet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Adds nothing to RendererTest but a suite name of its own, so every test here still starts and
// ends with the registry checks.
class RendererComponentTest : public RendererTest
{
};

// Reads a stored renderer into a live one; the stored GameObject reference is that of
// the writer, so the reader keeps its own.
void ReadKeepingGameObject(Renderer& renderer, const std::vector<uint8_t>& bytes)
{
    // Remembered before the read, which overwrites the reference. If it were not put back,
    // DestroyRendererObject on the reader would destroy the writer's GameObject instead.
    GameObject* own = renderer.GetGameObjectPtr();
    ReadObject(renderer, bytes);
    renderer.SetGameObjectInternal(own);
}

TEST_F(RendererComponentTest, NewRendererHasTheDefaults)
{
    TestRenderer* renderer = MakeRendererObject("defaults");
    // A new renderer starts with one material slot that holds id 0, no material, and not with an
    // empty list.
    EXPECT_EQ(renderer->GetMaterialCount(), 1);
    EXPECT_EQ(renderer->GetMaterial(0), 0);
    EXPECT_EQ(renderer->GetSortingKey(), 0x80008000u);
    // The raw value 0xFFFF means that no lightmap is set. The integer accessor below turns it into
    // -1.
    EXPECT_EQ(renderer->GetLightmapIndexRaw(0), 0xFFFF);
    EXPECT_EQ(renderer->GetLightmapIndexRaw(1), 0xFFFF);
    EXPECT_EQ(renderer->GetLightmapIndexInt(0), -1);
    EXPECT_EQ(renderer->GetLightmapScaleOffset(0).x, 1.0f);
    EXPECT_EQ(renderer->GetLightmapScaleOffset(1).z, 0.0f);
    EXPECT_TRUE(renderer->GetReceiveShadows());
    EXPECT_EQ(renderer->GetShadowCastingMode(), 1);
    EXPECT_EQ(renderer->GetLightProbeUsage(), 1);
    EXPECT_EQ(renderer->GetReflectionProbeUsage(), 1);
    EXPECT_EQ(renderer->GetMotionVectorMode(), 1);
    EXPECT_TRUE(renderer->GetDynamicOccludee());
    EXPECT_FALSE(renderer->GetBecameVisibleFlag());
    EXPECT_EQ(renderer->GetSortingGroupIndex(0), kNoSortingGroup);
    EXPECT_EQ(renderer->GetRendererType(), kRendererParticle);
    DestroyRendererObject(renderer);
}

// A renderer without a component keeps the base's settings: shadows cast and
// received, motion vector mode 1, a dynamic occludee, no probe use, no lightmap.
TEST_F(RendererComponentTest, ATransientRendererKeepsTheBaseDefaults)
{
    // Derives from RendererBase directly and lives on the stack, so it has no GameObject and never
    // enters the registry. Only what the base constructor sets is visible here.
    struct TransientRenderer : RendererBase
    {
        TransientRenderer() : RendererBase(kRendererIntermediate) {}
    } renderer;
    const RendererData& data = renderer.GetRendererData();
    EXPECT_EQ(renderer.GetRendererType(), kRendererIntermediate);
    EXPECT_EQ(renderer.GetShadowCastingMode(), 1);
    // The packed flags are compared as whole bytes, so an extra bit that no accessor reports would
    // fail the test too.
    EXPECT_EQ(data.flags, 0x05);
    EXPECT_EQ(data.probeFlags, 0x04);
    EXPECT_EQ(data.lightProbeHint, -1);
    EXPECT_EQ(data.sortingKey, 0x80008000u);
    EXPECT_EQ(renderer.GetLightmapIndexInt(0), -1);
    EXPECT_EQ(renderer.GetLightmapIndexInt(1), -1);
}

TEST_F(RendererComponentTest, SortingKeysPackLayerAndOrder)
{
    struct Case
    {
        int16_t layer;
        int16_t order;
        uint32_t key;
    };
    // Each half is shifted by 32768, with the layer in the upper 16 bits and the order in the
    // lower. Layer -1 with order 0 gives 0x7FFF and 0x8000, so 0x7FFF8000. This makes a plain
    // unsigned comparison sort negative layers before layer 0, and by order within a layer.
    const Case cases[] = {{0, -32768, 0x80000000u}, {-1, 0, 0x7FFF8000u}, {0, 0, 0x80008000u}, {32767, 32767, 0xFFFFFFFFu}};
    TestRenderer* renderer = MakeRendererObject("sorting");
    for (const Case& c : cases)
    {
        renderer->SetSortingLayerValue(c.layer);
        renderer->SetSortingOrder(c.order);
        EXPECT_EQ(renderer->GetSortingKey(), c.key) << c.layer << " " << c.order;
    }
    // An equal order recomputes nothing.
    renderer->SetSortingKey(7);
    renderer->SetSortingOrder(32767);
    EXPECT_EQ(renderer->GetSortingKey(), 7u);
    DestroyRendererObject(renderer);
}

TEST_F(RendererComponentTest, InvalidSortingLayerIdIsRefused)
{
    TestRenderer* renderer = MakeRendererObject("layer id");
    LogCapture log;
    // An unknown id is reported and the layer stays as it was, at 0.
    renderer->SetSortingLayerID(0x12345);
    EXPECT_EQ(log.Count("Invalid layer id. Please use the unique id of the layer (which is not the same as its index in the list)."), 1);
    EXPECT_EQ(renderer->GetSortingLayer(), 0);
    renderer->SetSortingLayerID(0);
    // Id 0 is accepted, so the only message is still the one from the refused id.
    EXPECT_EQ(log.Messages().size(), 1u);
    DestroyRendererObject(renderer);
}

TEST_F(RendererComponentTest, SubsetIndicesFollowTheStaticBatch)
{
    TestRenderer* renderer = MakeRendererObject("subsets");
    // The batch starts at submesh 5 and has 2 of them, so material indices past the last one are
    // clamped: index 3 becomes 5 + 1 = 6.
    renderer->SetStaticBatchInfo(5, 2);
    const int32_t expected[] = {5, 6, 6, 6};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(renderer->GetSubsetIndex(i), expected[i]);
    // A count of 0 means there is no batch to clamp to, so the index is simply added to the first
    // submesh.
    renderer->SetStaticBatchInfo(5, 0);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(renderer->GetSubsetIndex(i), 5 + i);
    DestroyRendererObject(renderer);
}

TEST_F(RendererComponentTest, MaterialCountKeepsTheFirstSlotsAndLowersTheBatch)
{
    TestRenderer* renderer = MakeRendererObject("materials");
    renderer->SetMaterialCount(3);
    renderer->SetMaterialPPtrAt(11, 0);
    renderer->SetMaterialPPtrAt(12, 1);
    // The batch covers 3 submeshes to match the 3 slots. Shrinking to one slot then has to lower
    // this count too, or it would exceed the materials that are left.
    renderer->SetStaticBatchInfo(0, 3);
    renderer->SetMaterialCount(1);
    EXPECT_EQ(renderer->GetMaterialCount(), 1);
    EXPECT_EQ(renderer->GetMaterial(0), 11);
    EXPECT_EQ(renderer->GetRendererData().staticBatchSubMeshCount, 1);
    // New slots are filled with id 0. The capacity is exactly 4, so the array grows to the
    // requested size with no spare room.
    renderer->SetMaterialCount(4);
    EXPECT_EQ(renderer->GetMaterial(3), 0);
    EXPECT_EQ(renderer->GetMaterialArray().capacity(), 4u);
    DestroyRendererObject(renderer);
}

TEST_F(RendererComponentTest, LightmapIndexLimit)
{
    struct Case
    {
        int32_t value;
        uint16_t stored;
        int messages;
    };
    // 65535 and -1 both mean no lightmap and pass silently. 65536 would wrap to 0 in 16 bits, so
    // it is reported and stored as 0xFFFF. The 3 comes before -2 on purpose: it shows that a
    // refused value resets the slot and does not keep the old index.
    const Case cases[] = {{65535, 0xFFFF, 0}, {65536, 0xFFFF, 1}, {-1, 0xFFFF, 0}, {3, 3, 0}, {-2, 0xFFFF, 1}};
    TestRenderer* renderer = MakeRendererObject("lightmaps");
    for (const Case& c : cases)
    {
        // A new capture for each case, so the message count starts from zero every time.
        LogCapture log;
        renderer->SetLightmapIndex(c.value, 1);
        EXPECT_EQ(renderer->GetLightmapIndexRaw(1), c.stored) << c.value;
        EXPECT_EQ(log.Count("Lightmap index must be less than 65535"), c.messages) << c.value;
    }
    renderer->SetLightmapST(Vector4f(2, 2, 0.5f, 0.5f), 0);
    EXPECT_EQ(renderer->GetLightmapScaleOffset(0).z, 0.5f);
    // The setter stores a NaN unchanged. The check uses isnan because a NaN does not compare equal
    // even to itself.
    renderer->SetLightmapST(Vector4f(NAN, 2, 0.5f, 0.5f), 0);
    EXPECT_TRUE(std::isnan(renderer->GetLightmapScaleOffset(0).x));
    DestroyRendererObject(renderer);
}

TEST_F(RendererComponentTest, PropertyBlockIsCopiedOncePerHash)
{
    TestRenderer* renderer = MakeRendererObject("block");
    const int32_t name = FastPropertyName("_RendererTestValue").index;
    ShaderPropertySheet block(kMemTempAlloc);
    block.SetFloat(name, 1.0f);
    // The hash has to be computed after the values are set, since SetPropertyBlock uses it to
    // decide whether the block differs from the copy it holds.
    block.ComputeHash();
    renderer->SetPropertyBlock(block);
    ASSERT_NE(renderer->GetCustomProperties(), nullptr);
    ShaderPropertySheet& own = renderer->GetWritableCustomProperties();
    // Changes the renderer's own sheet without computing a new hash. The stored hash still matches
    // the block's, so a surviving 5 proves that the copy was skipped. A real copy would bring back
    // 1.
    own.SetFloat(name, 5.0f);
    // Same hash: not copied again.
    renderer->SetPropertyBlock(block);
    EXPECT_EQ(own.GetFloatAtIndex(own.FindProperty(name, kShaderPropFloat)), 5.0f);
    block.SetFloat(name, 2.0f);
    block.ComputeHash();
    renderer->SetPropertyBlock(block);
    // Fetched again from the renderer, because the sheet it holds may be another object after a
    // copy.
    const ShaderPropertySheet& copied = *renderer->GetCustomProperties();
    EXPECT_EQ(copied.GetFloatAtIndex(copied.FindProperty(name, kShaderPropFloat)), 2.0f);
    // A shared sheet becomes private before a write.
    ShaderPropertySheet* shared = renderer->GetCustomProperties();
    // The extra reference makes the sheet shared, with a count of 2. The write access then gives
    // the renderer a separate sheet and drops its reference to this one, which leaves the test's
    // own.
    shared->AddRef();
    ShaderPropertySheet& writable = renderer->GetWritableCustomProperties();
    EXPECT_NE(&writable, shared);
    EXPECT_EQ(shared->GetReferenceCount(), 1);
    // Gives up the last reference, so `shared` must not be used from here on.
    shared->Release();
    renderer->ClearPropertyBlock();
    EXPECT_EQ(renderer->GetCustomProperties(), nullptr);
    DestroyRendererObject(renderer);
}

TEST_F(RendererComponentTest, StoredFormRoundTripsAndNarrowsBitFields)
{
    TestRenderer* renderer = MakeRendererObject("stored");
    // The values set here differ from the defaults, so a field that was not stored or not read
    // back would show up in the comparison.
    renderer->SetMaterialCount(2);
    renderer->SetMaterialPPtrAt(41, 1);
    renderer->SetShadowCastingMode(2);
    renderer->SetLightmapIndex(7, 0);
    renderer->SetLightmapST(Vector4f(0.5f, 0.25f, 0.125f, 1), 1);
    renderer->SetStaticBatchInfo(2, 1);
    renderer->SetSortingOrder(-3);
    const std::vector<uint8_t> first = WriteObject(*renderer);

    TestRenderer* loaded = MakeRendererObject("loaded");
    ReadKeepingGameObject(*loaded, first);
    std::vector<uint8_t> second = WriteObject(*loaded);
    // The GameObject references differ; the rest is identical.
    std::copy(first.begin(), first.begin() + 12, second.begin());
    EXPECT_EQ(second, first);
    EXPECT_EQ(loaded->GetMaterial(1), 41);
    EXPECT_EQ(loaded->GetShadowCastingMode(), 2);
    EXPECT_EQ(loaded->GetLightmapIndexRaw(0), 7);
    EXPECT_EQ(loaded->GetSortingOrder(), -3);

    // m_Enabled, m_CastShadows, m_ReceiveShadows follow the GameObject reference.
    std::vector<uint8_t> patched = first;
    // The enabled flag takes one byte after the reference, so the shadow casting mode is at byte
    // 13 and the receive flag at byte 14.
    const size_t castShadows = 12 + 1;
    patched[castShadows] = 7;
    patched[castShadows + 1] = 2;
    ReadKeepingGameObject(*loaded, patched);
    // The mode keeps only its low two bits, 7 & 3 = 3. The receive flag keeps one bit, so a stored
    // 2 becomes 0 and reads as false. This differs from the plain bool tested next, where 128
    // counts as true.
    EXPECT_EQ(loaded->GetShadowCastingMode(), 3);
    EXPECT_FALSE(loaded->GetReceiveShadows());
    // A stored bool byte other than 0 or 1 reads as true.
    patched[12] = 128;
    ReadKeepingGameObject(*loaded, patched);
    EXPECT_TRUE(loaded->GetEnabled());

    TypeTree tree = GenerateObjectTree(*renderer);
    // The names are listed in stored order, which fixes the layout that the byte offsets above
    // rely on.
    const char* names[] = {"m_GameObject", "m_Enabled", "m_CastShadows", "m_ReceiveShadows", "m_DynamicOccludee", "m_MotionVectors",
        "m_LightProbeUsage", "m_ReflectionProbeUsage", "m_LightmapIndex", "m_LightmapIndexDynamic", "m_LightmapTilingOffset",
        "m_LightmapTilingOffsetDynamic", "m_Materials", "m_StaticBatchInfo", "m_StaticBatchRoot", "m_ProbeAnchor",
        "m_LightProbeVolumeOverride", "m_SortingLayerID", "m_SortingLayer", "m_SortingOrder"};
    size_t index = 0;
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling(), ++index)
    {
        // Stops before names[index] could be read past its end if the tree has more children than
        // expected. The check after the loop catches a tree with fewer.
        ASSERT_LT(index, std::size(names));
        EXPECT_STREQ(child.GetName(), names[index]);
        // The scale-offsets carry the math-node flag on their own node only.
        if (strncmp(child.GetName(), "m_LightmapTilingOffset", 22) == 0)
        {
            EXPECT_EQ(0xA00001u, child->m_MetaFlag & 0xFFFFFF) << child.GetName();
            int components = 0;
            for (TypeTreeIterator component = child.FirstChild(); component; component = component.NextSibling(), ++components)
                EXPECT_EQ(0x800001u, component->m_MetaFlag & 0xFFFFFF) << component.GetName();
            EXPECT_EQ(4, components);
        }
    }
    EXPECT_EQ(index, std::size(names));
    DestroyRendererObject(loaded);
    DestroyRendererObject(renderer);
}

// A stored tree that has no "m_Materials" keeps the renderer's list, as it keeps every
// other field it lacks; one that has it replaces the list.
TEST_F(RendererComponentTest, AStoredTreeWithoutTheMaterialsKeepsTheList)
{
    TestRenderer* source = MakeRendererObject("source");
    // One slot with id 0 differs from the loaded renderer's list in both length and content, so
    // replacing the list and keeping it cannot be confused.
    source->SetMaterialCount(1);
    source->SetMaterialPPtrAt(0, 0);
    const std::vector<uint8_t> bytes = WriteObject(*source);
    TypeTree tree = GenerateObjectTree(*source);
    TestRenderer* loaded = MakeRendererObject("loaded");
    GameObject* own = loaded->GetGameObjectPtr();
    loaded->SetMaterialCount(2);
    loaded->SetMaterialPPtrAt(41, 0);
    loaded->SetMaterialPPtrAt(43, 1);
    ReadObjectThroughTree(*loaded, tree, bytes);
    // The read has put the source's GameObject in place, so the renderer gets its own back before
    // anything uses it.
    loaded->SetGameObjectInternal(own);
    ASSERT_EQ(loaded->GetMaterialCount(), 1) << "the stored list replaces it";
    EXPECT_EQ(loaded->GetMaterial(0), 0);

    // The first read replaced the list, so it is filled again before the second one.
    loaded->SetMaterialCount(2);
    loaded->SetMaterialPPtrAt(41, 0);
    loaded->SetMaterialPPtrAt(43, 1);
    // Only the name in the tree changes. The bytes and the node's layout stay the same, so the
    // reader can still step over the list and find the later fields at their places, but it finds
    // nothing called "m_Materials".
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
        if (strcmp(child.GetName(), "m_Materials") == 0)
            tree.SetName(child, "m_OtherMaterials");
    ReadObjectThroughTree(*loaded, tree, bytes);
    loaded->SetGameObjectInternal(own);
    ASSERT_EQ(loaded->GetMaterialCount(), 2);
    EXPECT_EQ(loaded->GetMaterial(0), 41);
    EXPECT_EQ(loaded->GetMaterial(1), 43);
    DestroyRendererObject(loaded);
    DestroyRendererObject(source);
}

TEST_F(RendererComponentTest, ConsistencyLowersTheBatchToTheMaterials)
{
    TestRenderer* source = MakeRendererObject("source");
    source->SetMaterialCount(0);
    // Set after the material count, because SetMaterialCount would lower it. This stores a batch
    // of 4 submeshes with no materials at all.
    source->SetStaticBatchInfo(0, 4);
    TestRenderer* loaded = MakeRendererObject("loaded");
    ReadKeepingGameObject(*loaded, WriteObject(*source));
    EXPECT_EQ(loaded->GetMaterialCount(), 0);
    EXPECT_EQ(loaded->GetRendererData().staticBatchSubMeshCount, 4);
    // Reading alone keeps the mismatched 4. The count is lowered to the number of materials only
    // in this step, so it has to follow a read before the batch info is used.
    loaded->CheckConsistency();
    EXPECT_EQ(loaded->GetRendererData().staticBatchSubMeshCount, 0);
    DestroyRendererObject(loaded);
    DestroyRendererObject(source);
}

TEST_F(RendererComponentTest, BoundsReadersBringTheBoxUpToDate)
{
    TestRenderer* renderer = MakeRendererObject("bounds");
    renderer->GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(3, 0, 0));
    AABB box;
    // No scene update has run since the move, so the reader itself has to refresh the box. The
    // registry's copy of the bounds is refreshed by the same call, as the check below shows.
    EXPECT_TRUE(GetRendererWorldBounds(renderer, box));
    EXPECT_EQ(box.m_Center.x, 3.0f);
    EXPECT_EQ(box.m_Extent.y, 1.0f);
    EXPECT_EQ(GetRendererRegistryPtr()->GetBoundsAt(renderer->GetSceneHandle()).m_Center.x, 3.0f);
    AABB local;
    EXPECT_TRUE(renderer->GetGameObjectPtr()->GetRendererLocalBounds(local));
    // The local box stays around the origin although the object stands at x = 3.
    EXPECT_NEAR(local.m_Center.x, 0.0f, 1e-6f);

    // A box without extent counts as having no bounds. The readers then return false, and the
    // variant that returns a box gives one at the origin and not at the world position, x = 3 + 1
    // = 4.
    renderer->SetLocalBounds(AABB(Vector3f(1, 2, 3), Vector3f::zero));
    const AABB empty = GetRendererBoundsOrEmpty(renderer);
    EXPECT_EQ(empty.m_Center.x, 0.0f);
    EXPECT_EQ(empty.m_Extent.x, 0.0f);
    EXPECT_FALSE(GetRendererWorldBounds(renderer, box));
    EXPECT_FALSE(CalculateRendererLocalBounds(renderer, local));
    // A null renderer is accepted and reported as having no bounds.
    EXPECT_FALSE(GetRendererWorldBounds(nullptr, box));
    DestroyRendererObject(renderer);
}

TEST_F(RendererComponentTest, WorldCornersOfTheRenderersBox)
{
    TestRenderer* renderer = MakeRendererObject("corners");
    GameObject* gameObject = renderer->GetGameObjectPtr();
    gameObject->GetTransformPtr()->SetPosition(Vector3f(3, 0, 0));
    renderer->SetLocalBounds(AABB(Vector3f(0, 1, 0), Vector3f(1, 2, 0.5f)));
    Vector3f corners[8];
    ASSERT_TRUE(gameObject->GetRendererWorldCorners(corners));
    // Starts with low above high, so the first corner replaces both. Comparing only the extremes
    // keeps the check independent of the corner order.
    Vector3f low(1e9f, 1e9f, 1e9f), high(-1e9f, -1e9f, -1e9f);
    for (const Vector3f& p : corners)
        for (int k = 0; k < 3; ++k)
        {
            low[k] = std::min(low[k], p[k]);
            high[k] = std::max(high[k], p[k]);
        }
    // The world centre is (3, 1, 0) and the extents are (1, 2, 0.5), so x runs from 2 to 4, y from
    // -1 to 3 and z from -0.5 to 0.5.
    EXPECT_EQ(Vector3f(2, -1, -0.5f), low);
    EXPECT_EQ(Vector3f(4, 3, 0.5f), high);
    // A box of no extent: written, but false.
    renderer->SetLocalBounds(AABB(Vector3f(1, 2, 3), Vector3f::zero));
    EXPECT_FALSE(gameObject->GetRendererWorldCorners(corners));
    // Without extent the corners fall together on the world centre, (3 + 1, 2, 3), so any one of
    // them can be checked.
    EXPECT_EQ(Vector3f(4, 2, 3), corners[7]);
    DestroyRendererObject(renderer);
}

TEST_F(RendererComponentTest, StaticBatchWithoutRootDrawsWithTheIdentityTransform)
{
    TestRenderer* renderer = MakeRendererObject("batched");
    Transform* own = renderer->GetGameObjectPtr()->GetTransformPtr();
    EXPECT_EQ(renderer->GetTransformForRendering(), own);
    // A root alone changes nothing here. With a batch count of 1 the root's transform is used, and
    // in this test that is again the renderer's own.
    renderer->SetStaticBatchRoot(own->GetInstanceID());
    EXPECT_EQ(renderer->GetTransformForRendering(), own);
    renderer->SetStaticBatchInfo(0, 1);
    EXPECT_EQ(renderer->GetTransformForRendering(), own);
    // The batch count is still 1, so a missing root now matters and the identity transform takes
    // over.
    renderer->SetStaticBatchRoot(0);
    ASSERT_NE(Renderer::GetIdentityTransform(), nullptr);
    EXPECT_EQ(renderer->GetTransformForRendering(), Renderer::GetIdentityTransform());
    // No object has this id, so a root that cannot be found is treated like no root at all.
    renderer->SetStaticBatchRoot(987654);
    EXPECT_EQ(renderer->GetTransformForRendering(), Renderer::GetIdentityTransform());
    // The identity transform belongs to a GameObject of its own, which carries hide flags that an
    // ordinary scene object does not need.
    EXPECT_EQ(Renderer::GetIdentityTransform()->GetGameObjectPtr()->GetHideFlags(), 0x7Du);
    DestroyRendererObject(renderer);
}
} // namespace
