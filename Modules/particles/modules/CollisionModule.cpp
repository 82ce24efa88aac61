/*
 * Finds where particles hit planes or scene colliders and makes them bounce, slow down, age or
 * die. Detection and response are separate: CollidePlanes, or CollideWorld with CollideCached,
 * appends records, and ApplyResponse later turns those records into new positions, velocities and
 * ages. For planes the order is PreparePlanes, CollidePlanes, ReleasePlanes; for the world,
 * EnsureCache has to run before a step that uses the voxel cache. The cache carries surfaces found
 * by sweeps over to later steps, so that only a budgeted window of particles is swept each time.
 * The module's random generator advances with the records handled, so responses depend on the
 * collisions before them.
 */
#include "Modules/particles/modules/CollisionModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"
#include "Runtime/math/CollisionVoxelCache.h"
#include "Runtime/math/SweptSphereBatch4.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/VectorGeometry.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/utilities/CRC32.h"

#include <cmath>
#include <new>
#include <cstring>

namespace
{
// The index in this table is the one decoded by the switch and parity tests of GetAnimatedProperty
// and SetAnimatedProperty, so all three have to change together.
const char* const kPropertyNames[CollisionModule::kPropertyCount] = {
    "CollisionModule.enabled",
    "CollisionModule.m_Dampen.scalar",
    "CollisionModule.m_Dampen.minScalar",
    "CollisionModule.m_Bounce.scalar",
    "CollisionModule.m_Bounce.minScalar",
    "CollisionModule.m_EnergyLossOnCollision.scalar",
    "CollisionModule.m_EnergyLossOnCollision.minScalar",
    "CollisionModule.minKillSpeed",
    "CollisionModule.maxKillSpeed",
    "CollisionModule.collidesWithDynamic",
    "CollisionModule.radiusScale",
    "CollisionModule.colliderForce",
};

// The float just above 100 %: the particle is dead and removed by the core.
constexpr float kDeadAgePercent = 100.00000762939453f;

// Normal and distance scaled together so the normal has unit length. Components of
// at most 1e-5 count as zero, so a nearly axis-aligned plane becomes exactly aligned;
// a zero normal gives (0, 1, 0) and distance 0.
void NormalizePlane(Vector3f& normal, float& d)
{
    float invLength = 0.0f;
    normal = NormalizeRobust(normal, invLength, 1e-5f);
    // Scaling the distance by the same factor keeps the plane where it was: normal (0, 2, 0) with
    // d -6 and normal (0, 1, 0) with d -3 both describe y = 3.
    d *= invLength;
}

// The velocity a particle really moves with: own plus animated part, times the optional scale.
// ApplyResponse undoes these steps in reverse order when it writes the own velocity back, so a
// change here needs the matching change there.
Vector3f TotalVelocity(const ParticleArrays& particles, size_t i)
{
    Vector3f v(particles.velocity[0][i] + particles.animatedVelocity[0][i], particles.velocity[1][i] + particles.animatedVelocity[1][i],
        particles.velocity[2][i] + particles.animatedVelocity[2][i]);
    return particles.hasVelocityScale ? v * particles.velocityScale[i] : v;
}

Vector3f PositionOf(const ParticleArrays& particles, size_t i)
{
    return Vector3f(particles.position[0][i], particles.position[1][i], particles.position[2][i]);
}

// The largest axis is taken because a particle collides as a sphere, whatever its shape; callers
// multiply the result by half the radius scale to get a radius.
float CollisionSize(const ParticleArrays& particles, size_t i)
{
    const ParticleArrays::FloatStream* sizes = particles.hasCurrentSize ? particles.currentSize : particles.startSize;
    float size = sizes[0][i];
    if (particles.has3DSize)
        size = std::max(size, std::max(sizes[1][i], sizes[2][i]));
    return size;
}
} // namespace

