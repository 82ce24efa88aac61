/*
 * Picks a velocity for one agent by scoring candidates against nearby obstacles, in the agent's
 * own ground plane with the agent as a point at the origin. SetFrame comes first: it empties the
 * lists and sets the transform and size with which the Add methods turn world shapes into circles,
 * segments and walls. SampleVelocityAdaptive then calls Prepare, which completes the segments and
 * stores the weights that ScoreSample reads. It scores a pattern of rings, recentres a pattern of
 * half the size on the best candidate, repeats, and turns the result back to world space.
 */
#include "Modules/navigation/crowd/VelocitySampler.h"

#include "Modules/navigation/carving/ObstacleShapes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
    float Dot2(const Vector2f& a, const Vector2f& b) { return a.x * b.x + a.y * b.y; }
    float Length2(const Vector2f& v) { return std::sqrt(Dot2(v, v)); }

    // Entry and exit times of a point moving with rv through the circle at c of radius r.
    bool CircleTimes(const Vector2f& c, float r, const Vector2f& rv, float& t0, float& t1)
    {
        // Solves |c - rv * t| = r for t, with b as half the usual linear term. For c = (5, 0), r =
        // 1 and rv = (2, 0): a = 4, b = 10 and disc = 4, so t0 = 2 and t1 = 3. A circle being left
        // behind gives two negative times.
        const float a = Dot2(rv, rv);
        // A relative speed under 0.01 counts as no hit, which also keeps the divisions below away
        // from zero.
        if (a < 0.0001f)
            return false;
        const float b = Dot2(c, rv);
        const float disc = b * b - (Dot2(c, c) - r * r) * a;
        if (disc < 0.0f)
            return false;
        const float root = std::sqrt(disc);
        t0 = (b - root) / a;
        t1 = (b + root) / a;
        return true;
    }
}

void VelocitySampler::Reset()
{
    m_CircleCount = m_WallCount = m_SegmentCount = 0;
    m_AgentRadius = m_AgentHeight = 0.0f;
    m_Frame.SetIdentity();
}

void VelocitySampler::SetFrame(const Vector3f& position, const Quaternionf& rotation, float radius, float height)
{
    m_AgentRadius = radius;
    m_AgentHeight = height;
    m_CircleCount = m_WallCount = m_SegmentCount = 0;
    m_Frame.SetTRInverse(position, rotation);
}

Vector2f VelocitySampler::LocalPoint(const Vector3f& p) const
{
    const Vector3f local = m_Frame.MultiplyPoint3(p);
    return Vector2f(local.x, local.z);
}

Vector2f VelocitySampler::LocalVector(const Vector3f& v) const
{
    const Vector3f local = m_Frame.MultiplyVector3(v);
    return Vector2f(local.x, local.z);
}

void VelocitySampler::PushCircle(const Vector2f& position, const Vector2f& velocity, float radius, float weight)
{
    // A full list drops further entries silently, so callers should add what matters most first.
    if (m_CircleCount < kMaxEntries)
        m_Circles[m_CircleCount++] = Circle{position, velocity, radius, weight};
}

void VelocitySampler::PushSegment(const Vector2f& start, const Vector2f& end, const Vector2f& velocity, float radius, float weight)
{
    if (m_SegmentCount < kMaxEntries)
        m_Segments[m_SegmentCount++] = Segment{start, end, velocity, Vector2f(0, 0), Vector2f(0, 0), 0.0f, radius, weight};
}

void VelocitySampler::AddCircle(const Vector3f& position, const Vector3f& velocity, float radius, float weight)
{
    // Growing the circle by the agent's radius is what lets the agent be treated as a point.
    PushCircle(LocalPoint(position), LocalVector(velocity), radius + m_AgentRadius, weight);
}

void VelocitySampler::AddWallSegment(const Vector3f& start, const Vector3f& end)
{
    if (m_WallCount >= kMaxEntries)
        return;
    Vector2f s = LocalPoint(start), e = LocalPoint(end);
    Vector2f d = e - s;
    const float lengthSqr = Dot2(d, d);
    float t = lengthSqr > 0.0f ? std::clamp(Dot2(Vector2f(0, 0) - s, d) / lengthSqr, 0.0f, 1.0f) : 0.0f;
    const Vector2f nearest = s + d * t;
    if (Dot2(nearest, nearest) < 0.0025f)
    {
        // Touching: the wall moves so that the agent lies 0.025 behind its line.
        const float length = std::sqrt(lengthSqr);
        const Vector2f dir = length > 0.00001f ? d * (1.0f / length) : Vector2f(0, 0);
        const Vector2f normal(-dir.y, dir.x);
        // For a wall along +x the normal is (0, 1): with e.y = 0.01, k = 0.015 moves it to y =
        // 0.025. A wall already further out along its normal gets k = 0 and stays.
        const float k = std::max(0.0f, 0.025f - Dot2(normal, e));
        s = s + normal * k;
        e = e + normal * k;
    }
    else if ((-s.x) * d.y - (-s.y) * d.x < 0.0f)
        return; // its back faces the agent
    m_Walls[m_WallCount++] = Wall{s, e, 0.5f};
}

