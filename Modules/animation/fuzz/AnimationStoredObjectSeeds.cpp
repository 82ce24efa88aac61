#include "Modules/animation/fuzz/AnimationStoredObjectSeeds.h"

#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/legacy/Animation.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/SerializedFileWriter.h"

namespace
{
template<class T>
T* ProduceSeedObject()
{
    T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    object->Reset();
    return object;
}
} // namespace

// A legacy clip with a curve of every list on the hierarchy's paths and two events.
AnimationClip* MakeAnimationSeedClip(bool thirtyFrames)
{
    AnimationClip* clip = ProduceSeedObject<AnimationClip>();
    clip->SetName("Slide");
    clip->SetLegacy(true);
    clip->SetWrapMode(AnimationClip::kWrapLoop);
    const char* const paths[] = {"", "Arm", "Arm/Hand"};
    for (const char* path : paths)
    {
        Vector3Curve position;
        position.path = path;
        position.curve.AddKey(KeyframeTpl<Vector3f>(0.0f, Vector3f(0.0f, 0.0f, 0.0f)));
        position.curve.AddKey(KeyframeTpl<Vector3f>(1.0f, Vector3f(0.6f, 0.3f, 0.0f)));
        clip->GetPositionCurves().push_back(position);
        QuaternionCurve rotation;
        rotation.path = path;
        rotation.curve.AddKey(KeyframeTpl<Quaternionf>(0.0f, Quaternionf::identity));
        rotation.curve.AddKey(KeyframeTpl<Quaternionf>(1.0f, Quaternionf(0.0f, 0.5f, 0.0f, 0.8660254f)));
        clip->GetRotationCurves().push_back(rotation);
    }
    Vector3Curve scale;
    scale.path = "Arm";
    scale.curve.AddKey(KeyframeTpl<Vector3f>(0.0f, Vector3f(1.0f, 1.0f, 1.0f)));
    scale.curve.AddKey(KeyframeTpl<Vector3f>(0.5f, Vector3f(2.0f, 1.0f, 1.0f)));
    clip->GetScaleCurves().push_back(scale);
    FloatCurve active;
    active.path = "Arm/Hand";
    active.attribute = "m_IsActive";
    active.type = &GameObject::s_TypeRecord;
    active.curve.AddKey(KeyframeTpl<float>(0.0f, 1.0f));
    active.curve.AddKey(KeyframeTpl<float>(1.0f, 0.0f));
    clip->GetFloatCurves().push_back(active);
    AnimationEvent events[2];
    events[0].time = 0.5f;
    events[0].functionName = "Halfway";
    events[0].floatParameter = 2.5f;
    events[1].time = 1.0f;
    events[1].functionName = "SlideDone";
    events[1].stringParameter = "done";
    clip->SetEvents(events, 2);
    if (thirtyFrames)
        clip->SetSampleRate(30.0f);
    clip->Awake(0);
    return clip;
}

std::vector<std::string> WriteAnimationStoredObjectSeeds(const std::string& folder)
{
    std::vector<std::string> written;
    AnimationClip* clip = MakeAnimationSeedClip(false);
    Animation* animation = ProduceSeedObject<Animation>();
    ClipReferenceByID reference;
    reference.instanceID = clip->GetInstanceID();
    animation->GetClips().push_back(reference);
    animation->SetClip(clip);
    animation->SetCullingType(1);
    for (const bool bigEndian : {false, true})
    {
        // The clip alone, and the component with the clip it plays.
        SerializedFileWriteSettings settings;
        settings.bigEndian = bigEndian;
        SerializedFileWriter clipWriter(settings);
        clipWriter.AddObject(1, *clip);
        const std::string clipName = bigEndian ? "animation-clip-big.assets" : "animation-clip.assets";
        if (clipWriter.WriteToFile((folder + "/" + clipName).c_str()))
            written.push_back(clipName);
        SerializedFileWriter pairWriter(settings);
        pairWriter.AddObject(1, *clip);
        pairWriter.AddObject(2, *animation);
        const std::string pairName = bigEndian ? "animation-component-big.assets" : "animation-component.assets";
        if (pairWriter.WriteToFile((folder + "/" + pairName).c_str()))
            written.push_back(pairName);
    }
    DeleteObject(animation);
    DestroyObjectImmediate(clip);
    return written;
}
