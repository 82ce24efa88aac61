#pragma once

#include "Modules/physics2d/Physics2DBreakableJoint.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/SerializeObject.h"

#include <cstdint>

class GameObject;
class Rigidbody2D;
class b2Body;
class b2Joint;
struct b2JointDef;

// The base of every 2D joint component: it ties the rigid body of its own GameObject
// to a connected rigid body, or to the world's ground body, through exactly one
// engine joint. It owns the connected body, the collision flag, the break limits and
// the life of the engine joint; a concrete joint fills its engine definition and
// hands it to FinalizeCreateJoint, and pushes changed settings into a live engine
// joint. Main thread only.
class Joint2D : public Behaviour, public Physics2DBreakableJoint
{
public:
    static TypeRecord s_TypeRecord;

    Joint2D(MemoryLabel label, CreationMode mode);
    ~Joint2D() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void Deactivate(int32_t mode) override;
    void AddToManager() override;
    void RemoveFromManager() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    static void InitializeClass();

    // Fills the engine definition of the joint's kind and calls FinalizeCreateJoint.
    virtual void CreateJoint() = 0;
    // Destroys the engine joint (nothing without one); the argument tells the types
    // that keep their reference angle whether to forget it.
    virtual void DestroyJoint(bool resetReferenceAngle);
    virtual bool UsesConnectedBodyAsBodyA() const { return false; }
    virtual bool CanChangeConnectedBody() const { return true; }

    // The manager's joint breaking.
    float GetBreakForce() const override { return m_BreakForce; }
    float GetBreakTorque() const override { return m_BreakTorque; }
    // Zero without an engine joint or for a step below 0.0001.
    Vector2f GetReactionForce(float timeStep) override;
    float GetReactionTorque(float timeStep) override;
    Behaviour& GetJointBehaviour() override { return *this; }
    Vector2f GetFixedStepReactionForce();
    float GetFixedStepReactionTorque();

    Rigidbody2D* GetAttachedRigidbody() const;
    // The rigid body m_ConnectedRigidBody names, or null.
    Rigidbody2D* GetConnectedBody() const;
    int32_t GetConnectedBodyInstanceID() const { return m_ConnectedRigidBody; }
    void SetConnectedBody(Rigidbody2D* body);
    bool GetEnableCollision() const { return m_EnableCollision; }
    void SetEnableCollision(bool value);
    void SetBreakForce(float value);
    void SetBreakTorque(float value);

    void ReCreate(bool resetReferenceAngle);
    b2Joint* GetEngineJoint() const { return m_Joint; }
    bool IsCreatedWhilePlaying() const { return m_CreatedWhilePlaying; }

protected:
    // Steps 1 and 2 of every creation: an active own GameObject, and a connected body
    // (when it resolves) on an active GameObject.
    bool CanCreateJoint() const;
    void FinalizeCreateJoint(b2JointDef& def);
    void UpdateBreakableState();
    // The own rigid body's engine body (made on demand); null without a rigid body.
    b2Body* GetAttachedEngineBody();
    // The connected rigid body's engine body (made on demand), else the ground body.
    b2Body* GetConnectedEngineBody();
    bool IsActiveAndEnabled();
    // The Transform lossy scale of the connected GameObject, (1, 1) without one.
    Vector2f GetConnectedScale() const;
    Vector2f GetOwnScale() const;

    int32_t m_ConnectedRigidBody = 0;
    bool m_EnableCollision = false;
    float m_BreakForce;
    float m_BreakTorque;
    bool m_CreatedWhilePlaying = false;
    int32_t m_LastConnectedBody = 0;
    b2Joint* m_Joint = nullptr;
};

// A joint with an anchor on each side.
class AnchoredJoint2D : public Joint2D
{
public:
    static TypeRecord s_TypeRecord;

    AnchoredJoint2D(MemoryLabel label, CreationMode mode);
    ~AnchoredJoint2D() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CheckConsistency() override;
    void Reset() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    virtual void SetAnchor(const Vector2f& anchor);
    virtual void SetConnectedAnchor(const Vector2f& anchor);
    const Vector2f& GetAnchor() const { return m_Anchor; }
    const Vector2f& GetConnectedAnchor() const { return m_ConnectedAnchor; }
    bool GetAutoConfigureConnectedAnchor() const { return m_AutoConfigureConnectedAnchor; }
    void SetAutoConfigureConnectedAnchor(bool value);

    // The two local anchors of a creation; with auto-configuration the connected
    // anchor is placed where the own anchor is in the world (and stored).
    void ConfigureAnchors(Vector2f& localAnchorA, Vector2f& localAnchorB);
    float GetWorldAnchorDistance(const Vector2f& localAnchorA, const Vector2f& localAnchorB);

protected:
    // What the anchored kinds' creations share before each fills its own definition.
    struct Creation
    {
        // With both bodies asked for: the two engine bodies, never null, and the
        // connected body's angle less the own body's (radians).
        b2Body* own = nullptr;
        b2Body* connected = nullptr;
        float relativeAngle = 0.0f;
        Vector2f localAnchorA;
        Vector2f localAnchorB;
    };
    // False when no engine joint can be made now: CanCreateJoint fails, or both bodies
    // are asked for and either side has no engine body (made on demand, own first).
    // Otherwise fills the creation, the anchors last (ConfigureAnchors).
    bool BeginCreation(Creation& creation, bool bothBodies);

    Vector2f m_Anchor;
    Vector2f m_ConnectedAnchor;
    bool m_AutoConfigureConnectedAnchor = true;
};

// Clamps to [low, high]; NaN gives low.
inline float Joint2DClamp(float value, float low, float high)
{
    if (!(value >= low))
        return low;
    return value > high ? high : value;
}

void RegisterJoint2DType();
void RegisterAnchoredJoint2DType();
