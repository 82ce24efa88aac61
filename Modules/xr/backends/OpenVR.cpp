/*
 * Drives a headset, its controllers and its trackers through the OpenVR runtime, whose functions
 * are looked up by name in a dynamically loaded library. Initialize connects, runs a first
 * tracking pass and fills the device record with entries that work on one process-wide state.
 * Later passes run on the post-present render event and publish a render frame and a game frame,
 * which the main thread takes after late update and at the end of the frame. The shutdown render
 * event has to precede the shutdown event: without a state it returns before the connection is
 * ended.
 */
#include "Modules/xr/backends/OpenVR.h"

#include "Modules/xr/VRDeviceRegistration.h"
#include "Modules/xr/VRHaptics.h"
#include "Modules/xr/VRInputDevices.h"
#include "Modules/xr/backends/OpenVRPoseHandover.h"
#include "Modules/xr/backends/OpenVRRuntime.h"
#include "Runtime/GfxDevice/PluginInterfaces.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKImage.h"
#include "Runtime/GfxDevice/vulkan/VKRenderSurface.h"
#include "Runtime/GfxDevice/vulkan/VKTextures.h"
#include "Runtime/Mono/internal/LogModes.h"
#include "Runtime/math/EulerAngles.h"
#include "Runtime/math/Matrix3x3.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/plugins/NativePlugins.h"
#include "Runtime/threads/Log.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/dynamic_array.h"
#include "platform/linux/DynamicLibrary.h"

#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Node ids are hashes of names with this seed, so another seed gives each node a new id.
constexpr uint32_t kNodeIdSeed = 0x8f37154b;
// The same number as VRTrackingState::kNodeSlots. A headset uses four slots, which leaves 16 for
// hands, trackers and tracking references.
constexpr int32_t kNodeSlots = 20;
// Length of both pose arrays and end of the device loop in FillPass; a device with index 16 or
// above gets no node.
constexpr uint32_t kMaxDevices = 16;
// Used in two ways: with the controller's model filled in it is the node's name, and hashed as it
// stands, with the %s, it is the left hand's id. The id therefore stays the same whichever model
// is connected.
constexpr const char* kLeftControllerFormat = "OpenVR Controller(%s) - Left";
constexpr const char* kRightControllerFormat = "OpenVR Controller(%s) - Right";

const char* s_LibraryOverride = nullptr;
// A negative value means no override.
int32_t s_RendererOverride = -1;
// The same number also stands as a plain 21 in SubmitEyes, Initialize and GetGraphicsAdapter; a
// change here has to be made there too.
constexpr int32_t kRendererVulkan = 21;
// Set by RegisterOpenVRBackend from the graphics plug-in interface. While it is null,
// CurrentRenderer asks GetPluginRendererId instead.
int32_t (*s_GetRendererId)() = nullptr;
// Kept after registration because RefreshEyeTextureRequest announces a changed eye size through
// it.
VRDeviceRegistrationInterface* s_Registration = nullptr;

// The first six pointers come from the library and the four tables from an open connection. The
// loaded flag speaks for the six functions only: EndConnection clears the tables and leaves the
// functions in place. The structure has to be zeroed before its first use, since LoadRuntime reads
// the flag first.
struct RuntimeTable
{
    OpenVRInitInternal initInternal;
    OpenVRShutdownInternal shutdownInternal;
    OpenVRIsHmdPresent isHmdPresent;
    OpenVRGetGenericInterface getGenericInterface;
    OpenVRGetInitErrorAsSymbol errorAsSymbol;
    OpenVRGetInitErrorAsEnglishDescription errorAsDescription;
    const OpenVRSystemTable* system;
    const OpenVRChaperoneTable* chaperone;
    const OpenVRChaperoneSetupTable* chaperoneSetup;
    const OpenVRCompositorTable* compositor;
    uint8_t loaded;
};

typedef OpenVRPoseFrame PoseFrame;

// A copy of the runtime's hidden area mesh in the form GetOcclusionMesh hands out by pointer. It
// lives outside the state, so DiscardState leaves it alone and the pointers stay good until a
// later Initialize fills the meshes again.
struct HiddenAreaMesh
{
    dynamic_array<int32_t> indices{kMemVR};
    dynamic_array<float> vertices{kMemVR}; // two floats per vertex
};

// Allocated 16-byte aligned, as every back-end state.
struct alignas(16) OpenVRState
{
    // The three ids are hashed once in Initialize, before the first pass; haptic calls name a hand
    // by them.
    uint64_t leftHandId;
    uint64_t rightHandId;
    uint64_t deviceNodeId;
    EngineString leftName;
    EngineString rightName;
    // Borrowed from the caller of Initialize and not freed here. It must outlive the state, since
    // tracking passes, EndConnection and the size refresh write through it.
    VRDeviceBackendRecord* record;
    RuntimeTable runtime;
    EngineString modelNumber;
    // Per eye the native texture handed over with the eye surface (its first word is the
    // handle submitted); under Vulkan the description built for it (owned), and the
    // engine's image behind it.
    void* eyeTextures[2];
    VKImage* vulkanEyeTextures[2];
    // One value for both eyes. Bit 1 means a texture per eye, bit 2 both eyes side by side in one
    // texture; 0 means no eye surface, and SubmitEyes then does nothing.
    int32_t eyeTextureLayout;
    // The share of each eye's area that was rendered into, 1 for the whole; SubmitEyes narrows the
    // submitted bounds by it.
    float renderViewportScale;
    int32_t renderer;
    // The nodes of the frame last taken by the main thread, from which GetTrackedNodes answers.
    VRNodeRecord currentNodes[kNodeSlots];
    // Rendering thread only: what the last pass built for rendering, and the working
    // state of the pass.
    PoseFrame renderFrame;
    PoseFrame working;
    // The last pass's frames, taken by the main thread.
    OpenVRPoseHandover handover;
    // Main thread: the hands and axis maps of the frame last taken (its nodes unused).
    PoseFrame mainFrame;
};

// Null before Initialize and after the shutdown event. Entries that need the state check this
// first and then do nothing or answer a neutral value.
OpenVRState* s_State = nullptr;
HiddenAreaMesh s_HiddenArea[2];

// Zeroed memory is not enough for an empty slot: type 0 is the left eye, and a quaternion of four
// zeros is no rotation. Both are therefore set after the clearing.
void ResetNodes(VRNodeRecord (&nodes)[kNodeSlots])
{
    std::memset(nodes, 0, sizeof(nodes));
    for (VRNodeRecord& node : nodes)
    {
        node.nodeType = kVRNodeEmpty;
        node.rotation[3] = 1.0f;
    }
}


// The 32-bit hash is widened, so the upper half of an id is zero. Equal text gives an equal id, so
// the text passed in has to tell devices apart.
uint64_t NodeId(const char* text)
{
    return uint64_t(XXH32(text, std::strlen(text), kNodeIdSeed));
}

// Fills the six function pointers and answers whether all were found; a table that is already
// loaded answers true at once.
bool LoadRuntime(RuntimeTable& table)
{
    if (table.loaded)
        return true;
    void* handle = nullptr;
    const char* path = LoadNativePlugin(s_LibraryOverride != nullptr ? s_LibraryOverride : "openvr_api", &handle);
    // The plug-in loader opens a name once per process; a later load (the device loaded
    // again) finds the library it opened then.
    if (handle == nullptr && path != nullptr && path[0] != 0)
        handle = FindLoadedDynamicLibrary(EngineString(path));
    // Nothing is logged here for a library that cannot be opened; only missing symbols get a
    // message below.
    if (handle == nullptr)
        return false;
    // Pairs an exported name with the table slot that takes its address.
    struct Entry
    {
        const char* name;
        void** slot;
    };
    const Entry entries[] = {{"VR_InitInternal", reinterpret_cast<void**>(&table.initInternal)},
        {"VR_ShutdownInternal", reinterpret_cast<void**>(&table.shutdownInternal)},
        {"VR_IsHmdPresent", reinterpret_cast<void**>(&table.isHmdPresent)},
        {"VR_GetGenericInterface", reinterpret_cast<void**>(&table.getGenericInterface)},
        {"VR_GetVRInitErrorAsSymbol", reinterpret_cast<void**>(&table.errorAsSymbol)},
        {"VR_GetVRInitErrorAsEnglishDescription", reinterpret_cast<void**>(&table.errorAsDescription)}};
    bool all = true;
    for (const Entry& entry : entries)
    {
        *entry.slot = LookupSymbol(handle, EngineString(entry.name), true);
        // The loop goes on after a missing symbol, so that one attempt reports each name the
        // library lacks.
        if (*entry.slot == nullptr)
        {
            all = false;
            const EngineString message = FormatString(
                "XR: OpenVR could not be loaded: Failed to load symbol %s. This is likely due to an old version of the SteamVR package "
                "that contains openvr_api.dll. You should update to the latest SteamVR package from the Quarn Asset Store.",
                entry.name);
            LogMessage(message.c_str(), 0, "", __LINE__, kLogError);
        }
    }
    // Set only when none is missing, so a table that was filled in part is looked up again by the
    // next call rather than taken as ready.
    table.loaded = all ? 1 : 0;
    return all;
}

