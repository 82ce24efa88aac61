/*
 * Keeps the constant, its size, the path table and the blob memory in step, and tells the
 * registered users about changes. m_Avatar points into m_BlobMemory, so SetAsset replaces both
 * together, and a first read allocates there before it fills the fields. The queries go from the
 * constant through its Human to a skeleton node and its axes by index, testing pointers and node
 * indices on the way. CheckConsistency adds a derived index array to the same memory.
 */
#include "Modules/animation/avatars/Avatar.h"

#include "Modules/animation/runtime/blob/BlobTransfer.h"
#include "Modules/animation/runtime/human/AvatarConstant.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"

#include <new>

TypeRecord Avatar::s_TypeRecord;

MessageDescriptor kDidModifyAvatar("OnDidModifyAvatar", 0);

namespace
{
constexpr size_t kAvatarBlockSize = 4096;
} // namespace

Avatar::Avatar(MemoryLabel label, CreationMode mode)
    : NamedObject(label, mode)
    , m_BlobMemory(kAvatarBlockSize, label)
    , m_UserList(this)
{
}

Avatar::~Avatar() = default;

// The message goes out ahead of the base cleanup, while the constant and the table are still there
// for a user that reads them.
void Avatar::CleanupOnMainThread()
{
    m_UserList.SendMessage(kDidModifyAvatar);
    NamedObject::CleanupOnMainThread();
}

void Avatar::Awake(int32_t mode)
{
    NamedObject::Awake(mode);
    m_UserList.SendMessage(kDidModifyAvatar);
}

// When the copy yields null the size becomes 0, but the table is still replaced and the users are
// still told, so a user must be ready for a null constant.
void Avatar::SetAsset(const AvatarConstant& constant, const AvatarTOS& tos)
{
    // The image is taken before the blob memory goes: the constant may live in it.
    dynamic_array<uint8_t> image(kMemDynamicArray);
    WriteBlobImage(const_cast<AvatarConstant&>(constant), image);
    // From here to the assignment below m_Avatar holds an address in released memory, so nothing
    // may read it in between.
    m_BlobMemory.ReleaseAll();
    m_Avatar = CopyBlobImage<AvatarConstant>(image, m_BlobMemory);
    m_AvatarSize = m_Avatar != nullptr ? uint32_t(image.size()) : 0;
    if (&tos != &m_TOS)
        m_TOS = tos;
    m_UserList.SendMessage(kDidModifyAvatar);
}

bool Avatar::IsHuman() const
{
    return m_Avatar != nullptr && !m_Avatar->m_Human.IsNull() && !m_Avatar->m_Human->m_Skeleton.IsNull() &&
        m_Avatar->m_Human->m_Skeleton->m_Count > 0;
}

bool Avatar::HasRootMotion() const
{
    // The builder passes -1 for a humanoid and for a generic rig whose root motion bone was not
    // found.
    return m_Avatar != nullptr && m_Avatar->m_RootMotionBoneIndex != -1;
}

float Avatar::GetHumanScale() const
{
    return IsHuman() ? m_Avatar->m_Human->m_Scale : 1.0f;
}

// Goes from bone id to human skeleton node, from node to axes id, and from axes id to length. A
// bone that plays no node holds -1 and gives 0, as does a node without axes.
float Avatar::GetFootBottomHeight(int32_t bone) const
{
    if (!IsHuman())
        return 0.0f;
    const Human& human = *m_Avatar->m_Human;
    const Skeleton& skeleton = *human.m_Skeleton;
    const int32_t node = human.m_HumanBoneIndex[bone];
    if (node < 0 || uint32_t(node) >= skeleton.m_Count)
        return 0.0f;
    const int32_t axes = skeleton.m_Node[node].m_AxesId;
    return axes >= 0 && uint32_t(axes) < skeleton.m_AxesCount ? skeleton.m_AxesArray[axes].m_Length : 0.0f;
}

float Avatar::GetLeftFeetBottomHeight() const
{
    return GetFootBottomHeight(kLeftFoot);
}

