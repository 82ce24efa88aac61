// The light probe proxy volume component: settings, box, grid, matrices, and the
// volume a renderer samples.

#include "Runtime/cameras/LightProbeProxyVolume.h"

#include "Runtime/cameras/ProbeLightingState.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/StoredObjectAccess.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/serialization/core/TypeTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Tests the proxy volume component by itself, calling its steps directly and not through the
// manager's frame update. A test makes a GameObject and adds the component, sets its public
// fields, and then calls the step that turns them into bounds, a grid, matrices or a stored form.
// The order counts where one step feeds the next: UpdateBounds comes before UpdateResolution,
// since the grid is derived from the box. Renderer lookups use a hand-made ProbeVolumeDataList and
// indices set by hand. GameObjects go into a list that TearDown destroys before the base class
// cleans up.
class LightProbeProxyVolumeTest : public GameObjectTest
{
protected:
    void TearDown() override
    {
        for (GameObject* gameObject : m_Objects)
            DestroyObjectImmediate(gameObject);
        GameObjectTest::TearDown();
    }
    GameObject* Make(const char* name)
    {
        GameObject* gameObject = MakeGameObject(name);
        m_Objects.push_back(gameObject);
        return gameObject;
    }
    // The result belongs to its GameObject, so it needs no clean-up of its own.
    LightProbeProxyVolume* AddVolume(GameObject& gameObject)
    {
        return static_cast<LightProbeProxyVolume*>(AddComponent(gameObject, &LightProbeProxyVolume::s_TypeRecord, nullptr, nullptr));
    }
    std::vector<GameObject*> m_Objects;
};

// Stands in for the stored-object manager and counts the loads it is asked for; it
// holds no object, so a load answers null.
class CountingStoredObjects final : public StoredObjectAccess
{
public:
    // The previous access object is fetched in the initialiser, before the body installs this one;
    // the other way round the destructor would restore a pointer to itself.
    CountingStoredObjects() : m_Previous(GetStoredObjectAccess()) { SetStoredObjectAccess(this); }
    ~CountingStoredObjects() override { SetStoredObjectAccess(m_Previous); }
    // A copy would restore the previous access object a second time, and too early, while the
    // first is still in use.
    CountingStoredObjects(const CountingStoredObjects&) = delete;
    CountingStoredObjects& operator=(const CountingStoredObjects&) = delete;

    Object* FindOrLoadObject(int32_t) override { ++loads; return nullptr; }
    Object* FindPendingObject(int32_t) override { return nullptr; }
    // Counted as well, because preallocating an object is also the start of a load; the query for
    // pending objects is not.
    Object* GetOrPreallocateObject(int32_t) override { ++loads; return nullptr; }
    // Says yes to any ID, so that a lookup which asks first is not turned away here and would go
    // on to the load that is being counted.
    bool IsObjectInStream(int32_t) override { return true; }
    void DetachObjectFromStream(int32_t, int32_t) override {}
    void InstanceIDToFileReference(int32_t, LocalFileReference&) override {}
    void FileReferenceToInstanceID(const LocalFileReference&, int32_t&) override {}

    int loads = 0;

private:
    StoredObjectAccess* m_Previous;
};
} // namespace

TEST_F(LightProbeProxyVolumeTest, ResetGivesTheDefaultsAndConsistencyClampsResolutionAndDensity)
{
    LightProbeProxyVolume* volume = AddVolume(*Make("volume"));
    // Moved off its default of 2, so that the check below shows Reset really writes it.
    volume->m_ResolutionX = 7;
    volume->Reset();
    EXPECT_EQ(volume->m_BoundingBoxMode, 0);
    EXPECT_EQ(volume->m_ResolutionMode, 0);
    EXPECT_EQ(volume->m_ResolutionX, 2u);
    EXPECT_EQ(volume->m_ResolutionZ, 2u);
    EXPECT_EQ(volume->m_ResolutionProbesPerUnit, 0.25f);
    // An infinite size marks a box that has not been set yet; CheckConsistency and the grid
    // calculation both have to cope with it.
    EXPECT_TRUE(std::isinf(volume->m_BoundingBoxSize.x));
    EXPECT_EQ(volume->m_BoundingBoxOrigin, Vector3f(0, 0, 0));
    EXPECT_TRUE(volume->IsDirty());

    struct Case
    {
        uint32_t resolution;
        float density;
        uint32_t resolutionAfter;
        float densityAfter;
    };
    // Resolution is held to 1 to 32 and density to 0.01 to 1: the first case is too low and too
    // high, the second the reverse, and the third lies inside both ranges and must not change.
    const Case cases[] = {{0, 5.0f, 1, 1.0f}, {100, 0.0f, 32, 0.01f}, {12, 0.5f, 12, 0.5f}};
    for (const Case& c : cases)
    {
        volume->m_ResolutionX = c.resolution;
        volume->m_ResolutionProbesPerUnit = c.density;
        volume->CheckConsistency();
        EXPECT_EQ(volume->m_ResolutionX, c.resolutionAfter) << c.resolution;
        EXPECT_FLOAT_EQ(volume->m_ResolutionProbesPerUnit, c.densityAfter) << c.density;
    }
}

