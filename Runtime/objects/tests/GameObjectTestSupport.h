#pragma once

// Shared pieces of the GameObject and activation tests: a component that records
// what its GameObject tells it, and GameObjects with Transforms built and destroyed
// as whole trees.

#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/core/TypeTree.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The test message every RecordingComponent handles.
extern MessageDescriptor kTestGameObjectPing;

// Appends "<label> <what>" to the shared event list for every call it receives:
// "Awake <mode>", "Deactivate <mode>", "WillDestroy", "Supported <mask>" and the
// names of the messages its class handles.
class RecordingComponent : public Component
{
public:
    static TypeRecord s_TypeRecord;
    RecordingComponent(MemoryLabel label, CreationMode mode) : Component(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }

    void Awake(int32_t mode) override;
    void Deactivate(int32_t mode) override;
    void OnWillDestroy() override;
    uint32_t GetSupportedMessages() override { return supportedMessages; }
    void OnSupportedMessagesChanged(uint32_t mask) override;
    void Record(const std::string& what);

    std::string label;
    uint32_t supportedMessages = 0;
    // Called after recording an Awake / a Deactivate / an OnWillDestroy / a message /
    // a mask change.
    std::function<void(RecordingComponent&)> onAwake;
    std::function<void(RecordingComponent&)> onDeactivate;
    std::function<void(RecordingComponent&)> onWillDestroy;
    std::function<void(RecordingComponent&)> onMessage;
    std::function<void(RecordingComponent&)> onSupportedChanged;
};

// Every recorded event since the last ClearEvents.
std::vector<std::string>& Events();
void ClearEvents();

// A registered GameObject (Reset, named, own flag as given) with a new Transform at
// index 0, a child of the parent's Transform when a parent is given.
GameObject* MakeGameObject(const char* name, GameObject* parent = nullptr, bool active = true);
// A RecordingComponent added at the end of the GameObject.
RecordingComponent* AddRecorder(GameObject* gameObject, const char* label);
// Deletes the GameObject's subtree: the Transforms as destruction does, then the
// other components and the GameObjects.
void DeleteGameObjectSubtree(GameObject* gameObject);

// Checks that the GameObject's own component access is in place and clears the
// events.
class GameObjectTest : public ::testing::Test
{
protected:
    void SetUp() override;
};

// An object's streamed form through its VirtualTransfer.
std::vector<uint8_t> WriteObject(Object& object, uint32_t flags = 0);
// Reads the streamed form; returns the bytes consumed.
size_t ReadObject(Object& object, const std::vector<uint8_t>& stream, bool* outOfBounds = nullptr, uint32_t flags = 0);
// The object's type tree (root "Base" typed with its class name).
TypeTree GenerateObjectTree(Object& object, uint32_t flags = 0);
// Reads a stream whose layout the stored tree describes.
void ReadObjectThroughTree(Object& object, const TypeTree& stored, const std::vector<uint8_t>& stream);