// The format must hold two %s, first the error's symbol and then its description. A missing
// function or a null answer becomes an empty string, so that a failure can be logged even when the
// runtime cannot describe it.
void LogRuntimeError(const RuntimeTable& table, const char* format, int32_t error, int32_t mode)
{
    const char* symbol = table.errorAsSymbol != nullptr ? table.errorAsSymbol(error) : "";
    const char* description = table.errorAsDescription != nullptr ? table.errorAsDescription(error) : "";
    const EngineString message = FormatString(format, symbol != nullptr ? symbol : "", description != nullptr ? description : "");
    LogMessage(message.c_str(), 0, "", __LINE__, mode);
}

// Opens the runtime's connection and takes its system interface; on failure logs,
// ends a connection that was opened and answers false. A runtime that refused the
// connection is not asked to end it.
bool ConnectSystem(RuntimeTable& runtime)
{
    int32_t error = 0;
    runtime.initInternal(&error, 1);
    // Remembered apart from the error variable, because the request for the interface below writes
    // to the same variable.
    const bool opened = error == 0;
    if (opened)
        runtime.system = static_cast<const OpenVRSystemTable*>(runtime.getGenericInterface("IVRSystem_015", &error));
    // Covers both failures. After a refused connection the system pointer is still null from the
    // caller's clearing, and error still holds the code of the refusal for the message.
    if (runtime.system == nullptr || error != 0)
    {
        LogRuntimeError(runtime, "XR: OpenVR Error! OpenVR failed initialization with error code %s: \"%s\"!", error, kLogError);
        // A pointer that came together with an error code must not stay, since the rest of the
        // code takes a non-null system as usable.
        runtime.system = nullptr;
        if (opened)
            runtime.shutdownInternal();
        return false;
    }
    return true;
}

// Takes the compositor interface of an open connection; on failure logs, ends the
// connection too and answers false.
bool ConnectCompositor(RuntimeTable& runtime)
{
    // On failure the system pointer stays in the table although its connection has ended, so the
    // caller has to give the whole table up, as Initialize and GetGraphicsAdapter do.
    int32_t error = 0;
    runtime.compositor = static_cast<const OpenVRCompositorTable*>(runtime.getGenericInterface("IVRCompositor_020", &error));
    if (runtime.compositor == nullptr || error != 0)
    {
        LogRuntimeError(runtime, "XR: OpenVR ERROR! Compositor failed initialization with error code %s: \"%s\"!", error, kLogError);
        runtime.shutdownInternal();
        return false;
    }
    return true;
}

// Only under Vulkan is the kept pointer a description allocated here. For the other renderers it
// is the engine's own native texture, which must not be freed. The image pointer is borrowed in
// either case. The test relies on the renderer staying the same for the life of a state.
void ForgetEyeTexture(OpenVRState& state, int32_t eye)
{
    if (state.renderer == kRendererVulkan && state.eyeTextures[eye] != nullptr)
        FreeWithLabel(state.eyeTextures[eye], kMemVR);
    state.eyeTextures[eye] = nullptr;
    state.vulkanEyeTextures[eye] = nullptr;
}

// Frees what the state owns through raw pointers before the state itself, and may be called
// without a state. It does not end the runtime's connection, which is the work of EndConnection or
// of the connect helpers when they fail.
void DiscardState()
{
    if (s_State != nullptr)
    {
        ForgetEyeTexture(*s_State, 0);
        ForgetEyeTexture(*s_State, 1);
    }
    QuarnDelete(s_State, kMemVR);
    s_State = nullptr;
}

// The runtime's pose as an engine matrix, mirrored on the z axis.
Matrix4x4f Mirrored(const OpenVRMatrix34& pose)
{
    Matrix4x4f m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m.Get(r, c) = pose.m[r][c];
    // The runtime's matrix has three rows; the fourth is filled in to make it a full affine
    // matrix.
    m.Get(3, 0) = m.Get(3, 1) = m.Get(3, 2) = 0.0f;
    m.Get(3, 3) = 1.0f;
    // Row 2 and column 2 change sign, which is the product S * M * S with S = diag(1, 1, -1, 1).
    // Element (2, 2) would be negated twice and so is left alone. A position of (1, 2, -3) becomes
    // (1, 2, 3).
    m.Get(0, 2) = -m.Get(0, 2);
    m.Get(1, 2) = -m.Get(1, 2);
    m.Get(2, 0) = -m.Get(2, 0);
    m.Get(2, 1) = -m.Get(2, 1);
    m.Get(2, 3) = -m.Get(2, 3);
    return m;
}

void SetPosition(VRNodeRecord& node, const Matrix4x4f& m)
{
    node.position[0] = m.Get(0, 3);
    node.position[1] = m.Get(1, 3);
    node.position[2] = m.Get(2, 3);
}

void SetRotation(VRNodeRecord& node, const Quaternionf& q)
{
    node.rotation[0] = q.x;
    node.rotation[1] = q.y;
    node.rotation[2] = q.z;
    // The record keeps w last, the same entry that ResetNodes sets to 1.
    node.rotation[3] = q.w;
}

// A name that is too long is cut: the copy stops one byte short of the field, and the clearing
// before it keeps that last byte zero.
void SetName(VRNodeRecord& node, const char* name)
{
    std::memset(node.name, 0, sizeof(node.name));
    std::strncpy(node.name, name, sizeof(node.name) - 1);
}

// Writes four slots in a row: left eye, right eye, centre eye and head. The caller must have made
// sure that four are free. All four carry the headset's id, so they differ only by type and name.
void FillHeadset(OpenVRState& state, VRNodeRecord* slots, const OpenVRPose& pose)
{
    const OpenVRSystemTable* system = state.runtime.system;
    Matrix4x4f head;
    if (pose.deviceIsConnected)
        head = Mirrored(pose.deviceToAbsolute);
    else
    {
        // Without a connected headset the head stands upright, 1.75 above the origin. The pose
        // arrays are zeroed before the runtime fills them, so a pose it left untouched ends up
        // here too.
        head.SetIdentity();
        head.Get(1, 3) = 1.75f;
    }
    static const char* const kNames[4] = {"Left Eye", "Right Eye", "Center Eye", "Head"};
    Matrix4x4f eyes[2];
    // Each factor is mirrored on its own, which gives the same result as mirroring the product,
    // because the two mirrors in the middle cancel out.
    for (int eye = 0; eye < 2; ++eye)
        eyes[eye] = system != nullptr ? head * Mirrored(system->GetEyeToHeadTransform(eye)) : head;
    for (int i = 0; i < 4; ++i)
    {
        VRNodeRecord& node = slots[i];
        SetName(node, kNames[i]);
        node.uniqueId = state.deviceNodeId;
        // The position in the name list is also the node type: 0 and 1 the eyes, 2 the centre eye,
        // 3 the head.
        node.nodeType = i;
        node.availableFields = 0xF;
    }
    const Matrix4x4f* matrices[3] = {&eyes[0], &eyes[1], &head};
    // Slot 2, the centre eye, is left out because its pose is worked out from the two eyes further
    // down.
    const int targets[3] = {0, 1, 3};
    for (int k = 0; k < 3; ++k)
    {
        VRNodeRecord& node = slots[targets[k]];
        node.tracked = pose.poseIsValid;
        SetPosition(node, *matrices[k]);
        Quaternionf q;
        Matrix4x4ToQuaternion(*matrices[k], q);
        SetRotation(node, q);
        // Linear velocity is mirrored like a position, so z changes sign. Angular velocity is an
        // axial vector, which under the same mirror changes x and y and keeps z.
        node.velocity[0] = pose.velocity.v[0];
        node.velocity[1] = pose.velocity.v[1];
        node.velocity[2] = -pose.velocity.v[2];
        node.angularVelocity[0] = -pose.angularVelocity.v[0];
        node.angularVelocity[1] = -pose.angularVelocity.v[1];
        node.angularVelocity[2] = pose.angularVelocity.v[2];
    }
    // With no valid pose the centre eye keeps the position and rotation that the slot held before,
    // since FillPass clears only the node types.
    if (!pose.poseIsValid)
        return;
    VRNodeRecord& centre = slots[2];
    const VRNodeRecord& left = slots[0];
    const VRNodeRecord& right = slots[1];
    float r[4] = {right.rotation[0], right.rotation[1], right.rotation[2], right.rotation[3]};
    // A quaternion and its negative are the same rotation. When the two eyes come out with
    // opposite signs their sum would shrink towards zero, so the right one is turned to the left
    // one's side first.
    const float dot = left.rotation[0] * r[0] + left.rotation[1] * r[1] + left.rotation[2] * r[2] + left.rotation[3] * r[3];
    if (dot < 0.0f)
        for (float& v : r)
            v = -v;
    float length = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        centre.rotation[i] = (left.rotation[i] + r[i]) * 0.5f;
        length += centre.rotation[i] * centre.rotation[i];
    }
    // The mean of two unit quaternions is shorter than 1 unless they are equal, so it is brought
    // back to unit length. A length of 0 leaves the values as they are instead of dividing by it.
    length = std::sqrt(length);
    for (float& v : centre.rotation)
        v = length > 0.0f ? v / length : v;
    // The centre lies halfway between the eyes: with x at -0.032 and 0.032 it comes out at 0.
    for (int i = 0; i < 3; ++i)
    {
        centre.position[i] = (left.position[i] + right.position[i]) * 0.5f;
        centre.velocity[i] = (left.velocity[i] + right.velocity[i]) * 0.5f;
        centre.angularVelocity[i] = (left.angularVelocity[i] + right.angularVelocity[i]) * 0.5f;
    }
}

