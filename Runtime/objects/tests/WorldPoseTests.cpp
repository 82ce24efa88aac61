/*
 * Checks the world poses a transform hierarchy computes against an independent calculation and
 * against values worked out by hand. The first test rebuilds each local-to-world matrix from the
 * parent links and compares it with the hierarchy's matrix, position and point results. The others
 * use small trees to cover keeping a world pose across a change of parent, mirrored, zero and NaN
 * scales, and how points, vectors and directions differ. Trees are freed through their roots, so a
 * test that re-parents must destroy them as they stand at its end.
 */
#include "Runtime/objects/TransformHierarchy.h"

#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/math/Matrix3x3.h"
#include "Runtime/math/Matrix4x4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
// The local-to-world matrix composed naively over the object links.
Matrix4x4f ReferenceLocalToWorld(const Transform* transform)
{
    // Each ancestor multiplies from the left, so for a child L under P under G the result is G * P
    // * L. The loop uses parent links and local values and asks for no world value, which keeps
    // the reference independent of what is tested.
    Matrix4x4f m;
    m.SetTRS(transform->GetLocalPosition(), transform->GetLocalRotation(), transform->GetLocalScale());
    for (const Transform* parent = transform->GetParent(); parent != nullptr; parent = parent->GetParent())
    {
        Matrix4x4f level;
        level.SetTRS(parent->GetLocalPosition(), parent->GetLocalRotation(), parent->GetLocalScale());
        m = level * m;
    }
    return m;
}

void ExpectNear(const Vector3f& expected, const Vector3f& actual, float tolerance)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// Same rotation: q and -q are equal.
void ExpectSameRotation(const Quaternionf& expected, const Quaternionf& actual, float tolerance)
{
    // For unit quaternions the dot product is the cosine of half the angle between the rotations,
    // so a tolerance of 1e-5 lets through about 0.009 radians, or half a degree.
    EXPECT_NEAR(1.0f, std::fabs(Dot(expected, actual)), tolerance);
}

Quaternionf RandomRotation(std::mt19937& random)
{
    std::normal_distribution<float> normal;
    return NormalizeSafe(Quaternionf(normal(random), normal(random), normal(random), normal(random)));
}

// The walk starts at the candidate itself, so a transform counts as part of its own subtree, and
// drawing the same transform twice is expected to be refused.
bool IsInSubtree(const Transform* candidate, const Transform* root)
{
    for (const Transform* t = candidate; t != nullptr; t = t->GetParent())
        if (t == root)
            return true;
    return false;
}

int Depth(const Transform* transform)
{
    int depth = 0;
    for (const Transform* t = transform->GetParent(); t != nullptr; t = t->GetParent())
        ++depth;
    return depth;
}
}

