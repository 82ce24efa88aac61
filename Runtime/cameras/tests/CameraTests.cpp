// The camera component: defaults, consistency rules, depth texture modes, its stored
// form, the list of all cameras, render callbacks, command-buffer lists and the shadow
// cache.

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CommandBuffer.h"

#include "Runtime/cameras/ShadowCache.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/objects/ComponentAdding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{
// Exercises real cameras through their setters and checks what the getters, the written bytes, the
// global camera list and the reference counts show afterwards. Camera tests run on this fixture:
// AddCamera builds a game object, records it in m_Objects and attaches a camera, and TearDown
// destroys whatever is still recorded. A test that destroys an object itself must therefore also
// take it out of m_Objects. The shadow cache test stands apart from the fixture and instead
// installs its own render buffer pool as the global one, which it has to uninstall before
// returning.
class CameraTest : public GameObjectTest
{
protected:
    // The game object is recorded before the component is attached, so TearDown destroys it even
    // if attaching fails. A null result from AddComponent passes through the cast as null.
    Camera* AddCamera(const char* name)
    {
        GameObject* gameObject = MakeGameObject(name);
        m_Objects.push_back(gameObject);
        return static_cast<Camera*>(AddComponent(*gameObject, &Camera::s_TypeRecord, nullptr, nullptr));
    }
    void TearDown() override
    {
        for (GameObject* gameObject : m_Objects)
            DestroyObjectImmediate(gameObject);
    }

    // Game objects in creation order that TearDown still has to destroy. Their cameras go with
    // them, so no camera pointer is kept here.
    std::vector<GameObject*> m_Objects;
};

// Compares addresses only and never dereferences the camera, so it may be given a pointer to one
// that has already been destroyed.
bool Contains(const dynamic_array<Camera*>& cameras, const Camera* camera)
{
    return std::find(cameras.begin(), cameras.end(), camera) != cameras.end();
}
} // namespace

TEST_F(CameraTest, AnAddedCameraHasTheResetDefaults)
{
    Camera* camera = AddCamera("camera");
    ASSERT_NE(nullptr, camera);
    EXPECT_EQ(1u, camera->GetClearFlags());
    const ColorRGBA& background = camera->GetBackgroundColor();
    // The three channels equal 49, 77 and 121 divided by 255. Such fractions have no exact float
    // form, hence the tolerant comparison, while the alpha of zero is compared exactly.
    EXPECT_FLOAT_EQ(0.19215687f, background.r);
    EXPECT_FLOAT_EQ(0.30196080f, background.g);
    EXPECT_FLOAT_EQ(0.47450981f, background.b);
    EXPECT_EQ(0.0f, background.a);
    EXPECT_EQ((Rectf{0, 0, 1, 1}), camera->GetNormalizedViewportRect());
    EXPECT_FLOAT_EQ(0.3f, camera->GetNear());
    EXPECT_EQ(1000.0f, camera->GetFar());
    EXPECT_EQ(60.0f, camera->GetFieldOfView());
    EXPECT_EQ(5.0f, camera->GetOrthographicSize());
    // This is also the lowest path the consistency check lets through, so the default survives
    // that check unchanged.
    EXPECT_EQ(-1, camera->GetRenderingPath());
    EXPECT_EQ(3, camera->GetStereoTargetEye());
    EXPECT_TRUE(camera->GetAllowHDR());
    EXPECT_TRUE(camera->GetAllowMSAA());
    EXPECT_EQ(~0u, camera->GetCullingMask());
    EXPECT_FLOAT_EQ(0.022f, camera->GetStereoSeparation());
    EXPECT_EQ(10.0f, camera->GetStereoConvergence());
    EXPECT_FALSE(camera->GetOrthographic());
    EXPECT_EQ(0, camera->GetDepthTextureMode());
    // A new camera already has a list for every camera event; the lists merely hold no buffers
    // yet.
    EXPECT_EQ(CommandBufferEventLists::kCameraEventCount, camera->GetCommandBuffers().GetEventCount());
    EXPECT_EQ(0, camera->GetCommandBuffers().GetTotalCommandBufferCount());
    // The landed main-camera search finds the real class.
    camera->GetGameObjectPtr()->SetTag(5);
    EXPECT_EQ(camera, FindMainCamera());
}