// A hand, tracker or reference: position and rotation when the rotation is a proper one.
bool FillTrackedPose(VRNodeRecord& node, const OpenVRPose& pose, uint32_t availability)
{
    const Matrix4x4f m = Mirrored(pose.deviceToAbsolute);
    const Matrix3x3f rotation(m);
    // A proper rotation has determinant 1. A matrix of zeros gives 0 and is refused, and so is
    // 0.994, while 0.996 passes. The check stands before the first write, so a refused pose leaves
    // the node untouched.
    if (std::fabs(rotation.GetDeterminant() - 1.0f) > 0.005f)
        return false;
    Quaternionf q;
    MatrixToQuaternion(rotation, q);
    SetPosition(node, m);
    SetRotation(node, q);
    node.velocity[0] = pose.velocity.v[0];
    node.velocity[1] = pose.velocity.v[1];
    node.velocity[2] = -pose.velocity.v[2];
    // Unlike the headset's, these devices' angular velocity is taken as Euler angles
    // (ZXY) and handed on as the vector part of their rotation.
    const Vector3f angular(-pose.angularVelocity.v[0], -pose.angularVelocity.v[1], pose.angularVelocity.v[2]);
    const Quaternionf spin = EulerToQuaternion(angular, kRotationOrderZXY);
    node.angularVelocity[0] = spin.x;
    node.angularVelocity[1] = spin.y;
    node.angularVelocity[2] = spin.z;
    node.availableFields = availability;
    return true;
}

// The size includes the terminating zero and must be at least 1. The buffer starts out zeroed, so
// a property that the runtime does not write reads as an empty string, and the last byte is
// cleared again in case the text filled the whole buffer.
EngineString StringProperty(const OpenVRSystemTable& system, uint32_t device, int32_t property, uint32_t size)
{
    dynamic_array<char> buffer(size, '\0', kMemTempAlloc);
    int32_t error = 0;
    system.GetStringTrackedDeviceProperty(device, property, buffer.data(), size, &error);
    buffer[size - 1] = 0;
    return EngineString(buffer.data());
}

// Packs the connected devices into the frame's slots in order of device index. Only the node types
// are cleared beforehand, so an unused slot keeps old numbers but counts as empty. A hand's index
// is written only when that hand is found, so the caller must set both to -1 first.
void FillPass(OpenVRState& state, const OpenVRPose* poses, PoseFrame& frame)
{
    const OpenVRSystemTable* system = state.runtime.system;
    VRNodeRecord* slots = frame.nodes;
    for (int i = 0; i < kNodeSlots; ++i)
        slots[i].nodeType = kVRNodeEmpty;
    if (system == nullptr)
        return;
    int next = 0;
    for (uint32_t device = 0; device < kMaxDevices; ++device)
    {
        if (!system->IsTrackedDeviceConnected(device))
            continue;
        const OpenVRPose& pose = poses[device];
        const int32_t deviceClass = system->GetTrackedDeviceClass(device);
        if (deviceClass == 1)
        {
            // A headset gets its four slots together or none: from 17 used slots on it is skipped,
            // while a later device that needs one slot may still fit.
            if (next + 4 > kNodeSlots)
                continue;
            FillHeadset(state, slots + next, pose);
            next += 4;
            continue;
        }
        if (next >= kNodeSlots)
            continue;
        VRNodeRecord& node = slots[next];
        if (deviceClass == 2)
        {
            const EngineString model = StringProperty(*system, device, 1001, 32768);
            const int32_t role = system->GetControllerRoleForTrackedDeviceIndex(device);
            // A controller with no hand assigned takes no slot: next has not moved, so the
            // following device uses the same one.
            if (role != 1 && role != 2)
                continue;
            const bool left = role == 1;
            (left ? frame.leftIndex : frame.rightIndex) = int32_t(device);
            EngineString& name = left ? state.leftName : state.rightName;
            name = FormatString(left ? kLeftControllerFormat : kRightControllerFormat, model.c_str());
            SetName(node, name.c_str());
            node.nodeType = left ? kVRNodeLeftHand : kVRNodeRightHand;
            // The fixed id of the hand and not one made from the model, so that a swapped
            // controller is still the same node for haptics and tracking events.
            node.uniqueId = left ? state.leftHandId : state.rightHandId;
            node.tracked = pose.poseIsValid;
            // A hand whose pose is invalid or no proper rotation stays in the list, but offers no
            // fields, so that whatever the slot held before is not taken for its pose.
            if (!pose.poseIsValid || !FillTrackedPose(node, pose, 0xF))
                node.availableFields = 0;
            ++next;
        }
        else if (deviceClass == 3 || deviceClass == 4)
        {
            // The serial number keeps two trackers of one model apart, in the name as well as in
            // the id hashed from it.
            const EngineString name =
                StringProperty(*system, device, 1001, 128) + " S/N " + StringProperty(*system, device, 1002, 128);
            SetName(node, name.c_str());
            node.uniqueId = NodeId(name.c_str());
            node.nodeType = deviceClass == 3 ? kVRNodeHardwareTracker : kVRNodeTrackingReference;
            node.tracked = pose.poseIsValid;
            // A valid pose with an improper rotation gives the slot back: the type is set to empty
            // again and next stays, so the following device writes over it. A device without a
            // valid pose is kept and marked as not tracked.
            if (pose.poseIsValid && !FillTrackedPose(node, pose, deviceClass == 3 ? 0xF : 3))
            {
                node.nodeType = kVRNodeEmpty;
                continue;
            }
            ++next;
        }
    }
}

// Finds out which of a controller's five axes serve which purpose. map[0] is the device index the
// map was built for, map[1] the axis read as an x/y pair, and map[2] to map[5] the axes of type 3
// in the order found; -1 means none. Axis types 1, 3, 3, 0, 0 give 0, 1, 2, -1, -1 after the
// index.
void BuildAxisMap(const OpenVRSystemTable& system, int32_t index, int32_t (&map)[6])
{
    // The properties are read only when the hand's device index changes. A controller that goes
    // away arrives as -1, which clears the map and makes its return build it again.
    if (index == map[0])
        return;
    std::fill(std::begin(map) + 1, std::end(map), -1);
    map[0] = index;
    if (index < 0)
        return;
    for (int32_t k = 0; k < 5; ++k)
    {
        int32_t error = 0;
        const int32_t type = system.GetInt32TrackedDeviceProperty(uint32_t(index), 3002 + k, &error);
        // With several axes of type 1 or 2 the last one wins.
        if (type == 1 || type == 2)
            map[1] = k;
        else if (type == 3)
        {
            // The first free entry of the four; a fifth axis of type 3 would replace the one in
            // map[5].
            int32_t* slot = map[2] < 0 ? &map[2] : map[3] < 0 ? &map[3] : map[4] < 0 ? &map[4] : &map[5];
            *slot = k;
        }
    }
}

