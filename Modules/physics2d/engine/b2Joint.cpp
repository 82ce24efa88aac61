/*
 * Implements what all joints share: common fields, text output that recreates a joint, and
 * creation and destruction by type. One macro table links each type to its class and definition
 * and generates both the size lookup and the construction switch, so a new type needs just one row
 * there.
 */
#include "Modules/physics2d/engine/b2Joint.h"

#include "Modules/physics2d/engine/b2BlockAllocator.h"
#include "Modules/physics2d/engine/b2JointTypes.h"

#include <new>

b2Joint::b2Joint(const b2JointDef& def)
    : m_type(def.type)
    , m_bodyA(def.bodyA)
    , m_bodyB(def.bodyB)
    , m_collideConnected(def.collideConnected)
    , m_userData(def.userData)
{
}

void b2Joint::Dump()
{
    b2Print("// Dump is not supported for this joint type.\n");
}

void b2Joint::DumpHeader(const char* definitionName) const
{
    b2Print("  %s jd;\n", definitionName);
    // The island index serves as the body's number in the printed text, so it must hold the body's
    // dump position when this runs.
    b2Print("  jd.bodyA = bodies[%d];\n", m_bodyA->m_islandIndex);
    b2Print("  jd.bodyB = bodies[%d];\n", m_bodyB->m_islandIndex);
    b2Print("  jd.collideConnected = bool(%d);\n", m_collideConnected ? 1 : 0);
}

void b2Joint::DumpFooter() const
{
    b2Print("  joints[%d] = m_world->CreateJoint(&jd);\n", m_index);
}

void b2DumpFloat(const char* name, float value)
{
    b2Print("  jd.%s = %.15lef;\n", name, double(value));
}

void b2DumpVec2(const char* name, const b2Vec2& value)
{
    b2Print("  jd.%s.Set(%.15lef, %.15lef);\n", name, double(value.x), double(value.y));
}

void b2DumpBool(const char* name, bool value)
{
    b2Print("  jd.%s = bool(%d);\n", name, value ? 1 : 0);
}

// Every joint type with its class and definition, in type order.
#define QUARN_B2_JOINT_TYPES(X)                                       \
    X(b2JointType_Revolute, b2RevoluteJoint, b2RevoluteJointDef)     \
    X(b2JointType_Prismatic, b2PrismaticJoint, b2PrismaticJointDef)  \
    X(b2JointType_Distance, b2DistanceJoint, b2DistanceJointDef)     \
    X(b2JointType_Pulley, b2PulleyJoint, b2PulleyJointDef)           \
    X(b2JointType_Mouse, b2MouseJoint, b2MouseJointDef)              \
    X(b2JointType_Gear, b2GearJoint, b2GearJointDef)                 \
    X(b2JointType_Wheel, b2WheelJoint, b2WheelJointDef)              \
    X(b2JointType_Weld, b2WeldJoint, b2WeldJointDef)                 \
    X(b2JointType_Friction, b2FrictionJoint, b2FrictionJointDef)     \
    X(b2JointType_Rope, b2RopeJoint, b2RopeJointDef)                 \
    X(b2JointType_Motor, b2MotorJoint, b2MotorJointDef)

int32_t b2Joint::SizeOfType(int32_t type)
{
    switch (type)
    {
#define QUARN_B2_JOINT_SIZE(Type, Class, Def) \
    case Type:                                \
        return int32_t(sizeof(Class));
        // Expands to one case per table row; type 9, for example, returns the size of
        // b2FrictionJoint.
        QUARN_B2_JOINT_TYPES(QUARN_B2_JOINT_SIZE)
#undef QUARN_B2_JOINT_SIZE
        default:
            return 0;
    }
}

b2Joint* b2Joint::CreateFromDef(const b2JointDef& def, b2BlockAllocator& allocator)
{
    int32_t size = SizeOfType(def.type);
    if (size == 0)
        return nullptr;
    // The size comes from the same table as the class built below, so the block always fits the
    // object.
    void* memory = allocator.Allocate(size);
    if (memory == nullptr)
        return nullptr;
    switch (def.type)
    {
#define QUARN_B2_JOINT_CREATE(Type, Class, Def) \
    case Type:                                  \
        return new (memory) Class(static_cast<const Def&>(def));
        // The downcast is unchecked: the definition object must really be the one that belongs to
        // its type field.
        QUARN_B2_JOINT_TYPES(QUARN_B2_JOINT_CREATE)
#undef QUARN_B2_JOINT_CREATE
        default:
            return nullptr;
    }
}

void b2Joint::DestroyAndFree(b2Joint* joint, b2BlockAllocator& allocator)
{
    // The size is looked up first because the type cannot be read once the destructor has run. The
    // destructor is virtual, so the derived class is destroyed as well, and the block goes back
    // with the size it was allocated with.
    int32_t size = SizeOfType(joint->m_type);
    joint->~b2Joint();
    if (size != 0)
        allocator.Release(joint, size);
}

#undef QUARN_B2_JOINT_TYPES
