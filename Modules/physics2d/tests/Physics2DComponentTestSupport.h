#pragma once

// Shared pieces of the 2D component tests: one engine start for the binary (object
// core, the 2D module's classes, its manager and world, the settings in slot 16), a
// log capture, scene building helpers and a recorder of the 2D messages.

#include "Modules/physics2d/BoxCollider2D.h"
#include "Modules/physics2d/CircleCollider2D.h"
#include "Modules/physics2d/Physics2DSettings.h"
#include "Modules/physics2d/Physics2DWorldManager.h"
#include "Modules/physics2d/Rigidbody2D.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/dynamic_array.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

class Physics2DLogCapture
{
public:
    Physics2DLogCapture();
    ~Physics2DLogCapture();
    Physics2DLogCapture(const Physics2DLogCapture&) = delete;
    Physics2DLogCapture& operator=(const Physics2DLogCapture&) = delete;
    int Count(const std::string& fragment);
    std::vector<std::string> Messages();

private:
    static void Receive(void* self, const LogMessageData& record, LogType type, bool);
    std::mutex m_Mutex;
    std::vector<std::string> m_Messages;
};

// Records the 2D messages its GameObject receives as "<label> <message> <other>".
class MessageRecorder2D : public Component
{
public:
    static TypeRecord s_TypeRecord;
    MessageRecorder2D(MemoryLabel label, CreationMode mode) : Component(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    std::string label;
    // Called after each message is recorded (from inside the delivery).
    void (*onMessage)(MessageRecorder2D& recorder, const char* message, void* data) = nullptr;
    void* userData = nullptr;
};
std::vector<std::string>& Recorded2DMessages();
// Test classes of other files register through this from static initialisers; the
// environment runs them before the types are numbered.
struct Physics2DTestClassRegistrar
{
    explicit Physics2DTestClassRegistrar(void (*registration)());
};
// The records of the collision messages in the order delivered (copies).
std::vector<ColliderPairRecord>& Recorded2DCollisions();

// Each test starts from an empty world with the default settings and the world
// playing; every object it made is destroyed afterwards.
class Physics2DComponentTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    GameObject* MakeObject(const char* name, const Vector3f& position = Vector3f(0, 0, 0), GameObject* parent = nullptr,
        const Quaternionf& rotation = Quaternionf::identity);
    template<class T>
    T* Add(GameObject* gameObject)
    {
        return static_cast<T*>(AddComponentOfType(gameObject, &T::s_TypeRecord));
    }
    Component* AddComponentOfType(GameObject* gameObject, const TypeRecord* type);
    MessageRecorder2D* AddRecorder(GameObject* gameObject, const char* label);
    // A dynamic ball of the radius at the position, and a static box of the size.
    GameObject* MakeBall(const char* name, const Vector3f& position, float radius = 0.5f);
    GameObject* MakeGround(const char* name, const Vector2f& size, const Vector3f& position = Vector3f(0, 0, 0));
    void StepTimes(int count, float step = 0.02f);
    // Destroys a root GameObject made by MakeObject at once.
    void DestroyNow(GameObject* gameObject);

    Physics2DWorldManager& Manager() { return *GetPhysics2DWorldManager(); }
    Physics2DSettings& Settings() { return GetPhysics2DSettings(); }

private:
    std::vector<GameObject*> m_Objects;
};

// Stored forms: a fresh object of the class after Reset, its streamed bytes and type
// tree, a field of the tree's root by name, and a read of bytes through a tree.
template<class T>
T* NewObject()
{
    T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    object->Reset();
    return object;
}
dynamic_array<uint8_t> Stream(Object& object);
TypeTree TreeOf(Object& object);
TypeTreeIterator FindField(const TypeTree& tree, const char* name);
void ReadThrough(Object& object, const TypeTree& tree, dynamic_array<uint8_t>& bytes);