// Fetches new poses and statistics, builds the render and the game frame from them and publishes
// both together. Initialize runs it once so that there are poses before the first frame; after
// that it belongs to the rendering thread.
void TrackingPass(OpenVRState& state)
{
    const RuntimeTable& runtime = state.runtime;
    if (runtime.compositor == nullptr)
        return;
    OpenVRPose renderPoses[kMaxDevices];
    OpenVRPose gamePoses[kMaxDevices];
    std::memset(renderPoses, 0, sizeof(renderPoses));
    std::memset(gamePoses, 0, sizeof(gamePoses));
    // Blocks until the compositor hands out poses, which is what paces the rendering thread to the
    // display. The first array is predicted for the frame about to be rendered, the second for the
    // game's next one.
    runtime.compositor->WaitGetPoses(renderPoses, kMaxDevices, gamePoses, kMaxDevices);
    // Starting from the last render frame carries the axis maps over, which BuildAxisMap needs to
    // see that a controller has not changed. The game's nodes are then put in place of the render
    // nodes.
    state.working = state.renderFrame;
    state.handover.CopyGameNodes(state.working.nodes);
    // FillPass sets these only for hands it finds; without the reset a controller that was
    // switched off would still seem to be there.
    state.working.leftIndex = state.working.rightIndex = -1;
    VRDeviceBackendRecord& record = *state.record;
    // Cleared before the query, so that a failed timing call leaves no figure of an earlier frame
    // marked as valid.
    for (VRStatValue& stat : record.stats)
        stat.valid = 0;
    OpenVRFrameTiming timing;
    std::memset(&timing, 0, sizeof(timing));
    // The runtime expects the caller to state the structure's size before the call.
    timing.size = 176;
    if (runtime.compositor->GetFrameTiming(&timing, 0))
    {
        record.stats[0].valid = record.stats[1].valid = record.stats[2].valid = 1;
        record.stats[0].value.f = timing.totalRenderGpuMs;
        record.stats[1].value.u = timing.numDroppedFrames;
        record.stats[2].value.u = timing.numFramePresents;
    }
    PoseFrame render = state.renderFrame;
    render.leftIndex = render.rightIndex = -1;
    FillPass(state, renderPoses, render);
    FillPass(state, gamePoses, state.working);
    if (runtime.system != nullptr)
    {
        // The maps are built once, from the hand indices of the game pass, and then copied into
        // the render frame so that both frames agree.
        BuildAxisMap(*runtime.system, state.working.leftIndex, state.working.leftAxes);
        BuildAxisMap(*runtime.system, state.working.rightIndex, state.working.rightAxes);
    }
    // The render frame becomes the starting point of the next pass; without this copy newly built
    // maps would be lost there and read from the device again.
    std::memcpy(render.leftAxes, state.working.leftAxes, sizeof(render.leftAxes));
    std::memcpy(render.rightAxes, state.working.rightAxes, sizeof(render.rightAxes));
    state.renderFrame = render;
    state.handover.Publish(render, state.working);
}

// Main thread side of the handover: replaces the current nodes, hand indices and axis maps with
// those of the published game frame or, with false, of the render frame.
void TakeFrame(OpenVRState& state, bool game)
{
    state.handover.Take(game, state.currentNodes, state.mainFrame);
}

// The interface tables belong to the runtime and end with the connection, so each pointer to them,
// the record's native pointer included, is cleared before the shutdown call. The state itself
// stays until the shutdown event, and its entries answer as for a missing runtime.
void EndConnection(OpenVRState& state)
{
    state.record->nativePtr = nullptr;
    state.runtime.system = nullptr;
    state.runtime.chaperone = nullptr;
    state.runtime.chaperoneSetup = nullptr;
    state.runtime.compositor = nullptr;
    if (state.runtime.shutdownInternal != nullptr)
        state.runtime.shutdownInternal();
    LogMessage("OpenVR Shutdown", 0, "", __LINE__, kLogPlain);
}

// ---- record entries
void RefreshDeviceInfo(VRDeviceBackendRecord* record);

void RefreshEyeTextureRequest(OpenVRState& state)
{
    VRDeviceBackendRecord& record = *state.record;
    // The size used while there is no system interface to ask.
    uint32_t width = 1512, height = 1680;
    if (state.runtime.system != nullptr)
        state.runtime.system->GetRecommendedRenderTargetSize(&width, &height);
    if (state.runtime.compositor != nullptr && state.runtime.compositor->ShouldAppRenderWithLowResources())
    {
        // When the compositor asks for low resources both sides are halved, so 1512 by 1680
        // becomes 756 by 840, a quarter of the pixels.
        width >>= 1;
        height >>= 1;
    }
    EyeTextureRequest& request = record.eyeTextureRequest;
    // Compared before the request is overwritten. This runs at the end of each frame, and
    // invalidating without a change would have the eye textures made anew each time.
    const bool changed = request.m_SupportedLayouts != 3 || request.m_Width != width || request.m_Height != height || request.m_DeviceSetCount != 1;
    request.m_SupportedLayouts = 3;
    request.m_Width = width;
    request.m_Height = height;
    request.m_DeviceSetCount = 1;
    // Comes after the writes, so that whoever makes the textures again already finds the new size
    // in the record.
    if (changed && s_Registration != nullptr && s_Registration->invalidateEyeTextures != nullptr)
        s_Registration->invalidateEyeTextures();
}

void OnEvent(int32_t kind, uint32_t)
{
    if (s_State == nullptr)
        return;
    switch (kind)
    {
    // After late update the poses predicted for rendering are taken, so that the frame is drawn
    // from the newest head pose. The end of the frame puts the game's poses in place for the next
    // update.
    case kVREventAfterLateUpdate: TakeFrame(*s_State, false); break;
    case kVREventEndOfFrame:
        TakeFrame(*s_State, true);
        RefreshEyeTextureRequest(*s_State);
        break;
    case kVREventRecenter:
        // Resetting the zero pose concerns the seated space only, so in any other tracking space a
        // recentre does nothing.
        if (s_State->runtime.compositor != nullptr && s_State->runtime.system != nullptr && s_State->runtime.compositor->GetTrackingSpace() == 0)
            s_State->runtime.system->ResetSeatedZeroPose();
        break;
    case kVREventShutdown: DiscardState(); break;
    default: break;
    }
}