// Three deep trees (chains of 40 with side branches) with random local poses are
// re-parented at random, inside trees, across trees and to the top; afterwards every
// transform's world pose from the hierarchy walks matches the naive composition.
TEST(WorldPose, DeepHierarchiesMatchTheNaiveCompositionAfterReparenting)
{
    // The seed is fixed, yet the poses can differ between toolchains: the standard leaves open the
    // distributions' algorithms and the evaluation order of the constructor arguments.
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> coordinate(-2.0f, 2.0f);
    // The bounds are reciprocals (1 / 0.8 = 1.25), so growth and shrinking roughly balance along a
    // chain.
    std::uniform_real_distribution<float> scale(0.8f, 1.25f);
    std::vector<Transform*> all;
    std::vector<Transform*> roots;
    for (int tree = 0; tree < 3; ++tree)
    {
        Transform* root = NewTransform(Vector3f(coordinate(random), coordinate(random), coordinate(random)), RandomRotation(random));
        roots.push_back(root);
        all.push_back(root);
        Transform* tip = root;
        for (int depth = 0; depth < 40; ++depth)
        {
            // Every third level may scale its axes unevenly. Combined with the rotations below it
            // this produces shear, which the matrices must carry although a single position,
            // rotation and scale cannot express it.
            const Vector3f s = depth % 3 == 0 ? Vector3f(scale(random), scale(random), scale(random)) : Vector3f::one * scale(random);
            tip = NewChild(tip, Vector3f(coordinate(random), coordinate(random), coordinate(random)), RandomRotation(random), s);
            all.push_back(tip);
            // Side branches hang at depths 0, 5 and so on to 35, eight for each tree, so a tree
            // has 1 + 40 + 8 = 49 transforms and the list 147.
            if (depth % 5 == 0)
                all.push_back(NewChild(tip, Vector3f(coordinate(random), 0, 0), RandomRotation(random)));
        }
    }

    std::uniform_int_distribution<size_t> pick(0, all.size() - 1);
    int moves = 0;
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        Transform* moved = all[pick(random)];
        Transform* target = attempt % 7 == 0 ? nullptr : all[pick(random)];
        if (target != nullptr && IsInSubtree(target, moved))
        {
            // Accepting this parent would close a loop, and the parent walks here, which otherwise
            // stop only at null, might never end.
            EXPECT_FALSE(moved->SetParent(target, Transform::kLocalPositionStays));
            continue;
        }
        ASSERT_TRUE(moved->SetParent(target, Transform::kLocalPositionStays));
        ++moves;
    }
    EXPECT_GT(moves, 100);

    int deepest = 0;
    for (Transform* transform : all)
    {
        deepest = std::max(deepest, Depth(transform));
        const Matrix4x4f reference = ReferenceLocalToWorld(transform);
        Matrix4x4f walked;
        transform->GetLocalToWorldMatrix(walked);
        // The tolerance grows with the value: 0.002 for an element of 0, 0.2 for one of 99.
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(reference[i], walked[i], 2e-3f * (1.0f + std::fabs(reference[i])));
        ExpectNear(reference.GetPosition(), transform->GetPosition(), 2e-3f * (1.0f + Magnitude(reference.GetPosition())));
        const Vector3f probe(0.5f, -1.0f, 2.0f);
        const Vector3f world = transform->GetHierarchy()->TransformPoint(transform->GetHierarchyIndex(), probe);
        ExpectNear(reference.MultiplyPoint3(probe), world, 5e-3f * (1.0f + Magnitude(world)));
        ExpectNear(probe, transform->GetHierarchy()->InverseTransformPoint(transform->GetHierarchyIndex(), world), 2e-2f);
    }
    EXPECT_GT(deepest, 10);

    // The moves changed which transforms are roots, so they are searched for again. They are
    // collected before the first tree is destroyed, because afterwards the list holds dangling
    // pointers that must not be asked for a parent.
    std::vector<Transform*> treeRoots;
    for (Transform* transform : all)
        if (transform->GetParent() == nullptr)
            treeRoots.push_back(transform);
    for (Transform* root : treeRoots)
        DestroyTransformTree(root);
}

TEST(WorldPose, KeepingTheWorldPoseUnderARotatedTranslatedParent)
{
    Transform* first = NewTransform(Vector3f(1, 2, 3), AxisAngleToQuaternion(Vector3f::yAxis, 0.7f));
    Transform* child = NewChild(first, Vector3f(0, 1, 0), AxisAngleToQuaternion(Vector3f::xAxis, 0.3f), Vector3f(2, 2, 2));
    Transform* second = NewTransform(Vector3f(-4, 0, 1), AxisAngleToQuaternion(Vector3f::zAxis, 1.1f), Vector3f(0.5f, 0.5f, 0.5f));
    const Vector3f position = child->GetPosition();
    const Quaternionf rotation = child->GetRotation();
    ASSERT_TRUE(child->SetParent(second, Transform::kWorldPositionStays));
    ExpectNear(position, child->GetPosition(), 1e-4f);
    ExpectSameRotation(rotation, child->GetRotation(), 1e-5f);
    // A world scale of 2 under a parent scaled by 0.5 needs a local scale of 2 / 0.5 = 4. All
    // scales are uniform, so no shear arises and the pose can be kept up to rounding.
    ExpectNear(Vector3f(4, 4, 4), child->GetLocalScale(), 1e-4f);

    ASSERT_TRUE(child->SetParent(nullptr, Transform::kWorldPositionStays));
    ExpectNear(position, child->GetLocalPosition(), 1e-4f);
    ExpectNear(Vector3f(2, 2, 2), child->GetLocalScale(), 1e-4f);
    // The child is a root of its own by now, so neither of the other trees includes it.
    DestroyTransformTree(first);
    DestroyTransformTree(second);
    DestroyTransformTree(child);
}

