#pragma once

#include "Modules/physics2d/Physics2DLists.h"
#include "Runtime/math/Vector2.h"

class Behaviour;

// What the manager's joint breaking needs of a joint component with a finite break
// force or torque: the two limits, the reaction over a step and the component that
// receives "OnJointBreak2D" and is destroyed afterwards. The joint links its node into
// the manager's breakable-joint list (Physics2DWorldManager::AddBreakableJoint) and
// unlinks it before it goes away. Main thread only.
class Physics2DBreakableJoint
{
public:
    Physics2DBreakableJoint() { m_BreakableNode.owner = this; }
    Physics2DBreakableJoint(const Physics2DBreakableJoint&) = delete;
    Physics2DBreakableJoint& operator=(const Physics2DBreakableJoint&) = delete;

    virtual float GetBreakForce() const = 0;
    virtual float GetBreakTorque() const = 0;
    // The reaction force and torque of the last step of the given length.
    virtual Vector2f GetReactionForce(float step) = 0;
    virtual float GetReactionTorque(float step) = 0;
    virtual Behaviour& GetJointBehaviour() = 0;

    Physics2DListNode m_BreakableNode;

protected:
    ~Physics2DBreakableJoint() { m_BreakableNode.Unlink(); }
};
