/*
 * Keeps owned copies of the XR back ends' descriptors and hands out the function table through
 * which they arrive. A registration goes from registerDevice to RegisterVRDeviceDescriptor, which
 * drops names the build does not enable, looks up an earlier entry of the same name and stores a
 * heap copy. The list and the table are file-level statics set up by two separate run-time
 * initialisers; neither initialiser uses the other's result. The built-in stereo back end at the
 * end takes the same route through the plug-in registry as an external one.
 */
#include "Modules/xr/VRDeviceRegistration.h"

#include "Modules/xr/backends/MockHMD.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/GfxDevice/PluginInterfaces.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/TextConversion.h"

#include <cstring>
#include <new>

constexpr size_t kVRAlignment = 16;

// The only code that changes the list's private arrays. Every block sits in exactly one of them,
// current or retired, and slots below the size own their block, so freeing both arrays' entries
// releases each descriptor once.
struct VRDeviceDescriptorListAccess
{
    // Appends to one of the list's two pointer arrays, doubling it when full (first
    // capacity 1). False when the memory runs out; the array is then unchanged.
    static bool Append(VRDeviceDescriptor**& entries, size_t& size, size_t& capacity, VRDeviceDescriptor* entry)
    {
        if (size == capacity)
        {
            // Capacity runs 1, 2, 4, 8. The new block is stored in entries only after the null
            // test, because overwriting the pointer earlier would lose the old array on failure.
            const size_t grown = capacity == 0 ? 1 : capacity * 2;
            void* block = ReallocWithLabel(entries, grown * sizeof(VRDeviceDescriptor*), kVRAlignment, kMemVR);
            if (block == nullptr)
                return false;
            entries = static_cast<VRDeviceDescriptor**>(block);
            capacity = grown;
        }
        entries[size++] = entry;
        return true;
    }

    static void FreeEntries(VRDeviceDescriptor** entries, size_t& size)
    {
        for (size_t i = 0; i < size; ++i)
            FreeWithLabel(entries[i], kMemVR);
        // Only the descriptors are freed; the pointer array and its capacity stay for later
        // appends.
        size = 0;
    }

    static void Clear(VRDeviceDescriptorList& list)
    {
        FreeEntries(list.m_Entries, list.m_Size);
        FreeEntries(list.m_Retired, list.m_RetiredSize);
    }

    static void Destroy(VRDeviceDescriptorList& list)
    {
        Clear(list);
        FreeWithLabel(list.m_Entries, kMemVR);
        FreeWithLabel(list.m_Retired, kMemVR);
        list.m_Entries = list.m_Retired = nullptr;
        list.m_Capacity = list.m_RetiredCapacity = 0;
    }

    // Appends the copy, then removes the entry at position replaced; a position equal to the size
    // means there is nothing to replace. With A, B, C and a new B at position 1, the array becomes
    // A, B, C, B2, the old B is retired, two pointers move down, and A, C, B2 remain.
    static void Register(VRDeviceDescriptorList& list, const VRDeviceDescriptor& descriptor, size_t replaced)
    {
        void* block = MallocWithLabel(sizeof(VRDeviceDescriptor), kVRAlignment, kMemVR);
        if (block == nullptr)
            return;
        VRDeviceDescriptor* copy = new (block) VRDeviceDescriptor(descriptor);
        // Decided before the append, which raises the size: with three entries and position 3, the
        // same test afterwards would be true and retire the new copy.
        const bool replaces = replaced < list.m_Size;
        // Make room first, so that a failure leaves the earlier descriptor in place.
        if (replaces && list.m_RetiredSize == list.m_RetiredCapacity)
        {
            // Appending a null and taking the size back leaves one spare slot. The null lies
            // beyond the size, so freeing never reaches it.
            if (!Append(list.m_Retired, list.m_RetiredSize, list.m_RetiredCapacity, nullptr))
            {
                FreeWithLabel(copy, kMemVR);
                return;
            }
            --list.m_RetiredSize;
        }
        if (!Append(list.m_Entries, list.m_Size, list.m_Capacity, copy))
        {
            FreeWithLabel(copy, kMemVR);
            return;
        }
        if (replaces)
        {
            // Nothing from here on can fail, since the slot was reserved above.
            list.m_Retired[list.m_RetiredSize++] = list.m_Entries[replaced];
            std::memmove(list.m_Entries + replaced, list.m_Entries + replaced + 1,
                (list.m_Size - replaced - 1) * sizeof(VRDeviceDescriptor*));
            --list.m_Size;
        }
    }
};

