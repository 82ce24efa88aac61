/*
 * Answers the controller interface from two stored pieces of data, the base controller's id and a
 * list of clip overrides. The original clip list, the effective clip list and the binding set are
 * derived from them, built when asked for and dropped together by ClearCaches. Awake and
 * SetController link this object into the base's user list, and RebuildBindings subscribes to the
 * override clips; changes on either side arrive at OnDependencyChanged, which drops the caches and
 * passes the news to this controller's own users. Edits to the overrides reach the users through
 * SendNotification instead.
 */
#include "Modules/animation/controllers/AnimatorOverrideController.h"

#include "Modules/animation/bindings/ClipBindingSet.h"
#include "Modules/animation/clips/Motion.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstring>

TypeRecord AnimatorOverrideController::s_TypeRecord;

MessageDescriptor kDidModifyOverrideClip("OnDidModifyOverrideClip", 0);

namespace
{
RuntimeAnimatorController* ResolveController(int32_t id)
{
    return id != 0 ? PPtr<RuntimeAnimatorController>(id).Get() : nullptr;
}

// False for null as well, which lets the loop in FollowChain stop at a missing link and return
// that null.
bool IsOverrideController(const Object* object)
{
    return object != nullptr && object->IsDerivedFrom(&AnimatorOverrideController::s_TypeRecord);
}

// Follows the chain of bases from the controller: the first controller that is not an
// override, or null for a missing link, a controller met twice or a chain longer than
// the limit. A chain is short: the visited controllers are compared one by one.
RuntimeAnimatorController* FollowChain(RuntimeAnimatorController* controller)
{
    const RuntimeAnimatorController* visited[AnimatorOverrideController::kMaxChainLength];
    int32_t count = 0;
    while (IsOverrideController(controller))
    {
        // Tested before the write below, so the array cannot overrun: 32 overrides followed by a
        // plain controller succeed, while a 33rd override arrives with count 32 and ends the walk.
        if (count == AnimatorOverrideController::kMaxChainLength)
            return nullptr;
        if (std::find(visited, visited + count, controller) != visited + count)
            return nullptr;
        visited[count++] = controller;
        controller = ResolveController(static_cast<AnimatorOverrideController*>(controller)->GetControllerID());
    }
    return controller;
}
} // namespace

RuntimeAnimatorController* ResolveBaseController(RuntimeAnimatorController* controller)
{
    return FollowChain(controller);
}

AnimatorOverrideController::AnimatorOverrideController(MemoryLabel label, CreationMode mode)
    : RuntimeAnimatorController(label, mode)
    , m_Clips(kMemDynamicArray)
    , m_Allocator(label)
    , m_ControllerLink(this)
    , m_OriginalClips(label)
    , m_EffectiveClips(label)
{
}

AnimatorOverrideController::~AnimatorOverrideController()
{
    // The set was built in m_Allocator, a member that is still alive in the destructor's body and
    // is destroyed after it.
    if (m_ClipBindingSet != nullptr)
        DestroyClipBindingSet(m_ClipBindingSet, m_Allocator);
}

// Returns the direct base, not the end of the chain: for override A on override B on controller C,
// A gets B. Forwarded calls therefore pass through each level, and B's overrides are applied
// before A's. Both lookups run again on each call, so a base destroyed since the last call is
// noticed.
RuntimeAnimatorController* AnimatorOverrideController::GetBaseController() const
{
    RuntimeAnimatorController* base = ResolveController(m_Controller.instanceID);
    // The whole chain from here must end, counting this controller as its first link.
    if (base == nullptr || FollowChain(const_cast<AnimatorOverrideController*>(this)) == nullptr)
        return nullptr;
    return base;
}

void AnimatorOverrideController::LinkToController()
{
    // Only a base whose chain ends: a loop stored in data would pass change messages
    // round it for ever.
    if (RuntimeAnimatorController* base = GetBaseController())
        base->GetUsers().AddNode(m_ControllerLink);
}

void AnimatorOverrideController::Awake(int32_t mode)
{
    RuntimeAnimatorController::Awake(mode);
    // Linked before the users are told, so a change of the base from here on reaches this
    // controller.
    LinkToController();
    SendMessageToUsers(kDidModifyAnimatorController);
    // A user answering the message may already have asked for the set through GetClipBindingSet,
    // which builds it; it is then kept.
    if (m_ClipBindingSet == nullptr)
        RebuildBindings();
}

