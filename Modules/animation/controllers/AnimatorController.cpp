/*
 * Holds a controller's state machine constant with its clips, names and behaviours, loads and
 * stores them, and passes motion changes on to its users. The constant and the clip binding set
 * both live in the blob memory, so whoever releases that memory must also drop both pointers. Data
 * comes in through Transfer or SetData; Awake then builds the binding set from the clip list, once
 * there is a constant. A null constant means the controller has nothing to play.
 */
#include "Modules/animation/controllers/AnimatorController.h"

#include "Modules/animation/bindings/ClipBindingSet.h"
#include "Modules/animation/clips/Motion.h"
#include "Modules/animation/runtime/blob/BlobTransfer.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <new>

TypeRecord AnimatorController::s_TypeRecord;

namespace
{
constexpr size_t kControllerBlockSize = 4096;
} // namespace

AnimatorController::AnimatorController(MemoryLabel label, CreationMode mode)
    : RuntimeAnimatorController(label, mode)
    , m_AnimationClips(kMemDynamicArray)
    , m_BlobMemory(kControllerBlockSize, label)
    , m_StateMachineBehaviours(kMemDynamicArray)
{
}

AnimatorController::~AnimatorController() = default;

// Does its work once per set of data: a binding set that is still there is kept, and without a
// constant there is nothing to bind. The dependencies are refreshed before the clip list is
// copied, and the set is allocated in the blob memory beside the constant.
void AnimatorController::Awake(int32_t mode)
{
    RuntimeAnimatorController::Awake(mode);
    if (m_ClipBindingSet != nullptr || m_Controller == nullptr)
        return;
    RefreshClipDependencies();
    m_ClipBindingSet = BuildClipBindingSet(CopyClipList(), m_BlobMemory);
}

// Drops the data before the base class cleans up, the reverse of the order in Awake.
void AnimatorController::CleanupOnMainThread()
{
    ClearData();
    RuntimeAnimatorController::CleanupOnMainThread();
}

void AnimatorController::NotifyModified()
{
    SendMessageToUsers(kDidModifyAnimatorController);
}

// Sends no message to the users. Shrinking after the clear gives back the arrays' storage, which
// clear alone may keep.
void AnimatorController::ClearData()
{
    // The binding set lives in the blob memory: it goes with it, unfreed alone.
    m_ClipBindingSet = nullptr;
    m_Controller = nullptr;
    m_TOS.clear();
    m_BlobMemory.ReleaseAll();
    m_AnimationClips.clear();
    m_AnimationClips.shrink_to_fit();
    m_StateMachineBehaviours.clear();
    m_StateMachineBehaviours.shrink_to_fit();
    m_StateMachineBehaviourVectorDescription.Clear();
    m_MultiThreadedStateMachine = true;
}

// An unknown hash gives an empty string, not an error.
EngineString AnimatorController::LookupNameByHash(uint32_t id) const
{
    auto found = m_TOS.find(id);
    return found != m_TOS.end() ? found->second : EngineString();
}

// Keeps order and duplicates, so position i in the result is clip i of the controller.
dynamic_array<int32_t> AnimatorController::CopyClipList() const
{
    dynamic_array<int32_t> ids(m_AnimationClips.get_memory_label());
    ids.reserve(m_AnimationClips.size());
    for (const ControllerClipReference& clip : m_AnimationClips)
        ids.push_back(clip.instanceID);
    return ids;
}

// Replaces the constant, names and clips and tells the users; the behaviours stay as they are. The
// binding set is dropped and not rebuilt here: that is left to Awake.
void AnimatorController::SetData(const ControllerConstant& constant, const ControllerTOS& tos, const dynamic_array<int32_t>& clipIDs)
{
    dynamic_array<uint8_t> image(kMemDynamicArray);
    // The image is taken before the blob memory is released, so the constant passed in may be this
    // controller's own. Releasing first would leave it dangling.
    WriteBlobImage(const_cast<ControllerConstant&>(constant), image);
    m_ClipBindingSet = nullptr;
    m_BlobMemory.ReleaseAll();
    m_BlobMemory.Reserve(image.size());
    m_Controller = CopyBlobImage<ControllerConstant>(image, m_BlobMemory);
    // A failed copy leaves a null constant with size 0; the names and clips are still replaced and
    // the users still told.
    m_ControllerSize = m_Controller != nullptr ? uint32_t(image.size()) : 0;
    m_TOS = tos;
    m_AnimationClips.resize_initialized(clipIDs.size());
    for (size_t i = 0; i < clipIDs.size(); ++i)
        m_AnimationClips[i].instanceID = clipIDs[i];
    NotifyModified();
}

// The description is checked against the length of the behaviour list, so a mismatch clears both
// together; keeping one would leave them out of step.
void AnimatorController::CheckBehaviourDescription()
{
    if (m_StateMachineBehaviourVectorDescription.IsValid(m_StateMachineBehaviours.size()))
        return;
    m_StateMachineBehaviourVectorDescription.Clear();
    m_StateMachineBehaviours.clear();
    EngineString message = FormatString(
        "The state machine behaviours of the Animator Controller (%s) are corrupt; it plays without them.", GetName());
    LogMessage(message.c_str(), 0, "", 0, 1, GetInstanceID());
}