namespace
{
VRDeviceDescriptorList* s_Descriptors = nullptr;
VRDeviceRegistrationInterface s_Interface = {};
void (*s_EyeTextureInvalidator)() = nullptr;

void CreateDescriptorList(void*)
{
    if (s_Descriptors != nullptr)
        return;
    void* block = MallocWithLabel(sizeof(VRDeviceDescriptorList), kVRAlignment, kMemVR);
    if (block != nullptr)
        s_Descriptors = new (block) VRDeviceDescriptorList();
}

void DestroyDescriptorList(void*)
{
    if (s_Descriptors == nullptr)
        return;
    // Contents go before the list object, whose members hold the only pointers to them. The object
    // was built by placement new, hence the explicit destructor call before its memory is freed.
    VRDeviceDescriptorListAccess::Destroy(*s_Descriptors);
    s_Descriptors->~VRDeviceDescriptorList();
    FreeWithLabel(s_Descriptors, kMemVR);
    s_Descriptors = nullptr;
}

void InitializeRegistrationInterface(void*)
{
    RegisterVRDeviceRegistrationInterface();
}

// The interface's registration is taken out of the table again at process exit, so the
// table never calls into a unit whose statics are gone.
struct RegistrationInterfaceCallback
{
    // There is no clean-up function, so the table stays filled after the list is destroyed;
    // registerDevice then finds no list and returns.
    RegisterRuntimeInitializeAndCleanup registration{&InitializeRegistrationInterface, nullptr, 0};
    ~RegistrationInterfaceCallback() { registration.Unregister(); }
};

RegisterRuntimeInitializeAndCleanup s_DescriptorListCallbacks(&CreateDescriptorList, &DestroyDescriptorList, 0);
RegistrationInterfaceCallback s_RegistrationInterfaceCallback;

// The text of a fixed-size name field up to its first 0 byte (the whole field when none).
EngineString DescriptorName(const VRDeviceDescriptor& descriptor)
{
    const void* end = std::memchr(descriptor.deviceName, 0, sizeof(descriptor.deviceName));
    const size_t length = end != nullptr ? size_t(static_cast<const char*>(end) - descriptor.deviceName)
                                         : sizeof(descriptor.deviceName);
    return EngineString(descriptor.deviceName, length);
}

bool NamesEqualIgnoringCase(const EngineString& a, const EngineString& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (ToLower(a[i]) != ToLower(b[i]))
            return false;
    }
    return true;
}

bool IsEnabledInBuild(const EngineString& name)
{
    // Without build settings no name counts as enabled, so a registration made at that point is
    // dropped rather than postponed.
    const BuildSettings* build = GetBuildSettingsPtr();
    if (build == nullptr)
        return false;
    for (const EngineString& enabled : build->enabledVRDevices)
    {
        if (NamesEqualIgnoringCase(enabled, name))
            return true;
    }
    return false;
}

void InterfaceRegisterDevice(VRDeviceDescriptor descriptor)
{
    RegisterVRDeviceDescriptor(descriptor);
}

void InterfaceInvalidateEyeTextures()
{
    if (s_EyeTextureInvalidator != nullptr)
        s_EyeTextureInvalidator();
}
} // namespace

void RegisterVRDeviceRegistrationInterface()
{
    s_Interface.registerDevice = &InterfaceRegisterDevice;
    s_Interface.invalidateEyeTextures = &InterfaceInvalidateEyeTextures;
    if (PluginInterfaceRegistryTable* registry = GetPluginInterfaceRegistry())
        registry->AddInterfaceByHalves(kVRDeviceRegistrationInterfaceGUIDHigh, kVRDeviceRegistrationInterfaceGUIDLow, &s_Interface);
}