void AnimatorOverrideController::CleanupOnMainThread()
{
    // Leaves the base's user list first, so no change of the base reaches this controller while it
    // is being torn down.
    m_ControllerLink.Clear();
    RuntimeAnimatorController::CleanupOnMainThread();
}

ControllerConstant* AnimatorOverrideController::GetControllerConstant(bool forEvaluation)
{
    RuntimeAnimatorController* base = GetBaseController();
    return base != nullptr ? base->GetControllerConstant(forEvaluation) : nullptr;
}

ClipBindingSet* AnimatorOverrideController::GetClipBindingSet()
{
    if (m_ClipBindingSet == nullptr)
        RebuildBindings();
    return m_ClipBindingSet;
}

// Keeps the base list's order, length and duplicates, because the state machine names clips by
// index. With base clips 10, 20, 10 and an override of 10 whose effective clip is 30, the result
// is 30, 20, 30. The reference is to the cache, which ClearCaches empties.
dynamic_array<ControllerClipReference>& AnimatorOverrideController::GetClipList()
{
    // Empty doubles as not built, so a base without clips is asked again on each call.
    if (!m_EffectiveClips.empty())
        return m_EffectiveClips;
    RuntimeAnimatorController* base = GetBaseController();
    if (base == nullptr)
        return m_EffectiveClips;
    const dynamic_array<ControllerClipReference>& clips = base->GetClipList();
    m_EffectiveClips.reserve(clips.size());
    for (const ControllerClipReference& clip : clips)
    {
        const AnimationClipOverride* entry = FindOverride(clip.instanceID);
        ControllerClipReference effective;
        effective.instanceID = entry != nullptr ? entry->GetEffectiveClip() : clip.instanceID;
        m_EffectiveClips.push_back(effective);
    }
    return m_EffectiveClips;
}

EngineString AnimatorOverrideController::LookupNameByHash(uint32_t id) const
{
    RuntimeAnimatorController* base = GetBaseController();
    return base != nullptr ? base->LookupNameByHash(id) : EngineString();
}

dynamic_array<BehaviourReference>& AnimatorOverrideController::GetBehaviourList()
{
    return GetBaseController()->GetBehaviourList();
}

const StateMachineBehaviourVectorDescription& AnimatorOverrideController::GetBehaviourDescription() const
{
    return GetBaseController()->GetBehaviourDescription();
}

bool AnimatorOverrideController::IsMultiThreadedStateMachine() const
{
    RuntimeAnimatorController* base = GetBaseController();
    return base != nullptr && base->IsMultiThreadedStateMachine();
}

// Parallel to GetOriginalClips, not to GetClipList: originals 10 and 20 with only 10 overridden by
// 30 give 30, 0. RefreshClipDependencies reads this list and skips the zeros, so it subscribes to
// override clips only.
dynamic_array<int32_t> AnimatorOverrideController::CopyClipList() const
{
    const dynamic_array<int32_t>& originals = GetOriginalClips();
    dynamic_array<int32_t> ids(kMemDynamicArray);
    ids.reserve(originals.size());
    for (int32_t original : originals)
    {
        const AnimationClipOverride* entry = FindOverride(original);
        ids.push_back(entry != nullptr ? entry->GetOverrideClip() : 0);
    }
    return ids;
}

// An id that resolves to nothing, 0 included, is still stored; the controller then has no base and
// is linked to none.
void AnimatorOverrideController::SetController(int32_t controllerID)
{
    RuntimeAnimatorController* controller = ResolveController(controllerID);
    // Covers this controller's own id too, so it cannot be made its own base here.
    if (IsOverrideController(controller))
    {
        EngineString message = FormatString("Cannot nest AnimatorOverrideController '%s' with '%s'.", controller->GetName(), GetName());
        LogMessage(message.c_str(), 0, "", 0, 1);
        return;
    }
    if (controllerID == m_Controller.instanceID)
        return;
    // The old link must go before the id changes, or the former base would go on sending its
    // changes here. The caches are dropped before the message so that users who query in response
    // see the new base's clips.
    m_ControllerLink.Clear();
    m_Controller.instanceID = controllerID;
    LinkToController();
    ClearCaches();
    SendMessageToUsers(kDidModifyAnimatorController);
    CheckConsistency();
}