// The device's frame buffer outside any render pass, recording: after a submission
// inside the frame it has not begun yet, and a barrier must not wait for it.
VKCommandBuffer* BeginVulkanBarriers(GfxDeviceVK& device)
{
    device.EnsureOutsideRenderPass();
    VKCommandBuffer* commands = device.GetCurrentCommandBuffer();
    if (commands != nullptr && commands->GetCurrent() == VK_NULL_HANDLE)
        commands->Begin(VKCommandBuffer::kPrimary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
    return commands;
}

// Under Vulkan the compositor copies from the image: it is moved to the transfer
// source layout (and the work so far submitted) unless it is there already. Answers
// whether it was moved, with the access mask to move it back from.
bool PrepareVulkanEyeImage(VKImage& image, VkAccessFlags& access)
{
    GfxDeviceVK* device = GetRealGfxDeviceVK();
    if (device == nullptr || image.GetLayout() == VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL)
        return false;
    VKCommandBuffer* commands = BeginVulkanBarriers(*device);
    if (commands == nullptr)
        return false;
    // The image object goes on reporting its former layout, which RestoreVulkanEyeImage later
    // reads to know where to return to.
    access = RecordImageLayoutBarrier(*commands, image, image.GetAccess(), image.GetLayout(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
        VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, -1, -1, -1);
    // Marks the image as in use by these commands, so that its lifetime is tracked up to their
    // fence.
    image.SetLastUse(commands->GetFenceValue());
    // The barrier has to reach the queue before the compositor's own copy does; recorded but not
    // submitted, it would come too late.
    device->Flush();
    return true;
}

// After the submission the image goes back to the layout the device knows it in; one
// that held nothing yet (undefined) stays where it is, which the device's next
// transition from undefined accepts.
void RestoreVulkanEyeImage(VKImage& image, VkAccessFlags access)
{
    GfxDeviceVK* device = GetRealGfxDeviceVK();
    const VkImageLayout layout = image.GetLayout();
    if (device == nullptr || layout == VK_IMAGE_LAYOUT_UNDEFINED)
        return;
    VKCommandBuffer* commands = BeginVulkanBarriers(*device);
    if (commands == nullptr)
        return;
    // The waiting stage is the earliest one that may use the image in its old layout: colour
    // output for an attachment, the vertex shader for a sampled texture.
    const VkPipelineStageFlags stages = layout == VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL ? VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT
        : layout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL                              ? VK_PIPELINE_STAGE_VERTEX_SHADER_BIT
                                                                                          : VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    RecordImageLayoutBarrier(
        *commands, image, access, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, layout, VK_PIPELINE_STAGE_TRANSFER_BIT, stages, -1, -1, -1);
    image.SetLastUse(commands->GetFenceValue());
}

// Hands both eyes to the compositor, each with the part of its texture that was rendered. In a
// double-wide layout the one texture is submitted twice with different bounds.
void SubmitEyes(OpenVRState& state)
{
    if ((state.eyeTextureLayout & 3) == 0 || state.runtime.compositor == nullptr)
        return;
    const float scale = state.renderViewportScale;
    const bool doubleWide = (state.eyeTextureLayout & 2) != 0;
    // Translates the engine's renderer number into the runtime's texture type. Type 1 also decides
    // below that the handle is read as a 32-bit GL name.
    const int32_t type = state.renderer == 2 ? 0 : (state.renderer == 8 || state.renderer == 11 || state.renderer == 17) ? 1 : state.renderer == 16 ? 3 : state.renderer == 21 ? 2 : 0;
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        OpenVRTextureBounds bounds;
        // At a scale of 0.8 a double-wide texture gives 0 to 0.4 for the left eye and 0.5 to 0.9
        // for the right, since each half is filled from its own left edge. Separate textures give
        // 0 to 0.8 for either eye.
        bounds.uMin = doubleWide ? float(eye) * 0.5f : 0.0f;
        bounds.uMax = doubleWide ? 0.5f * scale + float(eye) * 0.5f : scale;
        // For renderers other than 17 the v range runs backwards, from scale to 0, which makes the
        // compositor flip the picture vertically.
        bounds.vMin = state.renderer == 17 ? 0.0f : scale;
        bounds.vMax = state.renderer == 17 ? scale : 0.0f;
        // Without a texture per eye both eyes read from texture 0.
        const int32_t source = (state.eyeTextureLayout & 1) != 0 ? eye : 0;
        void* native = state.eyeTextures[source];
        if (state.renderer != kRendererVulkan)
        {
            // The native texture's first word is its handle: under OpenGL the GL device's
            // texture record, whose first word is the 32-bit GL name.
            void* handle = nullptr;
            // A GL name is only 32 bits wide, so it is read as such and widened; reading a whole
            // pointer would take in the bytes that follow it.
            if (native != nullptr)
                handle = type == 1 ? reinterpret_cast<void*>(uintptr_t(*static_cast<const uint32_t*>(native))) : *static_cast<void**>(native);
            OpenVRTexture texture{handle, type, 0};
            state.runtime.compositor->Submit(eye, &texture, &bounds, 0);
            continue;
        }
        // An eye without a description (no Vulkan device or image) is not submitted.
        VKImage* image = state.vulkanEyeTextures[source];
        if (native == nullptr || image == nullptr)
            continue;
        VkAccessFlags access = 0;
        // The move and its undoing enclose the submission. An image that was already in the
        // transfer layout gives false and is left as it is.
        const bool moved = PrepareVulkanEyeImage(*image, access);
        OpenVRTexture texture{native, type, 0};
        state.runtime.compositor->Submit(eye, &texture, &bounds, 0);
        if (moved)
            RestoreVulkanEyeImage(*image, access);
    }
}

void OnRenderEvent(int32_t kind, uint32_t data, const VRGraphicsAccess* access)
{
    if (s_State == nullptr)
        return;
    if (kind == kVRRenderEventViewportScale)
    {
        // The event's integer carries the bits of a float, not its value, hence the byte copy. The
        // graphics access functions are not called for this event.
        std::memcpy(&s_State->renderViewportScale, &data, sizeof(float));
        return;
    }
    // Unknown kinds leave before the first access function is called, so that each call of it is
    // matched by one of the second.
    if (kind != kVRRenderEventSubmit && kind != kVRRenderEventPostPresent && kind != kVRRenderEventShutdown)
        return;
    if (access != nullptr && access->functions[0] != nullptr)
        access->functions[0](nullptr);
    if (kind == kVRRenderEventSubmit)
        SubmitEyes(*s_State);
    else if (kind == kVRRenderEventPostPresent)
        TrackingPass(*s_State);
    else
        EndConnection(*s_State);
    if (access != nullptr && access->functions[1] != nullptr)
        access->functions[1](nullptr);
}

// Copies the filled slots without gaps, at most capacity of them. Entries after the last copied
// node stay as the caller had them.
void GetTrackedNodes(VRNodeRecord* nodes, int32_t capacity)
{
    if (s_State == nullptr || nodes == nullptr)
        return;
    int32_t out = 0;
    for (const VRNodeRecord& node : s_State->currentNodes)
        if (node.nodeType != kVRNodeEmpty && out < capacity)
            nodes[out++] = node;
}

// The angle in degrees of a tangent, whatever its sign: 1 and -1 both give 45.
float AngleOf(float t)
{
    return std::atan(std::fabs(t)) * 180.0f / 3.14159265358979f;
}

void RefreshDeviceInfo(VRDeviceBackendRecord* record)
{
    if (s_State == nullptr || record == nullptr)
        return;
    OpenVRState& state = *s_State;
    const OpenVRSystemTable* system = state.runtime.system;
    // Device 0 is the headset. While it is not connected the record keeps the model name it has.
    if (system != nullptr && system->IsTrackedDeviceConnected(0))
    {
        state.modelNumber = StringProperty(*system, 0, 1001, 128);
        std::memset(record->modelName, 0, sizeof(record->modelName));
        std::strncpy(record->modelName, state.modelNumber.c_str(), sizeof(record->modelName) - 1);
    }
    RefreshEyeTextureRequest(state);
    float angles[2][4] = {{45, 45, 45, 45}, {45, 45, 45, 45}};
    if (system != nullptr)
        for (int eye = 0; eye < 2; ++eye)
        {
            float t[4];
            system->GetProjectionRaw(eye, &t[0], &t[1], &t[2], &t[3]);
            for (int i = 0; i < 4; ++i)
                angles[eye][i] = AngleOf(t[i]);
        }
    // One symmetric field of view has to cover both eyes, so it is twice the widest of the four
    // vertical half angles.
    const float largest = std::max({angles[0][2], angles[0][3], angles[1][2], angles[1][3]});
    record->fieldOfView = 2.0f * largest;
    // The factor 0.5 is part of the conversion: it turns a full angle in degrees into half that
    // angle in radians, as the tangents below need.
    const float toRadians = 2.0f * 3.14159265358979f / 360.0f * 0.5f;
    // The width spans the outer edges, the left eye's left angle and the right eye's right angle,
    // so that one view takes in what either eye sees.
    record->aspect = std::tan((angles[0][0] + angles[1][1]) * toRadians) / std::tan(record->fieldOfView * toRadians);
    record->mirrorCropRect[0] = record->mirrorCropRect[1] = 0.15f;
    record->mirrorCropRect[2] = record->mirrorCropRect[3] = 0.7f;
    // Stays at 90 unless the runtime reports a positive rate without an error.
    record->refreshRate = 90.0f;
    if (system != nullptr)
    {
        int32_t error = 0;
        const float rate = system->GetFloatTrackedDeviceProperty(0, 2002, &error);
        if (rate > 0.0f && error == 0)
            record->refreshRate = rate;
    }
}

// Under Vulkan the native texture of an eye surface is the device's surface record:
// the eye keeps the image of its texture and a description of it and of the device.
void KeepVulkanEyeTexture(OpenVRState& state, int32_t eye, const EyeSurfaceDesc* desc, void* native)
{
    // Frees the description of an earlier surface, which a second creation without a release in
    // between would otherwise leak.
    ForgetEyeTexture(state, eye);
    const RenderSurfaceVK* surface = static_cast<const RenderSurfaceVK*>(native);
    VKImage* image = surface != nullptr && surface->texture != nullptr ? surface->texture->GetImage() : nullptr;
    const GfxDeviceVK* device = GetRealGfxDeviceVK();
    state.vulkanEyeTextures[eye] = image;
    // The image may now be kept without a description; SubmitEyes asks for both and leaves such an
    // eye out.
    if (image == nullptr || device == nullptr || device->GetContext() == nullptr)
        return;
    const VKContext& context = *device->GetContext();
    OpenVRVulkanTexture* description = static_cast<OpenVRVulkanTexture*>(MallocWithLabel(sizeof(OpenVRVulkanTexture), 16, kMemVR));
    std::memset(description, 0, sizeof(*description));
    description->image = uint64_t(reinterpret_cast<uintptr_t>(image->GetImage()));
    description->device = context.device;
    description->physicalDevice = context.physicalDevice;
    description->instance = context.instance;
    description->queue = context.queue;
    description->queueFamilyIndex = context.queueFamilyIndex;
    description->width = uint32_t(surface->width);
    description->height = uint32_t(surface->height);
    description->format = desc != nullptr && desc->kind == 1 ? 43 : 37;
    description->sampleCount = 1;
    state.eyeTextures[eye] = description;
}

// Keeps the texture to submit for an eye. Outside Vulkan the pointer is borrowed and must stay
// valid until the eye's surface is released. Other eye numbers change nothing, and the answer is 0
// in each case.
uint32_t CreateEyeSurfaceTexture(int32_t eye, int32_t, uint32_t, int32_t layout, const EyeSurfaceDesc* desc, void* native)
{
    if (s_State != nullptr && (eye == 0 || eye == 1))
    {
        if (s_State->renderer == kRendererVulkan)
            KeepVulkanEyeTexture(*s_State, eye, desc, native);
        else
            s_State->eyeTextures[eye] = native;
        s_State->eyeTextureLayout = layout;
    }
    return 0;
}

bool ReleaseEyeSurfaceTexture(int32_t eye, int32_t, uint8_t)
{
    if (s_State != nullptr)
    {
        if (eye == 0 || eye == 1)
            ForgetEyeTexture(*s_State, eye);
        // The layout is shared, so releasing either eye stops the submission of both until a
        // surface is created again.
        s_State->eyeTextureLayout = 0;
    }
    return false;
}

bool GetEyeProjection(int32_t eye, Matrix4x4f* out, float nearPlane, float farPlane)
{
    if (s_State == nullptr || s_State->runtime.system == nullptr || out == nullptr)
        return false;
    const OpenVRSystemTable& system = *s_State->runtime.system;
    float left, right, top, bottom;
    if (eye == 0 || eye == 1)
        system.GetProjectionRaw(eye, &left, &right, &top, &bottom);
    else
    {
        float unused;
        // The centre eye takes its left edge from the left eye and its right edge from the right
        // eye, so that its view covers both; top and bottom come from the left eye.
        system.GetProjectionRaw(0, &left, &unused, &top, &bottom);
        system.GetProjectionRaw(1, &unused, &right, &unused, &unused);
    }
    // Four tangents of zero mean that the runtime has no projection to give. A frustum without
    // width or height would divide by zero, so the answer is false.
    if (std::fabs(left) < 1e-6f && std::fabs(right) < 1e-6f && std::fabs(top) < 1e-6f && std::fabs(bottom) < 1e-6f)
        return false;
    // A tangent times the near distance is the edge on the near plane: -1.4 at a distance of 0.1
    // gives -0.14. The runtime's top tangent is the negative one, so it goes where the frustum's
    // bottom is expected.
    out->SetFrustum(left * nearPlane, right * nearPlane, top * nearPlane, bottom * nearPlane, nearPlane, farPlane);
    return true;
}

// An eye other than 0 gets the right eye's mesh. The count is that of the indices, three per
// triangle, and is 0 when the runtime gave no mesh.
void GetOcclusionMesh(int32_t eye, const void** vertices, const void** indices, int32_t* count)
{
    if (vertices == nullptr || indices == nullptr || count == nullptr)
        return;
    const HiddenAreaMesh& mesh = s_HiddenArea[eye == 0 ? 0 : 1];
    *vertices = mesh.vertices.data();
    *indices = mesh.indices.data();
    *count = int32_t(mesh.indices.size());
}

// Translates one hand's controller into the engine's axis and button numbers. The hands use
// separate entries, often neighbouring ones such as 8 and 9. Axes without a source are not written
// and keep what the caller's record held.
void FillController(const OpenVRState& state, VRControllerState& out, bool left, const int32_t (&map)[6], float& trigger)
{
    std::memset(out.name, 0, sizeof(out.name));
    const EngineString& name = left ? state.leftName : state.rightName;
    std::strncpy(out.name, name.c_str(), sizeof(out.name) - 1);
    out.key = left ? state.leftHandId : state.rightHandId;
    OpenVRControllerState controller;
    std::memset(&controller, 0, sizeof(controller));
    if (state.runtime.system != nullptr)
        state.runtime.system->GetControllerState(uint32_t(map[0]), &controller, 60);
    const int side = left ? 0 : 1;
    if (map[1] >= 0)
    {
        // The stick or pad of the left hand fills axes 0 and 1, that of the right hand 3 and 4.
        // The y value changes sign on the way.
        out.axes[side == 0 ? 0 : 3] = controller.axis[map[1]].v[0];
        out.axes[side == 0 ? 1 : 4] = -controller.axis[map[1]].v[1];
    }
    if (map[2] >= 0)
        out.axes[8 + side] = controller.axis[map[2]].v[0];
    const bool grip = (controller.buttonPressed & (1ull << 2)) != 0;
    // A controller with an analogue grip reports its value; with only a grip button the axis jumps
    // between 0 and 1.
    out.axes[10 + side] = map[3] >= 0 ? controller.axis[map[3]].v[0] : (grip ? 1.0f : 0.0f);
    if (map[4] >= 0)
    {
        out.axes[20 + side] = controller.axis[map[4]].v[0];
        out.axes[22 + side] = controller.axis[map[4]].v[1];
        // Only a controller with a third axis of type 3 has its grip reported as a button as well.
        out.buttons[side == 0 ? 3 : 1] = grip ? 1 : 0;
    }
    if (map[5] >= 0)
    {
        out.axes[24 + side] = controller.axis[map[5]].v[0];
        out.axes[26 + side] = controller.axis[map[5]].v[1];
    }
    out.buttons[8 + side] = (controller.buttonPressed & (1ull << 32)) != 0;
    out.buttons[side == 0 ? 2 : 0] = (controller.buttonPressed & (1ull << 1)) != 0;
    out.buttons[16 + side] = (controller.buttonTouched & (1ull << 32)) != 0;
    out.buttons[14 + side] = (controller.buttonTouched & (1ull << 33)) != 0;
    // Both hands add to one shared value, the left one negatively: a left trigger at 1.0 and a
    // right one at 0.4 give -0.6.
    trigger += controller.axis[1].v[0] * (left ? -1.0f : 1.0f);
}

void GetControllerStates(VRControllerState* out, int32_t capacity)
{
    if (s_State == nullptr || out == nullptr)
        return;
    const OpenVRState& state = *s_State;
    int32_t filled = 0;
    float trigger = 0.0f;
    // Entry 0 of an axis map is the controller's device index, so -1 means that the hand has no
    // controller. Present hands are packed, and a lone right hand comes first.
    if (state.mainFrame.leftAxes[0] != -1 && filled < capacity)
        FillController(state, out[filled++], true, state.mainFrame.leftAxes, trigger);
    if (state.mainFrame.rightAxes[0] != -1 && filled < capacity)
        FillController(state, out[filled++], false, state.mainFrame.rightAxes, trigger);
    // A loop of its own, because the shared trigger value is complete only after both hands have
    // been read.
    for (int32_t i = 0; i < filled; ++i)
        out[i].axes[2] = trigger;
}

// Answers 0 for the seated space and also while there is no compositor, and 1 for the other
// spaces.
int32_t GetTrackingSpaceType()
{
    return s_State != nullptr && s_State->runtime.compositor != nullptr && s_State->runtime.compositor->GetTrackingSpace() != 0 ? 1 : 0;
}

bool SetTrackingSpaceType(int32_t type)
{
    if (s_State != nullptr && s_State->runtime.compositor != nullptr)
        s_State->runtime.compositor->SetTrackingSpace(type != 0 ? 1 : 0);
    return true;
}

int32_t GetUserPresence()
{
    if (s_State == nullptr || s_State->runtime.system == nullptr)
        return 2;
    const int32_t level = s_State->runtime.system->GetTrackedDeviceActivityLevel(0);
    // 2 stands for not known, as without a system interface; 1 means that the headset is in use,
    // and each remaining level counts as not in use.
    return level == -1 ? 2 : level == 1 ? 1 : 0;
}

bool TryGetBoundaryDimensions(VRFloat3* out, int32_t kind)
{
    if (s_State == nullptr || s_State->runtime.chaperone == nullptr || kind != 0 || out == nullptr)
        return false;
    // The play area is flat, so only x and z are written and y keeps the caller's value.
    return s_State->runtime.chaperone->GetPlayAreaSize(&out->x, &out->z);
}

bool GetBoundaryVisible()
{
    return s_State != nullptr && s_State->runtime.chaperone != nullptr && s_State->runtime.chaperone->AreBoundsVisible();
}

void SetBoundaryVisible(uint8_t visible)
{
    if (s_State != nullptr && s_State->runtime.chaperone != nullptr)
        s_State->runtime.chaperone->ForceBoundsVisible(visible != 0);
}

bool GetBoundaryConfigured()
{
    // Only calibration state 1 counts as configured.
    return s_State != nullptr && s_State->runtime.chaperone != nullptr && s_State->runtime.chaperone->GetCalibrationState() == 1;
}

// The points argument is a dynamic_array<Vector3f>. It is cleared only once the runtime has
// answered, so a false result leaves the caller's points untouched.
bool TryGetBoundaryGeometry(int32_t kind, void* points)
{
    if (s_State == nullptr || points == nullptr)
        return false;
    auto& out = *static_cast<dynamic_array<Vector3f>*>(points);
    const RuntimeTable& runtime = s_State->runtime;
    if (kind == 0 && runtime.chaperone != nullptr)
    {
        OpenVRQuad rect;
        if (!runtime.chaperone->GetPlayAreaRect(&rect))
            return false;
        out.clear();
        for (const OpenVRVector3& corner : rect.corners)
            out.push_back(Vector3f(corner.v[0], corner.v[1], corner.v[2]));
        return true;
    }
    if (kind == 1 && runtime.chaperoneSetup != nullptr)
    {
        uint32_t count = 0;
        // The first call passes no buffer and only asks for the number of quads.
        runtime.chaperoneSetup->GetLiveCollisionBoundsInfo(nullptr, &count);
        if (count == 0)
            return false;
        dynamic_array<OpenVRQuad> quads(kMemTempAlloc);
        quads.resize_uninitialized(count);
        if (!runtime.chaperoneSetup->GetLiveCollisionBoundsInfo(quads.data(), &count))
            return false;
        out.clear();
        // The second call writes the count anew, so the loop is held to the buffer's size as well.
        // Each quad gives one point, its first corner.
        for (uint32_t i = 0; i < count && i < quads.size(); ++i)
            out.push_back(Vector3f(quads[i].corners[0].v[0], quads[i].corners[0].v[1], quads[i].corners[0].v[2]));
        return true;
    }
    return false;
}

// Always answers true. A pulse for a hand goes to that hand's controller index, -1
// when its controller is gone (the runtime ignores it); the duration comes from the
// first sample clamped to 0..1, so a negative or NaN sample cannot wrap.
bool SendHapticImpulse(uint64_t node, int32_t channel, const float* samples, int32_t count)
{
    if (s_State == nullptr || samples == nullptr || count <= 0 || s_State->runtime.system == nullptr)
        return true;
    const OpenVRState& state = *s_State;
    int32_t index = -1;
    if (node == state.leftHandId)
        index = state.mainFrame.leftIndex;
    else if (node == state.rightHandId)
        index = state.mainFrame.rightIndex;
    else
        return true;
    const float sample = std::isnan(samples[0]) ? 0.0f : std::clamp(samples[0], 0.0f, 1.0f);
    // The pulse length is in microseconds and limited to 3999: a sample of 0.5 gives 1999.5, which
    // is cut to 1999.
    const float duration = std::min(3999.0f, 3999.0f * sample);
    state.runtime.system->TriggerHapticPulse(uint32_t(index), uint32_t(channel), uint16_t(int32_t(duration)));
    return true;
}

int32_t GetHapticLimit()
{
    return 200;
}

// Only the two hands have haptics. They offer one channel and room for one sample, which fits
// SendHapticImpulse, where only the first sample counts.
bool GetHapticCapabilities(uint64_t node, VRHapticCapabilities* out)
{
    if (s_State == nullptr || out == nullptr || (node != s_State->leftHandId && node != s_State->rightHandId))
        return false;
    std::memset(out, 0, sizeof(*out));
    out->deviceHandle = node;
    out->channelCount = 1;
    out->reserved12 = 200;
    out->sampleCapacity = 1;
    out->reserved20 = 1;
    out->supported = 1;
    return true;
}

// The answer is constant, because pulses go straight to the runtime and no queue is kept here.
void GetHapticState(uint64_t, int32_t, uint32_t* state)
{
    if (state == nullptr)
        return;
    state[0] = 1;
    state[1] = 0;
}

// The override comes first, then the graphics interface found at registration, then the plug-in
// layer's own id.
int32_t CurrentRenderer()
{
    if (s_RendererOverride >= 0)
        return s_RendererOverride;
    return s_GetRendererId != nullptr ? s_GetRendererId() : GetPluginRendererId();
}

// Connects to the runtime and fills the record. Each failure leaves no state behind and the record
// without entries, since these are set only after the last step that can fail. The system and
// compositor interfaces are required, the two chaperone ones are not.
bool Initialize(VRDeviceBackendRecord* record)
{
    const int32_t renderer = CurrentRenderer();
    // Checked before the library is touched, so an unsupported renderer costs nothing and leaves
    // an existing state alone.
    if (renderer != 2 && renderer != 16 && renderer != 17 && renderer != 21)
        return false;
    if (s_State != nullptr)
        DiscardState();
    s_State = QUARN_NEW(OpenVRState, kMemVR)();
    OpenVRState& state = *s_State;
    state.record = record;
    state.renderer = renderer;
    // Has to come before LoadRuntime, which trusts the loaded flag, and before ConnectSystem,
    // which expects a null system pointer.
    std::memset(&state.runtime, 0, sizeof(state.runtime));
    state.eyeTextures[0] = state.eyeTextures[1] = nullptr;
    state.vulkanEyeTextures[0] = state.vulkanEyeTextures[1] = nullptr;
    state.eyeTextureLayout = 0;
    state.renderViewportScale = 1.0f;
    ResetNodes(state.currentNodes);
    for (PoseFrame* frame : {&state.renderFrame, &state.working, &state.mainFrame})
        ResetOpenVRPoseFrame(*frame);
    RuntimeTable& runtime = state.runtime;
    if (!LoadRuntime(runtime))
    {
        DiscardState();
        return false;
    }
    if (!ConnectSystem(runtime))
    {
        DiscardState();
        return false;
    }
    int32_t error = 0;
    // Optional: without it the boundary calls answer false and initialisation goes on with a
    // warning.
    runtime.chaperone = static_cast<const OpenVRChaperoneTable*>(runtime.getGenericInterface("IVRChaperone_003", &error));
    if (runtime.chaperone == nullptr || error != 0)
    {
        runtime.chaperone = nullptr;
        LogRuntimeError(runtime, "XR: OpenVR Warning! VRChaperone failed initialization with error code %s: \"%s\"!", error, kLogWarning);
    }
    // Reset because a failed request above may have left its code here.
    error = 0;
    runtime.chaperoneSetup = static_cast<const OpenVRChaperoneSetupTable*>(runtime.getGenericInterface("IVRChaperoneSetup_005", &error));
    if (runtime.chaperoneSetup == nullptr || error != 0)
    {
        runtime.chaperoneSetup = nullptr;
        LogRuntimeError(
            runtime, "XR: OpenVR Warning! VRChaperoneSetup failed initialization with error code %s: \"%s\"!", error, kLogWarning);
    }
    // A failed compositor ends the connection opened above too.
    if (!ConnectCompositor(runtime))
    {
        DiscardState();
        return false;
    }
    LogMessage("OpenVR initialized!", 0, "", __LINE__, kLogPlain);
    // The ids before the first pass, so that its nodes carry them.
    state.deviceNodeId = NodeId(record->modelName);
    state.leftHandId = NodeId(kLeftControllerFormat);
    state.rightHandId = NodeId(kRightControllerFormat);
    // The pass publishes its frames and TakeFrame fetches the render one, so nodes and hands are
    // there before the first frame event.
    TrackingPass(state);
    TakeFrame(state, false);
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        HiddenAreaMesh& mesh = s_HiddenArea[eye];
        // Cleared first, so that an eye without a mesh ends up empty and does not keep the mesh of
        // an earlier initialisation.
        mesh.indices.clear();
        mesh.vertices.clear();
        const OpenVRHiddenAreaMesh hidden = runtime.system->GetHiddenAreaMesh(eye, 0);
        if (hidden.triangleCount == 0 || hidden.vertices == nullptr)
            continue;
        // The runtime's vertices come unindexed, three to a triangle, so the indices simply count
        // up: two triangles give 0 to 5.
        const uint32_t count = hidden.triangleCount * 3;
        for (uint32_t i = 0; i < count; ++i)
        {
            mesh.indices.push_back(int32_t(i));
            mesh.vertices.push_back(hidden.vertices[i].v[0]);
            mesh.vertices.push_back(hidden.vertices[i].v[1]);
        }
    }
    // Hashed from the model name the record held on entry. RefreshDeviceInfo may write another
    // name later, but the id stays, so the headset's nodes do not seem to be replaced.
    record->deviceNodeId = state.deviceNodeId;
    record->mirrorMode = 1;
    record->disablesVSync = 1;
    record->frameSyncMode = 2;
    record->vulkanSyncMode = 2;
    record->drivesCameraPose = 1;
    record->providesFieldOfView = 1;
    record->providesAspect = 1;
    record->providesStereoSeparation = 1;
    record->mirrorUsesCropRect = 1;
    // Points into the runtime, so EndConnection sets it back to null.
    record->nativePtr = const_cast<OpenVRSystemTable*>(runtime.system);
    record->onEvent = OnEvent;
    record->onRenderEvent = OnRenderEvent;
    record->getTrackedNodes = GetTrackedNodes;
    record->refreshDeviceInfo = RefreshDeviceInfo;
    record->createEyeSurfaceTexture = CreateEyeSurfaceTexture;
    record->releaseEyeSurfaceTexture = ReleaseEyeSurfaceTexture;
    record->getEyeProjection = GetEyeProjection;
    record->getOcclusionMesh = GetOcclusionMesh;
    record->getControllerStates = GetControllerStates;
    record->getTrackingSpaceType = GetTrackingSpaceType;
    record->setTrackingSpaceType = SetTrackingSpaceType;
    record->getUserPresence = GetUserPresence;
    record->tryGetBoundaryDimensions = TryGetBoundaryDimensions;
    record->getBoundaryVisible = GetBoundaryVisible;
    record->setBoundaryVisible = SetBoundaryVisible;
    record->tryGetBoundaryGeometry = TryGetBoundaryGeometry;
    record->getBoundaryConfigured = GetBoundaryConfigured;
    record->sendHapticImpulse = SendHapticImpulse;
    record->getHapticLimit = GetHapticLimit;
    record->getHapticCapabilities = GetHapticCapabilities;
    record->getHapticState = GetHapticState;
    state.mainFrame.leftIndex = state.mainFrame.rightIndex = -1;
    return true;
}