// Setters store the raw values and CheckConsistency then corrects them. The path is held to the
// range -1 to 3, so 7 becomes 3 and -5 becomes -1, while 2 is left alone.
TEST_F(CameraTest, ConsistencyClampsThePathAndThePlanes)
{
    struct Case
    {
        int32_t path;
        bool orthographic;
        float nearClip, farClip;
        int32_t expectedPath;
        float expectedNear, expectedFar;
    };
    const Case cases[] = {
        {7, false, 0.3f, 1000.0f, 3, 0.3f, 1000.0f},
        {-5, false, 0.3f, 1000.0f, -1, 0.3f, 1000.0f},
        {2, false, 0.3f, 1000.0f, 2, 0.3f, 1000.0f},
        // Perspective: near at least 0.01, far at least near + 0.01.
        {1, false, 0.0f, 0.0f, 1, 0.01f, 0.02f},
        // Orthographic keeps its near (even a negative one); only far is raised.
        {1, true, 0.0f, 0.0f, 1, 0.0f, 0.01f},
        {1, true, -1.0f, -5.0f, 1, -1.0f, -0.99f},
        {1, false, 5.0f, 2.0f, 1, 5.0f, 5.01f},
    };
    // One camera serves all cases. That works because each case sets the path, the projection and
    // both planes again, so no corrected value carries over into the next one.
    Camera* camera = AddCamera("camera");
    for (const Case& c : cases)
    {
        camera->SetRenderingPath(c.path);
        camera->SetOrthographic(c.orthographic);
        camera->SetNear(c.nearClip);
        camera->SetFar(c.farClip);
        camera->CheckConsistency();
        EXPECT_EQ(c.expectedPath, camera->GetRenderingPath()) << c.path;
        EXPECT_FLOAT_EQ(c.expectedNear, camera->GetNear()) << c.nearClip;
        EXPECT_FLOAT_EQ(c.expectedFar, camera->GetFar()) << c.farClip;
    }
}

TEST_F(CameraTest, MotionVectorsBringTheDepthTextureWithAWarning)
{
    const char* warning = "Motion vectors require depth texture. Adding this flag to depthTexureMode";
    struct Case
    {
        int32_t mode, stored, warnings;
    };
    // Bit 4 asks for motion vectors and needs bit 1, so 4 is stored as 5 and 6 as 7, with one
    // warning each. 5 already has both bits and stays quiet. The second case starts from a stored
    // 5 and still warns, so the mode passed in decides, not the one held before.
    const Case cases[] = {{4, 5, 1}, {6, 7, 1}, {5, 5, 0}, {1, 1, 0}, {2, 2, 0}, {0, 0, 0}};
    Camera* camera = AddCamera("camera");
    for (const Case& c : cases)
    {
        // A new capture for each case starts the count at zero, so warnings from earlier cases are
        // not counted again.
        LogCapture log;
        camera->SetDepthTextureMode(c.mode);
        EXPECT_EQ(c.stored, camera->GetDepthTextureMode()) << c.mode;
        EXPECT_EQ(c.warnings, log.Count(warning)) << c.mode;
    }
}

