/*
 * Supplies what the controller classes share: the list of users told of changes, the subscriptions
 * to clips, and the table that maps a state to its behaviours. The table is a sorted list of keyed
 * ranges over one flat index array; IsValid checks the rules that FindBehaviourIndices then relies
 * on without testing them again. Subclasses provide the clip ids through CopyClipList, and
 * RefreshClipDependencies turns those into subscriptions.
 */
#include "Modules/animation/controllers/RuntimeAnimatorController.h"

#include "Modules/animation/clips/Motion.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"

#include <algorithm>

TypeRecord RuntimeAnimatorController::s_TypeRecord;

MessageDescriptor kDidModifyAnimatorController("OnDidModifyAnimatorController", 0);

bool StateMachineBehaviourVectorDescription::IsValid(size_t behaviourCount) const
{
    const size_t indexCount = m_StateMachineBehaviourIndices.size();
    for (size_t i = 0; i < m_StateMachineBehaviourRanges.size(); ++i)
    {
        const auto& [key, range] = m_StateMachineBehaviourRanges[i];
        // Keys must rise strictly, since the lookup is a binary search; a duplicate key fails as
        // well.
        if (i > 0 && !(m_StateMachineBehaviourRanges[i - 1].first < key))
            return false;
        // The start is checked first so the subtraction cannot wrap, and comparing with the
        // remainder avoids a sum that could. With 5 indices, start 3 and count 3 fail because only
        // 2 remain; start 5 with count 0 passes.
        if (size_t(range.m_StartIndex) > indexCount || size_t(range.m_Count) > indexCount - range.m_StartIndex)
            return false;
    }
    for (uint32_t index : m_StateMachineBehaviourIndices)
        if (index >= behaviourCount)
            return false;
    return true;
}

const uint32_t* StateMachineBehaviourVectorDescription::FindBehaviourIndices(const StateKey& key, uint32_t& count) const
{
    count = 0;
    auto found = std::lower_bound(m_StateMachineBehaviourRanges.begin(), m_StateMachineBehaviourRanges.end(), key,
        [](const std::pair<StateKey, StateRange>& entry, const StateKey& wanted) { return entry.first < wanted; });
    // lower_bound yields the first key not below the wanted one, so an absent key lands on a
    // larger one or the end. An empty range counts as absent, leaving null with count 0.
    if (found == m_StateMachineBehaviourRanges.end() || key < found->first || found->second.m_Count == 0)
        return nullptr;
    count = found->second.m_Count;
    return m_StateMachineBehaviourIndices.data() + found->second.m_StartIndex;
}

// The emptied table passes IsValid even for zero behaviours.
void StateMachineBehaviourVectorDescription::Clear()
{
    m_StateMachineBehaviourRanges.clear();
    m_StateMachineBehaviourIndices.clear();
    m_StateMachineBehaviourIndices.shrink_to_fit();
}

RuntimeAnimatorController::RuntimeAnimatorController(MemoryLabel label, CreationMode mode)
    : NamedObject(label, mode)
    , m_Users(this)
    , m_ClipDependencies(this)
{
}

RuntimeAnimatorController::~RuntimeAnimatorController() = default;

void RuntimeAnimatorController::CleanupOnMainThread()
{
    // Sent while the users are still listed; after the clear below nobody would hear it.
    m_Users.SendMessage(kDidModifyAnimatorController);
    m_ClipDependencies.Clear();
    m_Users.Clear();
    NamedObject::CleanupOnMainThread();
}

void RuntimeAnimatorController::RefreshClipDependencies()
{
    const dynamic_array<int32_t> ids = CopyClipList();
    // Drops the old subscriptions first, so clips no longer used stop reporting here and repeated
    // refreshes do not pile up.
    m_ClipDependencies.Clear();
    m_ClipDependencies.Reserve(ids.size());
    for (int32_t id : ids)
    {
        // Zero marks an original without an override; ids that resolve to no motion are skipped
        // likewise.
        if (id == 0)
            continue;
        if (Motion* motion = PPtr<Motion>(id).Get())
            motion->AddObjectUser(m_ClipDependencies);
    }
}

template<class TransferFunction>
void RuntimeAnimatorController::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(RuntimeAnimatorController)

// The subclasses' transfers start with this one.
QUARN_INSTANTIATE_TRANSFERS(RuntimeAnimatorController);

void RegisterRuntimeAnimatorControllerType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&RuntimeAnimatorController::s_TypeRecord, &NamedObject::s_TypeRecord,
        "RuntimeAnimatorController", "", RuntimeAnimatorController::kClassID, int32_t(sizeof(RuntimeAnimatorController)), true, false);
    s_Info.module = "Animation";
    TypeRegistry::RegisterType(s_Info);
}