// The runtime can be asked only while a state with a loaded library exists; otherwise the answer
// is false.
bool IsPresent()
{
    return s_State != nullptr && s_State->runtime.isHmdPresent != nullptr && s_State->runtime.isHmdPresent();
}

// Each space-separated name of the compositor's instance (else device: for no physical
// device) extensions to the request.
void RequestExtensionNames(void (*request)(const char*), bool instance, const OpenVRCompositorTable& compositor)
{
    // Called without a buffer, the compositor answers the length it needs; the second call below
    // fetches the text.
    const uint32_t length = instance ? compositor.GetVulkanInstanceExtensionsRequired(nullptr, 0)
                                     : compositor.GetVulkanDeviceExtensionsRequired(nullptr, nullptr, 0);
    if (length == 0)
        return;
    dynamic_array<char> names(length + 1, '\0', kMemVR);
    if (instance)
        compositor.GetVulkanInstanceExtensionsRequired(names.data(), length);
    else
        compositor.GetVulkanDeviceExtensionsRequired(nullptr, names.data(), length);
    names[length] = '\0';
    const char* cursor = names.data();
    while (*cursor != '\0')
    {
        const char* end = std::strchr(cursor, ' ');
        const size_t size = end != nullptr ? size_t(end - cursor) : std::strlen(cursor);
        // From "A B" the loop requests "A" and then "B"; two spaces in a row give an empty piece,
        // which is skipped. The pointer is good only for the duration of the call.
        if (size != 0)
            request(EngineString(cursor, size).c_str());
        if (end == nullptr)
            break;
        cursor = end + 1;
    }
}