// The first entry wins if the data holds two for one original. The pointer goes into m_Clips and
// does not outlive a change of that array's size.
const AnimationClipOverride* AnimatorOverrideController::FindOverride(int32_t originalID) const
{
    for (const AnimationClipOverride& entry : m_Clips)
        if (entry.GetOriginalClip() == originalID)
            return &entry;
    return nullptr;
}

bool AnimatorOverrideController::IsOriginalClip(int32_t clipID) const
{
    RuntimeAnimatorController* base = GetBaseController();
    // The id must still resolve to an object: a destroyed clip is refused even while the base's
    // list names it.
    if (base == nullptr || clipID == 0 || PPtr<Object>(clipID).Get() == nullptr)
        return false;
    for (const ControllerClipReference& clip : base->GetClipList())
        if (clip.instanceID == clipID)
            return true;
    return false;
}

// A base clip without an entry returns its own id in both modes, whereas GetOverrideClip returns 0
// for it. Where the base is itself an override controller, the ids accepted here are that
// controller's effective clips.
int32_t AnimatorOverrideController::GetClip(int32_t clipID, bool effective) const
{
    if (!IsOriginalClip(clipID))
        return 0;
    const AnimationClipOverride* entry = FindOverride(clipID);
    if (entry == nullptr)
        return clipID;
    return effective ? entry->GetEffectiveClip() : entry->GetOverrideClip();
}

void AnimatorOverrideController::SetClip(int32_t originalID, int32_t overrideID, bool notify)
{
    if (IsOriginalClip(originalID))
        SetClipUnchecked(originalID, overrideID, notify);
}

// Updates the entry in place or appends one, so repeated calls for one original leave a single
// entry. An override of 0 is stored as an entry, not removed.
void AnimatorOverrideController::SetClipUnchecked(int32_t originalID, int32_t overrideID, bool notify)
{
    AnimationClipOverride* entry = const_cast<AnimationClipOverride*>(FindOverride(originalID));
    if (entry != nullptr)
        entry->m_OverrideClip = overrideID;
    else
    {
        AnimationClipOverride added;
        added.m_OriginalClip = originalID;
        added.m_OverrideClip = overrideID;
        m_Clips.push_back(added);
    }
    // Without notify the caches still show the old clips. A caller making several edits can pass
    // false for each and finish with one SendNotification.
    if (notify)
        SendNotification();
}

// Matches the exact, case-sensitive object name and returns the first match in the base's list
// order. Clips that no longer resolve are passed over.
int32_t AnimatorOverrideController::FindClipByName(const EngineString& name) const
{
    RuntimeAnimatorController* base = GetBaseController();
    if (base == nullptr || name.empty())
        return 0;
    for (const ControllerClipReference& clip : base->GetClipList())
    {
        Object* object = PPtr<Object>(clip.instanceID).Get();
        if (object != nullptr && strcmp(object->GetName(), name.c_str()) == 0)
            return clip.instanceID;
    }
    return 0;
}

int32_t AnimatorOverrideController::GetClipByName(const EngineString& name, bool effective) const
{
    const int32_t clipID = FindClipByName(name);
    if (clipID == 0)
        return 0;
    const AnimationClipOverride* entry = FindOverride(clipID);
    if (entry == nullptr)
        return clipID;
    return effective ? entry->GetEffectiveClip() : entry->GetOverrideClip();
}

void AnimatorOverrideController::SetClipByName(const EngineString& name, int32_t overrideID, bool notify)
{
    const int32_t clipID = FindClipByName(name);
    // The id comes from the base's own list, so the check in SetClip would only repeat the search.
    if (clipID != 0)
        SetClipUnchecked(clipID, overrideID, notify);
}

int32_t AnimatorOverrideController::GetOverrideClip(int32_t originalID) const
{
    const AnimationClipOverride* entry = FindOverride(originalID);
    return entry != nullptr ? entry->GetOverrideClip() : 0;
}

const dynamic_array<int32_t>& AnimatorOverrideController::GetOriginalClips() const
{
    if (!m_OriginalClips.empty())
        return m_OriginalClips;
    RuntimeAnimatorController* base = GetBaseController();
    if (base == nullptr)
        return m_OriginalClips;
    for (const ControllerClipReference& clip : base->GetClipList())
        m_OriginalClips.push_back(clip.instanceID);
    // Sorting brings equal ids together, which std::unique needs: 20, 10, 20 becomes 10, 20, 20,
    // and the resize keeps the first two.
    std::sort(m_OriginalClips.begin(), m_OriginalClips.end());
    m_OriginalClips.resize_uninitialized(size_t(std::unique(m_OriginalClips.begin(), m_OriginalClips.end()) - m_OriginalClips.begin()));
    return m_OriginalClips;
}

