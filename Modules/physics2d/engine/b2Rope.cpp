/*
 * Simulates a chain of point masses by moving the points first and correcting them afterwards.
 * Initialize copies the setup and takes rest lengths and rest angles from the starting shape. Step
 * predicts new positions, lets SolveStretch and SolveBend push them back towards that shape, then
 * derives the velocities from the distance really moved. Neighbouring constraints share points, so
 * each correction is already seen by the next one in the same sweep.
 */
#include "Modules/physics2d/engine/b2Rope.h"

#include "Modules/physics2d/engine/b2DebugDrawer.h"

b2Rope::~b2Rope()
{
    FreeArrays();
}

// Pointers and count are cleared together, which leaves a valid empty rope that Initialize can
// fill again. Arrays that were not allocated reach b2Free as null.
void b2Rope::FreeArrays()
{
    b2Free(m_positions);
    b2Free(m_previous);
    b2Free(m_velocities);
    b2Free(m_inverseMasses);
    b2Free(m_restLengths);
    b2Free(m_restAngles);
    m_positions = m_previous = m_velocities = nullptr;
    m_inverseMasses = m_restLengths = m_restAngles = nullptr;
    m_count = 0;
}

// Signed turn from d1 to d2, between -pi and pi, positive counter-clockwise. Both arguments scale
// with the lengths, so no normalising is needed: (1, 0) and (0, 1) give atan2(1, 0), a quarter
// turn.
static float RopeAngle(const b2Vec2& d1, const b2Vec2& d2)
{
    return std::atan2(b2Cross(d1, d2), b2Dot(d1, d2));
}

void b2Rope::Initialize(const b2RopeSetup& setup)
{
    FreeArrays();
    m_count = setup.count;
    if (m_count <= 0)
    {
        m_count = 0;
        return;
    }
    // b2Alloc runs no constructors, so the loop below has to set each element of these four
    // arrays.
    m_positions = static_cast<b2Vec2*>(b2Alloc(int32_t(m_count * sizeof(b2Vec2))));
    m_previous = static_cast<b2Vec2*>(b2Alloc(int32_t(m_count * sizeof(b2Vec2))));
    m_velocities = static_cast<b2Vec2*>(b2Alloc(int32_t(m_count * sizeof(b2Vec2))));
    m_inverseMasses = static_cast<float*>(b2Alloc(int32_t(m_count * sizeof(float))));
    for (int32_t i = 0; i < m_count; ++i)
    {
        m_positions[i] = setup.points[i];
        m_previous[i] = setup.points[i];
        m_velocities[i].SetZero();
        // A mass of 0 or less becomes inverse mass 0 and pins the point: gravity skips it and
        // corrections are scaled by 0. Mass 4 gives 0.25.
        m_inverseMasses[i] = setup.masses[i] > 0.0f ? 1.0f / setup.masses[i] : 0.0f;
    }
    // A length needs two points and an angle three, so 5 points have 4 lengths and 3 angles. With
    // a single point both arrays stay null.
    int32_t lengthCount = m_count - 1;
    int32_t angleCount = m_count - 2;
    if (lengthCount > 0)
    {
        m_restLengths = static_cast<float*>(b2Alloc(int32_t(lengthCount * sizeof(float))));
        for (int32_t i = 0; i < lengthCount; ++i)
            m_restLengths[i] = b2Distance(m_positions[i], m_positions[i + 1]);
    }
    if (angleCount > 0)
    {
        m_restAngles = static_cast<float*>(b2Alloc(int32_t(angleCount * sizeof(float))));
        for (int32_t i = 0; i < angleCount; ++i)
            m_restAngles[i] = RopeAngle(m_positions[i + 1] - m_positions[i], m_positions[i + 2] - m_positions[i + 1]);
    }
    m_gravity = setup.gravity;
    m_damping = setup.damping;
    m_stretchStiffness = setup.stretchStiffness;
    m_bendStiffness = setup.bendStiffness;
}

void b2Rope::Step(float h, int32_t iterations)
{
    if (h == 0.0f)
        return;
    // The exponential stays between 0 and 1 for positive h and damping, so a long step cannot
    // reverse the velocity. Damping 0.1 over h = 1 keeps about 0.905 of it.
    float d = std::exp(-h * m_damping);
    for (int32_t i = 0; i < m_count; ++i)
    {
        m_previous[i] = m_positions[i];
        if (m_inverseMasses[i] > 0.0f)
            m_velocities[i] += h * m_gravity;
        m_velocities[i] *= d;
        m_positions[i] += h * m_velocities[i];
    }
    // Bending moves points and so disturbs the lengths; the second stretch pass repairs them
    // before the next round.
    for (int32_t i = 0; i < iterations; ++i)
    {
        SolveStretch();
        SolveBend();
        SolveStretch();
    }
    // Replaces the predicted velocities, so whatever the constraints took away is gone from the
    // motion too.
    float invH = 1.0f / h;
    for (int32_t i = 0; i < m_count; ++i)
        m_velocities[i] = invH * (m_positions[i] - m_previous[i]);
}