CollisionModule::CollisionModule(MemoryLabel label)
    : ParticleSystemModule(false)
    , type(0)
    , collisionMode(0)
    , colliderForce(0.0f)
    , multiplyColliderForceByCollisionAngle(1)
    , multiplyColliderForceByParticleSpeed(0)
    , multiplyColliderForceByParticleSize(0)
    , m_Dampen(label)
    , m_Bounce(label)
    , m_EnergyLossOnCollision(label)
    , minKillSpeed(0.0f)
    , maxKillSpeed(10000.0f)
    , radiusScale(1.0f)
    , collidesWithDynamic(1)
    , maxCollisionShapes(256)
    , interiorCollisions(0)
    , collidesWith(0xFFFFFFFFu)
    , quality(0)
    , voxelSize(0.5f)
    , collisionMessages(0)
    , planes {}
    , m_Random(0)
{
    // Repeats the defaults from the initialisers and sets the three curves, which have no constant
    // before this. The random generator and the cache are left alone by a reset.
    Reset();
}

CollisionModule::~CollisionModule() = default;

void CollisionModule::Reset()
{
    SetEnabled(false);
    type = 0;
    collisionMode = 0;
    colliderForce = 0.0f;
    multiplyColliderForceByCollisionAngle = 1;
    multiplyColliderForceByParticleSpeed = 0;
    multiplyColliderForceByParticleSize = 0;
    m_Dampen.Reset(kMinMaxCurveConstant, 0.0f);
    // Bounce 1 with dampen 0 and loss 0 is a perfect mirror reflection that costs neither speed
    // nor lifetime.
    m_Bounce.Reset(kMinMaxCurveConstant, 1.0f);
    m_EnergyLossOnCollision.Reset(kMinMaxCurveConstant, 0.0f);
    minKillSpeed = 0.0f;
    maxKillSpeed = 10000.0f;
    radiusScale = 1.0f;
    collidesWithDynamic = 1;
    maxCollisionShapes = 256;
    interiorCollisions = 0;
    collidesWith = 0xFFFFFFFFu;
    quality = 0;
    voxelSize = 0.5f;
    collisionMessages = 0;
    for (int32_t& plane : planes)
        plane = 0;
}

void CollisionModule::Clamp()
{
    type = std::clamp(type, 0, 1);
    collisionMode = std::clamp(collisionMode, 0, 1);
    colliderForce = AtLeast(colliderForce, 0.0f);
    ClampModuleCurve(m_Dampen, 0.0f, 1.0f);
    // Bounce may go up to 2, which doubles the speed along the normal; dampen and energy loss are
    // shares and stop at 1.
    ClampModuleCurve(m_Bounce, 0.0f, 2.0f);
    ClampModuleCurve(m_EnergyLossOnCollision, 0.0f, 1.0f);
    minKillSpeed = AtLeast(minKillSpeed, 0.0f);
    maxKillSpeed = AtLeast(maxKillSpeed, 0.0f);
    radiusScale = AtLeast(radiusScale, 0.0001f);
    maxCollisionShapes = std::max(maxCollisionShapes, 0);
    quality = std::clamp(quality, 0, 2);
    // The voxel size stays above 0 because the length of the cached sweeps is a multiple of it.
    voxelSize = AtLeast(voxelSize, 0.0001f);
}

