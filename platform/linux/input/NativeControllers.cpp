/*
 * Feeds SDL game controllers and plain joysticks to the native input system. An added event opens
 * the device, fills a record, reports it as JSON and stores it in a map under its SDL instance id;
 * later axis, button, hat and removal events look that id up and are dropped when it is unknown.
 * Controllers and joysticks have separate maps, so an event of one kind cannot reach a device of
 * the other. The mapping functions split SDL's mapping text into named fields and join them again,
 * which is how a controller device answers mapping queries. Nothing here takes a lock.
 */
#include "platform/linux/input/NativeControllers.h"

#include "platform/linux/WindowSystemCalls.h"
#include "Runtime/input/NativeInputSystem.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/serialization/json/JSONTransfer.h"
#include "Runtime/serialization/json/JsonDocumentInternal.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

// The position of a name is the index of its text in ControllerMapping::fields, so fields[12]
// belongs to "a". The first two have no key in SDL's text and are read by position; the rest are
// matched by name. The same names are the JSON member names, and their order is the output order.
const char* const ControllerMapping::kFieldNames[ControllerMapping::kFieldCount] = {"guid", "name", "leftx", "lefty", "lefttrigger", "rightx",
    "righty", "righttrigger", "dpdown", "dpup", "dpleft", "dpright", "a", "b", "x", "y", "leftshoulder", "rightshoulder", "back", "guide",
    "start", "leftstick", "rightstick"};