// The sequence of fields is the stored layout: reading and writing run through the same calls, so
// moving one, or an Align, breaks data already stored.
template<class TransferFunction>
void AnimatorController::Transfer(TransferFunction& transfer)
{
    RuntimeAnimatorController::Transfer(transfer);
    transfer.SetVersion(5);
    if constexpr (IsRemapTransfer<TransferFunction>())
    {
        // Only the clip and behaviour lists hold references.
        transfer.Transfer(m_AnimationClips, "m_AnimationClips");
        transfer.Transfer(m_StateMachineBehaviours, "m_StateMachineBehaviours");
    }
    else
    {
        // Lends the blob memory to the nested transfers as their allocator, so that what the
        // constant points to can live in the same memory. It is taken back at the end of this
        // branch.
        transfer.SetUserData(static_cast<RuntimeAllocator*>(&m_BlobMemory));
        transfer.Transfer(m_ControllerSize, "m_ControllerSize");
        if constexpr (TransferFunction::IsGeneratingTypeTree())
        {
            // Describing the layout needs no real data, so a local constant stands in and
            // m_Controller may be null.
            ControllerConstant prototype;
            transfer.Transfer(prototype, "m_Controller");
        }
        else
        {
            if constexpr (TransferFunction::IsReading())
            {
                // A constant that already exists is read into in place; otherwise one is
                // constructed in the blob memory.
                if (m_Controller == nullptr)
                {
                    // The stored size only sizes the first block: a size beyond the
                    // object's stored bytes cannot be the blob's and is cut to them.
                    size_t reserve = m_ControllerSize;
                    const CachedReader& reader = transfer.GetCachedReader();
                    // The comparison keeps the unsigned subtraction from wrapping. With a stored
                    // size of 1000000 in an object of 2000 bytes, 2000 are reserved.
                    const size_t stored = reader.GetRangeEnd() > reader.GetRangeStart() ? reader.GetRangeEnd() - reader.GetRangeStart() : 0;
                    if (reserve > stored)
                        reserve = stored;
                    m_BlobMemory.Reserve(reserve);
                    void* memory = m_BlobMemory.Allocate(sizeof(ControllerConstant), 16);
                    m_Controller = memory != nullptr ? new (memory) ControllerConstant() : nullptr;
                }
                if (m_Controller != nullptr)
                {
                    transfer.Transfer(*m_Controller, "m_Controller");
                    // A constant the read refused (cut, or with indices that leave it)
                    // is no constant: an Animator taking the controller reports it as
                    // not valid instead of playing the emptied machine.
                    if (transfer.GetCachedReader().IsOutOfBounds())
                    {
                        // Both pointers lead into the memory released below, so they are cleared
                        // with it. The remaining fields are still transferred, and Awake then
                        // builds no binding set.
                        m_Controller = nullptr;
                        m_ControllerSize = 0;
                        m_ClipBindingSet = nullptr;
                        m_BlobMemory.ReleaseAll();
                    }
                }
            }
            else if (m_Controller != nullptr)
                transfer.Transfer(*m_Controller, "m_Controller");
            else
            {
                // A controller without a constant (cleared, or refused by its read)
                // stores an empty one and takes no memory for it.
                ControllerConstant empty;
                transfer.Transfer(empty, "m_Controller");
            }
        }
        transfer.Transfer(m_TOS, "m_TOS");
        transfer.Transfer(m_AnimationClips, "m_AnimationClips");
        transfer.Align();
        transfer.Transfer(m_StateMachineBehaviourVectorDescription, "m_StateMachineBehaviourVectorDescription");
        transfer.Transfer(m_StateMachineBehaviours, "m_StateMachineBehaviours");
        transfer.Align();
        transfer.Transfer(m_MultiThreadedStateMachine, "m_MultiThreadedStateMachine", 1);
        transfer.Align();
        transfer.SetUserData(nullptr);
        // Waits until both the description and the behaviours have been read, since it compares
        // the two.
        if constexpr (TransferFunction::IsReading())
            CheckBehaviourDescription();
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(AnimatorController)

namespace
{
// A changed and a deleted motion are treated alike: the controller tells its own users that it was
// modified. The cast relies on the callback being registered for this class's type record.
void HandleMotionChange(Object* receiver, int32_t, MessageData&)
{
    static_cast<AnimatorController*>(receiver)->NotifyModified();
}
} // namespace

void AnimatorController::OnClassRegistered()
{
    MessageDispatchTable& table = GetMessageHandler();
    table.RegisterMessageCallback(&s_TypeRecord, kDidModifyMotion, HandleMotionChange, nullptr);
    table.RegisterMessageCallback(&s_TypeRecord, kDidDeleteMotion, HandleMotionChange, nullptr);
}

// Unlike Motion, this type gets a factory, so the registry can create instances. OnClassRegistered
// is handed over as the class initializer, which hooks up the motion messages.
void RegisterAnimatorControllerType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&AnimatorController::s_TypeRecord, &RuntimeAnimatorController::s_TypeRecord,
        "AnimatorController", "", 91, int32_t(sizeof(AnimatorController)), false, false);
    s_Info.factory = ProduceObjectOfClass<AnimatorController>;
    s_Info.initializeClass = AnimatorController::OnClassRegistered;
    s_Info.module = "Animation";
    TypeRegistry::RegisterType(s_Info);
}