TEST_F(LightProbeProxyVolumeTest, TheAutomaticGridTakesTheNearerPowerOfTwoAndAStillVolumeIsResampledOnce)
{
    LightProbeProxyVolume* volume = AddVolume(*Make("volume"));
    volume->m_BoundingBoxMode = LightProbeProxyVolume::kBoundsCustom;
    struct Case
    {
        float size, density;
        uint32_t resolution;
    };
    // n = truncate(size × density + 0.5); ties between p / 2 and p go up.
    // An infinite box (a custom box never set) takes the largest grid.
    const Case cases[] = {{10.0f, 0.25f, 4}, {10.0f, 0.3f, 4}, {6.0f, 0.25f, 2}, {400.0f, 1.0f, 32}, {1.0f, 0.25f, 1},
        {std::numeric_limits<float>::infinity(), 0.25f, 32}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.size << " at " << c.density);
        // Only x varies. A side of 1 gives at most truncate(1 × 1 + 0.5) = 1 at these densities,
        // so y must stay 1 throughout.
        volume->m_BoundingBoxSize = Vector3f(c.size, 1.0f, 1.0f);
        volume->m_ResolutionProbesPerUnit = c.density;
        volume->UpdateBounds();
        volume->UpdateResolution();
        // For 10 at 0.25, n = truncate(3.0) = 3, halfway between 2 and 4, so it goes up to 4. For
        // 1 at 0.25, n = 0 and the grid still keeps one cell. 400 at 1 is cut to 32.
        EXPECT_EQ(volume->GetResolution()[0], c.resolution);
        EXPECT_EQ(volume->GetResolution()[1], 1u);
        if (std::isinf(c.size))
            continue; // its world bounds are NaN, which never compare equal
        // The new box has just marked the volume dirty; with the mark cleared, the same two steps
        // on unchanged input must leave it clear, or a still volume would be sampled again each
        // frame.
        volume->ClearDirty();
        volume->UpdateBounds();
        volume->UpdateResolution();
        EXPECT_FALSE(volume->IsDirty()) << "nothing moved";
    }
    volume->m_BoundingBoxSize = Vector3f(12.0f, 1.0f, 1.0f);
    volume->UpdateBounds();
    EXPECT_TRUE(volume->IsDirty()) << "a new box";
}