TEST_F(CameraTest, TheStoredFormRoundTripsAndReadsTheOldOrthographicName)
{
    // Wherever the defaults test checks a field, the value set here differs from that default, so
    // a field skipped while reading shows up. The path and the clip planes already satisfy the
    // consistency rules, so such a check would leave them as they are.
    Camera* source = AddCamera("source");
    source->SetClearFlags(2);
    source->SetBackgroundColor(ColorRGBA(0.25f, 0.5f, 0.75f, 1.0f));
    source->SetNormalizedViewportRect(Rectf{0.1f, 0.2f, 0.3f, 0.4f});
    source->SetNear(0.5f);
    source->SetFar(250.0f);
    source->SetFieldOfView(45.0f);
    source->SetOrthographic(true);
    source->SetOrthographicSize(7.5f);
    source->SetDepth(-2.0f);
    source->SetCullingMask(0x55u);
    source->SetRenderingPath(3);
    source->SetTargetDisplay(2);
    source->SetStereoTargetEye(1);
    source->SetAllowHDR(false);
    source->SetAllowMSAA(false);
    source->SetAllowDynamicResolution(true);
    source->SetForceIntoRT(true);
    source->SetUseOcclusionCulling(false);
    source->SetStereoConvergence(4.0f);
    source->SetStereoSeparation(0.5f);

    // The sum below comes to 120 bytes. A lone bool is padded to 4 bytes and the run of five bools
    // to 8, so adding, removing or moving a bool can shift what follows it.
    const std::vector<uint8_t> bytes = WriteObject(*source);
    // Behaviour (12 + 1, aligned to 16), then 4 + 16 + 16 + 4 x 3 + 1 (aligned) + 4 + 4 +
    // 4 + 4 + 12 + 4 + 4 + 5 bools (aligned) + 4 + 4.
    EXPECT_EQ(16u + 4 + 16 + 16 + 12 + 4 + 4 + 4 + 4 + 4 + 12 + 4 + 4 + 8 + 4 + 4, bytes.size());
    // The children of the root follow the stored order, so comparing the names as a list catches a
    // reordered field as well as a renamed one.
    const TypeTree tree = GenerateObjectTree(*source);
    std::vector<std::string> names;
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
        names.push_back(child.GetName());
    const std::vector<std::string> expected = {"m_GameObject", "m_Enabled", "m_ClearFlags", "m_BackGroundColor", "m_NormalizedViewPortRect",
        "near clip plane", "far clip plane", "field of view", "orthographic", "orthographic size", "m_Depth", "m_CullingMask",
        "m_RenderingPath", "m_TargetTexture", "m_TargetDisplay", "m_TargetEye", "m_HDR", "m_AllowMSAA", "m_AllowDynamicResolution",
        "m_ForceIntoRT", "m_OcclusionCulling", "m_StereoConvergence", "m_StereoSeparation"};
    EXPECT_EQ(expected, names);

    // Shared by all three ways of reading. Floats are compared exactly because storing and reading
    // must not change them at all.
    const auto expectSame = [&](const Camera& read) {
        EXPECT_EQ(2u, read.GetClearFlags());
        EXPECT_EQ(0.75f, read.GetBackgroundColor().b);
        EXPECT_EQ((Rectf{0.1f, 0.2f, 0.3f, 0.4f}), read.GetNormalizedViewportRect());
        EXPECT_EQ(0.5f, read.GetNear());
        EXPECT_EQ(250.0f, read.GetFar());
        EXPECT_EQ(45.0f, read.GetFieldOfView());
        EXPECT_TRUE(read.GetOrthographic());
        EXPECT_EQ(7.5f, read.GetOrthographicSize());
        EXPECT_EQ(-2.0f, read.GetDepth());
        EXPECT_EQ(0x55u, read.GetCullingMask());
        EXPECT_EQ(3, read.GetRenderingPath());
        EXPECT_EQ(2, read.GetTargetDisplay());
        EXPECT_EQ(1, read.GetStereoTargetEye());
        EXPECT_FALSE(read.GetAllowHDR());
        EXPECT_FALSE(read.GetAllowMSAA());
        EXPECT_TRUE(read.GetForceIntoRT());
        EXPECT_FALSE(read.GetUseOcclusionCulling());
        EXPECT_EQ(4.0f, read.GetStereoConvergence());
        EXPECT_EQ(0.5f, read.GetStereoSeparation());
    };
    Camera* streamed = AddCamera("streamed");
    // The returned count has to match the full size, which shows that the read ends exactly where
    // the written data does, padding included.
    EXPECT_EQ(bytes.size(), ReadObject(*streamed, bytes));
    expectSame(*streamed);

    Camera* converted = AddCamera("converted");
    ReadObjectThroughTree(*converted, tree, bytes);
    expectSame(*converted);

    // Older data names the orthographic flag "is ortho graphic".
    TypeTree renamed = GenerateObjectTree(*source);
    // Only the name in the tree changes; the bytes stay the same. The whole name is compared, so
    // "orthographic size" is not renamed along with it.
    for (TypeTreeIterator child = renamed.Root().FirstChild(); child; child = child.NextSibling())
        if (std::strcmp(child.GetName(), "orthographic") == 0)
            renamed.SetName(child, "is ortho graphic");
    Camera* old = AddCamera("old");
    // The new camera must start out perspective, otherwise the orthographic check would pass even
    // if the old name were ignored.
    ASSERT_FALSE(old->GetOrthographic());
    ReadObjectThroughTree(*old, renamed, bytes);
    expectSame(*old);
}