void VelocitySampler::AddCapsuleObstacle(const Vector3f& center, const Vector3f& extents, const Vector3f& up, const Vector3f& velocity)
{
    const Vector3f localCenter = m_Frame.MultiplyPoint3(center);
    const Vector3f localUp = m_Frame.MultiplyVector3(up);
    const Vector2f localVelocity = LocalVector(velocity);
    Vector2f first(0, 0), second(0, 0);
    float radius = 0.0f;
    const int kind = CapsuleSliceToSegment(localCenter, extents, localUp, 0.0f, m_AgentHeight, first, second, radius);
    // Kind 1 gives a single circle. Kind 2 gives a circle at each end and the band between them,
    // which together form the stretched outline.
    if (kind >= 1)
        PushCircle(first, localVelocity, radius + m_AgentRadius, 1.0f);
    if (kind == 2)
    {
        PushCircle(second, localVelocity, radius + m_AgentRadius, 1.0f);
        PushSegment(first, second, localVelocity, radius + m_AgentRadius, 1.0f);
    }
}

void VelocitySampler::AddBoxObstacle(const Vector3f& center, const Vector3f& extents, const Vector3f& axisX, const Vector3f& axisY, const Vector3f& axisZ,
    const Vector3f& velocity)
{
    Vector3f corners[8];
    CalculateBoxCorners(corners, m_Frame.MultiplyPoint3(center), extents, m_Frame.MultiplyVector3(axisX), m_Frame.MultiplyVector3(axisY),
        m_Frame.MultiplyVector3(axisZ));
    const Vector2f localVelocity = LocalVector(velocity);
    float segments[4 * 12];
    float vertices[2 * 12];
    const int n = BuildBoxSliceSegments(corners, 0.0f, m_AgentHeight, m_AgentRadius, segments, vertices);
    if (n < 3)
        return;
    bool flagged[12] = {};
    // Edge k runs from vertex k - 1 to vertex k; the offset segment of that edge is
    // segment k - 1.
    for (int k = 0; k < n; ++k)
    {
        const int previous = k == 0 ? n - 1 : k - 1;
        const Vector2f a(vertices[2 * previous], vertices[2 * previous + 1]), b(vertices[2 * k], vertices[2 * k + 1]);
        const float* offset = segments + 4 * previous;
        const Vector2f os(offset[0], offset[1]), oe(offset[2], offset[3]);
        const Vector2f od = oe - os;
        const float odLength = Dot2(od, od);
        const float t = odLength > 0.0f ? std::clamp(Dot2(Vector2f(0, 0) - os, od) / odLength, 0.0f, 1.0f) : 0.0f;
        const Vector2f nearest = os + od * t;
        const bool near = Dot2(nearest, nearest) < 0.0025f;
        // An edge has its outside on the left. From a = (1, -1) to b = (1, 1) the value is 2 * -1
        // - 0 = -2, so the agent at the origin is outside.
        const bool outside = (b.y - a.y) * (-a.x) - (b.x - a.x) * (-a.y) <= 0.0f;
        flagged[k] = near || outside;
    }
    // A flagged edge k adds its segment and a circle at its end; its start gets a circle from the
    // else branch unless the edge before is flagged and has added it. With only edge 2 flagged,
    // vertex 1 gets a circle at k = 1, then edge 2 and vertex 2 follow at k = 2, so no corner is
    // doubled.
    for (int k = 0; k < n; ++k)
    {
        const int previous = k == 0 ? n - 1 : k - 1;
        const int next = (k + 1) % n;
        const Vector2f point(vertices[2 * k], vertices[2 * k + 1]);
        if (flagged[k])
        {
            // The plain edge is pushed, not its offset copy, because the radius already adds the
            // agent's size.
            PushSegment(Vector2f(vertices[2 * previous], vertices[2 * previous + 1]), point, localVelocity, m_AgentRadius, 1.0f);
            PushCircle(point, localVelocity, m_AgentRadius, 1.0f);
        }
        else if (flagged[next])
            PushCircle(point, localVelocity, m_AgentRadius, 1.0f);
    }
}

