/*
 * Holds which body parts and transform paths an animation layer may drive, and converts both for
 * the pose code: GetHumanPoseMask turns the flags into a bit set, and CreateSkeletonMask turns the
 * paths into hashes with weights. The indexed setters refuse a bad index, compare with the stored
 * value and, only when it differs, store it and call Changed, which tells the user list. Awake
 * sends the same message, which covers data that Transfer wrote without going through the setters.
 * Adding and removing by transform both use the path counted from the topmost ancestor.
 */
#include "Modules/animation/avatars/AvatarMask.h"

#include "Modules/animation/clips/Motion.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CRC32.h"

#include <cstring>

TypeRecord AvatarMask::s_TypeRecord;

namespace
{
// The pose-mask bits of each body part: a range of muscle bits and a range of
// translation bits, or one bit.
struct BodyPartBits
{
    uint32_t first, last;
    uint32_t firstTDoF, lastTDoF; // empty when firstTDoF > lastTDoF
};

// The rows follow the body part index that m_Mask uses. Together the ranges cover bits 0 to 82
// once each, so a mask with all thirteen flags on sets 83 bits. Parts without translation bits
// hold 1, 0, over which the loop in GetHumanPoseMask runs zero times.
constexpr BodyPartBits kBodyParts[AvatarMask::kBodyPartCount] = {
    {0, 0, 1, 0},      // root
    {1, 9, 62, 64},    // body
    {10, 21, 65, 66},  // head
    {22, 29, 67, 70},  // left leg
    {30, 37, 71, 74},  // right leg
    {38, 46, 75, 78},  // left arm
    {47, 55, 79, 82},  // right arm
    {60, 60, 1, 0},    // left fingers
    {61, 61, 1, 0},    // right fingers
    {56, 56, 1, 0},    // left foot IK
    {57, 57, 1, 0},    // right foot IK
    {58, 58, 1, 0},    // left hand IK
    {59, 59, 1, 0},    // right hand IK
};

void LogError(const char* message)
{
    LogMessage(message, 0, "", 0, 1);
}

// The cast turns a negative index into a large number, so one comparison refuses both ends: -1
// becomes 4294967295, which is not below 13.
bool ValidBodyPart(int32_t index)
{
    if (uint32_t(index) < uint32_t(AvatarMask::kBodyPartCount))
        return true;
    LogError("Invalid BodyPart Index");
    return false;
}

EngineString PathBelowRoot(Transform& transform)
{
    return CalculateTransformPath(transform, &transform.GetRoot());
}
} // namespace

template<class TransferFunction>
void TransformMaskElement::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Path, "m_Path");
    transfer.Transfer(m_Weight, "m_Weight");
}

AvatarMask::AvatarMask(MemoryLabel label, CreationMode mode)
    : NamedObject(label, mode)
    , m_Elements(RuntimeLabelAllocator<TransformMaskElement>(label))
    , m_Mask(label)
    , m_UserList(this)
{
    m_Mask.resize_initialized(size_t(kBodyPartCount), 1u);
}

AvatarMask::~AvatarMask() = default;

void AvatarMask::CleanupOnMainThread()
{
    m_UserList.Clear();
    NamedObject::CleanupOnMainThread();
}

void AvatarMask::Awake(int32_t mode)
{
    NamedObject::Awake(mode);
    m_UserList.SendMessage(kDidModifyMotion);
}

void AvatarMask::Reset()
{
    NamedObject::Reset();
    // Emptied first so that all thirteen entries are new and none keeps an earlier 0.
    m_Mask.clear();
    m_Mask.resize_initialized(size_t(kBodyPartCount), 1u);
    m_Elements.clear();
}

void AvatarMask::InitializeClass()
{
    RegisterRenamedSerializedField("AvatarMask", "elements", "m_Elements");
    RegisterRenamedSerializedField("TransformMaskElement", "path", "m_Path");
    RegisterRenamedSerializedField("TransformMaskElement", "weight", "m_Weight");
}

void AvatarMask::Changed()
{
    m_UserList.SendMessage(kDidModifyMotion);
}

