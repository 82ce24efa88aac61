#pragma once

// Sends the state machine behaviour messages ("OnStateEnter" to "OnStateMachineExit")
// to the behaviours a controller playable instantiated for a state or a sub state
// machine. The behaviours of a key are found in the controller's range table; each
// enabled behaviour whose script has the message's method is called with the Animator,
// the state information (state messages only), the layer and, when the method takes
// it, the controller playable. Main thread only: every call runs script code.

#include "Modules/animation/controllers/RuntimeAnimatorController.h"
#include "Modules/director/PlayableHandles.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class ManagedCallArguments;
struct AnimatorStateInfo;

// What a controller playable tells the sender about its behaviours.
class StateMachineBehaviourProvider
{
public:
    virtual bool IsInitialized() const = 0;
    virtual bool HasStateMachineBehaviours() const = 0;
    // The instance ids of the behaviours, one per entry of the controller's list.
    virtual const dynamic_array<int32_t>& GetBehaviourInstances() const = 0;
    // Null while there is no controller.
    virtual const StateMachineBehaviourVectorDescription* GetBehaviourDescription() const = 0;

protected:
    ~StateMachineBehaviourProvider() = default;
};

// Message ids: one bit each.
enum StateMachineMessage : uint32_t
{
    kOnStateEnter = 1,
    kOnStateExit = 2,
    kOnStateUpdate = 4,
    kOnStateMove = 8,
    kOnStateIK = 16,
    kOnStateMachineEnter = 32,
    kOnStateMachineExit = 64,
};

// The script method table entry of a message id; -1 for anything that is not one
// message.
int32_t GetStateMachineMessageMethodIndex(uint32_t message);

// The slice of the range table's index list that belongs to the key: (start, count),
// (0, 0) when the key has no range.
void FindStateMachineBehaviourRange(const StateKey& key, const StateMachineBehaviourVectorDescription& description, uint32_t& start, uint32_t& count);

struct StateMachineMessageSender
{
    // The Animator that receives the messages (its instance id; 0: none yet), the
    // controller playable and its provider.
    int32_t m_Animator = 0;
    PlayableHandle m_Playable = PlayableHandle::Null;
    StateMachineBehaviourProvider* m_Provider = nullptr;

    bool IsInitialized() const;
    // To the behaviours of the state the information names (its full path) on the
    // layer. True when a method ran without raising an exception.
    bool SendStateMessage(const AnimatorStateInfo& info, int32_t layer, uint32_t message) const;
    // To the behaviours of the sub state machine at the path on the layer.
    bool SendStateMachineMessage(uint32_t pathID, int32_t layer, uint32_t message) const;
    // The loop over the key's behaviours with the prepared arguments. It stops when a
    // behaviour unbinds the controller or destroys its playable.
    bool InvokeMessage(const StateKey& key, const ManagedCallArguments& arguments, uint32_t message, bool stateMessage) const;
};
