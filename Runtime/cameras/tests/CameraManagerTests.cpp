// The camera manager: depth order and the two lists, changes deferred while a pass
// renders, the current camera, projectors by queue and the per-frame operations over
// every camera.

#include "Runtime/cameras/CameraManager.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/legacy-effects/Projector.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/textures/RenderTexture.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
class CameraManagerTest : public GameObjectTest
{
protected:
    Camera* MakeCamera(float depth)
    {
        GameObject* gameObject = MakeGameObject("camera");
        m_Objects.push_back(gameObject);
        Camera* camera = static_cast<Camera*>(AddComponent(*gameObject, &Camera::s_TypeRecord, nullptr, nullptr));
        camera->SetDepth(depth);
        return camera;
    }
    void TearDown() override
    {
        for (GameObject* gameObject : m_Objects)
            DestroyObjectImmediate(gameObject);
        for (Object* object : m_Assets)
            DestroyObjectImmediate(object);
    }
    static std::vector<int32_t> Ids(const dynamic_array<int32_t>& list) { return {list.begin(), list.end()}; }

    CameraManager manager;
    std::vector<GameObject*> m_Objects;
    std::vector<Object*> m_Assets;
};
} // namespace

TEST_F(CameraManagerTest, CamerasAreOrderedByDepthAndEqualDepthsKeepTheirOrder)
{
    Camera* one = MakeCamera(1.0f);
    Camera* minusOne = MakeCamera(-1.0f);
    Camera* zero = MakeCamera(0.0f);
    Camera* secondZero = MakeCamera(0.0f);
    for (Camera* camera : {one, minusOne, zero, secondZero})
        manager.AddCamera(camera);
    EXPECT_EQ((std::vector<int32_t>{minusOne->GetInstanceID(), zero->GetInstanceID(), secondZero->GetInstanceID(),
                  one->GetInstanceID()}),
        Ids(manager.GetOnscreenCameras()));
    // Adding again re-sorts (the depth changed) and never lists a camera twice.
    minusOne->SetDepth(5.0f);
    manager.AddCamera(minusOne);
    manager.AddCamera(minusOne);
    EXPECT_EQ((std::vector<int32_t>{zero->GetInstanceID(), secondZero->GetInstanceID(), one->GetInstanceID(),
                  minusOne->GetInstanceID()}),
        Ids(manager.GetOnscreenCameras()));
    EXPECT_TRUE(manager.GetOffscreenCameras().empty());
}

TEST_F(CameraManagerTest, ATargetTextureMovesTheCameraToTheOffscreenListWhenItJoinsAgain)
{
    Camera* camera = MakeCamera(0.0f);
    manager.AddCamera(camera);
    RenderTexture* texture = NewTestObject<RenderTexture>();
    m_Assets.push_back(texture);
    texture->SetWidth(16);
    texture->SetHeight(16);
    camera->SetTargetTextureInstanceID(texture->GetInstanceID());
    manager.AddCamera(camera);
    EXPECT_TRUE(manager.GetOnscreenCameras().empty());
    EXPECT_EQ(std::vector<int32_t>{camera->GetInstanceID()}, Ids(manager.GetOffscreenCameras()));
    manager.RemoveCamera(camera);
    EXPECT_TRUE(manager.GetOffscreenCameras().empty());
}

TEST_F(CameraManagerTest, RemovingTheCurrentCameraMakesTheFirstOnscreenCameraCurrent)
{
    Camera* first = MakeCamera(-1.0f);
    Camera* second = MakeCamera(2.0f);
    manager.AddCamera(second);
    manager.AddCamera(first);
    manager.SetCurrentCamera(second, nullptr);
    EXPECT_EQ(second, manager.GetCurrentCamera());
    // Another camera's removal leaves the current one.
    manager.RemoveCamera(MakeCamera(0.0f));
    EXPECT_EQ(second, manager.GetCurrentCamera());
    manager.RemoveCamera(second);
    EXPECT_EQ(first, manager.GetCurrentCamera());
    manager.RemoveCamera(first);
    EXPECT_EQ(nullptr, manager.GetCurrentCamera());
    // With none current, a removal picks the first camera again.
    Camera* third = MakeCamera(0.0f);
    manager.AddCamera(third);
    manager.RemoveCamera(nullptr);
    EXPECT_EQ(third, manager.GetCurrentCamera());
}

TEST_F(CameraManagerTest, ProjectorsAreVisitedByRenderQueueKey)
{
    Material* transparent = NewTestObject<Material>();
    Material* geometry = NewTestObject<Material>();
    m_Assets.push_back(transparent);
    m_Assets.push_back(geometry);
    transparent->SetCustomRenderQueue(3000);
    geometry->SetCustomRenderQueue(2000);
    Projector projectors[3];
    projectors[0].SetMaterial(transparent);
    projectors[1].SetMaterial(geometry);
    for (Projector& projector : projectors)
        manager.AddProjector(&projector);
    std::vector<std::pair<int32_t, Projector*>> visited;
    for (const CameraManager::ProjectorEntry& entry : manager.GetProjectors())
        visited.emplace_back(entry.key, entry.projector);
    EXPECT_EQ((std::vector<std::pair<int32_t, Projector*>>{{2501, &projectors[1]}, {2501, &projectors[2]}, {3000, &projectors[0]}}),
        visited);
    manager.AddProjector(&projectors[1]);
    manager.RemoveProjector(&projectors[1]);
    ASSERT_EQ(2u, manager.GetProjectors().size());
    EXPECT_EQ(&projectors[2], manager.GetProjectors()[0].projector);
}

TEST_F(CameraManagerTest, MotionVectorsAskForTheMatrixHistoryOfEveryCamera)
{
    Camera* onscreen = MakeCamera(0.0f);
    Camera* other = MakeCamera(1.0f);
    manager.AddCamera(onscreen);
    manager.AddCamera(other);
    EXPECT_FALSE(manager.NeedsCameraUpdate());
    other->SetDepthTextureMode(kDepthTexMotionVectorsBit | kDepthTexDepthBit);
    EXPECT_TRUE(manager.NeedsCameraUpdate());
    other->SetEnabled(false);
    EXPECT_FALSE(manager.AnyCameraUsesMotionVectors());
}

TEST_F(CameraManagerTest, TheEngineStartMakesOneManagerAndItsCleanupDestroysOnlyThat)
{
    // Made by the graphics settings' class start-up when the engine started.
    CameraManager* engine = GetCameraManagerPtr();
    ASSERT_NE(nullptr, engine);
    CreateCameraManager();
    EXPECT_EQ(engine, GetCameraManagerPtr());
    // A stand-in installed in its place stays installed.
    SetCameraManager(&manager);
    DestroyCameraManager();
    EXPECT_EQ(&manager, GetCameraManagerPtr());
    CreateCameraManager();
    EXPECT_NE(nullptr, GetCameraManagerPtr());
    EXPECT_NE(&manager, GetCameraManagerPtr());
}
