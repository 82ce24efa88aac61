// XR devices in the native input system and haptics: the display and controllers
// reported with their descriptions, controller records turned into control events,
// nodes into tracking events, the haptic device command, and the haptic channels'
// buffers to the back end.
#include "Modules/xr/VRHaptics.h"
#include "Modules/xr/VRInputDevices.h"
#include "Modules/xr/VRTrackingState.h"

#include "platform/linux/input/VirtualJoystickList.h"
#include "Runtime/input/InputManager.h"
#include "Runtime/input/KeyCodes.h"
#include "Runtime/input/NativeInputSystem.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace
{
// The notification callbacks are plain functions without a context argument, so what they record
// is kept at file scope. Flush empties s_Events but not s_Devices, which grows until SetUp or a
// test clears it.
std::vector<std::string> s_Devices;
std::vector<std::string> s_Events;

void RecordDiscovery(int32_t id, const EngineString& description)
{
    s_Devices.push_back(std::to_string(id) + " " + description.c_str());
}

// Copies the bytes instead of casting the pointer, because fields in the event stream need not be
// aligned for their type. The double of a control event, for example, starts at offset 28, which
// is not a multiple of 8.
template<class T>
T Read(const uint8_t* at)
{
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

// "GENR <device> <control> <raw> <value>", "TRCK <device> <node type> <position y>",
// "DCON <device>", "DDIS <device>".
void RecordEvents(int32_t count, const void* first)
{
    // Events lie one after another in a single buffer. Each has its type at offset 0, its size at
    // 4 and its device id at 8; the fields particular to its type are read from offset 20 on.
    const uint8_t* cursor = static_cast<const uint8_t*>(first);
    for (int32_t i = 0; i < count; ++i)
    {
        const uint32_t type = Read<uint32_t>(cursor);
        const uint32_t size = Read<uint32_t>(cursor + 4);
        const std::string device = std::to_string(Read<int32_t>(cursor + 8));
        // std::to_string prints floating-point values with six decimals, so a value of 0.5 appears
        // as "0.500000" in the expected strings.
        if (type == kNativeInputGenericControl)
            s_Events.push_back("GENR " + device + " " + std::to_string(Read<int32_t>(cursor + 20)) + " " +
                               std::to_string(Read<int32_t>(cursor + 24)) + " " + std::to_string(Read<double>(cursor + 28)));
        else if (type == kNativeInputTracking)
            s_Events.push_back("TRCK " + device + " " + std::to_string(Read<int32_t>(cursor + 20)) + " " +
                               std::to_string(Read<float>(cursor + 24 + 8)));
        else if (type == kNativeInputDeviceConnect)
            s_Events.push_back("DCON " + device);
        else if (type == kNativeInputDeviceDisconnect)
            s_Events.push_back("DDIS " + device);
        // The size counts from the start of the event, header included. Moving by it also steps
        // over events of a type that is not recorded here.
        cursor += size;
    }
}

NativeInputNotifications s_Notifications = {RecordDiscovery, RecordEvents, nullptr};
const NativeInputNotifications* Notifications()
{
    return &s_Notifications;
}

// A constant time keeps the events independent of how fast the test runs.
double FixedClock()
{
    return 2.0;
}

// Zeroing first keeps the name terminated, since at most size - 1 characters are copied. It also
// leaves all axes and buttons at 0, which counts as reported and at rest; absent ones are marked
// with 255 and 0xFF, as Silent does.
VRControllerState Controller(const char* name, uint64_t key)
{
    VRControllerState state;
    std::memset(&state, 0, sizeof(state));
    std::strncpy(state.name, name, sizeof(state.name) - 1);
    state.key = key;
    return state;
}

// The back end's controllers and haptics for one test.
struct InputBackend
{
    VRControllerState controllers[12];
    std::vector<uint64_t> hapticKeys; // supported devices
    // With these defaults an update has room for min(4, 10 - 0) = 4 samples, the 4 in impulse
    // lines such as "1005/1:4x50".
    int32_t channels = 2;
    int32_t capacity = 10;
    uint32_t available = 4;
    uint32_t queued = 0;
    std::vector<std::string> impulses;
    std::vector<float> firstSamples; // of every impulse with samples, in order
};
// Points to the running fixture's back end. The callbacks below read through it without a check,
// so it must be set before anything can call them.
InputBackend* s_Backend = nullptr;

void GetControllers(VRControllerState* out, int32_t capacity)
{
    for (int32_t i = 0; i < capacity && i < 12; ++i)
        out[i] = s_Backend->controllers[i];
}

// The call itself succeeds for any key; support is told apart by the supported field alone. The
// handle differs from the key by 1000, so a test can see which of the two was passed on: key 5
// appears as 1005 in the impulse lines.
bool GetCapabilities(uint64_t key, VRHapticCapabilities* out)
{
    out->deviceHandle = key + 1000;
    out->channelCount = s_Backend->channels;
    out->sampleCapacity = s_Backend->capacity;
    out->supported = 0;
    for (uint64_t supported : s_Backend->hapticKeys)
        out->supported = out->supported || supported == key;
    return true;
}

// Handle and channel are ignored, so every channel sees the same room.
void GetHapticState(uint64_t, int32_t, uint32_t* state)
{
    state[0] = s_Backend->available;
    state[1] = s_Backend->queued;
}

// Writes "handle/channel:count" and, when there are samples, "x" with the first sample in
// hundredths. Four samples of 0.5 on channel 1 of key 5 give "1005/1:4x50". Rounding turns very
// small amplitudes into x0, so firstSamples keeps the exact value. With a count of 0 the sample
// pointer is not read.
bool SendImpulse(uint64_t handle, int32_t channel, const float* samples, int32_t count)
{
    std::string line = std::to_string(handle) + "/" + std::to_string(channel) + ":" + std::to_string(count);
    if (count > 0)
    {
        line += "x" + std::to_string(int(std::lround(samples[0] * 100)));
        s_Backend->firstSamples.push_back(samples[0]);
    }
    s_Backend->impulses.push_back(line);
    return true;
}

// Gives each test a restarted native input system, a new registry and a back end record whose
// entries lead to m_Backend. A test fills m_Backend first, then calls Registry().Initialize or
// builds a VRTrackingState, and reads the outcome through Flush and s_Devices.
class XRInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_Backend = &m_Backend;
        s_Devices.clear();
        s_Events.clear();
        // The tests expect device ids counted from 1, so the native system is restarted before
        // each of them. The provider, the discovery switch and the clock are set after the
        // restart.
        NativeInputSystem::Cleanup();
        NativeInputSystem::Initialize();
        SetNativeInputNotificationProvider(Notifications);
        NativeInputSystem::SetHasDeviceDiscoveredCallback(true);
        SetNativeInputClock(FixedClock);
        VRInputDeviceRegistry::Destroy();
        VRInputDeviceRegistry::Create();
        std::memset(m_Backend.controllers, 0, sizeof(m_Backend.controllers));
        std::memset(&m_Record, 0, sizeof(m_Record));
        // The quotes in the model name make the display's description go through the JSON escapes.
        // The node id 500 below is the key under which the registry finds the display.
        std::strcpy(m_Record.modelName, "Visor \"2\"");
        m_Record.deviceNodeId = 500;
        m_Record.getControllerStates = GetControllers;
        m_Record.getHapticCapabilities = GetCapabilities;
        m_Record.getHapticState = GetHapticState;
        m_Record.sendHapticImpulse = SendImpulse;
        std::memset(&m_Descriptor, 0, sizeof(m_Descriptor));
        std::strcpy(m_Descriptor.deviceName, "split");
    }
    void TearDown() override
    {
        // The registry goes first, while the provider and the back end are still in place.
        // s_Backend is cleared last because the callbacks dereference it.
        VRInputDeviceRegistry::Destroy();
        SetNativeInputClock(nullptr);
        SetNativeInputNotificationProvider(nullptr);
        NativeInputSystem::Cleanup();
        NativeInputSystem::Initialize();
        s_Backend = nullptr;
    }
    // Delivers the queued events to RecordEvents, then hands back and clears what was recorded, so
    // every call returns just the events since the previous one. The tests also flush before they
    // look at s_Devices.
    static std::vector<std::string> Flush()
    {
        NativeInputSystem::SendEvents();
        std::vector<std::string> events = s_Events;
        s_Events.clear();
        return events;
    }
    static VRInputDeviceRegistry& Registry() { return VRInputDeviceRegistry::Get(); }

    InputBackend m_Backend;
    VRDeviceBackendRecord m_Record;
    VRDeviceDescriptor m_Descriptor;
};
} // namespace