int32_t AnimatorOverrideController::GetOriginalClip(int32_t index) const
{
    const dynamic_array<int32_t>& originals = GetOriginalClips();
    // The sign is tested before the cast, which would turn -1 into a huge index.
    return index >= 0 && size_t(index) < originals.size() ? originals[size_t(index)] : 0;
}

void AnimatorOverrideController::SendNotification()
{
    // The caches go first, so users who query while handling the message get lists built from the
    // edited overrides. The binding set is built again at its next request.
    ClearCaches();
    SendMessageToUsers(kDidModifyOverrideClip);
    CheckConsistency();
}

// Clearing first also releases the previous set, so the assignment at the end never overwrites a
// live one.
void AnimatorOverrideController::RebuildBindings()
{
    ClearCaches();
    RuntimeAnimatorController* base = GetBaseController();
    if (base == nullptr || base->GetControllerConstant(true) == nullptr)
    {
        // Without a base or its constant the override entries are discarded too, not just the
        // caches, and no set is built.
        m_Clips.clear();
        m_Clips.shrink_to_fit();
        return;
    }
    RefreshClipDependencies();
    dynamic_array<int32_t> ids(kMemDynamicArray);
    // Uses the effective list as it stands, duplicates included, so the set is built from the
    // clips that will play, in index order.
    for (const ControllerClipReference& clip : GetClipList())
        ids.push_back(clip.instanceID);
    m_ClipBindingSet = BuildClipBindingSet(ids, m_Allocator);
}

// Ends the life of the set GetClipBindingSet returned and empties both lists handed out by
// reference; callers must fetch them again afterwards.
void AnimatorOverrideController::ClearCaches()
{
    m_OriginalClips.clear();
    m_OriginalClips.shrink_to_fit();
    m_EffectiveClips.clear();
    m_EffectiveClips.shrink_to_fit();
    if (m_ClipBindingSet != nullptr)
        DestroyClipBindingSet(m_ClipBindingSet, m_Allocator);
    m_ClipBindingSet = nullptr;
}

void AnimatorOverrideController::OnDependencyChanged()
{
    // Done before the guard, so a message that comes back round also drops whatever users had
    // rebuilt in the meantime.
    ClearCaches();
    if (m_Notifying)
        return;
    m_Notifying = true;
    SendMessageToUsers(kDidModifyAnimatorController);
    m_Notifying = false;
}

// Only the base's id and the overrides are stored. Linking and the derived lists are left to Awake
// and later queries.
template<class TransferFunction>
void AnimatorOverrideController::Transfer(TransferFunction& transfer)
{
    RuntimeAnimatorController::Transfer(transfer);
    transfer.Transfer(m_Controller, "m_Controller");
    transfer.Transfer(m_Clips, "m_Clips");
    transfer.Align();
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(AnimatorOverrideController)

namespace
{
// The callback is registered for this class's type record, which is what the cast relies on.
void HandleDependencyChange(Object* receiver, int32_t, MessageData&)
{
    static_cast<AnimatorOverrideController*>(receiver)->OnDependencyChanged();
}
} // namespace

void AnimatorOverrideController::InitializeClass()
{
    MessageDispatchTable& table = GetMessageHandler();
    // The first message comes from the base through m_ControllerLink, the other two from the clips
    // RefreshClipDependencies subscribed to. All three make the same caches stale, so they share
    // one handler.
    table.RegisterMessageCallback(&s_TypeRecord, kDidModifyAnimatorController, HandleDependencyChange, nullptr);
    table.RegisterMessageCallback(&s_TypeRecord, kDidModifyMotion, HandleDependencyChange, nullptr);
    table.RegisterMessageCallback(&s_TypeRecord, kDidDeleteMotion, HandleDependencyChange, nullptr);
}

void RegisterAnimatorOverrideControllerType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&AnimatorOverrideController::s_TypeRecord,
        &RuntimeAnimatorController::s_TypeRecord, "AnimatorOverrideController", "", 221, int32_t(sizeof(AnimatorOverrideController)), false, false);
    s_Info.factory = ProduceObjectOfClass<AnimatorOverrideController>;
    s_Info.initializeClass = AnimatorOverrideController::InitializeClass;
    s_Info.module = "Animation";
    TypeRegistry::RegisterType(s_Info);
}
