/*
 * Supplies a scripted VR back end and a fence-counting graphics device that write into one
 * process-wide journal. The back end's entries are plain functions, so they reach the config and
 * journal through file statics. A test sets the config first, then has a device initialised from
 * MakeRecordingDescriptor, and reads the order of calls back with TakeXRJournal. Which optional
 * entries the record holds is fixed when Initialize runs, while shouldPause, userPresence and
 * present are read again on each call.
 */
#include "Modules/xr/tests/XRTestBackend.h"

#include <cstring>

namespace
{
RecordingBackendConfig s_Config;
std::vector<std::string> s_Journal;

void Record(char source, int32_t kind, uint32_t data)
{
    s_Journal.push_back(std::string(1, source) + std::to_string(kind) + ":" + std::to_string(data));
}

void OnEvent(int32_t kind, uint32_t data)
{
    Record('E', kind, data);
}

void OnRenderEvent(int32_t kind, uint32_t data, const VRGraphicsAccess*)
{
    Record('R', kind, data);
}

bool ShouldPause()
{
    return s_Config.shouldPause;
}

int32_t GetUserPresence()
{
    return s_Config.userPresence;
}

void GetTrackedNodes(VRNodeRecord*, int32_t)
{
    s_Journal.push_back("N");
}

void GetControllerStates(VRControllerState*, int32_t)
{
    s_Journal.push_back("C");
}

bool Initialize(VRDeviceBackendRecord* record)
{
    if (!s_Config.initializes)
        return false;
    std::memcpy(record->modelName, s_Config.modelName, sizeof(record->modelName));
    record->refreshRate = 90.0f;
    record->aspect = s_Config.aspect;
    record->providesAspect = s_Config.providesAspect;
    // Presence -1 still gets an entry that answers -1; only lower values, such as the default -2,
    // leave it null.
    record->getUserPresence = s_Config.userPresence >= -1 ? GetUserPresence : nullptr;
    record->frameSyncMode = s_Config.frameSyncMode;
    record->cannotDisableOrUnload = s_Config.cannotDisableOrUnload;
    record->runInBackground = s_Config.runInBackground;
    record->onEvent = OnEvent;
    record->onRenderEvent = s_Config.withRenderEvents ? OnRenderEvent : nullptr;
    record->shouldPause = s_Config.withShouldPause ? ShouldPause : nullptr;
    record->updateWhileInactive = s_Config.updateWhileInactive;
    record->getTrackedNodes = s_Config.withTrackingEntries ? GetTrackedNodes : nullptr;
    record->getControllerStates = s_Config.withTrackingEntries ? GetControllerStates : nullptr;
    return true;
}

bool IsPresent()
{
    return s_Config.present;
}
} // namespace

RecordingBackendConfig& GetRecordingBackendConfig()
{
    return s_Config;
}

std::vector<std::string>& GetXRJournal()
{
    return s_Journal;
}

std::vector<std::string> TakeXRJournal()
{
    std::vector<std::string> taken;
    // The swap empties the static journal as it hands it over, so a second call right away returns
    // nothing.
    taken.swap(s_Journal);
    return taken;
}

VRDeviceDescriptor MakeRecordingDescriptor(const char* name)
{
    VRDeviceDescriptor descriptor;
    std::memset(&descriptor, 0, sizeof(descriptor));
    // The zeroed record and the size less one keep a name that fills the field terminated.
    std::strncpy(descriptor.deviceName, name, sizeof(descriptor.deviceName) - 1);
    std::strncpy(descriptor.displayName, "Recording back end", sizeof(descriptor.displayName) - 1);
    descriptor.initialize = Initialize;
    descriptor.isPresent = IsPresent;
    return descriptor;
}

uint32_t RecordingGfxDevice::InsertCPUFence()
{
    ++m_NextFence;
    s_Journal.push_back("F" + std::to_string(m_NextFence));
    return m_NextFence;
}

void RecordingGfxDevice::WaitOnCPUFence(uint32_t fence)
{
    s_Journal.push_back("W" + std::to_string(fence));
}