VRDeviceRegistrationInterface* GetVRDeviceRegistrationInterface()
{
    // The registerDevice field doubles as the sign that the table has been filled; this does not
    // depend on the registry having existed.
    return s_Interface.registerDevice != nullptr ? &s_Interface : nullptr;
}

// Reports nothing to the caller: a missing list, a name not enabled and a failed allocation all
// end silently. FindVRDeviceDescriptor shows whether a name is present.
void RegisterVRDeviceDescriptor(VRDeviceDescriptor descriptor)
{
    if (s_Descriptors == nullptr)
        return;
    const EngineString name = DescriptorName(descriptor);
    if (!IsEnabledInBuild(name))
        return;
    VRDeviceDescriptorListAccess::Register(*s_Descriptors, descriptor, FindVRDeviceDescriptorPosition(name));
}

size_t FindVRDeviceDescriptorPosition(const EngineString& name)
{
    if (s_Descriptors == nullptr)
        return 0;
    const size_t count = s_Descriptors->size();
    for (size_t i = 0; i < count; ++i)
    {
        if (NamesEqualIgnoringCase(DescriptorName((*s_Descriptors)[i]), name))
            return i;
    }
    return count;
}

const VRDeviceDescriptor* FindVRDeviceDescriptor(const EngineString& name)
{
    const size_t position = FindVRDeviceDescriptorPosition(name);
    // The list test must come before size(), because the position is 0 both for a missing list and
    // for a match on the first entry.
    if (s_Descriptors == nullptr || position == s_Descriptors->size())
        return nullptr;
    return &(*s_Descriptors)[position];
}

const VRDeviceDescriptorList* GetVRDeviceDescriptors()
{
    return s_Descriptors;
}

void ClearVRDeviceDescriptors()
{
    if (s_Descriptors != nullptr)
        VRDeviceDescriptorListAccess::Clear(*s_Descriptors);
}

void SetVRDeviceEyeTextureInvalidator(void (*invalidate)())
{
    s_EyeTextureInvalidator = invalidate;
}

bool StereoDisplayInitialize(VRDeviceBackendRecord* record)
{
    // Sets just these two fields and relies on the caller having zeroed the record, which leaves
    // the function pointers null.
    record->skyboxAtFarPlane = 1;
    record->flipEyeOffset = 1;
    return true;
}

bool StereoDisplayIsPresent()
{
    return true;
}

const char* RegisterStereoDisplayBackend()
{
    static const char kName[] = "stereo";
    VRDeviceDescriptor descriptor;
    // Null function pointers mean unsupported features, so the entries not set below, such as
    // getGraphicsAdapter, must be zero and not stack contents.
    std::memset(&descriptor, 0, sizeof(descriptor));
    // sizeof includes the terminating 0, so 7 bytes are copied for "stereo".
    std::memcpy(descriptor.deviceName, kName, sizeof(kName));
    static const char kDisplayName[] = "Stereo Display (non head-mounted)";
    std::memcpy(descriptor.displayName, kDisplayName, sizeof(kDisplayName));
    descriptor.usesStereoWindow = 1;
    descriptor.initialize = &StereoDisplayInitialize;
    descriptor.isPresent = &StereoDisplayIsPresent;
    PluginInterfaceRegistryTable* registry = GetPluginInterfaceRegistry();
    void* found = registry != nullptr
        ? registry->FindInterfaceByHalves(kVRDeviceRegistrationInterfaceGUIDHigh, kVRDeviceRegistrationInterfaceGUIDLow)
        : nullptr;
    if (found != nullptr)
        static_cast<VRDeviceRegistrationInterface*>(found)->registerDevice(descriptor);
    // The name is returned even if no interface was found or the build does not enable it, so it
    // is no proof of registration.
    return kName;
}

const char* RegisterMockHMDBackend()
{
    RegisterMockHMDDescriptor();
    return "split";
}