TEST_F(LightProbeProxyVolumeTest, SamplingSpaceMatricesInvertEachOtherAndWorldModeIsTheIdentity)
{
    GameObject* gameObject = Make("volume");
    Transform& transform = *gameObject->GetTransformPtr();
    // Off the origin and turned by a quarter, so that a matrix which drops the translation or the
    // rotation, or applies them in the wrong order, cannot pass.
    transform.SetPosition(Vector3f(3.0f, -2.0f, 5.0f));
    transform.SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), 1.5707963f));
    LightProbeProxyVolume* volume = AddVolume(*gameObject);
    volume->m_BoundingBoxMode = LightProbeProxyVolume::kBoundsCustom;
    volume->m_BoundingBoxOrigin = Vector3f(1.0f, 0.0f, 0.0f);
    Matrix4x4f toWorld, toLocal;
    EXPECT_TRUE(volume->GetLocalToWorldMatrix(toWorld));
    volume->GetWorldToLocalMatrix(toLocal);
    for (const Vector3f& p : {Vector3f(0, 0, 0), Vector3f(1, 2, 3), Vector3f(-4, 0.5f, 2)})
    {
        // A round trip must return the point. The tolerance covers the rounding of the quarter
        // turn, whose angle is itself only approximate.
        const Vector3f back = toLocal.MultiplyPoint3(toWorld.MultiplyPoint3(p));
        EXPECT_NEAR(back.x, p.x, 1e-4f);
        EXPECT_NEAR(back.y, p.y, 1e-4f);
        EXPECT_NEAR(back.z, p.z, 1e-4f);
    }
    // The origin moves the box in the transform's space: (1, 0, 0) turned to (0, 0, -1).
    const Vector3f centre = toWorld.MultiplyPoint3(Vector3f(0, 0, 0));
    // The position (3, -2, 5) plus the turned origin (0, 0, -1) gives (3, -2, 4). Adding the
    // origin without turning it would give x = 4.
    EXPECT_NEAR(centre.x, 3.0f, 1e-4f);
    EXPECT_NEAR(centre.z, 4.0f, 1e-4f);

    volume->m_BoundingBoxMode = LightProbeProxyVolume::kBoundsAutoWorld;
    // The return value tells whether a real transform applies. On false the matrix is still
    // written: it held the custom mode's values until now, and the loop finds the identity.
    EXPECT_FALSE(volume->GetLocalToWorldMatrix(toWorld));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(toWorld.GetPtr()[i], Matrix4x4f::identity.GetPtr()[i]) << i;
}

TEST_F(LightProbeProxyVolumeTest, ACustomBoxNotSetYetTakesItsProxyRenderersBoundsOrTheUnitBox)
{
    LightProbeProxyVolume* volume = AddVolume(*Make("volume"));
    volume->m_BoundingBoxMode = LightProbeProxyVolume::kBoundsCustom;
    // The GameObject has no renderers to take bounds from, so this reaches the unit box.
    volume->CheckConsistency();
    EXPECT_EQ(volume->m_BoundingBoxOrigin, Vector3f(0, 0, 0));
    EXPECT_EQ(volume->m_BoundingBoxSize, Vector3f(1, 1, 1));
    // Once set, the box stays.
    volume->m_BoundingBoxSize = Vector3f(4, 4, 4);
    // A finite size counts as set, so repeated checks do not overwrite what the user entered.
    volume->CheckConsistency();
    EXPECT_EQ(volume->m_BoundingBoxSize, Vector3f(4, 4, 4));
    ProbeVolumeShaderData data;
    // The box is 4 wide by now, yet the record shows the infinite default: without a texture the
    // volume's own values are not published.
    volume->GetProbeVolumeData(data);
    EXPECT_TRUE(std::isinf(data.size.x)) << "no coefficient texture yet: the defaults";
    EXPECT_EQ(data.flag, 1);
}

TEST_F(LightProbeProxyVolumeTest, ARendererSamplesTheVolumeOnItsGameObjectOrItsOverride)
{
    GameObject* owner = Make("renderer");
    auto* renderer = static_cast<MeshRenderer*>(AddComponent(*owner, &MeshRenderer::s_TypeRecord, nullptr, nullptr));
    renderer->SetLightProbeUsage(2);
    GameObject* elsewhere = Make("elsewhere");
    LightProbeProxyVolume* other = AddVolume(*elsewhere);
    // Indices 5 and 2 are arbitrary but different, so the result names the volume that was chosen.
    other->SetVolumeIndex(5);
    ProbeVolumeDataList frame;
    // The list's records stay empty: the lookup takes the index from the volume component and
    // needs just this switch from the list.
    frame.enabled = true;
    EXPECT_EQ(frame.GetVolumeIndex(*renderer), -1) << "no volume anywhere";
    renderer->SetLightProbeVolumeOverride(elsewhere->GetInstanceID());
    EXPECT_EQ(frame.GetVolumeIndex(*renderer), 5) << "the override's";
    LightProbeProxyVolume* own = AddVolume(*owner);
    own->SetVolumeIndex(2);
    EXPECT_EQ(frame.GetVolumeIndex(*renderer), 2) << "its own first";
    // Both volumes are still within reach here, so the -1 is due to the usage alone. The next
    // check likewise restores usage 2 and changes only the switch.
    renderer->SetLightProbeUsage(1);
    EXPECT_EQ(frame.GetVolumeIndex(*renderer), -1) << "blend probes";
    renderer->SetLightProbeUsage(2);
    frame.enabled = false;
    EXPECT_EQ(frame.GetVolumeIndex(*renderer), -1) << "volumes off this frame";

    // The lookup runs in the render-node fills on worker threads, which load nothing:
    // an override naming a persistent object that is not loaded finds no volume.
    renderer->SetLightProbeVolumeOverride(elsewhere->GetInstanceID());
    frame.enabled = true;
    // With its own volume gone the renderer depends on the override again, the one path that could
    // lead to a load.
    DestroyObjectImmediate(own);
    {
        // Lives for this block only, so the former access object is back before the test's objects
        // are torn down.
        CountingStoredObjects stored;
        EXPECT_EQ(frame.GetVolumeIndex(*renderer), 5) << "a loaded override resolves from the table";
        renderer->SetLightProbeVolumeOverride(0x7FFFFF00); // persistent, in no table
        EXPECT_EQ(frame.GetVolumeIndex(*renderer), -1) << "an override not loaded";
        EXPECT_EQ(stored.loads, 0) << "the lookup asked the stored objects to load";
    }
}