// Under Vulkan the compositor's instance and device extensions are announced before
// the graphics device is made, through a connection of its own that ends at once.
// Nothing else is asked of the adapter: the answer is always null.
void* GetGraphicsAdapter(int32_t renderer)
{
    if (renderer != 21)
        return nullptr;
    RuntimeTable runtime;
    std::memset(&runtime, 0, sizeof(runtime));
    if (!LoadRuntime(runtime))
        return nullptr;
    // Either helper ends an opened connection itself when it fails, so there is nothing to close
    // here.
    if (!ConnectSystem(runtime) || !ConnectCompositor(runtime))
        return nullptr;
    RequestExtensionNames(RequestVulkanInstanceExtension, true, *runtime.compositor);
    RequestExtensionNames(RequestVulkanDeviceExtension, false, *runtime.compositor);
    // The names have been passed on by now. The connection is closed because Initialize opens its
    // own later.
    runtime.shutdownInternal();
    return nullptr;
}
} // namespace

// The clearing leaves options and entries that are not named here at 0 or null.
VRDeviceDescriptor MakeOpenVRDescriptor()
{
    VRDeviceDescriptor descriptor;
    std::memset(&descriptor, 0, sizeof(descriptor));
    std::strcpy(descriptor.deviceName, "OpenVR");
    std::strcpy(descriptor.displayName, "OpenVR");
    std::strcpy(descriptor.libraryName, "openvr_api");
    descriptor.option448 = 1;
    descriptor.option0 = 1;
    descriptor.option1 = 1;
    descriptor.initialize = Initialize;
    descriptor.isPresent = IsPresent;
    descriptor.getGraphicsAdapter = GetGraphicsAdapter;
    return descriptor;
}