TEST_F(XRInputTest, TheDisplayAndListedControllersAreReportedWithTheirDescriptions)
{
    // The other eleven slots stay zeroed and must not turn into devices, so exactly two
    // descriptions are expected.
    m_Backend.controllers[3] = Controller("Wand", 77);
    VRHaptics haptics(m_Record);
    Registry().Initialize(&m_Descriptor, m_Record, &haptics);
    Flush();
    EXPECT_EQ((std::vector<std::string>{
                  R"(1 {"interface":"VR","type":"HMD","product":"Visor \"2\"","manufacturer":"split","serial":"","version":"0"})",
                  R"(2 {"interface":"VR","type":"Controller","product":"Wand","manufacturer":"split","serial":"","version":"0"})"}),
        s_Devices);
    // The controller of the back end's slot 3 is kept in slot 3.
    EXPECT_EQ(77u, Registry().GetControllerSlot(3).key);
    // The display was reported first and has id 1, the controller id 2. The registry maps both
    // ways: key 77 to id 2, and id 1 to key 500.
    uint32_t id = 0;
    EXPECT_TRUE(Registry().FindDeviceId(77, id));
    EXPECT_EQ(2u, id);
    uint64_t key = 0;
    EXPECT_TRUE(Registry().FindDeviceKey(1, key));
    EXPECT_EQ(500u, key);
    // A failed lookup also overwrites the output: id held 2 from the lookup before and must now be
    // 0.
    EXPECT_FALSE(Registry().FindDeviceId(78, id));
    EXPECT_EQ(0u, id);
}