// Has to run after the last Add call: the midpoint, direction and half length that ScoreSample
// uses are zero in a segment until they are set here. maxSpeed and horizon must not be zero, as
// both are divided by; SampleVelocityAdaptive returns early for such values.
void VelocitySampler::Prepare(const AvoidanceSettings& settings, float maxSpeed, float horizon)
{
    for (int32_t i = 0; i < m_SegmentCount; ++i)
    {
        Segment& segment = m_Segments[i];
        const Vector2f d = segment.end - segment.start;
        const float length = Length2(d);
        segment.midpoint = (segment.start + segment.end) * 0.5f;
        if (length < 0.000001f)
        {
            segment.direction = Vector2f(0, 0);
            segment.halfLength = 0.0f;
        }
        else
        {
            segment.direction = d * (1.0f / length);
            segment.halfLength = 0.5f * length;
        }
    }
    m_SampleSettings = settings;
    m_Horizon = horizon;
    m_InvMaxSpeed = 1.0f / maxSpeed;
    m_InvHorizon = 1.0f / horizon;
}

float VelocitySampler::ScoreSample(const Vector2f& v, const Vector2f& velocity, const Vector2f& desired) const
{
    float tmin = m_Horizon;
    for (int32_t i = 0; i < m_CircleCount; ++i)
    {
        const Circle& circle = m_Circles[i];
        // The weight sets whose motion the candidate is measured against: 1 takes the obstacle's
        // velocity alone, 0.5 the mean of its velocity and the agent's current one, so that both
        // share the avoiding.
        const Vector2f rv = v - (velocity * (1.0f - circle.weight) + circle.velocity * circle.weight);
        float t0 = 0.0f, t1 = 0.0f;
        if (!CircleTimes(circle.position, circle.radius, rv, t0, t1))
            continue;
        // Already overlapping: the time is replaced by one that grows as the way out gets shorter.
        // With t0 = -1 and t1 = 4 it is 0.5, with t0 = -3 and t1 = 1 it is 6, so candidates that
        // leave quickly score better.
        if (t0 < 0.0f && t1 > 0.0f)
            t0 = -2.0f * t0 / t1;
        if (t0 >= 0.0f && t0 < tmin)
            tmin = t0;
    }
    for (int32_t i = 0; i < m_SegmentCount; ++i)
    {
        const Segment& segment = m_Segments[i];
        const Vector2f rv = v - (velocity * (1.0f - segment.weight) + segment.velocity * segment.weight);
        float t0 = 0.0f, t1 = 0.0f;
        if (segment.halfLength < 0.000001f)
        {
            if (!CircleTimes(segment.midpoint, segment.radius, rv, t0, t1))
                continue;
        }
        else
        {
            const Vector2f n(-segment.direction.y, segment.direction.x);
            const float rn = Dot2(rv, n), rd = Dot2(rv, segment.direction);
            // The agent's position relative to the band's middle, split across and along the
            // segment. For a segment from (-1, 3) to (1, 3), radius 0.5 and rv = (0, 1): rn = 1
            // and pn = -3, so the band is entered at 2.5 and left at 3.5.
            const float pn = -Dot2(segment.midpoint, n), pd = -Dot2(segment.midpoint, segment.direction);
            const bool across = std::fabs(rn) > 0.000001f, along = std::fabs(rd) > 0.000001f;
            if (!across && !along)
                continue;
            float enterN = -FLT_MAX, exitN = FLT_MAX, enterD = -FLT_MAX, exitD = FLT_MAX;
            if (across)
            {
                const float a = (segment.radius - pn) / rn, b = (-segment.radius - pn) / rn;
                enterN = std::min(a, b);
                exitN = std::max(a, b);
            }
            if (along)
            {
                const float a = (segment.halfLength - pd) / rd, b = (-segment.halfLength - pd) / rd;
                enterD = std::min(a, b);
                exitD = std::max(a, b);
            }
            t0 = std::max(enterN, enterD);
            t1 = std::min(exitN, exitD);
            if (t1 < t0)
                continue;
        }
        if (t0 < 0.0f && t1 > 0.0f)
            t0 = -2.0f * t0 / t1;
        // Hits at a segment's middle count half as soon as those at its ends.
        const Vector2f se = segment.end - segment.start;
        // In that example the hit lies at u = 0.5, so the factor is 0.5 and 2.5 becomes 1.25; at u
        // = 0 or 1 the factor is 1.
        const float seLength = Dot2(se, se);
        const float u = seLength > 0.0f ? std::clamp(Dot2(rv * t0 - segment.start, se) / seLength, 0.0f, 1.0f) : 0.0f;
        const float centred = 1.0f - 2.0f * u;
        t0 *= 0.5f + 0.5f * centred * centred;
        if (t0 >= 0.0f && t0 < tmin)
            tmin = t0;
    }
    for (int32_t i = 0; i < m_WallCount; ++i)
    {
        const Wall& wall = m_Walls[i];
        const Vector2f w = wall.end - wall.start;
        // Walls stand still, so v is used as it is. For a wall from (-1, 2) to (1, 2) and v = (0,
        // 1): g = 2, t = 2 and s = 0.5, a hit halfway along the wall. A g near zero means parallel
        // motion or a wall without length.
        const float g = w.x * v.y - w.y * v.x;
        if (std::fabs(g) < 0.000001f)
            continue;
        const Vector2f o = Vector2f(0, 0) - wall.start;
        float t = (w.y * o.x - w.x * o.y) / g;
        const float s = (o.x * v.y - o.y * v.x) / g;
        if (t < 0.0f || s < 0.0f || s > 1.0f)
            continue;
        // With the time scale of 0.5 a wall hit at 2 counts as one at 4, so walls press less than
        // other obstacles.
        t /= wall.timeScale;
        tmin = std::min(tmin, t);
    }
    const AvoidanceSettings& settings = m_SampleSettings;
    // The 0.1 bounds the last term: it runs from 10 times the weight for an immediate hit down to
    // weight / 1.1 when nothing is hit within the horizon.
    return settings.desiredVelocityWeight * Length2(v - desired) * m_InvMaxSpeed + settings.currentVelocityWeight * Length2(v - velocity) * m_InvMaxSpeed +
        settings.impactTimeWeight / (tmin * m_InvHorizon + 0.1f);
}