// Builds one plane per usable Transform, in world space or, given a matrix, in the particles'
// local space. The array belongs to the caller until ReleasePlanes; on each early return out is
// null and count 0, so releasing is fine in that case too.
void CollisionModule::PreparePlanes(CollisionPlane*& out, size_t& count, const Matrix4x4f* worldToLocal) const
{
    out = nullptr;
    count = 0;
    if (type != 0)
        return;
    const Transform* transforms[kMaxPlanes] = {};
    size_t found = 0;
    for (int i = 0; i < kMaxPlanes; ++i)
    {
        // A plane whose Transform is not loaded yet is loaded from its file.
        Object* object = planes[i] != 0 ? InstanceIDToObject(planes[i]) : nullptr;
        // The slots hold plain instance IDs that could name another kind of object, so the type is
        // checked before the cast. Unusable slots are skipped and the remaining planes move up
        // without gaps.
        const Transform* transform = object != nullptr && object->IsDerivedFrom(&Transform::s_TypeRecord) ? static_cast<const Transform*>(object) : nullptr;
        if (transform != nullptr)
            transforms[found++] = transform;
    }
    if (found == 0)
        return;
    out = static_cast<CollisionPlane*>(MallocWithLabel(sizeof(CollisionPlane) * found, 16, kMemTempJobAlloc, 0, __FILE__, __LINE__));
    if (out == nullptr)
        return;
    for (size_t i = 0; i < found; ++i)
    {
        CollisionPlane& plane = out[i];
        const Vector3f position = transforms[i]->GetPosition();
        // The plane passes through the Transform's position and faces along its up axis. An
        // unrotated Transform at (0, 3, 0) gives normal (0, 1, 0) and d -3, so a point at y = 5
        // has distance 2.
        plane.normal = RotateVectorByQuat(transforms[i]->GetRotation(), Vector3f(0.0f, 1.0f, 0.0f));
        plane.d = -Dot(plane.normal, position);
        NormalizePlane(plane.normal, plane.d);
        plane.transformID = transforms[i]->GetInstanceID();
        if (worldToLocal != nullptr)
        {
            // A point of the plane and its normal into the local space.
            const Vector3f point = worldToLocal->MultiplyPoint3(plane.normal * -plane.d);
            Vector3f normal = worldToLocal->MultiplyVector3(plane.normal);
            const float length = Magnitude(normal);
            // A matrix that flattens the normal to almost nothing would cause a division by zero;
            // a fixed axis is used instead.
            normal = length > 1e-5f ? normal / length : Vector3f(0.0f, 0.0f, 1.0f);
            plane.normal = normal;
            plane.d = -Dot(normal, point);
            NormalizePlane(plane.normal, plane.d);
        }
    }
    // Set last, so that the count is non-zero only together with a filled array.
    count = found;
}

void CollisionModule::ReleasePlanes(CollisionPlane*& planeList, size_t& count)
{
    // Frees with the same label PreparePlanes allocated with, then clears both values so that a
    // second call does nothing.
    if (planeList != nullptr)
        FreeWithLabel(planeList, kMemTempJobAlloc);
    planeList = nullptr;
    count = 0;
}

// Appends at most one record per particle from first onwards. The planes must be in the same space
// as the particle positions, since no conversion is done here.
void CollisionModule::CollidePlanes(const CollisionPlane* planeList, size_t planeCount, const ParticleArrays& particles, size_t first,
    dynamic_array<ParticleCollisionRecord>& records) const
{
    const float radiusFactor = 0.5f * radiusScale;
    for (size_t i = first; i < particles.GetParticleCount(); ++i)
    {
        const Vector3f x = PositionOf(particles, i);
        const Vector3f v = TotalVelocity(particles, i);
        const float radius = CollisionSize(particles, i) * radiusFactor;
        for (size_t j = 0; j < planeCount; ++j)
        {
            const CollisionPlane& plane = planeList[j];
            const float distance = Dot(plane.normal, x) + plane.d;
            // Only particles farther than their radius on the front side are skipped. One that is
            // already behind the plane has a negative distance and counts as a hit.
            if (distance > radius)
                continue;
            const float along = Dot(plane.normal, v);
            // Motion parallel to the plane has no time of contact and would divide by zero, so the
            // next plane is tried.
            if (along == 0.0f)
                continue;
            // The time at which the centre is exactly one radius from the plane, usually in the
            // past. Distance 0.2, radius 0.5 and speed -3 along the normal give t = -0.1, and 0.2
            // + 0.3 is again 0.5. The recorded point is thus a position of the centre, not a spot
            // on the plane.
            const float t = -(distance - radius) / along;
            records.push_back(ParticleCollisionRecord { uint32_t(i), x, v, plane.normal, x + v * t, plane.transformID, plane.transformID });
            // The first plane hit in list order wins, even if a later one was reached earlier.
            break;
        }
    }
}

void CollisionModule::EnsureCache()
{
    // Created once, on the first call with type 1 and quality above 0; later calls keep the cache
    // and what it holds.
    if (m_Cache == nullptr && type == 1 && quality > 0)
        m_Cache.reset(new (NewWithLabel(sizeof(CollisionVoxelCache), kMemParticles, 16)) CollisionVoxelCache());
}

void CollisionModule::CacheDelete::operator()(CollisionVoxelCache* cache) const
{
    // Has to name the label used in EnsureCache, as the memory was taken under it.
    QuarnDelete(cache, kMemParticles);
}

