/*
 * Checks that UnloadAllSceneGameObjects destroys a parented pair of game objects but spares one
 * whose hide flags are set, and that it leaves the scene manager with no loaded and no active
 * scene. The test starts from a newly created scene manager, builds its objects by hand and looks
 * them up by instance ID after the unload.
 */
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/InstanceIDTable.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/scenes/SceneLoadOperation.h"
#include "Runtime/scenes/SceneManager.h"
#include "Runtime/serialization/tests/SerializationTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The transform is appended before its Awake runs, so it already belongs to the game object when
// it wakes.
GameObject* NewGameObjectWithTransform()
{
    GameObject* gameObject = static_cast<GameObject*>(
        Object::Produce(&GameObject::s_TypeRecord, &GameObject::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    gameObject->Reset();
    Transform* transform =
        static_cast<Transform*>(Object::Produce(&Transform::s_TypeRecord, &Transform::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    transform->Reset();
    gameObject->AppendComponentEntry(transform);
    transform->Awake(kAwakeDefault);
    return gameObject;
}

TEST(UnloadAllSceneGameObjectsTest, DestroysTheScenesObjectsButThoseKeptThroughUnloads)
{
    DestroySceneManager();
    CreateSceneManager();
    SceneManager& manager = GetSceneManager();
    manager.CreateAndActivateScene();
    GameObject* root = NewGameObjectWithTransform();
    GameObject* child = NewGameObjectWithTransform();
    GameObject* kept = NewGameObjectWithTransform();
    ASSERT_TRUE(child->GetTransformPtr()->SetParent(root->GetTransformPtr()));
    kept->SetHideFlags(4);
    // Read before the unload, because root and child are gone afterwards and only their IDs can
    // still be looked up.
    const int32_t rootID = root->GetInstanceID();
    const int32_t childID = child->GetInstanceID();
    const int32_t keptID = kept->GetInstanceID();
    UnloadAllSceneGameObjects();
    EXPECT_EQ(FindInstanceIDInTable(rootID), nullptr);
    EXPECT_EQ(FindInstanceIDInTable(childID), nullptr);
    EXPECT_EQ(FindInstanceIDInTable(keptID), kept);
    EXPECT_EQ(manager.GetLoadedSceneCount(), 0);
    EXPECT_EQ(manager.GetActiveScene(), nullptr);
    // kept outlives the unload, so the test has to destroy it itself.
    DestroyObjectImmediate(kept);
    DestroySceneManager();
    CreateSceneManager();
}
}
