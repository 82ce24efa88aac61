#pragma once

#include "Modules/physics2d/engine/b2ContactSolver.h"
#include "Modules/physics2d/engine/b2Joint.h"

// A body's entries of the island arrays, read at a joint's cached island index and
// written back when the joint is done with them.
struct b2JointBodyState
{
    b2Vec2 c;
    float a;
    b2Vec2 v;
    float w;

    void ReadPosition(const b2SolverContext& context, int32_t index)
    {
        c = context.positions[index].c;
        a = context.positions[index].a;
    }
    void ReadVelocity(const b2SolverContext& context, int32_t index)
    {
        v = context.velocities[index].v;
        w = context.velocities[index].w;
    }
    void WritePosition(const b2SolverContext& context, int32_t index) const
    {
        context.positions[index].c = c;
        context.positions[index].a = a;
    }
    void WriteVelocity(const b2SolverContext& context, int32_t index) const
    {
        context.velocities[index].v = v;
        context.velocities[index].w = w;
    }
};

// The point mass matrix (determinant rule) and the angular mass shared by the
// velocity-only joints (friction and motor).
void b2VelocityJointMasses(const b2JointBodyCache& a, const b2JointBodyCache& b, const b2Vec2& rA, const b2Vec2& rB, b2Matrix2* linearMass, float* angularMass);