TEST(WorldPose, MirroringAndZeroScalesAtTheEdges)
{
    const Quaternionf local = NormalizeSafe(Quaternionf(0.1f, 0.2f, 0.3f, 0.9f));

    // A mirrored parent negates y and z of the child's world rotation.
    Transform* mirrored = NewTransform(Vector3f::zero, Quaternionf::identity, Vector3f(-1, 1, 1));
    Transform* child = NewChild(mirrored, Vector3f::zero, local);
    const Quaternionf world = child->GetRotation();
    // Reflecting x on both sides of a rotation keeps x and w of its quaternion and negates y and
    // z, which leaves a proper rotation.
    EXPECT_FLOAT_EQ(local.x, world.x);
    EXPECT_FLOAT_EQ(-local.y, world.y);
    EXPECT_FLOAT_EQ(-local.z, world.z);
    EXPECT_FLOAT_EQ(local.w, world.w);
    DestroyTransformTree(mirrored);

    // -0.0 reads as negative for rotations (sign bits) but not for directions.
    Transform* negativeZero = NewTransform(Vector3f::zero, Quaternionf::identity, Vector3f(-0.0f, 1, 1));
    Transform* under = NewChild(negativeZero, Vector3f::zero, local);
    const Quaternionf flipped = under->GetRotation();
    EXPECT_FLOAT_EQ(-local.y, flipped.y);
    EXPECT_FLOAT_EQ(-local.z, flipped.z);
    const Vector3f direction = under->GetHierarchy()->TransformDirection(under->GetHierarchyIndex(), Vector3f(1, 0, 0));
    ExpectNear(RotateVectorByQuat(local, Vector3f(1, 0, 0)), direction, 1e-6f);
    DestroyTransformTree(negativeZero);

    // A flattened axis inverts to 0 and gives a zero row, never infinities.
    Transform* flat = NewTransform(Vector3f::zero, Quaternionf::identity, Vector3f(2, 0, 1));
    Transform* inside = NewChild(flat);
    const TransformHierarchy& hierarchy = *inside->GetHierarchy();
    const Vector3f inverse = hierarchy.InverseTransformPoint(inside->GetHierarchyIndex(), Vector3f(4, 5, 6));
    // The scale (2, 0, 1) turns (4, 5, 6) into 4 / 2 = 2, 5 * 0 = 0 and 6 / 1 = 6.
    EXPECT_FLOAT_EQ(2.0f, inverse.x);
    EXPECT_EQ(0.0f, inverse.y);
    EXPECT_FLOAT_EQ(6.0f, inverse.z);
    const Matrix4x4f worldToLocal = hierarchy.CalculateWorldToLocalMatrix(inside->GetHierarchyIndex());
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(0.0f, worldToLocal.Get(1, column));
    EXPECT_FLOAT_EQ(0.5f, worldToLocal.Get(0, 0));
    DestroyTransformTree(flat);

    // Magnitudes this small count as zero for either sign, while 1e-8 still has a reciprocal; the
    // cut lies in between, and the test does not fix where.
    EXPECT_EQ(0.0f, ReciprocalOfScale(1e-10f));
    EXPECT_EQ(0.0f, ReciprocalOfScale(-1e-10f));
    EXPECT_FLOAT_EQ(1e8f, ReciprocalOfScale(1e-8f));
    EXPECT_EQ(0.0f, ReciprocalOfScale(INFINITY));
    EXPECT_EQ(0.0f, ReciprocalOfScale(-INFINITY));
    EXPECT_FLOAT_EQ(-0.25f, ReciprocalOfScale(-4.0f));
    // A NaN component has no reciprocal: NaN, which reaches the inverse operations.
    EXPECT_TRUE(std::isnan(ReciprocalOfScale(NAN)));
    Transform* broken = NewTransform(Vector3f::zero, Quaternionf::identity, Vector3f(NAN, 1, 1));
    Transform* below = NewChild(broken);
    const TransformHierarchy& brokenHierarchy = *below->GetHierarchy();
    EXPECT_TRUE(std::isnan(brokenHierarchy.InverseTransformPoint(below->GetHierarchyIndex(), Vector3f(1, 2, 3)).x));
    EXPECT_TRUE(std::isnan(brokenHierarchy.InverseTransformVector(below->GetHierarchyIndex(), Vector3f(1, 2, 3)).x));
    EXPECT_TRUE(std::isnan(brokenHierarchy.CalculateWorldToLocalMatrix(below->GetHierarchyIndex()).Get(0, 0)));
    DestroyTransformTree(broken);
}

