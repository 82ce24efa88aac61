/*
 * Carries the back end's per-frame controller and node records into the input manager, the virtual
 * joysticks, the input device registry and the tracking event sink, and answers node and eye poses
 * from the same records. The controller pass keeps last frame's merged buttons and names to detect
 * releases and changes; the node pass refills a fixed set of slots and compares them with the
 * nodes already known to derive events. Pose queries read those slots, so they see the last node
 * update. Cameras are held by instance id with the local pose they had when added, which serves as
 * the base for node poses and is put back on removal or reset.
 */
#include "Modules/xr/VRTrackingState.h"

#include "Modules/services/connect/ConnectClient.h"
#include "Modules/xr/VRHaptics.h"
#include "platform/linux/input/VirtualJoystickList.h"
#include "Runtime/input/InputManager.h"
#include "Runtime/input/KeyCodes.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
void SendControllerNamesToConnect(const dynamic_array<EngineString>& names)
{
    if (ConnectClient* client = GetConnectClient())
        client->SendActiveControllers(names);
}

// Not null at any time, since the setter puts the default back in place of null; UpdateControllers
// calls it unchecked.
XRControllerNamesReporter s_ControllerNamesReporter = SendControllerNamesToConnect;
XRTrackingEventSink s_Sink = nullptr;
// While false, DispatchTrackingEvents returns before it touches the known nodes, so a node that
// turns up meanwhile is announced as new once events are enabled.
bool s_EventsEnabled = false;

// Kinds as DispatchTrackingEvents uses them: 0 a node appeared, 1 it is gone, 2 tracking gained, 3
// tracking lost. Without a sink the event is dropped, yet the caller still records the node as
// known.
void SendEvent(int32_t kind, const VRNodeRecord& node, bool tracked)
{
    if (s_Sink != nullptr)
        s_Sink(kind, node.nodeType, node.uniqueId, tracked);
}
} // namespace

void SetXRControllerNamesReporter(XRControllerNamesReporter reporter)
{
    s_ControllerNamesReporter = reporter != nullptr ? reporter : SendControllerNamesToConnect;
}

void SetXRTrackingEventSink(XRTrackingEventSink sink)
{
    s_Sink = sink;
}

void SetXRTrackingEventsEnabled(bool enabled)
{
    s_EventsEnabled = enabled;
}

VRTrackingState::VRTrackingState(VRDeviceBackendRecord& backend, const VRDeviceDescriptor* descriptor) : m_Backend(backend)
{
    std::memset(m_Controllers, 0, sizeof(m_Controllers));
    // The back end hears that tracking starts from nothing, as after every reset.
    ResetCameraTracking();
    // 0xFF means not reported. UpdateControllers treats it as held before, so the first reported
    // release also settles the any-joystick key.
    std::memset(m_AnyJoystickButtons, 0xFF, sizeof(m_AnyJoystickButtons));
    // Must exist before the registry is initialised, which is handed the pointer.
    m_Haptics = QUARN_NEW(VRHaptics, kMemVR)(m_Backend);
    VRInputDeviceRegistry::Get().Initialize(descriptor, m_Backend, m_Haptics);
}

VRTrackingState::~VRTrackingState()
{
    // The registry was given m_Haptics, so its devices are disconnected while that object still
    // exists.
    VRInputDeviceRegistry::Get().DisconnectAll();
    QuarnDelete(m_Haptics, kMemVR);
}

