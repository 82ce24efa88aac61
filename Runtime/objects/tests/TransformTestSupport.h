#pragma once

// Shared pieces of the transform, RectTransform and hierarchy serialization tests:
// GameObjects with a Transform (or RectTransform) and a component that records the
// hierarchy messages it receives.

#include "Runtime/objects/Component.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"

#include <functional>
#include <string>
#include <vector>

// Records "<message>:<GameObject name>" for the transform and RectTransform messages.
class TransformTestRecorder : public Component
{
public:
    static TypeRecord s_TypeRecord;
    TransformTestRecorder(MemoryLabel label, CreationMode mode) : Component(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    void Deactivate(int32_t mode) override;

    // Every message any recorder received, in order.
    static std::vector<std::string>& Log();
    // Called from Awake ("Awake") and Deactivate ("Deactivate") with the mode; empty
    // by default.
    static std::function<void(TransformTestRecorder&, const std::string&, int32_t)>& Hook();
};

// Takes the messages the recorders received so far, leaving their log empty.
inline std::vector<std::string> TakeRecorderLog()
{
    std::vector<std::string> log;
    log.swap(TransformTestRecorder::Log());
    return log;
}

// A GameObject named name with a transform of the class (Transform or RectTransform)
// and a recorder, active or not. Its transform is an awake root.
GameObject* NewGameObject(const char* name, bool active = true, const TypeRecord* transformType = &Transform::s_TypeRecord);
Transform* TransformOf(GameObject* gameObject);
// Makes child's GameObject a child of parent's, keeping the local pose.
void Attach(GameObject* child, GameObject* parent);
// Deletes the GameObjects of the subtree and their components.
void DestroyGameObjectTree(GameObject* gameObject);