// Looks up the two plug-in interfaces and registers the device. The name is returned even when
// there is no registry or no registration interface, so the result does not tell whether the
// device was registered.
const char* RegisterOpenVRBackend()
{
    PluginInterfaceRegistryTable* registry = GetPluginInterfaceRegistry();
    if (registry == nullptr)
        return "OpenVR";
    if (auto* graphics = static_cast<GfxPluginInterface*>(
            registry->FindInterfaceByHalves(kGfxPluginInterfaceGUID.high, kGfxPluginInterfaceGUID.low)))
        s_GetRendererId = graphics->GetRendererId;
    s_Registration = static_cast<VRDeviceRegistrationInterface*>(
        registry->FindInterfaceByHalves(kVRDeviceRegistrationInterfaceGUIDHigh, kVRDeviceRegistrationInterfaceGUIDLow));
    if (s_Registration != nullptr)
        s_Registration->registerDevice(MakeOpenVRDescriptor());
    return "OpenVR";
}

// Keeps the pointer and not a copy, so the string must stay alive as long as a load may happen.
// Null goes back to the default library name; a table that is already loaded is not affected.
void SetOpenVRLibraryOverride(const char* path)
{
    s_LibraryOverride = path;
}

// A negative number removes the override. An initialised state keeps the renderer it started with.
void SetOpenVRRendererOverride(int32_t renderer)
{
    s_RendererOverride = renderer;
}

// True from a successful Initialize until the shutdown event; a failed one leaves it false.
bool HasOpenVRState()
{
    return s_State != nullptr;
}