// Polls the back end, writes each named controller's buttons and axes to its own joystick, then
// merges the buttons of them all into the any-joystick keys. Without the back end's callback
// everything keeps its previous state.
void VRTrackingState::UpdateControllers()
{
    if (m_Backend.getControllerStates == nullptr)
        return;
    // Nothing reported until the back end says otherwise.
    for (VRControllerState& controller : m_Controllers)
    {
        std::memset(&controller, 0, sizeof(controller));
        // Zero is a genuine reading (centred axis, released button), so unreported entries need
        // values of their own: 255 for axes and 0xFF for buttons.
        std::fill(std::begin(controller.axes), std::end(controller.axes), 255.0f);
        std::fill(std::begin(controller.buttons), std::end(controller.buttons), uint8_t(0xFF));
    }
    // The any-joystick keys as the previous frame and the real joysticks left them.
    InputManager* input = GetInputManagerPtr();
    bool anyKeyBefore[VRControllerState::kButtonCount] = {};
    uint8_t merged[VRControllerState::kButtonCount];
    for (int32_t b = 0; b < VRControllerState::kButtonCount; ++b)
    {
        // Joystick 0 is the any-joystick row. It is read before this pass writes any key, because
        // the release step below needs the earlier state.
        anyKeyBefore[b] = input != nullptr && input->GetKey(JoystickButtonKeyCode(0, b));
        merged[b] = 0xFF;
    }
    m_Backend.getControllerStates(m_Controllers, VRInputDeviceRegistry::kControllerSlots);
    VRInputDeviceRegistry& registry = VRInputDeviceRegistry::Get();
    registry.ConnectNewControllers(m_Controllers, VRInputDeviceRegistry::kControllerSlots);
    for (auto& entry : m_JoystickNames)
        entry.second = false;

    dynamic_array<EngineString> names(kMemTempAlloc);
    for (const VRControllerState& controller : m_Controllers)
    {
        // The first empty name ends the list; slots after it are not looked at.
        if (controller.name[0] == 0)
            break;
        // The bound keeps the read inside the array even when the name fills it without a
        // terminator; the last byte is then dropped.
        const EngineString name(controller.name, strnlen(controller.name, sizeof(controller.name) - 1));
        names.push_back(name);
        registry.UpdateControllerState(controller);
        // One is added because row 0 is the any-joystick: list index 0 becomes joystick 1.
        const int32_t joystick = GetOrAddVirtualJoystick(name.c_str()) + 1;
        m_JoystickNames[std::string(name.c_str(), name.size())] = true;
        for (int32_t b = 0; b < VRControllerState::kButtonCount; ++b)
        {
            const uint8_t value = controller.buttons[b];
            if (value == 0xFF)
                continue;
            if (input != nullptr)
                input->SetKeyState(JoystickButtonKeyCode(joystick, b), value != 0);
            // The first report replaces the 0xFF marker and later ones are or-ed in. Reports of 0
            // and then 1 give 0xFF, 0, 1: one controller holding the button is enough.
            merged[b] = merged[b] == 0xFF ? value : uint8_t(merged[b] | value);
        }
        if (input != nullptr)
            for (int32_t a = 0; a < VRControllerState::kAxisCount; ++a)
                if (controller.axes[a] < 255.0f)
                    input->SetJoystickAxis(joystick, a, controller.axes[a]);
    }

    // Order counts: the same names in different slots are a change too. Comparing sizes first
    // keeps the index below within both lists.
    bool changed = names.size() != m_ControllerNames.size();
    for (size_t i = 0; !changed && i < names.size(); ++i)
        changed = names[i] != m_ControllerNames[i];
    if (changed)
    {
        m_ControllerNames.assign(names.begin(), names.end());
        s_ControllerNamesReporter(m_ControllerNames);
    }

    // The any-joystick keys: down while a VR controller holds the button. A steady
    // release leaves the key as the other joysticks set it. When the VR controllers let
    // go, the key was held for them too, so whether another joystick still holds the
    // button is read from its own key: the platform sets a real joystick's keys only
    // when its buttons change, so a press made while the key was already down shows
    // nowhere else.
    if (input != nullptr)
        for (int32_t b = 0; b < VRControllerState::kButtonCount; ++b)
        {
            // No VR controller reports this button, so the key stays as it is.
            if (merged[b] == 0xFF)
                continue;
            const bool pressedNow = merged[b] != 0;
            const bool pressedBefore = m_AnyJoystickButtons[b] == 0xFF || m_AnyJoystickButtons[b] != 0;
            if (pressedNow)
                input->SetKeyState(JoystickButtonKeyCode(0, b), true);
            else if (pressedBefore)
                input->SetKeyState(JoystickButtonKeyCode(0, b), anyKeyBefore[b] && OtherJoystickHolds(*input, b));
        }
    std::copy(std::begin(merged), std::end(merged), m_AnyJoystickButtons);

    // Names are kept after their controller leaves; one not seen this frame is passed on as
    // disconnected.
    for (const auto& [name, seen] : m_JoystickNames)
        SetVirtualJoystickConnected(name.c_str(), seen);
}