ParticleCollisionQuerySettings CollisionModule::GetQuerySettings() const
{
    ParticleCollisionQuerySettings settings;
    settings.layerMask = collidesWith;
    settings.maxCollisionShapes = maxCollisionShapes;
    settings.colliderForce = colliderForce;
    // Dynamic colliders are queried only at quality 0. Above that, surfaces are remembered for
    // later steps, by which time a moving collider may be elsewhere.
    settings.dynamicColliders = quality == 0 && collidesWithDynamic != 0;
    settings.multiplyBySize = multiplyColliderForceByParticleSize != 0;
    settings.multiplyBySpeed = multiplyColliderForceByParticleSpeed != 0;
    settings.multiplyByAngle = multiplyColliderForceByCollisionAngle != 0;
    return settings;
}

// Sweeps particles against the scene and appends the hits in simulation space. Without the cache
// every particle from first is swept; with it only a window is, and the others are looked up. The
// budget and the next start are both read and written, so one query frame can be spread over
// several calls.
void CollisionModule::CollideWorld(dynamic_array<ParticleCollisionRecord>& records, const ParticleArrays& particles, size_t first,
    const CollisionWorldStep& step)
{
    const size_t count = particles.GetParticleCount();
    if ((step.raycasts == nullptr && step.physics2D == nullptr) || first >= count || step.queryBudget == nullptr || step.nextQueryStart == nullptr)
        return;
    const bool cached = UsesCache();
    const uint64_t budget = uint64_t(std::max<int64_t>(*step.queryBudget, 0));
    const uint64_t next = uint64_t(std::max<int64_t>(*step.nextQueryStart, 0));
    // A start at or past the end wraps round to first, so repeated calls work their way through
    // all particles.
    const size_t queryStart = next < count ? std::max<size_t>(first, size_t(next)) : first;
    const size_t windowStart = cached ? queryStart : first;
    const size_t windowEnd = cached ? size_t(std::min<uint64_t>(count, uint64_t(queryStart) + budget)) : count;
    // What later steps of this frame may still sweep, and where the next window starts.
    *step.nextQueryStart = int64_t(uint64_t(queryStart) + budget);
    // The rest is rounded up to whole groups of four. With 100 particles, first 0, start 90 and
    // budget 20, ten are swept, the remaining 10 becomes 12, and the stored start of 110 makes the
    // next call begin at first.
    const uint64_t swept = windowEnd - windowStart;
    *step.queryBudget = swept < budget ? int64_t((budget - swept + 3) & ~uint64_t(3)) : 0;

    if (windowEnd > windowStart)
    {
        const float radiusFactor = 0.5f * radiusScale;
        // Cached sweeps reach 4 voxels along the motion, 2 units at a voxel size of 0.5, instead
        // of just this step's travel, so a surface can be found before the particle gets there.
        const float segmentLength = std::max(4.0f * voxelSize, voxelSize);
        // Five particles need two blocks, that is eight slots, of which the last three are
        // padding.
        const size_t blockCount = (windowEnd - windowStart + 3) / 4;
        dynamic_array<SweptSphereBatch4> blocks(blockCount, kMemTempAlloc);
        Vector3f firstStart, firstEnd;
        float firstRadius = 0.0f;
        for (size_t slot = 0; slot < blockCount * 4; ++slot)
        {
            const size_t i = windowStart + slot;
            Vector3f start = firstStart, end = firstEnd;
            float radius = firstRadius;
            // A padding slot repeats the first particle's sphere, carries windowEnd as its index
            // and is marked as not valid. Slot 0 is always a real particle, because the window
            // isn't empty here.
            uint32_t index = uint32_t(windowEnd);
            if (i < windowEnd)
            {
                const Vector3f x = PositionOf(particles, i);
                // Positions have already been advanced, so the sweep starts where the particle was
                // one step ago.
                start = x - TotalVelocity(particles, i) * step.stepLength;
                end = x;
                if (cached)
                {
                    const Vector3f travel = x - start;
                    const float squared = SqrMagnitude(travel);
                    end = start + (squared > 1e-30f ? travel / std::sqrt(squared) : Vector3f(0.0f, 0.0f, 0.0f)) * segmentLength;
                }
                if (step.localToWorld != nullptr)
                {
                    start = step.localToWorld->MultiplyPoint3(start);
                    end = step.localToWorld->MultiplyPoint3(end);
                }
                radius = CollisionSize(particles, i) * radiusFactor;
                index = uint32_t(i);
                if (slot == 0)
                {
                    firstStart = start;
                    firstEnd = end;
                    firstRadius = radius;
                }
            }
            SweptSphereBatch4::SetElement(blocks.data(), slot, SweptSphereBatch4::Element{int32_t(index), start, end, radius, i < windowEnd});
        }
        // The caller's list may already hold records in simulation space; only those added from
        // here on are converted.
        const size_t before = records.size();
        dynamic_array<ParticleColliderForce> noForces(kMemTempAlloc);
        dynamic_array<ParticleColliderForce>& forces = step.forces != nullptr ? *step.forces : noForces;
        // When both interfaces are given, raycasts is used and physics2D is ignored.
        if (step.raycasts != nullptr)
            step.raycasts->CollideParticles(step.stepLength, blocks.data(), blockCount, uint32_t(windowEnd), GetQuerySettings(), records, forces);
        else
        {
            ParticleCollision2DQuery query;
            query.stepLength = step.stepLength;
            query.groups = blocks.data();
            query.groupCount = blockCount;
            query.windowEnd = uint32_t(windowEnd);
            query.settings = GetQuerySettings();
            query.records = &records;
            query.forces = &forces;
            step.physics2D->CollideParticles(query);
        }
        for (size_t k = before; k < records.size(); ++k)
        {
            ParticleCollisionRecord& record = records[k];
            if (step.worldToLocal != nullptr)
            {
                // Back into the simulation space; start and motion stay in world space.
                record.point = step.worldToLocal->MultiplyPoint3(record.point);
                const Vector3f normal = step.worldToLocal->MultiplyVector3(record.normal);
                const float squared = SqrMagnitude(normal);
                record.normal = squared > 1e-30f ? normal / std::sqrt(squared) : Vector3f(0.0f, 0.0f, 1.0f);
            }
            // Must follow the conversion above: the cache is keyed by start and motion in world
            // space but stores point and normal in simulation space, so CollideCached can use what
            // it finds as it is.
            if (cached)
                m_Cache->Insert(record.start, record.motion, record.normal, record.point, record.collider, voxelSize, record.receiver);
        }
    }
    if (cached)
    {
        // The particles on either side of the window are looked up after it was swept, so they can
        // already profit from its new surfaces. Records are therefore not in particle order.
        if (queryStart > first)
            CollideCached(records, particles, first, queryStart, step);
        if (count > windowEnd)
            CollideCached(records, particles, windowEnd, count, step);
    }
}

