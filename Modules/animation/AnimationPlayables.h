#pragma once

// What the state machines ask of the Animator that plays them. The Animator
// implements it; tests record the calls.

#include <cstdint>

class StateMachineMessageSink
{
public:
    // False once the Animator is being destroyed: the step stops at once.
    virtual bool IsAnimatorValid() const = 0;
    // Together: whether state machine behaviour messages are wanted now.
    virtual bool WantsStateMachineMessages() const = 0;
    virtual bool AreStateMachineMessagesSuppressed() const = 0;
    // Flag 32 "OnStateMachineEnter" or 64 "OnStateMachineExit" to the behaviours of the
    // machine at fullPathID.
    virtual void SendStateMachineMessage(uint32_t fullPathID, int32_t layerIndex, uint32_t flag) = 0;

protected:
    ~StateMachineMessageSink() = default;
};
