/*
 * Supplies the default state of a human and its hands, and checks the node and collider indices
 * they hold. Bones without a node carry -1 throughout, which the constructors set and the checks
 * accept. Default masses are fractions of the raw table's total.
 */
#include "Modules/animation/runtime/human/Human.h"

#include <new>

namespace
{
constexpr float kRawBoneMass[kLastBone] = {12.0f, 10.0f, 10.0f, 4.0f, 4.0f, 0.8f, 0.8f, 2.5f, 12.0f, 12.0f, 1.0f, 4.0f, 0.5f, 0.5f, 2.0f, 2.0f, 1.5f,
    1.5f, 0.5f, 0.5f, 0.2f, 0.2f, 0.0f, 0.0f, 0.0f};

float RawBoneMassSum()
{
    float sum = 0.0f;
    for (float mass : kRawBoneMass)
        sum += mass;
    return sum;
}

bool IndexWithin(int32_t index, uint32_t count)
{
    return index == -1 || (index >= 0 && uint32_t(index) < count);
}

bool IsHandValid(const Hand* hand, uint32_t nodeCount)
{
    if (hand == nullptr)
        return true;
    for (int32_t node : hand->m_HandBoneIndex)
        if (!IndexWithin(node, nodeCount))
            return false;
    return true;
}
} // namespace

float HumanRawBoneMass(int32_t bone)
{
    return kRawBoneMass[bone];
}

// The sum is computed on the first call and kept. The raw masses add up to 82.5, so bone 0 gets 12
// / 82.5, about 0.145. The bone must lie in 0 to kLastBone - 1, as it is not checked.
float HumanDefaultBoneMass(int32_t bone)
{
    static const float sum = RawBoneMassSum();
    return kRawBoneMass[bone] / sum;
}

Human::Human()
{
    for (int32_t bone = 0; bone < kLastBone; ++bone)
    {
        m_HumanBoneIndex[bone] = -1;
        m_HumanBoneMass[bone] = HumanDefaultBoneMass(bone);
        m_ColliderIndex[bone] = -1;
    }
}

// Bone and hand indices are bounded by the skeleton's node count, collider indices by the collider
// count. A missing hand is valid.
bool IsHumanValid(const Human& human)
{
    const Skeleton* skeleton = human.m_Skeleton.Get();
    const uint32_t nodeCount = skeleton != nullptr ? skeleton->m_Count : 0;
    for (int32_t bone = 0; bone < kLastBone; ++bone)
        if (!IndexWithin(human.m_HumanBoneIndex[bone], nodeCount) || !IndexWithin(human.m_ColliderIndex[bone], human.m_ColliderCount))
            return false;
    return IsHandValid(human.m_LeftHand.Get(), nodeCount) && IsHandValid(human.m_RightHand.Get(), nodeCount);
}

void ResetHuman(Human& human)
{
    human.~Human();
    new (&human) Human;
}

void UpgradeHumanBoneIndexWithoutUpperChest(Human& human)
{
    // Runs from the top down so each entry is read before it is overwritten; upwards, one value
    // would spread over all later bones. The old last entry is dropped.
    for (int32_t bone = kLastBone - 1; bone > kUpperChest; --bone)
        human.m_HumanBoneIndex[bone] = human.m_HumanBoneIndex[bone - 1];
    human.m_HumanBoneIndex[kUpperChest] = -1;
}

Hand::Hand()
{
    InitHand(*this);
}

void InitHand(Hand& hand)
{
    for (int32_t& node : hand.m_HandBoneIndex)
        node = -1;
}

// Null when the allocator gives nothing; otherwise every bone of the hand starts at -1.
Hand* CreateHand(RuntimeAllocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(Hand), alignof(Hand));
    return memory != nullptr ? new (memory) Hand : nullptr;
}

void DestroyHand(Hand* hand, RuntimeAllocator& allocator)
{
    CallOptionalAllocatorFree(hand, allocator);
}