// Looks up a surface for each particle in begin..end instead of sweeping. A hit only says that a
// surface is known along this path; whether the step crosses it is tested in ApplyResponse when
// retestStep is above 0.
void CollisionModule::CollideCached(dynamic_array<ParticleCollisionRecord>& records, const ParticleArrays& particles, size_t begin, size_t end,
    const CollisionWorldStep& step) const
{
    if (m_Cache == nullptr)
        return;
    end = std::min(end, particles.GetParticleCount());
    for (size_t i = begin; i < end; ++i)
    {
        Vector3f x = PositionOf(particles, i);
        Vector3f start = x - TotalVelocity(particles, i) * step.stepLength;
        if (step.localToWorld != nullptr)
        {
            start = step.localToWorld->MultiplyPoint3(start);
            // Start and end go to world space because Insert was given world-space keys; the
            // motion is their difference, so it is in world space too.
            x = step.localToWorld->MultiplyPoint3(x);
        }
        const Vector3f motion = x - start;
        ParticleCollisionRecord record { uint32_t(i), start, motion, Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f), 0, 0 };
        if (m_Cache->Find(start, motion, record.normal, record.point, record.collider, voxelSize, record.receiver))
            records.push_back(record);
    }
}

// Applies every record to its particle: first the optional crossing test, then ageing, reflection
// and the contact callback. The records must be in the same space as the particles, and toWorld
// affects only what the callback is told.
void CollisionModule::ApplyResponse(const dynamic_array<ParticleCollisionRecord>& records, ParticleArrays& particles, const Matrix4x4f* toWorld,
    ParticleContactCallback contact, void* userData, float retestStep)
{
    const size_t recordCount = records.size();
    if (recordCount == 0)
        return;
    // Per-record factors, four records a draw of each curve's generators, evaluated at
    // normalised time 0: B = 1 - bounce, L = energy loss, E = 1 - dampen.
    const size_t rounded = (recordCount + 3) & ~size_t(3);
    // One allocation holds three arrays of equal length. Five records are rounded up to 8, so it
    // has 24 floats, and the blocks of four can write past the last record without leaving their
    // array.
    dynamic_array<float> factors(rounded * 3, kMemTempAlloc);
    float* keepNormal = factors.data();
    float* lifetimeLoss = keepNormal + rounded;
    float* keepSpeed = lifetimeLoss + rounded;
    const float zero[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    for (size_t block = 0; block < rounded; block += 4)
    {
        float draws[3][4];
        // All three groups are drawn whatever the curve modes are, so changing one curve doesn't
        // shift the numbers the others get.
        for (float (&draw)[4] : draws)
            m_Random.GetFloat(draw);
        float bounce[4], loss[4], dampen[4];
        EvaluateMinMaxCurveX4(m_Bounce, zero, draws[0], bounce);
        EvaluateMinMaxCurveX4(m_EnergyLossOnCollision, zero, draws[1], loss);
        EvaluateMinMaxCurveX4(m_Dampen, zero, draws[2], dampen);
        for (int k = 0; k < 4; ++k)
        {
            keepNormal[block + size_t(k)] = 1.0f - bounce[k];
            lifetimeLoss[block + size_t(k)] = loss[k];
            keepSpeed[block + size_t(k)] = 1.0f - dampen[k];
        }
    }
    const float minSquared = minKillSpeed * minKillSpeed;
    const float maxSquared = maxKillSpeed * maxKillSpeed;
    const size_t countBefore = particles.GetParticleCount();
    // Walks from the last record to the first; testing before decrementing lets the unsigned index
    // stop after 0.
    for (size_t k = recordCount; k-- > 0;)
    {
        const ParticleCollisionRecord& record = records[k];
        const size_t i = record.particle;
        // The callback below gets the particle arrays to modify, so the index is checked against
        // the current count each time.
        if (i >= particles.GetParticleCount())
            continue;
        const Vector3f& n = record.normal;
        Vector3f p = record.point;
        const Vector3f x = PositionOf(particles, i);
        const Vector3f v = TotalVelocity(particles, i);
        if (retestStep > 0.0f)
        {
            // A cached surface counts only when this step's motion runs into it and
            // crosses it; the contact is the crossing.
            const Vector3f d = v * retestStep;
            const float along = Dot(d, n);
            // Only motion against the normal counts. The tiny threshold also keeps the division
            // below away from zero.
            if (std::fabs(along) < 1.1920929e-7f || along >= 0.0f)
                continue;
            // The fraction of the step at which the surface is reached: starting 0.5 above it and
            // moving -2 along the normal gives t = 0.25. Outside 0..1 the surface isn't crossed in
            // this step.
            const float t = -(Dot(x - d, n) - Dot(p, n)) / along;
            if (t < 0.0f || t > 1.0f)
                continue;
            p = (x - d) + d * t;
        }
        const float old = particles.agePercent[i];
        // The loss is a share of the whole lifetime, not of what is left: 0.3 moves a particle
        // from 50 to 80 percent, and one at 80 would reach 110 and die.
        float age = old + 100.0f * lifetimeLoss[k];
        const float speedSquared = SqrMagnitude(v);
        // A speed outside the kill range, measured before the bounce, also ends the particle. It
        // is only marked by its age; the response and the contact below still happen.
        if (age > 100.0f || speedSquared < minSquared || speedSquared > maxSquared)
            age = kDeadAgePercent;
        particles.agePercent[i] = age;
        const float normalizedAge = std::clamp(0.01f * age, 0.0f, 1.0f);

        Vector3f y = x - p;
        // Mirrors the part of the path beyond the contact, then removes 1 - bounce of its normal
        // component. With normal (0, 1, 0), an offset of -0.4 in y, bounce 0.5 and dampen 0, it
        // becomes 0.4 and then 0.2 above the contact.
        y = (y - n * (2.0f * Dot(y, n))) * keepSpeed[k];
        y = y - n * (keepNormal[k] * Dot(y, n));
        const Vector3f position = p + y;
        // The total velocity gets the same treatment as the offset, so a fall at -6 with those
        // factors leaves at 3.
        Vector3f w = (v - n * (2.0f * Dot(v, n))) * keepSpeed[k];
        w = w - n * (keepNormal[k] * Dot(w, n));
        for (int c = 0; c < 3; ++c)
        {
            particles.position[c][i] = position[c];
            const float own = particles.hasVelocityScale ? w[c] / particles.velocityScale[i] : w[c];
            particles.velocity[c][i] = own - particles.animatedVelocity[c][i];
        }
        // A particle that was already dead before this record reports nothing, while one killed by
        // this very hit still does. The velocity reported is the incoming one.
        if (old <= 100.0f && contact != nullptr)
        {
            ParticleContact hit { i, p, n, v, record.collider, record.receiver, normalizedAge };
            if (toWorld != nullptr)
            {
                hit.point = toWorld->MultiplyPoint3(p);
                hit.normal = toWorld->MultiplyVector3(n);
                hit.velocity = toWorld->MultiplyVector3(v);
            }
            contact(userData, particles, hit);
        }
    }
    // Brings the count back to its value before the loop, whatever the callbacks did to it.
    particles.Resize(countBefore);
}

const char* CollisionModule::GetAnimatedPropertyName(int index)
{
    return index >= 0 && index < kPropertyCount ? kPropertyNames[index] : nullptr;
}

void CollisionModule::RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out)
{
    // The hash covers the text without its terminator, and the last field is true only for the
    // enabled switch at index 0.
    for (int i = 0; i < kPropertyCount; ++i)
        out.push_back(ParticleModuleProperty { CRC32End(CRC32Update(CRC32Begin(), kPropertyNames[i], std::strlen(kPropertyNames[i]))), i, i == 0 });
}

