#pragma once

// Which parts of a character an animation layer may drive: thirteen on/off flags for
// the parts of a humanoid body and a list of transform paths, each with a weight (a
// transform counts as active above 0.5), for path-addressed skeletons. Users (animator
// layers) hear "OnDidModifyMotion" on every change. Refused indices log "Invalid
// BodyPart Index" or "Invalid Transform Index" and change nothing. Main thread.

#include "Modules/animation/runtime/human/HumanPose.h"
#include "Runtime/memory/LabelAllocator.h"
#include "Runtime/objects/NamedObject.h"
#include "Runtime/objects/UserList.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <vector>

class RuntimeAllocator;
class Transform;
struct SkeletonMask;

struct TransformMaskElement
{
    static const char* GetTypeString() { return "TransformMaskElement"; }
    // Path length, weight.
    static constexpr size_t kMinimumSerializedSize = 8;
    EngineString m_Path;
    float m_Weight = 0.0f;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

class AvatarMask : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 319;
    static constexpr int32_t kBodyPartCount = 13;

    AvatarMask(MemoryLabel label, CreationMode mode);
    ~AvatarMask() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CleanupOnMainThread() override;
    void Awake(int32_t mode) override;
    // Thirteen active flags, no elements; sends nothing.
    void Reset() override;
    // A stored flag list shorter than thirteen is completed with active entries.
    QUARN_DECLARE_OBJECT_SERIALIZE()
    // The old field names of stored masks.
    static void InitializeClass();

    bool GetHumanoidBodyPartActive(int32_t index) const;
    void SetHumanoidBodyPartActive(int32_t index, bool value);
    bool HasFeetIK() const;
    HumanPoseMask GetHumanPoseMask() const;

    int32_t GetTransformCount() const { return int32_t(m_Elements.size()); }
    void SetTransformCount(int32_t count);
    EngineString GetTransformPath(int32_t index) const;
    void SetTransformPath(int32_t index, const EngineString& path);
    float GetTransformWeight(int32_t index) const;
    void SetTransformWeight(int32_t index, float weight);
    // The transform's path below its topmost ancestor (and, recursive, its subtree's),
    // weight 1; one notification.
    void AddTransformPath(Transform& transform, bool recursive);
    // Elements of exactly that path, or (recursive) every element whose path begins
    // with it; one notification.
    void RemoveTransformPath(Transform& transform, bool recursive);
    // Null without elements: (CRC-32 of each path, weight) in element order.
    SkeletonMask* CreateSkeletonMask(RuntimeAllocator& allocator) const;

    void AddObjectUser(UserList& user) { user.AddUser(m_UserList); }
    const dynamic_array<uint32_t>& GetBodyPartFlags() const { return m_Mask; }
    // The elements live under the mask's own memory label.
    typedef std::vector<TransformMaskElement, RuntimeLabelAllocator<TransformMaskElement>> ElementList;
    const ElementList& GetElements() const { return m_Elements; }

private:
    void AddTransformPathRecursive(Transform& transform, bool recursive, const EngineString& parentPath);
    void Changed();
    bool ValidElement(int32_t index) const;

    ElementList m_Elements;
    dynamic_array<uint32_t> m_Mask;
    UserList m_UserList;
};

void RegisterAvatarMaskType();