float Avatar::GetRightFeetBottomHeight() const
{
    return GetFootBottomHeight(kRightFoot);
}

// Equal lengths count as up to date; the contents are not compared. Otherwise human ids {7, 9, 4}
// against avatar ids {9, 4, 5} give the map {-1, 0, 1}.
void Avatar::CheckConsistency()
{
    if (!IsHuman())
        return;
    const Skeleton& humanSkeleton = *m_Avatar->m_Human->m_Skeleton;
    const uint32_t count = humanSkeleton.m_Count;
    if (m_Avatar->m_HumanSkeletonIndexCount == count)
        return;
    int32_t* indices = static_cast<int32_t*>(m_BlobMemory.Allocate(sizeof(int32_t) * count, 4));
    // Leaving here keeps the old count and array as a pair; both are replaced only once the new
    // array is filled.
    if (indices == nullptr)
        return;
    const Skeleton* avatarSkeleton = m_Avatar->m_AvatarSkeleton.IsNull() ? nullptr : m_Avatar->m_AvatarSkeleton.Get();
    for (uint32_t i = 0; i < count; ++i)
    {
        indices[i] = -1;
        for (uint32_t j = 0; avatarSkeleton != nullptr && j < avatarSkeleton->m_Count; ++j)
            if (avatarSkeleton->m_ID[j] == humanSkeleton.m_ID[i])
            {
                indices[i] = int32_t(j);
                break;
            }
    }
    // The old array stays in the blob memory until it is released whole.
    m_Avatar->m_HumanSkeletonIndexCount = count;
    m_Avatar->m_HumanSkeletonIndexArray = indices;
}

template<class TransferFunction>
void Avatar::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    if constexpr (IsRemapTransfer<TransferFunction>())
        return; // neither the constant nor the table holds references
    else
    {
        // The nested transfers find the blob allocator through the user data, so it is set before
        // the constant is transferred and cleared at the end.
        transfer.SetUserData(static_cast<RuntimeAllocator*>(&m_BlobMemory));
        transfer.Transfer(m_AvatarSize, "m_AvatarSize");
        if constexpr (TransferFunction::IsGeneratingTypeTree())
        {
            // The type tree needs only the layout, so a local empty constant serves and the
            // avatar's memory stays untouched.
            AvatarConstant prototype;
            transfer.Transfer(prototype, "m_Avatar");
        }
        else
        {
            if (m_Avatar == nullptr)
            {
                // The stored size only sizes the first block: a size beyond the object's
                // stored bytes cannot be the blob's and is cut to them.
                size_t reserve = m_AvatarSize;
                if constexpr (TransferFunction::IsReading())
                {
                    const CachedReader& reader = transfer.GetCachedReader();
                    // With a range of 5000 bytes a stored size of 1000000 reserves 5000; an
                    // inverted range counts as 0.
                    const size_t stored = reader.GetRangeEnd() > reader.GetRangeStart() ? reader.GetRangeEnd() - reader.GetRangeStart() : 0;
                    if (reserve > stored)
                        reserve = stored;
                }
                m_BlobMemory.Reserve(reserve);
                void* memory = m_BlobMemory.Allocate(sizeof(AvatarConstant), 16);
                m_Avatar = memory != nullptr ? new (memory) AvatarConstant() : nullptr;
            }
            if (m_Avatar != nullptr)
                transfer.Transfer(*m_Avatar, "m_Avatar");
        }
        transfer.Transfer(m_TOS, "m_TOS");
        transfer.SetUserData(nullptr);
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Avatar)

void RegisterAvatarType()
{
    static TypeRegistrationInfo s_Info =
        MakeTypeRegistrationInfo(&Avatar::s_TypeRecord, &NamedObject::s_TypeRecord, "Avatar", "", Avatar::kClassID, int32_t(sizeof(Avatar)), false, false);
    s_Info.factory = ProduceObjectOfClass<Avatar>;
    s_Info.module = "Animation";
    TypeRegistry::RegisterType(s_Info);
}
