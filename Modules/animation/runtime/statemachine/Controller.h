#pragma once

// An animator controller compiled into one immutable blob (layers, state machines,
// parameter descriptions and defaults), and the records each Animator keeps for it:
// the memory that persists between frames, the workspace reused every frame and the
// input with the speed and the per-layer state requests.

#include "Modules/animation/runtime/human/HumanPose.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Modules/animation/runtime/statemachine/StateMachineMemory.h"

#include <cstdint>

struct LayerConstant
{
    static const char* GetTypeString() { return "LayerConstant"; }
    uint32_t m_StateMachineIndex = 0;
    // 0 for the layer that owns the machine, above 0 for a synced layer.
    uint32_t m_StateMachineMotionSetIndex = 0;
    HumanPoseMask m_BodyMask;
    OffsetPtr<SkeletonMask> m_SkeletonMask;
    uint32_t m_Binding = 0;
    int32_t m_LayerBlendingMode = 0;
    float m_DefaultWeight = 0.0f;
    bool m_IKPass = true;
    bool m_SyncedLayerAffectsTiming = false;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_StateMachineIndex, "m_StateMachineIndex");
        transfer.Transfer(m_StateMachineMotionSetIndex, "m_StateMachineMotionSetIndex");
        transfer.Transfer(m_BodyMask, "m_BodyMask");
        transfer.Transfer(m_SkeletonMask, "m_SkeletonMask");
        transfer.Transfer(m_Binding, "m_Binding");
        transfer.Transfer(m_LayerBlendingMode, "(int&)m_LayerBlendingMode");
        transfer.Transfer(m_DefaultWeight, "m_DefaultWeight");
        transfer.Transfer(m_IKPass, "m_IKPass");
        transfer.Transfer(m_SyncedLayerAffectsTiming, "m_SyncedLayerAffectsTiming");
        AlignBlobStream(transfer);
    }
};

struct ControllerConstant
{
    static const char* GetTypeString() { return "ControllerConstant"; }
    uint32_t m_LayerCount = 0;
    OffsetPtr<OffsetPtr<LayerConstant>> m_LayerArray;
    uint32_t m_StateMachineCount = 0;
    OffsetPtr<OffsetPtr<StateMachineConstant>> m_StateMachineArray;
    OffsetPtr<ValueArrayConstant> m_Values;
    OffsetPtr<ValueArray> m_DefaultValues;

    const StateMachineConstant& GetStateMachine(uint32_t index) const { return *m_StateMachineArray[index]; }
    const LayerConstant& GetLayer(uint32_t index) const { return *m_LayerArray[index]; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Whether the controller's indices stay inside it: layers and machines present, no
// machine with more motion sets than there are layers, each layer naming a machine
// and one of its motion sets, and every parameter's slot inside the storage of its
// type.
bool IsControllerConstantValid(const ControllerConstant& constant);

template<class TransferFunction>
void ControllerConstant::Transfer(TransferFunction& transfer)
{
    TransferBlobArray(m_LayerCount, m_LayerArray, "m_LayerArray", transfer);
    TransferBlobArray(m_StateMachineCount, m_StateMachineArray, "m_StateMachineArray", transfer);
    transfer.Transfer(m_Values, "m_Values");
    transfer.Transfer(m_DefaultValues, "m_DefaultValues");
    if constexpr (TransferFunction::IsReading())
    {
        const bool readFailed = transfer.GetCachedReader().IsOutOfBounds();
        if (readFailed || !IsControllerConstantValid(*this))
        {
            m_LayerCount = 0;
            m_LayerArray.Set(nullptr);
            m_StateMachineCount = 0;
            m_StateMachineArray.Set(nullptr);
            if (!readFailed)
                BlobTransferDetail::FailRead(transfer);
        }
    }
}

struct ControllerMemory
{
    static const char* GetTypeString() { return "ControllerMemory"; }
    uint32_t m_StateMachineCount = 0;
    OffsetPtr<OffsetPtr<StateMachineMemory>> m_StateMachineMemory;
    uint32_t m_LayerCount = 0;
    OffsetPtr<float> m_LayerWeights;
    OffsetPtr<ValueArray> m_Values;
    int32_t m_FirstEval = 0;
    bool m_InPlayback = false;

    // Readers fill a fresh record whose pieces come from the allocator in the back
    // end; IsControllerMemoryValid then says whether it fits its controller.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(m_StateMachineCount, m_StateMachineMemory, "m_StateMachineMemory", transfer);
        TransferBlobArray(m_LayerCount, m_LayerWeights, "m_LayerWeights", transfer);
        transfer.Transfer(m_Values, "m_Values");
        AlignBlobStream(transfer);
        transfer.Transfer(m_FirstEval, "m_FirstEval");
        transfer.Transfer(m_InPlayback, "m_InPlayback");
    }
};

struct ControllerWorkspace
{
    StateMachineWorkspace** m_StateMachineWorkspaces = nullptr;
    StateMachineOutput** m_StateMachineOutputs = nullptr;
    // One flag per bool or trigger parameter slot; null when there is none.
    bool* m_TriggerResetMask = nullptr;
    uint32_t m_TriggerResetCount = 0;
    uint32_t m_StateMachineCount = 0;
    // As many as the largest motion set count of the machines; null for none.
    float* m_MotionSetWeights = nullptr;
    uint32_t m_MotionSetWeightCount = 0;
};

struct ControllerInput
{
    float m_Speed = 1.0f;
    // The Animator's own.
    void* m_Reserved[2] = {nullptr, nullptr};
    uint32_t m_StateRequestCount = 0;
    StateRequest* m_StateRequests = nullptr;
};

// Creation returns null, having freed what it took, when the allocator runs dry.
ControllerConstant* CreateControllerConstant(uint32_t layerCount, LayerConstant* const* layers, uint32_t stateMachineCount,
    StateMachineConstant* const* stateMachines, ValueArrayConstant* values, ValueArray* defaultValues, RuntimeAllocator& allocator);
void DestroyControllerConstant(ControllerConstant* constant, RuntimeAllocator& allocator);
LayerConstant* CreateLayerConstant(uint32_t stateMachineIndex, uint32_t motionSetIndex, RuntimeAllocator& allocator);
void DestroyLayerConstant(LayerConstant* layer, RuntimeAllocator& allocator);
ControllerMemory* CreateControllerMemory(const ControllerConstant& constant, RuntimeAllocator& allocator);
void DestroyControllerMemory(ControllerMemory* memory, RuntimeAllocator& allocator);
ControllerWorkspace* CreateControllerWorkspace(const ControllerConstant& constant, RuntimeAllocator& allocator);
void DestroyControllerWorkspace(ControllerWorkspace* workspace, RuntimeAllocator& allocator);
ControllerInput* CreateControllerInput(const ControllerConstant& constant, RuntimeAllocator& allocator);
void DestroyControllerInput(ControllerInput* input, RuntimeAllocator& allocator);

// Whether a stored memory fits its controller: one memory per machine, each fitting
// it, one weight per layer, and values of the controller's storage counts.
bool IsControllerMemoryValid(const ControllerMemory& memory, const ControllerConstant& constant);

// The old stored names of the layer count and array, entered at module start-up.
void RegisterControllerConstantRenames();