TEST_F(LightProbeProxyVolumeTest, TheStoredFormKeepsEverySettingInItsOrderWithTheModeFlags)
{
    LightProbeProxyVolume* source = AddVolume(*Make("source"));
    // The values keep within the ranges of CheckConsistency, so clamping while reading would not
    // alter them, and the three resolutions differ so that swapped axes show.
    source->m_BoundingBoxMode = 2;
    source->m_ResolutionMode = 1;
    source->m_RefreshMode = 2;
    source->m_ResolutionX = 4;
    source->m_ResolutionY = 8;
    source->m_ResolutionZ = 16;
    source->m_ResolutionProbesPerUnit = 0.5f;
    source->m_BoundingBoxSize = Vector3f(3, 4, 5);
    source->m_BoundingBoxOrigin = Vector3f(-1, 2, 0.5f);
    source->m_ProbePositionMode = 1;
    const TypeTree tree = GenerateObjectTree(*source);
    std::vector<std::string> names;
    std::vector<std::string> flagged;
    // Walks the direct children of the root only; the parts of a vector are deeper down and do not
    // appear among the names.
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
    {
        names.push_back(child.GetName());
        // Tests the one bit, as a field may carry other flags too. It must be set on the four mode
        // fields and on no other.
        if ((child->m_MetaFlag & 0x800000) != 0)
            flagged.push_back(child.GetName());
    }
    // Compared as a sequence, because stored data depends on the order of the fields; the two
    // inherited ones come first.
    EXPECT_EQ(names, (std::vector<std::string>{"m_GameObject", "m_Enabled", "m_BoundingBoxMode", "m_ResolutionX", "m_ResolutionY",
                         "m_ResolutionZ", "m_ResolutionProbesPerUnit", "m_BoundingBoxSize", "m_BoundingBoxOrigin", "m_ResolutionMode",
                         "m_ProbePositionMode", "m_RefreshMode"}));
    EXPECT_EQ(flagged, (std::vector<std::string>{"m_BoundingBoxMode", "m_ResolutionMode", "m_ProbePositionMode", "m_RefreshMode"}));

    const std::vector<uint8_t> bytes = WriteObject(*source);
    // A new volume still at its defaults, so a setting that the read skips would keep its default
    // and differ from the source.
    LightProbeProxyVolume* read = AddVolume(*Make("read"));
    ReadObject(*read, bytes);
    EXPECT_EQ(read->m_BoundingBoxMode, 2);
    EXPECT_EQ(read->m_ResolutionMode, 1);
    EXPECT_EQ(read->m_RefreshMode, 2);
    EXPECT_EQ(read->m_ResolutionY, 8u);
    EXPECT_EQ(read->m_ResolutionZ, 16u);
    EXPECT_EQ(read->m_ResolutionProbesPerUnit, 0.5f);
    EXPECT_EQ(read->m_BoundingBoxSize, Vector3f(3, 4, 5));
    EXPECT_EQ(read->m_BoundingBoxOrigin, Vector3f(-1, 2, 0.5f));
    EXPECT_EQ(read->m_ProbePositionMode, 1);
}
