#pragma once

// The rig of one character for the animation system: its compiled AvatarConstant,
// every byte of it in the avatar's own blob memory, and the transform path of each
// skeleton node id (m_TOS: the CRC-32 of the '/'-joined path below the avatar root,
// to that path). Filled by the avatar builder through SetAsset or by a read; its users
// (Animators) hear "OnDidModifyAvatar" when it is set, awoken and cleaned up. A read
// runs on the loading thread before Awake; everything else on the main thread.

#include "Modules/animation/RuntimeAllocators.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/NamedObject.h"
#include "Runtime/objects/UserList.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>
#include <map>

struct AvatarConstant;
class MessageDescriptor;

extern MessageDescriptor kDidModifyAvatar;

typedef std::map<uint32_t, EngineString> AvatarTOS;

class Avatar : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 90;

    Avatar(MemoryLabel label, CreationMode mode);
    ~Avatar() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Both tell the users.
    void CleanupOnMainThread() override;
    void Awake(int32_t mode) override;
    // Builds the map from human skeleton nodes to avatar skeleton nodes (by node id)
    // when its length does not match the human skeleton's node count.
    void CheckConsistency() override;
    // A read makes an empty constant when there is none, reserving at most the object's
    // stored bytes for it; m_TOS keeps the first path of a key stored twice.
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Replaces the constant with a blob copy of the given one (which may be the avatar's
    // own) and the table with the given one, then tells the users.
    void SetAsset(const AvatarConstant& constant, const AvatarTOS& tos);
    const AvatarConstant* GetAsset() const { return m_Avatar; }
    AvatarConstant* GetAsset() { return m_Avatar; }
    const AvatarTOS& GetTOS() const { return m_TOS; }
    uint32_t GetAvatarSize() const { return m_AvatarSize; }

    bool IsValid() const { return m_Avatar != nullptr; }
    // A Human with at least one skeleton node.
    bool IsHuman() const;
    bool HasRootMotion() const;
    // 1 unless human.
    float GetHumanScale() const;
    // The length of the foot's axes; 0 unless human.
    float GetLeftFeetBottomHeight() const;
    float GetRightFeetBottomHeight() const;

    // Human bones by bone id (0 to 54, fingers from 25), muscles by index (0 to 94).
    // Missing data (no constant, Human, hand, node or axes, an id out of range) gives
    // the neutral answer and changes nothing.
    int32_t GetHumanBoneIndex(int32_t bone) const;
    float GetAxisLength(int32_t bone) const;
    Quaternionf GetPreRotation(int32_t bone) const;
    Quaternionf GetPostRotation(int32_t bone) const;
    Vector3f GetLimitSign(int32_t bone) const;
    // The bone's rotation for a muscle-space value in the ZY-roll form, without pre- and
    // post-rotation.
    Quaternionf GetZYRoll(int32_t bone, const Vector3f& value) const;
    // The rotation with its twist about the bone's axis removed, through the limits.
    Quaternionf GetZYPostQ(int32_t bone, const Quaternionf& parentRotation, const Quaternionf& rotation) const;
    bool HasCollider(int32_t bone) const;
    int32_t GetColliderIndex(int32_t bone) const;
    // Edits in place: no reallocation, no notification.
    void SetMuscleMinMax(int32_t muscle, float minDegrees, float maxDegrees);
    // 0 arm twist, 1 forearm twist, 2 upper-leg twist, 3 leg twist, 4 arm stretch, 5 leg
    // stretch, 6 feet spacing.
    void SetParameter(int32_t id, float value);

    void AddObjectUser(UserList& user) { user.AddUser(m_UserList); }
    UserList& GetUserList() { return m_UserList; }
    ChunkedBlobAllocator& GetBlobMemory() { return m_BlobMemory; }

private:
    float GetFootBottomHeight(int32_t bone) const;
    const struct Axes* GetBoneAxes(int32_t bone) const;

    ChunkedBlobAllocator m_BlobMemory;
    AvatarConstant* m_Avatar = nullptr;
    AvatarTOS m_TOS;
    uint32_t m_AvatarSize = 0;
    UserList m_UserList;
};

void RegisterAvatarType();