int32_t VelocitySampler::SampleVelocityAdaptive(Vector3f& out, const Vector3f& velocity, const Vector3f& steering, const AvoidanceSettings& settings,
    float maxSpeed, float horizon)
{
    // Segments need no test of their own, because the methods that push one also push a circle.
    if (horizon < 0.00001f || (m_CircleCount == 0 && m_WallCount == 0))
    {
        out = steering;
        return 0;
    }
    out = Vector3f(0, 0, 0);
    if (maxSpeed < 0.00001f)
        return 0;
    Prepare(settings, maxSpeed, horizon);
    const Vector2f vel = LocalVector(velocity), dvel = LocalVector(steering);
    // These clamps keep the pattern within its 22 entries: the centre plus at most 3 rings of 7.
    const int32_t divisions = std::clamp<int32_t>(settings.divisions, 1, 7);
    const int32_t rings = std::clamp<int32_t>(settings.rings, 1, 3);
    const float step = 2.0f * 3.14159265358979f / float(divisions);
    const float start = std::atan2(dvel.y, dvel.x);
    Vector2f pattern[22];
    int32_t points = 0;
    pattern[points++] = Vector2f(0, 0);
    for (int32_t ring = 0; ring < rings; ++ring)
    {
        // The outermost ring comes first: three rings have radii 1, 2/3 and 1/3. Each odd ring is
        // turned by half a step, so its points fall between those of its neighbours.
        const float radius = float(rings - ring) / float(rings);
        const float first = start + ((ring & 1) != 0 ? 0.5f * step : 0.0f);
        for (int32_t j = 0; j < divisions; ++j)
            pattern[points++] = Vector2f(std::cos(first + float(j) * step), std::sin(first + float(j) * step)) * radius;
    }
    // The second term shifts the pattern sideways by 4% of the steering speed: dvel = (0, 2) adds
    // (0.08, 0). Agents meeting head-on thus each lean to the same side of their own course
    // instead of mirroring each other.
    Vector2f centre = dvel * settings.velocityBias + Vector2f(dvel.y, -dvel.x) * 0.04f;
    float spread = (1.0f - settings.velocityBias) * maxSpeed;
    int32_t scored = 0;
    for (int32_t pass = 0; pass < settings.depth; ++pass)
    {
        Vector2f best(0, 0);
        float bestPenalty = FLT_MAX;
        for (int32_t k = 0; k < points; ++k)
        {
            // The steering velocity itself is tried first and wins ties, since a later candidate
            // must be strictly better. In later passes k = 0 is the previous best again, so
            // refining does not lose it.
            const Vector2f candidate = pass == 0 && k == 0 ? dvel : centre + pattern[k] * spread;
            if (Length2(candidate) > maxSpeed + 0.001f)
                continue;
            const float penalty = ScoreSample(candidate, vel, dvel);
            ++scored;
            if (penalty < bestPenalty)
            {
                bestPenalty = penalty;
                best = candidate;
            }
        }
        // With a bias of 0.5 and a maximum speed of 4, the passes search radii of 2, 1, 0.5 and so
        // on.
        spread *= 0.5f;
        centre = best;
    }
    // Back to world space: the frame's rotation part is the inverse rotation, whose
    // transpose turns it back.
    Matrix4x4f toWorld = m_Frame;
    toWorld.Transpose();
    out = toWorld.MultiplyVector3(Vector3f(centre.x, 0.0f, centre.y));
    return scored;
}