float CollisionModule::GetAnimatedProperty(int index) const
{
    const MinMaxCurve* const curves[3] = { &m_Dampen, &m_Bounce, &m_EnergyLossOnCollision };
    switch (index)
    {
        case 0: return GetEnabled() ? 1.0f : 0.0f;
        case 7: return minKillSpeed;
        case 8: return maxKillSpeed;
        case 9: return collidesWithDynamic ? 1.0f : 0.0f;
        case 10: return radiusScale;
        case 11: return colliderForce;
        default: break;
    }
    // Index 4 gives (4 - 1) / 2 = 1, the bounce curve, and being even it means the minimum scalar.
    if (index >= 1 && index <= 6)
        return (index % 2) == 1 ? curves[(index - 1) / 2]->GetScalar() : curves[(index - 1) / 2]->GetMinScalar();
    return 0.0f;
}

void CollisionModule::SetAnimatedProperty(int index, float value)
{
    MinMaxCurve* const curves[3] = { &m_Dampen, &m_Bounce, &m_EnergyLossOnCollision };
    // Upper bounds in the order of curves; they have to agree with the ones in Clamp.
    const float highs[3] = { 1.0f, 2.0f, 1.0f };
    // Animated switches arrive as floats, and anything within 0.001 of zero counts as off.
    const bool flag = value > 0.001f || value < -0.001f;
    switch (index)
    {
        case 0: SetEnabled(flag); return;
        case 7: minKillSpeed = AtLeast(value, 0.0f); return;
        case 8: maxKillSpeed = AtLeast(value, 0.0f); return;
        case 9: collidesWithDynamic = flag ? 1 : 0; return;
        case 10: radiusScale = AtLeast(value, 0.0001f); return;
        case 11: colliderForce = AtLeast(value, 0.0f); return;
        default: break;
    }
    if (index < 1 || index > 6)
        return;
    MinMaxCurve& target = *curves[(index - 1) / 2];
    if ((index % 2) == 1)
        target.SetScalar(value);
    else
        target.SetMinScalar(value);
    // Clamped after the write, so a bounce animated to 3 ends up within 0..2.
    ClampModuleCurve(target, 0.0f, highs[(index - 1) / 2]);
}