bool AvatarMask::GetHumanoidBodyPartActive(int32_t index) const
{
    // An index from 0 to 12 that lies beyond the stored list answers false without logging. Any
    // nonzero entry counts as active.
    return ValidBodyPart(index) && size_t(index) < m_Mask.size() && m_Mask[size_t(index)] != 0;
}

void AvatarMask::SetHumanoidBodyPartActive(int32_t index, bool value)
{
    if (!ValidBodyPart(index) || size_t(index) >= m_Mask.size())
        return;
    // Only 0 or 1 is written. A loaded entry of 2 already reads as active, yet setting it to true
    // still counts as a change, since 2 differs from 1.
    const uint32_t stored = value ? 1u : 0u;
    if (m_Mask[size_t(index)] == stored)
        return;
    m_Mask[size_t(index)] = stored;
    Changed();
}

bool AvatarMask::HasFeetIK() const
{
    // Entries 9 and 10 are the left and right foot IK rows of kBodyParts. Both must be on; one
    // foot alone answers false.
    return m_Mask.size() > 10 && m_Mask[9] != 0 && m_Mask[10] != 0;
}

// Joins the bits of the active parts; flags stored past the thirteenth are ignored. With only the
// head (index 2) active, bits 10 to 21 and 65 to 66 are set.
HumanPoseMask AvatarMask::GetHumanPoseMask() const
{
    HumanPoseMask mask;
    for (int32_t part = 0; part < kBodyPartCount && size_t(part) < m_Mask.size(); ++part)
    {
        if (m_Mask[size_t(part)] == 0)
            continue;
        const BodyPartBits& bits = kBodyParts[part];
        for (uint32_t bit = bits.first; bit <= bits.last; ++bit)
            mask.SetBit(bit);
        for (uint32_t bit = bits.firstTDoF; bit <= bits.lastTDoF; ++bit)
            mask.SetBit(bit);
    }
    return mask;
}

bool AvatarMask::ValidElement(int32_t index) const
{
    if (index >= 0 && index < GetTransformCount())
        return true;
    LogError("Invalid Transform Index");
    return false;
}

// A negative count empties the list. Growing it appends elements with an empty path and weight 0,
// unlike AddTransformPath, whose elements start at weight 1.
void AvatarMask::SetTransformCount(int32_t count)
{
    const size_t wanted = count < 0 ? 0 : size_t(count);
    if (wanted == m_Elements.size())
        return;
    m_Elements.resize(wanted);
    Changed();
}

EngineString AvatarMask::GetTransformPath(int32_t index) const
{
    return ValidElement(index) ? m_Elements[size_t(index)].m_Path : EngineString();
}

void AvatarMask::SetTransformPath(int32_t index, const EngineString& path)
{
    if (!ValidElement(index))
        return;
    EngineString& stored = m_Elements[size_t(index)].m_Path;
    // The lengths are compared first, so memcmp only runs over bytes that both strings have.
    if (stored.size() == path.size() && memcmp(stored.c_str(), path.c_str(), path.size()) == 0)
        return;
    stored = path;
    Changed();
}

float AvatarMask::GetTransformWeight(int32_t index) const
{
    return ValidElement(index) ? m_Elements[size_t(index)].m_Weight : 0.0f;
}

void AvatarMask::SetTransformWeight(int32_t index, float weight)
{
    if (!ValidElement(index))
        return;
    float& stored = m_Elements[size_t(index)].m_Weight;
    // A NaN on either side counts as a change.
    if (stored == weight)
        return;
    stored = weight;
    Changed();
}