// Looks for the button on joysticks that do not belong to VR controllers. Names of controllers
// that have left are still excluded, and row 0 is skipped because it is the merged key being
// decided.
bool VRTrackingState::OtherJoystickHolds(const InputManager& input, int32_t button) const
{
    bool vrRow[InputManager::kJoystickRows] = {};
    for (const auto& entry : m_JoystickNames)
    {
        const int32_t joystick = FindVirtualJoystick(entry.first.c_str()) + 1;
        if (joystick > 0 && joystick < InputManager::kJoystickRows)
            vrRow[joystick] = true;
    }
    for (int32_t joystick = 1; joystick < InputManager::kJoystickRows; ++joystick)
    {
        if (!vrRow[joystick] && input.GetKey(JoystickButtonKeyCode(joystick, button)))
            return true;
    }
    return false;
}

void VRTrackingState::UpdateHaptics()
{
    m_Haptics->Update();
}

void VRTrackingState::StopHaptics()
{
    m_Haptics->StopAll();
}

// Leaves exactly kNodeSlots empty records with identity rotation. Clearing first makes every slot
// a new one, so the resize fills them all.
void VRTrackingState::EmptySlots()
{
    VRNodeRecord empty;
    std::memset(&empty, 0, sizeof(empty));
    empty.nodeType = kVRNodeEmpty;
    empty.rotation[3] = 1.0f;
    m_Nodes.clear();
    m_Nodes.shrink_to_fit();
    m_Nodes.resize_initialized(kNodeSlots, empty, true);
}

void VRTrackingState::UpdateNodes()
{
    if (m_Backend.getTrackedNodes == nullptr)
        return;
    // Just the type is reset; without this, a slot the back end leaves alone would pass for a node
    // of this frame.
    for (VRNodeRecord& node : m_Nodes)
        node.nodeType = kVRNodeEmpty;
    m_Backend.getTrackedNodes(m_Nodes.data(), kNodeSlots);
    VRInputDeviceRegistry::Get().SendTrackingEvents(m_Nodes.data(), kNodeSlots);
    DispatchTrackingEvents();
}

// Compares this frame's nodes with the known ones by unique id. A new tracked node sends 0 then 2,
// a change of tracking sends 2 or 3, and a node that vanishes while tracked sends 3 then 1.
void VRTrackingState::DispatchTrackingEvents()
{
    if (!s_EventsEnabled)
        return;
    std::vector<uint64_t> seen;
    for (const VRNodeRecord& node : m_Nodes)
    {
        // Nodes are expected from the front without gaps: the first empty slot ends the list.
        if (node.nodeType == kVRNodeEmpty)
            break;
        seen.push_back(node.uniqueId);
        auto known = m_KnownNodes.find(node.uniqueId);
        const bool tracked = node.tracked != 0;
        if (known != m_KnownNodes.end())
        {
            // Both sides are reduced to yes or no, so a flag going from 1 to 2 sends nothing.
            if ((known->second.tracked != 0) != tracked)
            {
                SendEvent(tracked ? 2 : 3, node, tracked);
                known->second.tracked = node.tracked;
            }
            continue;
        }
        SendEvent(0, node, tracked);
        if (tracked)
            SendEvent(2, node, true);
        m_KnownNodes.emplace(node.uniqueId, node);
    }
    // Every id seen is known by now, so with distinct ids equal counts mean none has gone: 3 seen
    // of 3 known returns here, 2 of 3 goes on to find the missing one.
    if (seen.size() >= m_KnownNodes.size())
        return;
    for (auto it = m_KnownNodes.begin(); it != m_KnownNodes.end();)
    {
        if (std::find(seen.begin(), seen.end(), it->first) != seen.end())
        {
            ++it;
            continue;
        }
        const bool tracked = it->second.tracked != 0;
        if (tracked)
            SendEvent(3, it->second, true);
        SendEvent(1, it->second, tracked);
        // Erasing invalidates the iterator, so the loop continues from the one returned.
        it = m_KnownNodes.erase(it);
    }
}