TEST(XRInputDescriptionTest, DescriptionsAreCompactJsonWithEveryMemberAndTheWritersEscapes)
{
    struct Case
    {
        const char* product;
        const char* written;
    };
    // Control bytes without a short escape become \u00XX with capital hex digits; other
    // bytes, '/' and UTF-8 included, pass as they are.
    const Case cases[] = {
        {"Wand", "Wand"},
        {"say \"hi\" \\ now", "say \\\"hi\\\" \\\\ now"},
        {"tab\tline\nfeed\b\f\r", "tab\\tline\\nfeed\\b\\f\\r"},
        {"esc\x1b unit\x1f one\x01", "esc\\u001B unit\\u001F one\\u0001"},
        {"caf\xc3\xa9 a/b", "caf\xc3\xa9 a/b"},
    };
    for (const Case& c : cases)
    {
        // The serial number and manufacturer are left unset, yet both members must appear in the
        // text as empty strings.
        InputDeviceDescription description;
        description.interfaceName = "VR";
        description.type = "Controller";
        description.product = c.product;
        description.version = "0.0";
        const std::string expected =
            std::string(R"({"interface":"VR","type":"Controller","product":")") + c.written + R"(","manufacturer":"","serial":"","version":"0.0"})";
        EXPECT_EQ(expected, description.ToJson().c_str()) << c.product;
    }
}

TEST_F(XRInputTest, ASecondInitializeKeepsTheDisplayButDisconnectingGivesItANewId)
{
    m_Backend.controllers[0] = Controller("Wand", 77);
    m_Descriptor.version = 3;
    // The ids can be followed through the test: display 1 and controller 2 here, controller 3
    // after the second Initialize, then display 4 and controller 5 once everything was
    // disconnected. An id is not given out twice.
    Registry().Initialize(&m_Descriptor, m_Record, nullptr);
    Flush();
    // Drops the first two descriptions, so that the list holds just what the second Initialize
    // reports.
    s_Devices.clear();
    Registry().Initialize(&m_Descriptor, m_Record, nullptr);
    // The display's connect event again; the controller under a new id.
    EXPECT_EQ((std::vector<std::string>{"DCON 1"}), Flush());
    ASSERT_EQ(1u, s_Devices.size());
    EXPECT_EQ(R"(3 {"interface":"VR","type":"Controller","product":"Wand","manufacturer":"split","serial":"","version":"3"})", s_Devices[0]);
    Registry().DisconnectAll();
    EXPECT_EQ((std::vector<std::string>{"DDIS 1", "DDIS 3"}), Flush());
    // An id of 0 stands for no display.
    EXPECT_EQ(0u, Registry().GetHMDDeviceId());
    Registry().Initialize(&m_Descriptor, m_Record, nullptr);
    EXPECT_EQ(4u, Registry().GetHMDDeviceId());
    // Nothing to disconnect twice: the display's id is gone and the slots were refilled
    // with the same controller only.
    Registry().DisconnectAll();
    // Throws away the events of the disconnect just made, so the last check sees those of the
    // following call alone. By then the display has no id and stays silent, while the controller's
    // slot still yields "DDIS 5".
    Flush();
    Registry().DisconnectAll();
    EXPECT_EQ((std::vector<std::string>{"DDIS 5"}), Flush());
}

TEST_F(XRInputTest, DisconnectingWithoutDevicesQueuesNothing)
{
    Registry().DisconnectAll();
    EXPECT_TRUE(Flush().empty());
}

TEST_F(XRInputTest, NewControllersBeforeAnyDeviceHaveNoManufacturerAndAreReportedOnce)
{
    VRControllerState records[12];
    std::memset(records, 0, sizeof(records));
    // The name holds one backslash, which the JSON text writes as two.
    records[1] = Controller("Pad\\1", 9);
    Registry().ConnectNewControllers(records, 12);
    // Key 9 is known after the first call, so the same records report nothing new. The version
    // "0.0" and the empty manufacturer are what a controller gets when no Initialize has supplied
    // a descriptor.
    Registry().ConnectNewControllers(records, 12);
    Flush();
    EXPECT_EQ((std::vector<std::string>{
                  R"(1 {"interface":"VR","type":"Controller","product":"Pad\\1","manufacturer":"","serial":"","version":"0.0"})"}),
        s_Devices);
    EXPECT_EQ(9u, Registry().GetControllerSlot(1).key);
}

// An axis uses its own index as control number, and buttons follow from 28 on: button 0 is control
// 28, button 5 is control 33. The raw value of an axis is the value times 2^31, so 0.5 gives
// 1073741824.
TEST_F(XRInputTest, ControllerChangesBecomeControlEventsAxesFirst)
{
    m_Backend.controllers[0] = Controller("Wand", 77);
    // Initialize stores this record in the slot, and later updates are compared with it. That is
    // why axis 1 at 0.5 is the "unchanged" row below.
    m_Backend.controllers[0].axes[0] = 0.25f;
    m_Backend.controllers[0].axes[1] = 0.5f;
    m_Backend.controllers[0].buttons[6] = 0xFF;
    Registry().Initialize(&m_Descriptor, m_Record, nullptr);
    Flush();
    struct Case
    {
        const char* what;
        int32_t axis;
        float value;
        int32_t button;
        uint8_t byte;
        std::vector<std::string> events;
    };
    // NaN compares unequal even to itself, so a plain inequality test would send an event on every
    // update. The NaN stays in axis 3 for the later rows too, and they still expect no event from
    // it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The rows build on each other, because state keeps every earlier change; moving a row changes
    // what the next one is compared with. Rows about buttons repeat axis 1 at 0.5, which is
    // unchanged and adds no event.
    const Case cases[] = {
        {"0.25 to 0.5", 0, 0.5f, -1, 0, {"GENR 2 0 1073741824 0.500000"}},
        {"unchanged", 1, 0.5f, -1, 0, {}},
        {"not present", 2, 255.0f, -1, 0, {}},
        {"NaN", 3, nan, -1, 0, {}},
        // From 1.0 the raw value saturates instead of wrapping.
        {"at 1", 4, 1.0f, -1, 0, {"GENR 2 4 2147483647 1.000000"}},
        {"at -1", 5, -1.0f, -1, 0, {"GENR 2 5 -2147483648 -1.000000"}},
        {"button 5 pressed", 1, 0.5f, 5, 1, {"GENR 2 33 1 1.000000"}},
        // Another byte is another state, though pressed both times.
        {"button 5 another pressed byte", 1, 0.5f, 5, 7, {"GENR 2 33 1 1.000000"}},
        {"button 5 released", 1, 0.5f, 5, 0, {"GENR 2 33 0 0.000000"}},
        {"button not present", 1, 0.5f, 6, 0xFF, {}},
    };
    VRControllerState state = m_Backend.controllers[0];
    for (const Case& c : cases)
    {
        state.axes[c.axis] = c.value;
        if (c.button >= 0)
            state.buttons[c.button] = c.byte;
        // Found by key, whatever slot the record now comes in.
        Registry().UpdateControllerState(state);
        EXPECT_EQ(c.events, Flush()) << c.what;
    }
    // An absent axis is still copied into the slot.
    EXPECT_EQ(255.0f, Registry().GetControllerSlot(0).axes[2]);
    // Several changes in one record: axes in order, then buttons.
    state.axes[7] = 0.125f;
    // Axis 6 is set after axis 7 but must be sent before it: the order of the events comes from
    // the index. The raw values are 0.75 * 2^31 = 1610612736 and 0.125 * 2^31 = 268435456.
    state.axes[6] = 0.75f;
    state.buttons[0] = 1;
    Registry().UpdateControllerState(state);
    EXPECT_EQ((std::vector<std::string>{"GENR 2 6 1610612736 0.750000", "GENR 2 7 268435456 0.125000", "GENR 2 28 1 1.000000"}), Flush());
    // An unknown controller sends nothing.
    Registry().UpdateControllerState(Controller("Other", 78));
    EXPECT_TRUE(Flush().empty());
}

TEST_F(XRInputTest, TheAxisRawValueSaturates)
{
    struct Case
    {
        float value;
        int32_t raw;
    };
    // 0.99999994f is the largest float below 1 and scales to 2^31 - 128 = 2147483520. 1.0 scales
    // to 2^31, one more than INT32_MAX, so it has to be limited before the conversion, which C++
    // leaves undefined for values out of range. -1.0 scales to exactly INT32_MIN and still fits.
    const Case cases[] = {{0.0f, 0}, {0.5f, 1073741824}, {-0.5f, -1073741824}, {0.99999994f, 2147483520}, {1.0f, INT32_MAX}, {3.0f, INT32_MAX},
        {-1.0f, INT32_MIN}, {-200.0f, INT32_MIN}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases)
        EXPECT_EQ(c.raw, VRAxisRawValue(c.value)) << c.value;
}

TEST_F(XRInputTest, KnownNodesSendTrackingEvents)
{
    m_Backend.controllers[0] = Controller("Wand", 77);
    Registry().Initialize(&m_Descriptor, m_Record, nullptr);
    Flush();
    VRNodeRecord nodes[4];
    std::memset(nodes, 0, sizeof(nodes));
    // Of the four nodes, two can be sent: key 500 is the display, and key 77 is the controller.
    // Node 1 has a key that no device carries, and node 2 has the controller's key but the empty
    // type, so it must be skipped as well.
    nodes[0].uniqueId = 500;
    nodes[0].nodeType = kVRNodeHead;
    nodes[0].position[1] = 1.75f;
    nodes[1].uniqueId = 12345; // no device
    nodes[1].nodeType = kVRNodeLeftHand;
    nodes[2].uniqueId = 77;
    nodes[2].nodeType = kVRNodeEmpty;
    nodes[3].uniqueId = 77;
    nodes[3].nodeType = kVRNodeRightHand;
    nodes[3].position[1] = 1.0f;
    Registry().SendTrackingEvents(nodes, 4);
    EXPECT_EQ((std::vector<std::string>{"TRCK 1 3 1.750000", "TRCK 2 5 1.000000"}), Flush());
    // With a count of 0 the array is not looked at, though it still holds nodes that were sent a
    // moment ago.
    Registry().SendTrackingEvents(nodes, 0);
    EXPECT_TRUE(Flush().empty());
}

TEST_F(XRInputTest, ADeviceEnrolsItsKeyWithTheRegistrysHaptics)
{
    m_Backend.hapticKeys = {77, 78};
    // This device is not in the registry. RegisterHaptics enrols whatever key the object carries
    // with the haptics that the registry was last initialized with.
    VRInputDevice device;
    device.deviceKey = 78;
    // Without haptics there is nothing to enrol with.
    Registry().Initialize(&m_Descriptor, m_Record, nullptr);
    // The registry was given a null haptics pointer, and the call must simply return.
    device.RegisterHaptics();
    VRHaptics haptics(m_Record);
    m_Backend.controllers[0] = Controller("Wand", 77);
    Registry().Initialize(&m_Descriptor, m_Record, &haptics);
    VRHapticCapabilities capabilities;
    EXPECT_TRUE(haptics.GetCapabilities(77, capabilities));
    // The back end supports 78, yet the answer is false: the haptics object looks in its own
    // table, which so far holds just the controller that Initialize enrolled.
    EXPECT_FALSE(haptics.GetCapabilities(78, capabilities));
    device.RegisterHaptics();
    ASSERT_TRUE(haptics.GetCapabilities(78, capabilities));
    // The device handle shows that the entry was filled from the back end: 78 + 1000 = 1078.
    EXPECT_EQ(1078u, capabilities.deviceHandle);
    EXPECT_EQ(2u, haptics.GetDeviceCount());
}

// Allocation counts per label while fn runs on this thread.
template<typename Fn>
std::vector<uint64_t> CountAllocations(std::initializer_list<MemoryLabel> labels, Fn&& fn)
{
    // Resets the counters and then counts on the calling thread alone, so that work on other
    // threads cannot change the numbers.
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    fn();
    // Counting ends before the result vector is built, because that vector allocates too. The
    // counts come back in the order of the labels passed in.
    memory.SetLabelCounting(false);
    std::vector<uint64_t> counts;
    for (MemoryLabel label : labels)
        counts.push_back(memory.GetLabelAllocationCount(label));
    return counts;
}

TEST_F(XRInputTest, TheRegistryAndHapticsTablesLiveUnderTheirOwnLabels)
{
    m_Backend.hapticKeys = {77};
    VRHaptics haptics(m_Record);
    // The haptics table's first device: its table under HashMap, nothing from the
    // general heap.
    const std::vector<uint64_t> added = CountAllocations({kMemHashMap, kMemNewDelete}, [&] { haptics.AddDevice(77); });
    // At least one allocation, not exactly one, since how often the table allocates is its own
    // affair. The zero for the general heap is strict.
    EXPECT_GE(added[0], 1u);
    EXPECT_EQ(0u, added[1]);
    // The registry's key and id maps and its known keys: under VR (this test's own
    // discovery record is left out: it keeps standard strings).
    NativeInputSystem::SetHasDeviceDiscoveredCallback(false);
    m_Backend.controllers[0] = Controller("Wand", 77);
    // The display and one controller are described: what the JSON writer itself takes
    // from the general heap for two descriptions is all there may be.
    const std::vector<uint64_t> described = CountAllocations({kMemNewDelete}, [] { (void)InputDeviceDescription().ToJson(); });
    // Initialize describes the display and one controller, so it may take twice what a single
    // ToJson call took. Anything above that would mean a registry table allocating from the
    // general heap.
    const std::vector<uint64_t> registered =
        CountAllocations({kMemNewDelete}, [&] { Registry().Initialize(&m_Descriptor, m_Record, nullptr); });
    EXPECT_EQ(2 * described[0], registered[0]);
    uint32_t id = 0;
    EXPECT_TRUE(Registry().FindDeviceId(77, id));
    uint64_t key = 0;
    EXPECT_TRUE(Registry().FindDeviceKey(id, key));
    EXPECT_EQ(77u, key);
    // The registry, its device objects and the haptics object are allocated with
    // 16-byte alignment.
    static_assert(alignof(VRInputDeviceRegistry) == 16 && alignof(VRInputDevice) == 16 && alignof(VRHaptics) == 16);
}

TEST_F(XRInputTest, TheHapticCommandSetsAChannelsAmplitude)
{
    m_Backend.controllers[0] = Controller("Wand", 77);
    m_Backend.hapticKeys = {77};
    VRHaptics haptics(m_Record);
    Registry().Initialize(&m_Descriptor, m_Record, &haptics);
    VRInputDevice device;
    device.deviceKey = 77;
    struct Command
    {
        float amplitude;
        int32_t channel;
    };
    // A float and an int32_t make the 8 bytes that the command expects, with the amplitude first.
    const Command command{0.7f, 1};
    struct Case
    {
        int32_t code;
        const void* buffer;
        int32_t size;
        int32_t answer;
    };
    // The three refused forms come first: a size one byte short, a null buffer and a foreign code.
    // The valid command is last, so the channel read afterwards has been set by it.
    const Case cases[] = {{VRInputDevice::kHapticAmplitudeCommand, &command, 7, 0}, {VRInputDevice::kHapticAmplitudeCommand, nullptr, 8, 0},
        {0x30564353, &command, 8, 0}, {VRInputDevice::kHapticAmplitudeCommand, &command, 8, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(c.answer, device.SendCommand(c.code, c.buffer, c.size)) << c.code << " " << c.size;
    VRHapticChannel channel;
    ASSERT_TRUE(haptics.GetChannel(77, 1, channel));
    EXPECT_FLOAT_EQ(0.7f, channel.amplitude);
    // Reached through the native input system's output call as well.
    const Command full{1.5f, 0};
    // Id 2 is the controller, as the display took id 1. The answer of the device's command comes
    // back as the result, and the amplitude of 1.5 is stored as 1.
    EXPECT_EQ(1, NativeInputSystem::SendOutput(2, VRInputDevice::kHapticAmplitudeCommand, &full, 8));
    ASSERT_TRUE(haptics.GetChannel(77, 0, channel));
    EXPECT_EQ(1.0f, channel.amplitude);
    // Without haptics (after the device went) the command answers 0.
    Registry().DisconnectAll();
    // The same command was answered with 1 above. DisconnectAll has taken the haptics from the
    // registry, so there is nothing left to set.
    EXPECT_EQ(0, device.SendCommand(VRInputDevice::kHapticAmplitudeCommand, &command, 8));
}

TEST_F(XRInputTest, AmplitudesAreClampedAndUnknownChannelsIgnored)
{
    m_Backend.hapticKeys = {5};
    VRHaptics haptics(m_Record);
    ASSERT_TRUE(haptics.AddDevice(5));
    struct Case
    {
        int32_t channel;
        float amplitude;
        float stored0;
    };
    // The third number is channel 0 after each row, whichever channel the row addresses. NaN is
    // stored as 0 and not ignored, since the row before left 0.3. The last two rows start from
    // that 0, so a write of 0.9 landing in channel 0 would show.
    const Case cases[] = {{0, 1.5f, 1.0f}, {0, -0.2f, 0.0f}, {0, 0.3f, 0.3f}, {0, std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {2, 0.9f, 0.0f}, {-1, 0.9f, 0.0f}};
    for (const Case& c : cases)
    {
        haptics.SetChannelAmplitude(5, c.channel, c.amplitude);
        VRHapticChannel channel;
        ASSERT_TRUE(haptics.GetChannel(5, 0, channel));
        EXPECT_FLOAT_EQ(c.stored0, channel.amplitude) << c.channel << " " << c.amplitude;
    }
    // Setting an amplitude for a device that was not added must not create an entry for it.
    haptics.SetChannelAmplitude(6, 0, 0.5f);
    VRHapticChannel channel;
    EXPECT_FALSE(haptics.GetChannel(6, 0, channel));
}

TEST_F(XRInputTest, APlayingChannelGetsABufferEachFrameAndOneOfZerosWhenItStops)
{
    m_Backend.hapticKeys = {5};
    VRHaptics haptics(m_Record);
    ASSERT_TRUE(haptics.AddDevice(5));
    // An added device starts with idle channels, and an idle channel sends nothing.
    haptics.Update();
    EXPECT_TRUE(m_Backend.impulses.empty());
    haptics.SetChannelAmplitude(5, 1, 0.5f);
    haptics.Update();
    haptics.Update();
    // Zero does not silence the channel at once. The next update sends one buffer of zeros, and
    // the one after sends nothing, so the four updates make three impulses.
    haptics.SetChannelAmplitude(5, 1, 0.0f);
    haptics.Update();
    haptics.Update();
    EXPECT_EQ((std::vector<std::string>{"1005/1:4x50", "1005/1:4x50", "1005/1:4x0"}), m_Backend.impulses);
    // StopDevice: one buffer of zeros for every channel, then idle.
    m_Backend.impulses.clear();
    haptics.SetChannelAmplitude(5, 0, 0.25f);
    haptics.Update();
    // Channel 1 has been idle since its own zero buffer and still gets another one here:
    // StopDevice puts every channel of the device into the stopping state, playing or not.
    haptics.StopDevice(5);
    haptics.Update();
    haptics.Update();
    EXPECT_EQ((std::vector<std::string>{"1005/0:4x25", "1005/0:4x0", "1005/1:4x0"}), m_Backend.impulses);
    // A stopping channel given a barely audible amplitude submits it as it is, once, and
    // keeps it; only a playing channel falls to 0 below the threshold.
    haptics.SetChannelAmplitude(5, 0, 0.25f);
    // The channel has to be playing before it is stopped, and the amplitude is then changed while
    // it is stopping.
    haptics.Update();
    haptics.StopDevice(5);
    const float faint = 0.00005f;
    haptics.SetChannelAmplitude(5, 0, faint);
    m_Backend.impulses.clear();
    m_Backend.firstSamples.clear();
    haptics.Update();
    EXPECT_EQ((std::vector<std::string>{"1005/0:4x0", "1005/1:4x0"}), m_Backend.impulses);
    // The impulse line rounds 0.00005 to x0 and cannot tell it from silence, so the exact first
    // samples are compared as well.
    EXPECT_EQ((std::vector<float>{faint, 0.0f}), m_Backend.firstSamples);
    VRHapticChannel channel;
    ASSERT_TRUE(haptics.GetChannel(5, 0, channel));
    EXPECT_FLOAT_EQ(faint, channel.amplitude);
    // The channel is idle although its amplitude is not 0, so the state and not the amplitude
    // decides whether the next update sends anything.
    EXPECT_EQ(kVRHapticIdle, channel.state);
}

// Stopping the tracking state's haptics quiets every channel of every device: one
// buffer of zeros each at the next update, then nothing.
TEST_F(XRInputTest, StoppingTheTrackedHapticsQuietsEveryChannelOfEveryDevice)
{
    m_Backend.hapticKeys = {5, 6};
    VRTrackingState tracking(m_Record, &m_Descriptor);
    // The tracking state owns this haptics object, and the test goes through it to add devices
    // that are no controllers.
    VRHaptics& haptics = *tracking.GetHaptics();
    for (uint64_t key : {5u, 6u})
    {
        haptics.AddDevice(key);
        haptics.SetChannelAmplitude(key, 0, 0.25f);
    }
    // Makes channel 0 of both devices play; the impulses of this update are then dropped. Channel
    // 1 never played and must be quieted all the same.
    tracking.UpdateHaptics();
    m_Backend.impulses.clear();
    tracking.StopHaptics();
    tracking.UpdateHaptics();
    tracking.UpdateHaptics();
    std::vector<std::string> sent = m_Backend.impulses;
    // The order in which the devices are visited is not part of the rule, so the lines are sorted
    // before the comparison.
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ((std::vector<std::string>{"1005/0:4x0", "1005/1:4x0", "1006/0:4x0", "1006/1:4x0"}), sent);
}

TEST_F(XRInputTest, TheSamplesSentAreWhatTheBackEndHasRoomFor)
{
    m_Backend.hapticKeys = {5};
    m_Backend.channels = 1;
    VRHaptics haptics(m_Record);
    ASSERT_TRUE(haptics.AddDevice(5));
    haptics.SetChannelAmplitude(5, 0, 1.0f);
    struct Case
    {
        uint32_t available;
        uint32_t queued;
        const char* impulse;
    };
    // Capacity 10: min(available, capacity - queued), never negative.
    const Case cases[] = {{4, 8, "1005/0:2x100"}, {4, 12, "1005/0:0"}, {4, 0, "1005/0:4x100"}, {20, 0, "1005/0:10x100"}};
    // For the first row min(4, 10 - 8) gives 2. In the second, 10 - 12 would wrap to a huge number
    // in unsigned arithmetic and let 4 samples through, so it has to end at 0; the back end is
    // still called, with a count of 0. In the last row the capacity of 10 limits the 20 available.
    for (const Case& c : cases)
    {
        m_Backend.available = c.available;
        m_Backend.queued = c.queued;
        m_Backend.impulses.clear();
        haptics.Update();
        EXPECT_EQ(std::vector<std::string>{c.impulse}, m_Backend.impulses) << c.available << " " << c.queued;
    }
}

TEST_F(XRInputTest, OnlySupportedDevicesOfABackEndWithEveryHapticEntryEnterTheTable)
{
    m_Backend.hapticKeys = {5};
    VRHaptics haptics(m_Record);
    // The back end's call returns true for key 6 too, so the refusal rests on the supported field.
    EXPECT_FALSE(haptics.AddDevice(6));
    EXPECT_TRUE(haptics.AddDevice(5));
    m_Backend.channels = 3;
    // Adding a known device again succeeds and refreshes its entry: the channel count goes from 2
    // to 3, while the number of devices stays 1.
    EXPECT_TRUE(haptics.AddDevice(5));
    EXPECT_EQ(1u, haptics.GetDeviceCount());
    VRHapticCapabilities capabilities;
    ASSERT_TRUE(haptics.GetCapabilities(5, capabilities));
    EXPECT_EQ(3, capabilities.channelCount);
    VRHapticChannel channel;
    // With three channels, index 2 is the last valid one and 3 is already outside.
    EXPECT_TRUE(haptics.GetChannel(5, 2, channel));
    EXPECT_FALSE(haptics.GetChannel(5, 3, channel));
    // A back end lacking the state or the impulse entry has no haptics: nothing is
    // added and an update calls nothing.
    VRDeviceBackendRecord withoutState = m_Record;
    withoutState.getHapticState = nullptr;
    VRDeviceBackendRecord withoutImpulse = m_Record;
    withoutImpulse.sendHapticImpulse = nullptr;
    for (const VRDeviceBackendRecord* record : {&withoutState, &withoutImpulse})
    {
        VRHaptics partial(*record);
        EXPECT_FALSE(partial.AddDevice(5));
        // Key 5 was refused, so this amplitude has nowhere to go and the update below must not
        // call the missing entry.
        partial.SetChannelAmplitude(5, 0, 1.0f);
        partial.Update();
    }
    EXPECT_TRUE(m_Backend.impulses.empty());
}

TEST_F(XRInputTest, ATrackingStateReportsItsDeviceAndControllersEachFrame)
{
    m_Backend.controllers[0] = Controller("Wand", 77);
    m_Backend.hapticKeys = {77};
    {
        // The inner scope ends the tracking state's life before the last check, because its
        // destructor is what disconnects the devices.
        VRTrackingState tracking(m_Record, &m_Descriptor);
        ASSERT_NE(nullptr, tracking.GetHaptics());
        // Building the tracking state has already enrolled the controller with the haptics,
        // without any call from the test.
        EXPECT_EQ(1u, tracking.GetHaptics()->GetDeviceCount());
        Flush();
        EXPECT_EQ(2u, s_Devices.size());
        m_Backend.controllers[0].buttons[0] = 1;
        // A new controller appears after it.
        m_Backend.controllers[1] = Controller("Glove", 88);
        // One update handles both changes: the pressed button gives a control event, and the new
        // controller gives a third description but no control event of its own.
        tracking.UpdateControllers();
        EXPECT_EQ((std::vector<std::string>{"GENR 2 28 1 1.000000"}), Flush());
        EXPECT_EQ(3u, s_Devices.size());
        // Nothing has changed since the last update, so a frame without changes sends nothing, for
        // the controller added a moment ago as well.
        tracking.UpdateControllers();
        EXPECT_TRUE(Flush().empty());
    }
    EXPECT_EQ((std::vector<std::string>{"DDIS 1", "DDIS 2", "DDIS 3"}), Flush());
}

namespace
{
// One entry for each report, with the names joined by commas, so the number of entries tells how
// often the reporter was called.
std::vector<std::string> s_ReportedNames;
// The label of the tracking state's name list, as the reports show it.
std::vector<MemoryLabel> s_ReportedLabels;

void RecordControllerNames(const dynamic_array<EngineString>& names)
{
    s_ReportedLabels.push_back(names.get_memory_label());
    std::string line;
    for (const EngineString& name : names)
        line += (line.empty() ? "" : ",") + std::string(name.c_str());
    s_ReportedNames.push_back(line);
}

// Adds no names, so joysticks attached to the machine cannot shift the rows that the tests look
// at.
void NoPlatformJoysticks(dynamic_array<EngineString>&) {}

// The legacy input's side: an input manager of the test's own, no platform joysticks,
// the names reported to a recorder.
class XRLegacyControllerTest : public XRInputTest
{
protected:
    void SetUp() override
    {
        XRInputTest::SetUp();
        // The tests need an input manager they can inspect, so it takes the place of the current
        // one, which is remembered for TearDown.
        m_Input = NewTestObject<InputManager>();
        m_PreviousInput = GetManagerContext().GetManagerOrNull(kManagerInputManager);
        GetManagerContext().SetManager(kManagerInputManager, m_Input);
        SetPlatformJoystickNamesFunction(NoPlatformJoysticks);
        SetXRControllerNamesReporter(RecordControllerNames);
        s_ReportedNames.clear();
        s_ReportedLabels.clear();
    }
    void TearDown() override
    {
        SetXRControllerNamesReporter(nullptr);
        SetPlatformJoystickNamesFunction(nullptr);
        // The former manager is put back before the test's own is destroyed, so the context does
        // not point to a dead object. The base class, whose SetUp ran first, is torn down last.
        GetManagerContext().SetManager(kManagerInputManager, m_PreviousInput);
        DestroyObjectImmediate(m_Input);
        XRInputTest::TearDown();
    }
    // The controller's legacy joystick number (its row index plus 1).
    static int32_t Joystick(const char* name) { return FindVirtualJoystick(name) + 1; }
    // Joystick 0 stands for any joystick: its key is down while some joystick holds the button.
    // Numbers from 1 on name a single row.
    bool Key(int32_t joystick, int32_t button) const { return m_Input->GetKey(JoystickButtonKeyCode(joystick, button)); }
    // A controller reporting nothing but what the test sets.
    static VRControllerState Silent(const char* name, uint64_t key)
    {
        // Controller leaves zeros, which would count as released buttons and centred axes. 255 and
        // 0xFF mark them as not reported, so a test sees effects just from what it sets
        // afterwards.
        VRControllerState state = Controller(name, key);
        std::fill(std::begin(state.axes), std::end(state.axes), 255.0f);
        std::fill(std::begin(state.buttons), std::end(state.buttons), uint8_t(0xFF));
        return state;
    }

    InputManager* m_Input = nullptr;
    Object* m_PreviousInput = nullptr;
};
} // namespace

TEST_F(XRLegacyControllerTest, ControllersBecomeJoystickRowsWhoseKeysAndAxesFollowThem)
{
    m_Backend.controllers[0] = Silent("Legacy A", 1);
    m_Backend.controllers[0].buttons[0] = 1;
    m_Backend.controllers[0].axes[2] = 0.5f;
    m_Backend.controllers[1] = Silent("Legacy B", 2);
    m_Backend.controllers[1].buttons[0] = 0;
    VRTrackingState tracking(m_Record, &m_Descriptor);
    // The rows come into being with the first update, so the joystick numbers can be looked up
    // only after it.
    tracking.UpdateControllers();
    const int32_t a = Joystick("Legacy A");
    const int32_t b = Joystick("Legacy B");
    // The number must be above 0, because 0 would make the checks below read the any-joystick
    // keys.
    ASSERT_GT(a, 0);
    // An axis the controller does not report keeps its value.
    m_Input->SetJoystickAxis(b, 3, 0.25f);
    // Runs after the test wrote 0.25 to an axis that controller B does not report; the update must
    // leave that value in place.
    tracking.UpdateControllers();
    EXPECT_EQ(a + 1, b);
    EXPECT_TRUE(Key(a, 0));
    EXPECT_FALSE(Key(b, 0));
    // A holds the button and B reports it released, so the any-joystick key is down: one holder is
    // enough.
    EXPECT_TRUE(Key(0, 0));
    EXPECT_FLOAT_EQ(0.5f, m_Input->GetJoystickAxis(a, 2));
    EXPECT_FLOAT_EQ(0.25f, m_Input->GetJoystickAxis(b, 3));
    // An axis of exactly 255 is not reported; a release lets go of both keys.
    m_Backend.controllers[0].axes[2] = 255.0f;
    // A's release also has to clear the any-joystick key, since B reports the same button as
    // released.
    m_Backend.controllers[0].buttons[0] = 0;
    tracking.UpdateControllers();
    m_Input->InputEndFrame();
    EXPECT_FLOAT_EQ(0.5f, m_Input->GetJoystickAxis(a, 2));
    EXPECT_FALSE(Key(a, 0));
    EXPECT_FALSE(Key(0, 0));
    // Two controllers of one name share a row; the later one's buttons win.
    m_Backend.controllers[1] = Silent("Legacy A", 3);
    m_Backend.controllers[1].buttons[4] = 1;
    // Slot 0 reports the button as released, not as absent, so both controllers write to the
    // shared row and the pressed state from slot 1 must prevail.
    m_Backend.controllers[0].buttons[4] = 0;
    tracking.UpdateControllers();
    EXPECT_TRUE(Key(a, 4));
}

TEST_F(XRLegacyControllerTest, TheNamesGoToAnalyticsWhenTheListChangesAndGoneControllersShowDisconnected)
{
    m_Backend.controllers[0] = Silent("Legacy C", 1);
    m_Backend.controllers[1] = Silent("Legacy D", 2);
    VRTrackingState tracking(m_Record, &m_Descriptor);
    tracking.UpdateControllers();
    // An update with an unchanged list must not report again. The four updates up to the
    // comparison therefore give three reports.
    tracking.UpdateControllers();
    // The key stays 2 and only the name differs, which is enough for a new report.
    m_Backend.controllers[1] = Silent("Legacy E", 2);
    tracking.UpdateControllers();
    m_Backend.controllers[1] = VRControllerState{};
    tracking.UpdateControllers();
    EXPECT_EQ((std::vector<std::string>{"Legacy C,Legacy D", "Legacy C,Legacy E", "Legacy C"}), s_ReportedNames);
    EXPECT_EQ(std::vector<MemoryLabel>(3, kMemDynamicArray), s_ReportedLabels);
    // D and E keep their rows, shown as disconnected (an empty name); C is connected.
    dynamic_array<EngineString> names;
    AppendVirtualJoystickNames(names);
    // Rows outlive their controllers: the numbers of D and E can still be found after both are
    // gone. No platform joysticks precede the rows, so the name of number n is at index n - 1.
    const int32_t c = Joystick("Legacy C"), d = Joystick("Legacy D"), e = Joystick("Legacy E");
    ASSERT_TRUE(c > 0 && d > 0 && e > 0);
    EXPECT_STREQ("Legacy C", names[size_t(c - 1)].c_str());
    EXPECT_STREQ("", names[size_t(d - 1)].c_str());
    EXPECT_STREQ("", names[size_t(e - 1)].c_str());
    // D comes back under its old number.
    m_Backend.controllers[1] = Silent("Legacy D", 2);
    // The returning controller takes its old row instead of a new one, so a player's joystick
    // numbers do not move when a controller drops out and comes back.
    tracking.UpdateControllers();
    EXPECT_EQ(d, Joystick("Legacy D"));
    names.clear();
    AppendVirtualJoystickNames(names);
    EXPECT_STREQ("Legacy D", names[size_t(d - 1)].c_str());
}

TEST_F(XRLegacyControllerTest, ASteadilyReleasedVRButtonLeavesAnotherJoysticksPressAlone)
{
    m_Backend.controllers[0] = Silent("Legacy F", 1);
    m_Backend.controllers[0].buttons[7] = 0;
    VRTrackingState tracking(m_Record, &m_Descriptor);
    // This first update records the button as released, which makes the next report of 0 no
    // change.
    tracking.UpdateControllers();
    m_Input->InputEndFrame();
    // Another joystick presses the button; the VR controller keeps it released.
    m_Input->SetKeyState(JoystickButtonKeyCode(0, 7), true);
    // The VR button is 0 before and after, so the any-joystick key must not be written. Writing
    // the released state on every update would undo the other joystick's press.
    tracking.UpdateControllers();
    EXPECT_TRUE(Key(0, 7));
    // The VR controller presses and lets go: down, then up.
    m_Backend.controllers[0].buttons[7] = 1;
    tracking.UpdateControllers();
    EXPECT_TRUE(Key(0, 7));
    m_Backend.controllers[0].buttons[7] = 0;
    tracking.UpdateControllers();
    // The VR controller's own change from 1 to 0 does reach the key, and the release is checked
    // once the frame has ended.
    m_Input->InputEndFrame();
    EXPECT_FALSE(Key(0, 7));
}

// The any-joystick key when the VR controllers' merged button changes or stays: down
// while a VR controller or another joystick holds the button. The other joystick is
// fed as the platform feeds a real one: its own key and the any-joystick key together.
TEST_F(XRLegacyControllerTest, TheAnyJoystickKeyStaysDownWhileAnotherJoystickHoldsTheButton)
{
    constexpr uint8_t kNotReported = 0xFF;
    constexpr int32_t kButton = 3;
    // A joystick number the VR controller does not have.
    constexpr int32_t kOther = 16;
    struct Case
    {
        const char* name;
        uint8_t vrBefore;
        bool otherHoldsBefore;
        uint8_t vrNow;
        bool otherHoldsNow;
        bool expectedDown;
    };
    // Each row gives both holders before and after the change and the state expected of the
    // any-joystick key. In the first row both hold the button, the VR controller lets go, and the
    // key must stay down because joystick 16 still holds it.
    const Case cases[] = {
        {"VR lets go while the other joystick holds", 1, true, 0, true, true},
        {"VR lets go as the other joystick presses", 1, false, 0, true, true},
        {"VR lets go, nothing else holds", 1, false, 0, false, false},
        {"VR lets go as the other joystick lets go", 1, true, 0, false, false},
        {"VR steadily released, the other joystick holds", 0, true, 0, true, true},
        {"VR steadily released, nothing holds", 0, false, 0, false, false},
        {"VR presses", 0, false, 1, false, true},
        {"VR's first report is released while the other joystick holds", kNotReported, true, 0, true, true},
        {"VR's first report is released, nothing holds", kNotReported, false, 0, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clears the keys that the previous row left behind.
        m_Input->ResetInputAxes();
        m_Backend.controllers[0] = Silent("Legacy G", 1);
        // Built anew for each row, so no earlier button state is remembered and the "first report"
        // rows really are first reports.
        VRTrackingState tracking(m_Record, &m_Descriptor);
        const auto otherJoystick = [&](bool down) {
            m_Input->SetKeyState(JoystickButtonKeyCode(kOther, kButton), down);
            m_Input->SetKeyState(JoystickButtonKeyCode(0, kButton), down);
        };
        otherJoystick(c.otherHoldsBefore);
        m_Backend.controllers[0].buttons[kButton] = c.vrBefore;
        tracking.UpdateControllers();
        ASSERT_NE(kOther, Joystick("Legacy G"));
        m_Input->InputEndFrame();
        // The other joystick is fed only when its state changes. In a row where it keeps holding,
        // its press is not repeated, so an any-joystick key cleared by the VR release would stay
        // up and fail the check.
        if (c.otherHoldsNow != c.otherHoldsBefore)
            otherJoystick(c.otherHoldsNow);
        m_Backend.controllers[0].buttons[kButton] = c.vrNow;
        tracking.UpdateControllers();
        m_Input->InputEndFrame();
        EXPECT_EQ(c.expectedDown, Key(0, kButton));
    }
}

TEST_F(XRLegacyControllerTest, WithoutControllerStatesNothingChanges)
{
    // The entry is removed before the tracking state is built, so its constructor has to manage
    // without controller states as well as the update.
    m_Record.getControllerStates = nullptr;
    VRTrackingState tracking(m_Record, &m_Descriptor);
    tracking.UpdateControllers();
    // Not even an empty list of names is reported.
    EXPECT_TRUE(s_ReportedNames.empty());
    EXPECT_FALSE(m_Input->GetAnyKey());
}
