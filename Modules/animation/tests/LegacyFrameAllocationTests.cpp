/*
 * Builds two looping legacy clips and plays them on many components, then compares this thread's
 * allocation counts before and after the updates of a frame. Creating states and binding curves
 * may allocate, so that work is finished in the setup loop, before the first count is read. The
 * measured loop then only advances the time, and a last check on a root's position shows that the
 * clips really moved something.
 */
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/legacy/Animation.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <vector>


// Legacy playback once its states and bound curves exist: 100 components, each
// blending two looping states of two layers on two transforms, over 60 frames. No
// frame takes a block from the engine's allocators (the frame's temporaries live on
// the stack); the counts are this thread's, so other threads' work does not show.
TEST_F(GameObjectTest, LegacyAnimationFramesKeepTheHeapAsItWas)
{
    std::vector<AnimationClip*> clips;
    for (const char* name : {"Walk", "Wave"})
    {
        AnimationClip* clip = NewTestObject<AnimationClip>();
        clip->SetName(name);
        clip->SetLegacy(true);
        clip->SetWrapMode(AnimationClip::kWrapLoop);
        // The empty path binds to the component's own object, and "Arm" to the child made below
        // under that name, so both clips drive the same two transforms and have to be blended.
        for (const char* path : {"", "Arm"})
        {
            Vector3Curve curve;
            curve.path = path;
            curve.curve.AddKey(KeyframeTpl<Vector3f>(0.0f, Vector3f(0.0f, 0.0f, 0.0f)));
            curve.curve.AddKey(KeyframeTpl<Vector3f>(1.0f, Vector3f(1.0f, 2.0f, 0.0f)));
            clip->GetPositionCurves().push_back(curve);
            QuaternionCurve rotation;
            rotation.path = path;
            rotation.curve.AddKey(KeyframeTpl<Quaternionf>(0.0f, Quaternionf::identity));
            rotation.curve.AddKey(KeyframeTpl<Quaternionf>(1.0f, Quaternionf(0.0f, 0.7071068f, 0.0f, 0.7071068f)));
            clip->GetRotationCurves().push_back(rotation);
        }
        // Awake comes after the curves have been filled in, and before a component refers to the
        // clip.
        clip->Awake(0);
        clips.push_back(clip);
    }
    std::vector<GameObject*> roots;
    std::vector<Animation*> components;
    for (int i = 0; i < 100; ++i)
    {
        GameObject* root = MakeGameObject("Root");
        MakeGameObject("Arm", root);
        Animation* animation = static_cast<Animation*>(AddComponent(*root, &Animation::s_TypeRecord));
        for (AnimationClip* clip : clips)
        {
            ClipReferenceByID reference;
            reference.instanceID = clip->GetInstanceID();
            animation->GetClips().push_back(reference);
        }
        animation->Blend(EngineString("Walk"), 1.0f, 0.0f);
        animation->Blend(EngineString("Wave"), 0.5f, 0.0f);
        // GetState finds the state by clip name, and its result is used unchecked, so the clip
        // references and Blend calls have to come first. Layer 1 sets Wave apart from Walk, which
        // makes blending across layers part of the measured work.
        animation->GetState(EngineString("Wave"))->SetLayer(1);
        // Two warm-up updates, at 0 and 1/60 s, take the first-use work out of the measurement.
        // The measured loop starts at frame 2, so time runs on without a jump.
        animation->UpdateAnimation(0.0);
        animation->UpdateAnimation(1.0 / 60.0);
        roots.push_back(root);
        components.push_back(animation);
    }
    for (int frame = 2; frame < 62; ++frame)
    {
        const ThreadAllocationCounts before = GetCurrentThreadAllocationCounts();
        for (Animation* animation : components)
            animation->UpdateAnimation(double(frame) / 60.0);
        const ThreadAllocationCounts after = GetCurrentThreadAllocationCounts();
        // Allocations and releases are compared separately, so a temporary block taken and given
        // back within the frame fails too, though it would leave the heap's size unchanged.
        ASSERT_EQ(before.allocations, after.allocations) << "frame " << frame;
        ASSERT_EQ(before.releases, after.releases) << "frame " << frame;
    }
    // Guards against a hollow pass: components that play nothing would allocate nothing either.
    // The y key runs from 0 to 2, so an unmoved root would still read 0.
    EXPECT_NE(0.0f, roots[0]->GetTransformPtr()->GetLocalPosition().y) << "the components did play";
    // The components go with their roots before the clips they refer to are destroyed.
    for (GameObject* root : roots)
        DestroyObjectImmediate(root);
    for (AnimationClip* clip : clips)
        DestroyObjectImmediate(clip);
}