void VRTrackingState::GetNodeStates(dynamic_array<VRNodeRecord>& out) const
{
    out.clear();
    for (const VRNodeRecord& node : m_Nodes)
    {
        if (node.nodeType != kVRNodeEmpty)
            out.push_back(node);
    }
    // A stable sort keeps nodes of the same type in slot order.
    std::stable_sort(out.begin(), out.end(), [](const VRNodeRecord& a, const VRNodeRecord& b) { return a.nodeType < b.nodeType; });
}

namespace
{
// Cameras are looked up by id at each use, so a destroyed one gives null rather than a stale
// pointer. The type check makes the cast valid for ids of other objects.
Transform* LiveTransform(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = InstanceIDToObject(instanceID);
    return object != nullptr && object->IsDerivedFrom(&Transform::s_TypeRecord) ? static_cast<Transform*>(object) : nullptr;
}

Vector3f NodePosition(const VRNodeRecord& node)
{
    return Vector3f(node.position[0], node.position[1], node.position[2]);
}

Quaternionf NodeRotation(const VRNodeRecord& node)
{
    return Quaternionf(node.rotation[0], node.rotation[1], node.rotation[2], node.rotation[3]);
}

} // namespace

// Puts the tracked cameras that still exist back to their saved poses, forgets them all and
// empties the slots. The constructor relies on it to size m_Nodes. Known nodes are kept, so a node
// that is still there afterwards is not announced again.
void VRTrackingState::ResetCameraTracking()
{
    for (const auto& [id, pose] : m_TrackedCameras)
    {
        if (Transform* transform = LiveTransform(id))
        {
            transform->SetLocalPosition(pose.position);
            transform->SetLocalRotation(pose.rotation);
        }
    }
    m_TrackedCameras.clear();
    EmptySlots();
    if (m_Backend.onTrackingReset != nullptr)
        m_Backend.onTrackingReset();
}

void VRTrackingState::AddCamera(int32_t transformInstanceID)
{
    Transform* transform = LiveTransform(transformInstanceID);
    // A repeated add keeps the first saved pose; saving again would take whatever local pose the
    // camera has by then as its base.
    if (transform == nullptr || m_TrackedCameras.count(transformInstanceID) != 0)
        return;
    const SavedPose pose{transform->GetLocalPosition(), transform->GetLocalRotation()};
    m_TrackedCameras.emplace(transformInstanceID, pose);
    if (m_Backend.onCameraTracked != nullptr)
    {
        const float position[3] = {pose.position.x, pose.position.y, pose.position.z};
        const float rotation[4] = {pose.rotation.x, pose.rotation.y, pose.rotation.z, pose.rotation.w};
        m_Backend.onCameraTracked(transformInstanceID, position, rotation);
    }
}

void VRTrackingState::RemoveCamera(int32_t transformInstanceID)
{
    Transform* transform = LiveTransform(transformInstanceID);
    const auto found = m_TrackedCameras.find(transformInstanceID);
    if (transform == nullptr || found == m_TrackedCameras.end())
        return;
    transform->SetLocalPosition(found->second.position);
    transform->SetLocalRotation(found->second.rotation);
    m_TrackedCameras.erase(found);
}

const VRNodeRecord* VRTrackingState::FirstNode(int32_t nodeType) const
{
    for (const VRNodeRecord& node : m_Nodes)
    {
        if (node.nodeType == nodeType)
            return &node;
    }
    return nullptr;
}

// The eye view uses the last match where the local pose queries use the first, which matters when
// a type occurs twice. The pointer is into m_Nodes, whose contents the next update overwrites.
const VRNodeRecord* VRTrackingState::LastNode(int32_t nodeType) const
{
    const VRNodeRecord* last = nullptr;
    for (const VRNodeRecord& node : m_Nodes)
    {
        if (node.nodeType == nodeType)
            last = &node;
    }
    return last;
}

