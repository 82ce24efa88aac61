// Recording device calls into display lists and calling them.

#include "Runtime/GfxDevice/threaded/ClientDisplayList.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/CommandRingBuffer.h"

#include <cstring>

bool GfxDeviceClient::BeginRecording()
{
    // The client holds one recording context besides the worker's.
    if (m_RecordingDepth != 0)
        return false;
    m_IsRecording = true;
    m_RecordingDepth = 1;
    ClientRecordingContext& recording = m_Contexts[1];
    memcpy(recording.stageFlags, m_CurrentContext->stageFlags, sizeof(recording.stageFlags));
    recording.shadersSet = false;
    recording.stencilRef = 0;
    m_CurrentContext = &recording;
    m_Serializing = true;
    m_CurrentQueue = recording.queue;
    return true;
}

bool GfxDeviceClient::EndRecording(DeviceDisplayList** outDisplayList, const GfxPropertyValues* properties)
{
    *outDisplayList = nullptr;
    if (m_RecordingDepth == 0)
        return false;
    ClientRecordingContext& recording = m_Contexts[1];
    CommandRingBuffer& buffer = *recording.queue;
    buffer.WriteValueType<int32_t>(kGfxCmdEndOfDisplayList);
    const bool replayable = !recording.notReplayable;
    ClientDisplayList* list =
        QUARN_NEW(ClientDisplayList, kMemGfxDevice)(kMemGfxDevice, buffer.GetReadBuffer(), buffer.GetCurrentSize(), recording);

    recording.notReplayable = false;
    recording.shadersSet = false;
    for (bool& flag : recording.stageFlags)
        flag = false;
    recording.stencilRef = 0;
    buffer.ResetWritePosition();
    recording.patches.Clear();

    m_RecordingDepth = 0;
    m_IsRecording = false;
    // Back to what the client did before: a main thread that owns the real device
    // goes on calling it.
    m_Serializing = m_Threaded && m_OwnershipCount == 0;
    m_CurrentContext = &m_Contexts[0];
    m_CurrentQueue = m_Contexts[0].queue;

    // The recorded calls take effect now.
    CallDisplayList(*list, properties);
    if (!replayable)
    {
        list->Release();
        return false;
    }
    *outDisplayList = list;
    return true;
}

void GfxDeviceClient::CallDisplayList(ClientDisplayList& list, const GfxPropertyValues* properties)
{
    // A play inside a recording drops its reference when it runs: replaying the outer
    // list would drop it again.
    if (m_RecordingDepth != 0)
        MarkNotReplayable();
    if (m_Serializing)
    {
        list.AddRef();
        PutCommand(kGfxCmdPlayDisplayList);
        PutPointer(&list);
        list.WritePatchValues(*m_CurrentQueue, properties, &GetBuiltinParamValues());
        SubmitCommands();
    }
    else if (m_Worker != nullptr)
    {
        list.PatchInPlace(properties, &GetBuiltinParamValues());
        m_Worker->PlayDisplayList(list);
    }
    if (list.SetsShaders())
        memcpy(m_CurrentContext->stageFlags, list.GetStageFlags(), sizeof(m_CurrentContext->stageFlags));
    SetStencilRefOnly(list.GetStencilRef());
}