// Appends the transform before its descendants, depth first, and sends nothing: AddTransformPath
// notifies once when the whole subtree is in. Each child extends its parent's path, so below
// "Hips/Spine" a child "Chest" becomes "Hips/Spine/Chest". When the parent's path is empty, the
// child's path is computed from the hierarchy instead, which avoids a leading slash.
void AvatarMask::AddTransformPathRecursive(Transform& transform, bool recursive, const EngineString& parentPath)
{
    TransformMaskElement element;
    if (parentPath.empty())
        element.m_Path = PathBelowRoot(transform);
    else
    {
        element.m_Path = parentPath;
        element.m_Path += "/";
        element.m_Path += transform.GetName();
    }
    element.m_Weight = 1.0f;
    m_Elements.push_back(element);
    if (!recursive)
        return;
    const EngineString path = element.m_Path;
    for (size_t c = 0; c < transform.GetChildrenCount(); ++c)
        AddTransformPathRecursive(transform.GetChild(c), true, path);
}

void AvatarMask::AddTransformPath(Transform& transform, bool recursive)
{
    AddTransformPathRecursive(transform, recursive, EngineString());
    Changed();
}

void AvatarMask::RemoveTransformPath(Transform& transform, bool recursive)
{
    const EngineString path = PathBelowRoot(transform);
    // Built with the list's own allocator, because swapping two vectors requires equal allocators.
    ElementList kept(m_Elements.get_allocator());
    for (TransformMaskElement& element : m_Elements)
    {
        const EngineString& own = element.m_Path;
        // An empty path is a prefix of every path, so a recursive removal with it drops all
        // elements.
        const bool matches = recursive ? own.size() >= path.size() && memcmp(own.c_str(), path.c_str(), path.size()) == 0
                                       : own.size() == path.size() && memcmp(own.c_str(), path.c_str(), path.size()) == 0;
        if (!matches)
            kept.push_back(element);
    }
    m_Elements.swap(kept);
    Changed();
}

SkeletonMask* AvatarMask::CreateSkeletonMask(RuntimeAllocator& allocator) const
{
    if (m_Elements.empty())
        return nullptr;
    dynamic_array<SkeletonMaskElement> pairs(kMemTempAlloc);
    pairs.reserve(m_Elements.size());
    for (const TransformMaskElement& element : m_Elements)
    {
        SkeletonMaskElement pair;
        // Hashes the bytes of the path without the terminating zero, using its stored length.
        pair.m_PathHash = CRC32End(CRC32Update(CRC32Begin(), element.m_Path.c_str(), element.m_Path.size()));
        pair.m_Weight = element.m_Weight;
        pairs.push_back(pair);
    }
    // The leading :: selects the free function; without it the name would find this member.
    return ::CreateSkeletonMask(uint32_t(pairs.size()), pairs.data(), allocator);
}

// The order of the two fields is their stored order. Flags beyond the thirteenth stay in the list
// after reading; the other methods look at the first thirteen only.
template<class TransferFunction>
void AvatarMask::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    if constexpr (IsRemapTransfer<TransferFunction>())
        return; // no object references
    else
    {
        transfer.Transfer(m_Mask, "m_Mask");
        transfer.Align();
        transfer.Transfer(m_Elements, "m_Elements");
        transfer.Align();
        // Entries 0 to 12 are read whatever the stored length: a short list is
        // completed with active parts.
        if constexpr (TransferFunction::IsReading())
            while (m_Mask.size() < size_t(kBodyPartCount))
                m_Mask.push_back(1u);
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(AvatarMask)

void RegisterAvatarMaskType()
{
    // The factory, class start-up and module are filled in before RegisterType receives the
    // record, and being static it stays at one address for the rest of the run.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &AvatarMask::s_TypeRecord, &NamedObject::s_TypeRecord, "AvatarMask", "", AvatarMask::kClassID, int32_t(sizeof(AvatarMask)), false, false);
    s_Info.factory = ProduceObjectOfClass<AvatarMask>;
    s_Info.initializeClass = AvatarMask::InitializeClass;
    // No class clean-up: the class start-up registers only renamed fields, which the
    // serialization's own clean-up forgets.
    // The module names the assembly the class's managed side is looked up in
    // ("QuarnEngine.%sModule.dll"): this player ships the animation classes in
    // QuarnEngine.AnimationModule.dll, so "Core" would find no managed class for them
    // and hand scripts their wrappers as plain Objects.
    s_Info.module = "Animation";
    TypeRegistry::RegisterType(s_Info);
}