VRTrackingState::SavedPose VRTrackingState::SavedPoseOf(int32_t transformInstanceID) const
{
    const auto found = m_TrackedCameras.find(transformInstanceID);
    // With the identity pose, a node's pose passes through the callers unchanged.
    if (LiveTransform(transformInstanceID) == nullptr || found == m_TrackedCameras.end())
        return SavedPose{Vector3f::zero, Quaternionf::identity};
    return found->second;
}

Vector3f VRTrackingState::GetNodeLocalPosition(int32_t nodeType, int32_t transformInstanceID) const
{
    const VRNodeRecord* node = nodeType >= 0 && nodeType <= 5 ? FirstNode(nodeType) : nullptr;
    if (node == nullptr)
        return Vector3f::zero;
    const SavedPose saved = SavedPoseOf(transformInstanceID);
    // Rotates first, then offsets. With a saved position of (0, 1, 0) and a quarter turn about y,
    // a node at (0, 0, 1) turns to (1, 0, 0) and ends at (1, 1, 0).
    return RotateVectorByQuat(saved.rotation, NodePosition(*node)) + saved.position;
}

Quaternionf VRTrackingState::GetNodeLocalRotation(int32_t nodeType, int32_t transformInstanceID) const
{
    const VRNodeRecord* node = nodeType >= 0 && nodeType <= 5 ? FirstNode(nodeType) : nullptr;
    if (node == nullptr)
        return Quaternionf::identity;
    return SavedPoseOf(transformInstanceID).rotation * NodeRotation(*node);
}

// The eye number doubles as the node type, and type 2 is the centre. If either node is missing,
// the view is the transform's own.
Matrix4x4f VRTrackingState::GetEyeViewMatrix(int32_t eye, int32_t transformInstanceID) const
{
    Vector3f position = Vector3f::zero;
    Quaternionf rotation = Quaternionf::identity;
    const VRNodeRecord* eyeNode = LastNode(eye);
    const VRNodeRecord* centre = LastNode(2);
    if (eyeNode != nullptr && centre != nullptr)
    {
        // Expressing the eye relative to the centre removes the head's movement: a centre at (0,
        // 1.6, 0) and an eye at (-0.03, 1.6, 0), both unrotated, leave (-0.03, 0, 0).
        const Quaternionf toCentre = Inverse(NodeRotation(*centre));
        rotation = NormalizeSafe(toCentre * NodeRotation(*eyeNode));
        position = RotateVectorByQuat(toCentre, NodePosition(*eyeNode) - NodePosition(*centre));
    }
    if (const Transform* transform = LiveTransform(transformInstanceID))
    {
        // The full matrix also scales the eye offset: under a scale of 2, -0.03 becomes -0.06.
        position = transform->GetLocalToWorldMatrix().MultiplyPoint3(position);
        rotation = NormalizeSafe(transform->GetRotation() * rotation);
    }
    Matrix4x4f view;
    // The inverse of the pose takes world points into eye space. A point 5 ahead has z = 5 here
    // and -5 once the third row is negated.
    view.SetTRInverse(position, rotation);
    // Eyes look along -z.
    view.Get(2, 0) = -view.Get(2, 0);
    view.Get(2, 1) = -view.Get(2, 1);
    view.Get(2, 2) = -view.Get(2, 2);
    view.Get(2, 3) = -view.Get(2, 3);
    return view;
}

float VRTrackingState::GetEyeSeparation() const
{
    const auto ownX = [](const VRNodeRecord& node) {
        if (node.nodeType == kVRNodeEmpty)
            return 0.0f;
        // Undoing the node's own rotation measures along its own x axis, so turning the head does
        // not change the result. After a quarter turn about y, eyes at z = 0.03 and -0.03 read x =
        // -0.03 and 0.03, which is 0.06 apart.
        return RotateVectorByQuat(Inverse(NodeRotation(node)), NodePosition(node)).x;
    };
    // Slots 0 and 1 are taken by position, not by type, so the back end has to put the eyes there.
    // An empty slot counts as 0.
    return std::fabs(ownX(m_Nodes[1]) - ownX(m_Nodes[0]));
}