TEST(WorldPose, DirectionsKeepTheirLengthWhilePointsScale)
{
    Transform* parent = NewTransform(Vector3f(1, 0, 0), Quaternionf::identity, Vector3f(2, 2, 2));
    Transform* child = NewChild(parent);
    const TransformHierarchy& hierarchy = *child->GetHierarchy();
    const Vector3f direction = hierarchy.TransformDirection(child->GetHierarchyIndex(), Vector3f(0, 3, 4));
    EXPECT_FLOAT_EQ(5.0f, Magnitude(direction));
    // The point is scaled and then moved: 2 * (0, 3, 4) + (1, 0, 0) = (1, 6, 8).
    ExpectNear(Vector3f(1, 6, 8), hierarchy.TransformPoint(child->GetHierarchyIndex(), Vector3f(0, 3, 4)), 1e-6f);
    ExpectNear(Vector3f(0, 3, 4), hierarchy.InverseTransformDirection(child->GetHierarchyIndex(), direction), 1e-6f);
    // A vector ignores the translation but not the scale, so the inverse halves it.
    ExpectNear(Vector3f(0, 1.5f, 2), hierarchy.InverseTransformVector(child->GetHierarchyIndex(), Vector3f(0, 3, 4)), 1e-6f);
    DestroyTransformTree(parent);

    // Identity child under a parent turned 90 degrees about Z with scale (2, 1, 1).
    const Quaternionf quarter = AxisAngleToQuaternion(Vector3f::zAxis, 1.5707964f);
    Transform* turned = NewTransform(Vector3f::zero, quarter, Vector3f(2, 1, 1));
    Transform* identity = NewChild(turned);
    const Matrix3x3f m = identity->GetHierarchy()->GetWorldRotationAndScale(identity->GetHierarchyIndex());
    Matrix3x3f expected;
    QuaternionToMatrix3x3(quarter, expected);
    expected.Scale(Vector3f(2, 1, 1));
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(expected[i], m[i], 1e-6f);
    const Quaternionf rotation = identity->GetRotation();
    // Taking the world rotation out of rotation and scale leaves the scale alone, so the 2 stays
    // at (0, 0) although the parent's x axis now points along world y.
    const Matrix3x3f scaleMatrix = identity->GetHierarchy()->GetWorldScaleMatrix(identity->GetHierarchyIndex(), rotation);
    EXPECT_NEAR(2.0f, scaleMatrix.Get(0, 0), 1e-5f);
    EXPECT_NEAR(1.0f, scaleMatrix.Get(1, 1), 1e-5f);
    const Quaternionf back = identity->GetHierarchy()->InverseTransformRotation(identity->GetHierarchyIndex(), rotation);
    ExpectSameRotation(Quaternionf::identity, back, 1e-6f);
    DestroyTransformTree(turned);
}