TEST_F(CameraTest, DestroyingACameraMovesTheLastOneIntoItsPlace)
{
    // A reference to the live list, so its size and entries follow each change below. Positions
    // are counted from the size at the start, since the list may already hold other cameras.
    dynamic_array<Camera*>& all = GetAllCameras();
    const size_t before = all.size();
    Camera* first = AddCamera("first");
    Camera* second = AddCamera("second");
    Camera* third = AddCamera("third");
    ASSERT_EQ(before + 3, all.size());
    EXPECT_EQ(first, all[before]);
    EXPECT_EQ(third, all[before + 2]);
    // The entries first, second, third become third, second: the last camera fills the gap and the
    // list shrinks by one. Code that walks this list can't rely on creation order after a removal.
    DestroyObjectImmediate(m_Objects[0]);
    // Without this, TearDown would destroy the same object a second time.
    m_Objects.erase(m_Objects.begin());
    ASSERT_EQ(before + 2, all.size());
    EXPECT_EQ(third, all[before]);
    EXPECT_EQ(second, all[before + 1]);
    EXPECT_FALSE(Contains(all, first));
}

TEST_F(CameraTest, SortAxisCallbacksAndCommandBufferLists)
{
    Camera* camera = AddCamera("camera");
    EXPECT_TRUE(camera->GetTransparencySortFromSettings());
    // A zero vector has no direction to normalize, so the camera falls back to the forward axis.
    // Setting an axis also stops the camera from taking its sort mode from the settings, until the
    // reset below.
    camera->SetTransparencySortAxis(Vector3f(0, 0, 0));
    EXPECT_EQ(Vector3f(0, 0, 1), camera->GetTransparencySortAxis());
    EXPECT_FALSE(camera->GetTransparencySortFromSettings());
    // The length is 5, so y becomes 3 / 5 = 0.6.
    camera->SetTransparencySortAxis(Vector3f(0, 3, 4));
    EXPECT_FLOAT_EQ(0.6f, camera->GetTransparencySortAxis().y);
    camera->ResetTransparencySortSettings();
    EXPECT_TRUE(camera->GetTransparencySortFromSettings());

    // Static storage lets the lambda reach the vector without a capture, which keeps it
    // convertible to a plain function pointer. It outlives the test body, so it is cleared before
    // use.
    static std::vector<int> s_Calls;
    s_Calls.clear();
    const auto record = [](Camera&, void* data) { s_Calls.push_back(*static_cast<int*>(data)); };
    int one = 1, two = 2;
    // The second call repeats function, data and event and is dropped, which leaves three
    // callbacks. Different data or a different event makes a separate entry.
    camera->AddRenderCallback(record, &one, 3);
    camera->AddRenderCallback(record, &one, 3);
    camera->AddRenderCallback(record, &two, 3);
    camera->AddRenderCallback(record, &two, 4);
    EXPECT_EQ(3u, camera->GetRenderCallbackCount());
    // Runs the callbacks of event 3 in the order they were added; the one registered for event 4
    // stays silent.
    camera->InvokeRenderCallbacks(3);
    EXPECT_EQ((std::vector<int>{1, 2}), s_Calls);
    camera->RemoveRenderCallback(record, &one, 3);
    // The record isn't cleared in between, so this run only appends the 2 from the remaining
    // callback.
    camera->InvokeRenderCallbacks(3);
    EXPECT_EQ((std::vector<int>{1, 2, 2}), s_Calls);

    CommandBufferEventLists& lists = camera->GetCommandBuffers();
    CommandBuffer* a = CommandBuffer::Create();
    CommandBuffer* b = CommandBuffer::Create();
    lists.AddCommandBuffer(0, a);
    lists.AddCommandBuffer(24, b);
    lists.AddCommandBuffer(24, a);
    // Events 25 and -1 lie outside the lists and are ignored without taking a reference. The total
    // stays at 3.
    lists.AddCommandBuffer(25, a);
    lists.AddCommandBuffer(-1, a);
    EXPECT_EQ(3, lists.GetTotalCommandBufferCount());
    EXPECT_EQ(b, lists.GetCommandBuffer(24, 0));
    // Event 24 holds two buffers, at 0 and 1, so index 2 is past the end and gives null.
    EXPECT_EQ(nullptr, lists.GetCommandBuffer(24, 2));
    // Each listed entry holds a reference; removing and clearing give them back.
    EXPECT_EQ(3, a->GetRefCount());
    EXPECT_EQ(2, b->GetRefCount());
    lists.RemoveCommandBuffer(24, b);
    EXPECT_EQ(1, b->GetRefCount());
    // Removing b moves a from index 1 to index 0.
    EXPECT_EQ(a, lists.GetCommandBuffer(24, 0));
    lists.ClearAll();
    EXPECT_EQ(0, lists.GetTotalCommandBufferCount());
    EXPECT_EQ(1, a->GetRefCount());
    // Gives back the reference from Create, the last one left on each buffer.
    a->Release();
    b->Release();
}