namespace
{
// Buttons are numbered after the six controller axes 0 to 5, so button 0 becomes control 6 and
// button 3 control 9.
constexpr int32_t kControllerButtonBase = 6;

// One device as it was described to the native input system.
struct SDLInputDevice
{
    EngineString interfaceName{kMemInput};
    EngineString type{kMemInput};
    EngineString product{kMemInput};
    EngineString manufacturer{kMemInput};
    EngineString serial{kMemInput};
    EngineString version{kMemInput};
    // The SDL instance id, which is also the key in the registry. It must be set before
    // RegisterDevice, which reads it from the record.
    int32_t sdlJoystickID = -1;
    // Assigned from ReportNewDevice. It is not part of the description, since that text is built
    // before the id exists.
    int32_t deviceId = 0;
    // One of the two handles is set, depending on the registry the record goes to; the other stays
    // null.
    SDL_GameController* controller = nullptr;
    SDL_Joystick* joystick = nullptr;
};

// Reads SDL's current mapping and passes it through a parse and a format, so the result holds the
// known fields in fixed order and drops other keys. On false, out is left as it was.
bool MappingOf(SDL_GameController* controller, EngineString& out)
{
    if (controller == nullptr)
        return false;
    const EngineString text = GetGameControllerMapping(controller);
    ControllerMapping* mapping = ParseControllerMapping(text.c_str());
    if (mapping == nullptr)
        return false;
    out = FormatControllerMapping(*mapping);
    FreeControllerMapping(mapping);
    return true;
}

// Answers the native input system's queries about one controller. It holds a bare pointer to the
// record in the same block, so it must be bound before it is reported and cannot outlive that
// block.
class SDLGameControllerDevice final : public NativeInputDevice
{
public:
    // The record whose controller the device reads.
    void Bind(SDLInputDevice* record) { m_Record = record; }
    bool GetMappingText(EngineString& text) override { return m_Record != nullptr && MappingOf(m_Record->controller, text); }
    bool SetMappingFromJson(const char* json) override
    {
        EngineString mapping;
        // The new mapping applies to the GUID named in the JSON, not to the bound record, which is
        // not consulted. Text that is not a JSON object stops here and adds nothing.
        return ControllerMappingFromJson(json, mapping) && AddGameControllerMapping(mapping.c_str());
    }
    // No configuration text is defined for a control: a parsable mapping still answers
    // with an empty text, which is no answer.
    bool GetControlConfiguration(int32_t, EngineString& text) override
    {
        EngineString mapping;
        if (m_Record == nullptr || !MappingOf(m_Record->controller, mapping))
            return false;
        text.clear();
        return !text.empty();
    }
    int32_t SendOutput(int32_t, const void*, int32_t) override { return 0; }

private:
    SDLInputDevice* m_Record = nullptr;
};

// A plain joystick has no SDL mapping to read or change, so these queries are refused and no
// pointer to the record is needed.
class SDLJoystickDevice final : public NativeInputDevice
{
public:
    bool GetMappingText(EngineString&) override { return false; }
    bool SetMappingFromJson(const char*) override { return false; }
    bool GetControlConfiguration(int32_t, EngineString&) override { return false; }
    int32_t SendOutput(int32_t, const void*, int32_t) override { return 0; }
};

// A record with its device object in one block ("Input").
template<class Device>
struct DeviceBlock
{
    // Sharing one allocation gives both parts the same lifetime. The native input system receives
    // the address of device and the device may point to record, so a block must not be moved or
    // copied once it is in use.
    SDLInputDevice record;
    Device device;
};

// Open devices by SDL instance id. The maps hold plain pointers: erasing an entry does not free
// its block, which has to go through FreeBlock first.
std::map<int32_t, DeviceBlock<SDLGameControllerDevice>*>* s_Controllers = nullptr;
std::map<int32_t, DeviceBlock<SDLJoystickDevice>*>* s_Joysticks = nullptr;
// Names by id, where the id is text of four lowercase hexadecimal digits as HexId makes it.
std::map<std::string, std::string>* s_UsbVendors = nullptr;
std::map<std::string, std::string>* s_UsbProducts = nullptr;

// Kept apart from the list in use, so that SetUsbIdDatabasePaths can restore it.
const char* const kSystemUsbIdPaths[] = {"/var/lib/usbutils/usb.ids", "/usr/share/misc/usb.ids", "/usr/share/hwdata/usb.ids"};
std::vector<std::string> s_UsbIdPaths(std::begin(kSystemUsbIdPaths), std::end(kSystemUsbIdPaths));

void CreateRegistries(void*)
{
    s_Controllers = new std::map<int32_t, DeviceBlock<SDLGameControllerDevice>*>();
    s_Joysticks = new std::map<int32_t, DeviceBlock<SDLJoystickDevice>*>();
    s_UsbVendors = new std::map<std::string, std::string>();
    s_UsbProducts = new std::map<std::string, std::string>();
}

void DestroyRegistries(void*)
{
    delete s_Controllers;
    delete s_Joysticks;
    delete s_UsbVendors;
    delete s_UsbProducts;
    // Null marks the registries as absent: Find then reports no device, and EnsureRegistries would
    // build them again.
    s_Controllers = nullptr;
    s_Joysticks = nullptr;
    s_UsbVendors = nullptr;
    s_UsbProducts = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_RegisterRegistries(CreateRegistries, DestroyRegistries);

// The registries exist from run-time start-up; a caller before it (a test) makes them.
void EnsureRegistries()
{
    // Testing one pointer is enough, because the four maps are created together and reset
    // together.
    if (s_Controllers == nullptr)
        CreateRegistries(nullptr);
}

template<class Device>
DeviceBlock<Device>* NewBlock()
{
    // The object is built by placement new in labelled memory, so it must be released with
    // FreeBlock and not with delete. Null means the allocation failed.
    void* memory = MallocWithLabel(sizeof(DeviceBlock<Device>), alignof(DeviceBlock<Device>), kMemInput, 0, __FILE__, __LINE__);
    return memory != nullptr ? new (memory) DeviceBlock<Device>() : nullptr;
}

template<class Device>
void FreeBlock(DeviceBlock<Device>* block)
{
    // The destructor has to run by hand before the memory goes back, or the record's strings would
    // leak. SDL handles are plain pointers here and are not closed by this.
    block->~DeviceBlock<Device>();
    FreeWithLabel(block, kMemInput);
}

// Builds the JSON text that identifies the device to the native input system. The record must be
// complete by then: names, type and instance id are read now, and later changes to the record do
// not reach the text.
EngineString Describe(const SDLInputDevice& record)
{
    JSONWriteTransfer transfer;
    EngineString interfaceName = record.interfaceName, type = record.type, product = record.product, manufacturer = record.manufacturer,
                 serial = record.serial, version = record.version;
    int32_t id = record.sdlJoystickID;
    transfer.Transfer(interfaceName, "interface");
    transfer.Transfer(type, "type");
    transfer.Transfer(product, "product");
    transfer.Transfer(manufacturer, "manufacturer");
    transfer.Transfer(serial, "serial");
    transfer.Transfer(version, "version");
    transfer.Transfer(id, "sdlJoystickID");
    EngineString text;
    transfer.OutputToString(text);
    return text;
}

void FillCommon(SDLInputDevice& record, const char* type, const uint8_t guid[16], const char* sdlName)
{
    record.interfaceName = "SDL";
    record.type = type;
    record.serial = "";
    // This overwrites product, so it has to come before the fallback below.
    LookUpUsbIdNames(guid, record.manufacturer, record.product, record.version);
    // SDL's own name stands in when the database has no product name. The manufacturer has no such
    // fallback and stays empty.
    if (record.product.empty())
        record.product = sdlName != nullptr ? sdlName : "";
}

template<class Device>
DeviceBlock<Device>* Find(std::map<int32_t, DeviceBlock<Device>*>* registry, int32_t instance)
{
    // Events can arrive before the registries exist; they are then treated like events of an
    // unknown device.
    if (registry == nullptr)
        return nullptr;
    const auto found = registry->find(instance);
    return found != registry->end() ? found->second : nullptr;
}

// A device known under its instance id reconnects (the new record is freed); any other
// is reported and registered. The native id either way.
template<class Device>
int32_t RegisterDevice(std::map<int32_t, DeviceBlock<Device>*>& registry, DeviceBlock<Device>* block, bool& reported)
{
    // This function takes over the block: it is either freed or stored in the registry. Callers
    // must not touch their pointer afterwards and should go through the registry instead.
    const int32_t instance = block->record.sdlJoystickID;
    if (DeviceBlock<Device>* known = Find(&registry, instance))
    {
        // The stored record stays in charge, because the native input system already holds its
        // device address and id.
        FreeBlock(block);
        NativeInputSystem::QueueDeviceConnectEvent(known->record.deviceId, -1.0);
        reported = false;
        return known->record.deviceId;
    }
    // The controller device must already be bound and its handle set, as its address is handed
    // over here and it may be queried from then on.
    block->record.deviceId = NativeInputSystem::ReportNewDevice(Describe(block->record), &block->device);
    registry[instance] = block;
    reported = true;
    return block->record.deviceId;
}

double EventTime(const PlatformEvent& event)
{
    return PlatformEventTimeToSeconds(event.GetTimestamp());
}

// Queues one control change with both forms of its value, the integer as it came and the scaled
// number, stamped with the event's own time and not the time of the call.
void QueueControl(int32_t device, int32_t control, int32_t raw, double scaled, const PlatformEvent& event)
{
    NativeInputSystem::QueueControlEvent(kNativeInputGenericControl, device, control, raw, EventTime(event), scaled);
}

std::string HexId(uint16_t id)
{
    // Four digits and the terminator fit easily, since a 16-bit value has no more than four. Zero
    // padding matters for the lookup: 0x12 must become "0012" to match the database.
    char text[8];
    std::snprintf(text, sizeof(text), "%04x", unsigned(id));
    return text;
}

uint16_t Word(const uint8_t guid[16], int offset)
{
    // The low byte comes first: bytes 0x34, 0x12 give 0x1234. The offset must be at most 14 to
    // stay inside the 16 bytes.
    return uint16_t(guid[offset] | guid[offset + 1] << 8);
}

// The first database that opens, where "the first that exists" would stop at a file
// that is there but unreadable and name no device: a readable one further down the
// list is the better source.
void LoadUsbIdDatabase()
{
    for (const std::string& path : s_UsbIdPaths)
    {
        FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr)
            continue;
        // The whole file is gathered before parsing, so a line that crosses two reads is not cut
        // in half.
        std::string text;
        char buffer[65536];
        for (size_t read; (read = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
            text.append(buffer, read);
        std::fclose(file);
        LoadUsbIdDatabaseText(text.data(), text.size());
        // The search ends with the first file that opened, even if no entry was found in it.
        return;
    }
}
} // namespace

void SetUsbIdDatabasePaths(const char* const* paths, int32_t count)
{
    // This changes the list alone. Names already loaded stay in use until ClearUsbIdDatabase
    // empties the tables, because a lookup loads files just while there are no vendors.
    if (paths == nullptr)
        s_UsbIdPaths.assign(std::begin(kSystemUsbIdPaths), std::end(kSystemUsbIdPaths));
    else
        s_UsbIdPaths.assign(paths, paths + count);
}

void LoadUsbIdDatabaseText(const char* text, size_t size)
{
    EnsureRegistries();
    size_t start = 0;
    while (start < size)
    {
        const char* newline = static_cast<const char*>(std::memchr(text + start, '\n', size - start));
        // The last line may lack a newline; it then ends at size, and start moves past size and
        // ends the loop.
        const size_t end = newline != nullptr ? size_t(newline - text) : size;
        const std::string line(text + start, end - start);
        start = end + 1;
        // Indentation gives the level: none for a vendor, one tab for a product, two tabs for
        // entries below a product, which are not needed here.
        if (line.empty() || line[0] == '#' || line.compare(0, 2, "\t\t") == 0)
            continue;
        const bool productLine = line[0] == '\t';
        const size_t idStart = line.find_first_not_of('\t');
        // Two spaces part the id from the name, so single spaces within a name are kept. For a tab
        // followed by "0012  Pad Two", idStart is 1 and spaces is 5, giving the key "0012" and the
        // name "Pad Two". A line made of a lone tab has no id and is skipped below.
        const size_t spaces = line.find("  ", idStart);
        if (idStart == std::string::npos || spaces == std::string::npos)
            continue;
        (*(productLine ? s_UsbProducts : s_UsbVendors))[line.substr(idStart, spaces - idStart)] = line.substr(spaces + 2);
    }
}

void ClearUsbIdDatabase()
{
    EnsureRegistries();
    s_UsbVendors->clear();
    s_UsbProducts->clear();
}

void LookUpUsbIdNames(const uint8_t guid[16], EngineString& manufacturer, EngineString& product, EngineString& version)
{
    EnsureRegistries();
    // An empty vendor table means nothing has been loaded yet, or that the last attempt found
    // nothing, so the files are tried again.
    if (s_UsbVendors->empty())
        LoadUsbIdDatabase();
    // In SDL's GUID the vendor id is the word at byte 4, the product id the one at byte 8 and the
    // version the one at byte 12.
    const auto vendor = s_UsbVendors->find(HexId(Word(guid, 4)));
    manufacturer = vendor != s_UsbVendors->end() ? vendor->second.c_str() : "";
    const auto name = s_UsbProducts->find(HexId(Word(guid, 8)));
    product = name != s_UsbProducts->end() ? name->second.c_str() : "";
    // The version is printed as a signed decimal: 0x0110 gives "272", while a word from 0x8000 up
    // comes out negative, 0x8000 as "-32768".
    version = FormatString("%hd", short(Word(guid, 12)));
}

ControllerMapping* ParseControllerMapping(const char* text)
{
    std::vector<std::string> pieces;
    const std::string whole = text != nullptr ? text : "";
    // Empty pieces are dropped, so the trailing comma that FormatControllerMapping writes adds
    // nothing: "g,n,a:b0," yields three pieces. The loop also ends for an empty text, which yields
    // none.
    for (size_t start = 0; start <= whole.size();)
    {
        size_t comma = whole.find(',', start);
        if (comma == std::string::npos)
            comma = whole.size();
        if (comma > start)
            pieces.push_back(whole.substr(start, comma - start));
        start = comma + 1;
    }
    if (pieces.size() < 3)
    {
        LogMessage(FormatString("Error parsing SDL gamepad configuration string '%s'", whole.c_str()).c_str(), 0, "", 0, 1);
        return nullptr;
    }
    std::map<std::string, std::string> entries;
    for (size_t i = 2; i < pieces.size(); ++i)
    {
        // The first colon splits key from value. An entry without a key or a value is skipped,
        // which leaves its field empty; that is how "leftx:" from a formatted mapping reads back.
        // For a repeated key the last value stays.
        const size_t colon = pieces[i].find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 >= pieces[i].size())
            continue;
        entries[pieces[i].substr(0, colon)] = pieces[i].substr(colon + 1);
    }
    // Pairs with FreeControllerMapping. A failed allocation also returns null, but without the
    // message above.
    void* memory = MallocWithLabel(sizeof(ControllerMapping), alignof(ControllerMapping), kMemInput, 0, __FILE__, __LINE__);
    if (memory == nullptr)
        return nullptr;
    ControllerMapping* mapping = new (memory) ControllerMapping();
    mapping->fields[0] = pieces[0].c_str();
    mapping->fields[1] = pieces[1].c_str();
    // Looking up the known names drops other keys in the text, and a control that was not
    // mentioned keeps its empty field.
    for (int f = 2; f < ControllerMapping::kFieldCount; ++f)
    {
        const auto found = entries.find(ControllerMapping::kFieldNames[f]);
        if (found != entries.end())
            mapping->fields[f] = found->second.c_str();
    }
    return mapping;
}

void FreeControllerMapping(ControllerMapping* mapping)
{
    if (mapping == nullptr)
        return;
    mapping->~ControllerMapping();
    FreeWithLabel(mapping, kMemInput);
}

// Controls without a binding are written too, as in "leftx:,", so the text has an entry for each
// of the 21 controls whatever the input was.
EngineString FormatControllerMapping(const ControllerMapping& mapping)
{
    EngineString text;
    text += mapping.fields[0];
    text += ",";
    text += mapping.fields[1];
    text += ",";
    for (int f = 2; f < ControllerMapping::kFieldCount; ++f)
    {
        text += ControllerMapping::kFieldNames[f];
        text += ":";
        text += mapping.fields[f];
        text += ",";
    }
    return text;
}

bool ControllerMappingFromJson(const char* json, EngineString& out)
{
    JsonDocument* document = CreateJsonDocument();
    ParseJson(*document, json != nullptr ? json : "");
    // For text that is not an object, out is left untouched. An empty object is accepted and gives
    // a mapping whose fields are all empty.
    const bool isObject = document->IsObject();
    ControllerMapping mapping;
    if (isObject)
    {
        for (int f = 0; f < ControllerMapping::kFieldCount; ++f)
        {
            const char* name = ControllerMapping::kFieldNames[f];
            const JsonValue* value = FindJsonMember(*document, name, strlen(name));
            if (value == nullptr)
                continue;
            if (value->IsString())
                mapping.fields[f] = EngineString(value->GetString(), value->GetStringLength());
            else if (value->IsBool())
                mapping.fields[f] = value->GetBool() ? "true" : "false";
            else if (value->IsInt64())
                mapping.fields[f] = FormatString("%lld", static_cast<long long>(value->GetInt64()));
            else if (value->IsUint64())
                mapping.fields[f] = FormatString("%llu", static_cast<unsigned long long>(value->GetUint64()));
            else if (value->IsNumber())
                mapping.fields[f] = FormatString("%g", value->GetDouble());
        }
        out = FormatControllerMapping(mapping);
    }
    DestroyJsonDocument(document);
    return isObject;
}

int32_t OnControllerAdded(const PlatformEvent& event)
{
    EnsureRegistries();
    DeviceBlock<SDLGameControllerDevice>* block = NewBlock<SDLGameControllerDevice>();
    if (block == nullptr)
        return 0;
    // Both addresses lie in the block and stay valid as long as it does.
    block->device.Bind(&block->record);
    SDLInputDevice& record = block->record;
    // An added event carries the index SDL opens a device by. Later events carry the instance id,
    // so that is fetched below and used as the key.
    record.controller = OpenGameController(event.GetDevice());
    if (record.controller == nullptr)
    {
        FreeBlock(block);
        return 0;
    }
    record.sdlJoystickID = GetGameControllerInstanceId(record.controller);
    uint8_t guid[16];
    GetGameControllerGUID(record.controller, guid);
    FillCommon(record, "Gamepad", guid, GetGameControllerName(record.controller));
    bool reported = false;
    return RegisterDevice(*s_Controllers, block, reported);
}

int32_t OnJoystickAdded(const PlatformEvent& event)
{
    EnsureRegistries();
    // SDL announces a game controller as a joystick as well; without this test it would be
    // registered twice.
    if (IsGameController(event.GetDevice()))
        return 0;
    DeviceBlock<SDLJoystickDevice>* block = NewBlock<SDLJoystickDevice>();
    if (block == nullptr)
        return 0;
    SDLInputDevice& record = block->record;
    record.joystick = OpenJoystick(event.GetDevice());
    if (record.joystick == nullptr)
    {
        FreeBlock(block);
        return 0;
    }
    record.sdlJoystickID = GetJoystickInstanceId(record.joystick);
    uint8_t guid[16];
    GetJoystickGUID(record.joystick, guid);
    FillCommon(record, "Joystick", guid, GetJoystickName(record.joystick));
    bool reported = false;
    const int32_t id = RegisterDevice(*s_Joysticks, block, reported);
    // The message is for new devices and is not repeated on a reconnect. The record is fetched
    // from the registry because the block now belongs to it.
    if (reported)
        LogMessage(FormatString("Joystick %d (%s) is unrecognized and will use raw control indices as reported by the driver", id,
                       (*s_Joysticks)[record.sdlJoystickID]->record.product.c_str())
                       .c_str(),
            0, "", 0, 0x200);
    return id;
}

void OnControllerRemoved(const PlatformEvent& event)
{
    // The record stays registered, so the same instance id coming back is treated as a reconnect
    // and keeps its native id.
    if (DeviceBlock<SDLGameControllerDevice>* known = Find(s_Controllers, event.GetDevice()))
        NativeInputSystem::QueueDeviceDisconnectEvent(known->record.deviceId, -1.0);
}

void OnJoystickRemoved(const PlatformEvent& event)
{
    if (DeviceBlock<SDLJoystickDevice>* known = Find(s_Joysticks, event.GetDevice()))
        NativeInputSystem::QueueDeviceDisconnectEvent(known->record.deviceId, -1.0);
}

void OnControllerAxis(const PlatformEvent& event)
{
    if (DeviceBlock<SDLGameControllerDevice>* known = Find(s_Controllers, event.GetDevice()))
    {
        const int32_t raw = event.GetAxisValue();
        // SDL axes run from -32768 to 32767, so the scaled value runs from -1.0 to just under 1.0;
        // a raw 16384 gives 0.5.
        QueueControl(known->record.deviceId, event.GetControlIndex(), raw, double(raw) / 32768.0, event);
    }
}

void OnControllerButton(const PlatformEvent& event)
{
    if (DeviceBlock<SDLGameControllerDevice>* known = Find(s_Controllers, event.GetDevice()))
    {
        const bool down = event.GetType() == PlatformEventType::kControllerButtonDown;
        QueueControl(known->record.deviceId, kControllerButtonBase + event.GetControlIndex(), down ? 1 : 0, down ? 1.0 : 0.0, event);
    }
}

void OnJoystickAxis(const PlatformEvent& event)
{
    if (DeviceBlock<SDLJoystickDevice>* known = Find(s_Joysticks, event.GetDevice()))
    {
        const int32_t raw = event.GetAxisValue();
        QueueControl(known->record.deviceId, event.GetControlIndex(), raw, double(raw) / 32768.0, event);
    }
}

void OnJoystickButton(const PlatformEvent& event)
{
    if (DeviceBlock<SDLJoystickDevice>* known = Find(s_Joysticks, event.GetDevice()))
    {
        const bool down = event.GetType() == PlatformEventType::kJoyButtonDown;
        // Button numbers start after the device's own axes: with 4 axes, button 2 is control 6.
        // The count is asked of SDL, so the handle must still be open.
        const int32_t control = GetJoystickAxisCount(known->record.joystick) + event.GetControlIndex();
        QueueControl(known->record.deviceId, control, down ? 1 : 0, down ? 1.0 : 0.0, event);
    }
}

void OnJoystickHat(const PlatformEvent& event)
{
    if (DeviceBlock<SDLJoystickDevice>* known = Find(s_Joysticks, event.GetDevice()))
    {
        const Vector2f direction = HatToVector(event.GetControlState());
        // Hats follow axes and buttons, two controls each: with 4 axes and 10 buttons, hat 1 takes
        // controls 16 and 17.
        const int32_t first = GetJoystickAxisCount(known->record.joystick) + GetJoystickButtonCount(known->record.joystick) +
            2 * int32_t(event.GetControlIndex());
        // Both directions are queued for each hat event, so the one that returned to zero is reset
        // too.
        QueueControl(known->record.deviceId, first, int32_t(direction.x), double(direction.x), event);
        QueueControl(known->record.deviceId, first + 1, int32_t(direction.y), double(direction.y), event);
    }
}

void ShutdownControllerDevices()
{
    if (s_Controllers == nullptr)
        return;
    for (auto& entry : *s_Controllers)
        FreeBlock(entry.second);
    // Clearing removes the pointers just freed; later controller events then find no device. The
    // map itself remains for devices added afterwards.
    s_Controllers->clear();
}

void ForgetNativeJoysticks()
{
    ShutdownControllerDevices();
    if (s_Joysticks == nullptr)
        return;
    for (auto& entry : *s_Joysticks)
        FreeBlock(entry.second);
    s_Joysticks->clear();
}