void b2Rope::SolveStretch()
{
    for (int32_t i = 0; i < m_count - 1; ++i)
    {
        b2Vec2 p1 = m_positions[i];
        b2Vec2 p2 = m_positions[i + 1];
        b2Vec2 d = p2 - p1;
        float length = d.Length();
        // Coinciding points have no direction: d stays almost zero, and so does the correction.
        if (length >= b2_epsilon)
            d *= 1.0f / length;
        else
            length = 0.0f;
        float m1 = m_inverseMasses[i];
        float m2 = m_inverseMasses[i + 1];
        if (m1 + m2 == 0.0f)
            continue;
        // The lighter point takes the larger share. With equal masses, rest length 1, length 1.5
        // and stiffness 0.9, error is -0.5 and each point moves 0.225 inwards, leaving 1.05.
        float s1 = m1 / (m1 + m2);
        float s2 = m2 / (m1 + m2);
        float error = m_restLengths[i] - length;
        p1 -= m_stretchStiffness * s1 * error * d;
        p2 += m_stretchStiffness * s2 * error * d;
        m_positions[i] = p1;
        m_positions[i + 1] = p2;
    }
}

void b2Rope::SolveBend()
{
    for (int32_t i = 0; i < m_count - 2; ++i)
    {
        b2Vec2 p1 = m_positions[i];
        b2Vec2 p2 = m_positions[i + 1];
        b2Vec2 p3 = m_positions[i + 2];
        float m1 = m_inverseMasses[i];
        float m2 = m_inverseMasses[i + 1];
        float m3 = m_inverseMasses[i + 2];
        b2Vec2 d1 = p2 - p1;
        b2Vec2 d2 = p3 - p2;
        float l1 = d1.LengthSquared();
        float l2 = d2.LengthSquared();
        // The angle is undefined for a zero segment, and l1 and l2 are divisors below.
        if (l1 * l2 == 0.0f)
            continue;
        float angle = RopeAngle(d1, d2);
        // jd1 and jd2 tell how the angle changes with d1 and d2; j1, j2 and j3 carry that over to
        // the three points. They add up to zero, so the correction does not push the rope as a
        // whole when the masses are equal.
        b2Vec2 jd1 = (-1.0f / l1) * b2Vec2(-d1.y, d1.x);
        b2Vec2 jd2 = (1.0f / l2) * b2Vec2(-d2.y, d2.x);
        b2Vec2 j1 = -jd1;
        b2Vec2 j2 = jd1 - jd2;
        b2Vec2 j3 = jd2;
        float mass = m1 * b2Dot(j1, j1) + m2 * b2Dot(j2, j2) + m3 * b2Dot(j3, j3);
        if (mass == 0.0f)
            continue;
        mass = 1.0f / mass;
        float c = angle - m_restAngles[i];
        // Takes the short way round: rest angle 3 and angle -3 give c = -6, which becomes about
        // 0.28 after one full turn is added.
        while (c > b2_pi)
        {
            angle -= b2_twoPi;
            c = angle - m_restAngles[i];
        }
        while (c < -b2_pi)
        {
            angle += b2_twoPi;
            c = angle - m_restAngles[i];
        }
        float impulse = -m_bendStiffness * mass * c;
        p1 += (m1 * impulse) * j1;
        p2 += (m2 * impulse) * j2;
        p3 += (m3 * impulse) * j3;
        m_positions[i] = p1;
        m_positions[i + 1] = p2;
        m_positions[i + 2] = p3;
    }
}

// Replaces the rest angles taken from the starting shape; 0 asks for a straight rope.
void b2Rope::SetAngle(float angle)
{
    for (int32_t i = 0; i < m_count - 2; ++i)
        m_restAngles[i] = angle;
}

void b2Rope::Draw(b2DebugDrawer& drawer) const
{
    const b2DrawColor color(0.4f, 0.5f, 0.7f);
    for (int32_t i = 0; i < m_count - 1; ++i)
        drawer.DrawSegment(m_positions[i], m_positions[i + 1], color);
}