TEST(ShadowCacheTest, ClearingReturnsTheTexturesToThePool)
{
    RenderBufferManager pool;
    // The cache is never handed a pool, so it returns its textures through the global one. That
    // must be set before Clear runs.
    SetRenderBufferManager(&pool);
    ShadowCache* cache = ShadowCache::Create();
    cache->Clear();
    EXPECT_EQ(0u, cache->GetCount());
    RenderTextureDesc desc;
    desc.width = 64;
    desc.height = 64;
    desc.flags = kRTFlagScriptCreated; // made without a device
    RenderTexture* first = pool.GetTempBuffer(desc);
    RenderTexture* second = pool.GetTempBuffer(desc);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    cache->Set(7, first);
    // An entry may hold no texture. Clear has to drop it without returning anything, so only two
    // textures go back to the pool.
    cache->Set(3, nullptr);
    cache->Set(1, second);
    EXPECT_EQ(2u, pool.GetTakenCount());
    cache->Clear();
    EXPECT_EQ(0u, cache->GetCount());
    EXPECT_EQ(0u, pool.GetTakenCount());
    EXPECT_EQ(2u, pool.GetFreeCount());
    // Destroying frees the cache without touching its textures.
    cache->Set(1, pool.GetTempBuffer(desc));
    // The texture still counts as taken afterwards, so whoever destroys a cache without clearing
    // it first leaves its textures to the pool. A null cache is accepted.
    ShadowCache::Destroy(cache);
    ShadowCache::Destroy(nullptr);
    EXPECT_EQ(1u, pool.GetTakenCount());
    pool.ReleaseAll();
    // The pool is a local object, so the global pointer must be reset before it goes out of scope.
    SetRenderBufferManager(nullptr);
}

// The pose and the layer live on the transform and the game object rather than on the camera, so
// CopyFrom has to write to those as well. Render callbacks stay behind along with the command
// buffers.
TEST_F(CameraTest, CopyFromTakesThePoseLayerAndSettingsButNotTheCommandBuffers)
{
    Camera* source = AddCamera("source");
    Camera* copy = AddCamera("copy");
    Transform* sourceTransform = source->GetGameObjectPtr()->GetTransformPtr();
    sourceTransform->SetPosition(Vector3f(1, 2, 3));
    sourceTransform->SetLocalScale(Vector3f(2, 2, 2));
    source->GetGameObjectPtr()->SetLayer(4);
    source->SetFieldOfView(35.0f);
    source->SetCullingMask(0xF0u);
    // With a null shader, the tag alone shows that the replacement settings were copied.
    source->SetReplacementShader(nullptr, "RenderType");
    CommandBuffer* marker = CommandBuffer::Create();
    source->GetCommandBuffers().AddCommandBuffer(3, marker);
    source->AddRenderCallback([](Camera&, void*) {}, nullptr, 1);

    copy->CopyFrom(*source);
    const Transform* copyTransform = copy->GetGameObjectPtr()->GetTransformPtr();
    EXPECT_EQ(Vector3f(1, 2, 3), copyTransform->GetPosition());
    EXPECT_EQ(Vector3f(2, 2, 2), copyTransform->GetLocalScale());
    EXPECT_EQ(4u, copy->GetGameObjectPtr()->GetLayer());
    EXPECT_EQ(35.0f, copy->GetFieldOfView());
    EXPECT_EQ(0xF0u, copy->GetCullingMask());
    EXPECT_STREQ("RenderType", copy->GetReplacementTag().c_str());
    EXPECT_EQ(0, copy->GetCommandBuffers().GetTotalCommandBufferCount());
    EXPECT_EQ(0u, copy->GetRenderCallbackCount());
    source->GetCommandBuffers().ClearAll();
    // Only the reference from Create is left once the source is cleared. Had the copy taken the
    // buffer too, the count would still be higher.
    EXPECT_EQ(1, marker->GetRefCount());
    marker->Release();
}
