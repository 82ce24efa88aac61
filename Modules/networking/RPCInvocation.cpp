/*
 * Carries remote calls between a BitStream and the methods of a GameObject's scripts. On the
 * sending side, PrepareRPC finds each script's method through FindRPCMethod and has
 * PackRPCArguments check the arguments against its declaration, writing them once. On the
 * receiving side, InvokeRPC looks up the method the same way and InvokeRPCMethod rebuilds the
 * arguments from the stream and runs it. Both sides sort parameters with KindOfClass, and no type
 * information is sent, so the declared parameter order and types are what keep sender and receiver
 * in step.
 */
#include "Modules/networking/RPCInvocation.h"

#include "Modules/networking/NetworkManager.h"
#include "Modules/networking/RPCArguments.h"
#include "Modules/networking/StatePacker.h"
#include "Modules/networking/kit/BitStream.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ScriptingExceptionLog.h"
#include "Runtime/Mono/internal/LogModes.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/ManagedReference.h"

#include <cstring>
#include <string>
#include <vector>

namespace networking
{
namespace
{
// Rows of the core class table.
constexpr int32_t kCoreNetworkMessageInfo = 98;
constexpr int32_t kCoreNetworkPlayer = 99;
constexpr int32_t kCoreNetworkViewID = 100;
constexpr int32_t kCoreQuaternion = 120;
constexpr int32_t kCoreRPCAttribute = 133;
constexpr int32_t kCoreVector3 = 160;

// Runtime type codes.
constexpr int32_t kTypeBoolean = 2;
constexpr int32_t kTypeByte = 5;
constexpr int32_t kTypeInt32 = 8;
constexpr int32_t kTypeSingle = 12;
constexpr int32_t kTypeString = 14;
constexpr int32_t kTypeValueType = 17;
constexpr int32_t kTypeArray = 29;

// What a parameter is, as far as calls go.
enum class Kind
{
    kUnsupported,
    kBool,
    kInt,
    kFloat,
    kString,
    kNetworkPlayer,
    kNetworkViewID,
    kVector3,
    kQuaternion,
    kMessageInfo,
    kArray,
};

// The managed layout of NetworkMessageInfo.
struct MessageInfo
{
    // Copied as one block into the argument slot, so field order and sizes have to match the
    // managed struct: 8 bytes of time in seconds, 4 of player, then the view ID.
    double timestamp;
    int32_t sender;
    NetworkViewID viewID;
};

ManagedClassPtr CoreClass(int32_t row)
{
    return GetCoreScriptingClasses().Class(row);
}

// Tells value types apart by class identity, since they all share one type code. Null is refused
// first, so it cannot match a table row that is itself null.
Kind ValueTypeKind(ManagedClassPtr klass)
{
    if (klass == nullptr)
        return Kind::kUnsupported;
    if (klass == CoreClass(kCoreNetworkPlayer))
        return Kind::kNetworkPlayer;
    if (klass == CoreClass(kCoreNetworkViewID))
        return Kind::kNetworkViewID;
    if (klass == CoreClass(kCoreVector3))
        return Kind::kVector3;
    if (klass == CoreClass(kCoreQuaternion))
        return Kind::kQuaternion;
    if (klass == CoreClass(kCoreNetworkMessageInfo))
        return Kind::kMessageInfo;
    return Kind::kUnsupported;
}

// The element kind of an array class; false for elements calls do not carry.
bool ArrayElementOf(ManagedClassPtr elementClass, RPCArrayElement& element)
{
    if (elementClass == nullptr)
        return false;
    switch (scripting::GetTypeKind(scripting::GetClassType(elementClass)))
    {
        case kTypeBoolean: element = RPCArrayElement::kBool; return true;
        case kTypeByte: element = RPCArrayElement::kByte; return true;
        case kTypeInt32: element = RPCArrayElement::kInt; return true;
        case kTypeSingle: element = RPCArrayElement::kFloat; return true;
        case kTypeValueType: break;
        default: return false;
    }
    // A NetworkMessageInfo element ends in the default branch: it can be a parameter, but not an
    // array element.
    switch (ValueTypeKind(elementClass))
    {
        case Kind::kNetworkPlayer: element = RPCArrayElement::kNetworkPlayer; return true;
        case Kind::kNetworkViewID: element = RPCArrayElement::kNetworkViewID; return true;
        case Kind::kVector3: element = RPCArrayElement::kVector3; return true;
        case Kind::kQuaternion: element = RPCArrayElement::kQuaternion; return true;
        default: return false;
    }
}

// A class's kind: the type code, and for value types and arrays the class itself.
Kind KindOfClass(ManagedClassPtr klass, RPCArrayElement* element)
{
    if (klass == nullptr)
        return Kind::kUnsupported;
    // An int[] has code 29 and an element of code 8, which gives kArray with kInt. A string[] has
    // an element of code 14 and is unsupported, as are nested arrays. A lone byte is unsupported
    // too; bytes travel only inside arrays.
    switch (scripting::GetTypeKind(scripting::GetClassType(klass)))
    {
        case kTypeBoolean: return Kind::kBool;
        case kTypeInt32: return Kind::kInt;
        case kTypeSingle: return Kind::kFloat;
        case kTypeString: return Kind::kString;
        case kTypeValueType: return ValueTypeKind(klass);
        case kTypeArray:
        {
            RPCArrayElement found;
            if (!ArrayElementOf(mono_class_get_element_class(klass), found))
                return Kind::kUnsupported;
            // Written for supported arrays alone; for other kinds the caller's initial value
            // stays.
            if (element != nullptr)
                *element = found;
            return Kind::kArray;
        }
        default: return Kind::kUnsupported;
    }
}

// Null when the runtime gives no type for the index; the kind functions turn that into
// kUnsupported.
ManagedClassPtr ParameterClass(ManagedMethodPtr method, int32_t index)
{
    ManagedTypePtr type = scripting::GetMethodParameterType(method, index);
    return type != nullptr ? mono_class_from_mono_type(type) : nullptr;
}

const char* ClassNameOrNull(ManagedClassPtr klass)
{
    return klass != nullptr ? scripting::GetClassName(klass) : "null";
}

void LogCallError(const EngineString& message, int32_t contextID)
{
    LogMessage(message.c_str(), 0, "", 0, kLogError, contextID);
}

// Compares the exact type record, so a component of a type derived from MonoBehaviour does not
// count. The callers' static_cast to MonoBehaviour relies on this test.
bool IsPlainScript(Component* component)
{
    return component != nullptr && component->GetType() == &MonoBehaviour::s_TypeRecord;
}

// Writes one value through the full-mode packer.
void WriteValue(StatePacker& packer, BitStream& stream, Kind kind, RPCArrayElement element, ManagedObjectPtr argument)
{
    // Strings and arrays are handled before the Unbox below because they are reference objects
    // with no boxed value inside. They go straight to the stream the packer also writes to, so the
    // arguments stay in declaration order.
    if (kind == Kind::kString)
    {
        WriteRPCString(stream, scripting::ConvertStringToUTF8(reinterpret_cast<ManagedStringPtr>(argument)).c_str());
        return;
    }
    if (kind == Kind::kArray)
    {
        ManagedArrayPtr array = reinterpret_cast<ManagedArrayPtr>(argument);
        const int32_t count = scripting::GetArrayLength(array);
        // Index 0 makes the element size passed here irrelevant to the address. An empty array has
        // no first element to point at, so null goes along with a count of 0.
        WriteRPCArray(stream, element, count > 0 ? scripting::GetArrayElementAddress(array, 0, 1) : nullptr, count);
        return;
    }
    void* value = scripting::Unbox(argument);
    switch (kind)
    {
        case Kind::kBool:
        {
            bool flag = *static_cast<uint8_t*>(value) != 0;
            packer.Serialize(flag);
            break;
        }
        case Kind::kInt:
        // A player is a 4-byte value and is sent exactly like an int.
        case Kind::kNetworkPlayer:
        {
            int32_t number;
            memcpy(&number, value, sizeof(number));
            packer.Serialize(number);
            break;
        }
        case Kind::kFloat:
        {
            float number;
            memcpy(&number, value, sizeof(number));
            packer.Serialize(number, 0.0f);
            break;
        }
        case Kind::kNetworkViewID:
        {
            NetworkViewID viewID;
            memcpy(&viewID, value, sizeof(viewID));
            packer.Serialize(viewID);
            break;
        }
        case Kind::kVector3:
        {
            Vector3f vector;
            memcpy(&vector, value, sizeof(float) * 3);
            packer.Serialize(vector, 0.0f);
            break;
        }
        case Kind::kQuaternion:
        {
            Quaternionf rotation;
            memcpy(&rotation, value, sizeof(float) * 4);
            packer.Serialize(rotation, 0.0f);
            break;
        }
        // Reached by kMessageInfo, which adds nothing to the stream.
        default: break;
    }
}

// The strings and arrays made for an arriving call, each held by a handle until the
// call returns: the argument vector lies in memory the collector does not scan, so an
// object made for one parameter could otherwise be collected while a later one is made.
class CallReferences
{
public:
    // Room for one reference per parameter is reserved up front, so adding one does not move those
    // already held.
    explicit CallReferences(size_t capacity) { m_Held.reserve(capacity); }
    // Runs on every way out of InvokeRPCMethod once the object exists, including the early returns
    // after a mismatch or an exception.
    ~CallReferences()
    {
        for (ManagedReference& reference : m_Held)
            reference.Release();
    }
    // Not copyable, so a single destructor releases the held references.
    CallReferences(const CallReferences&) = delete;
    CallReferences& operator=(const CallReferences&) = delete;

    // The object itself, now held.
    void* Hold(ManagedObjectPtr object)
    {
        m_Held.emplace_back();
        m_Held.back().AcquireStrong(object);
        return object;
    }

private:
    std::vector<ManagedReference> m_Held;
};
} // namespace

// Answers 1 for a method marked with the RPC attribute, 0 when a loaded script simply lacks the
// method, and -1 for an error already logged. Callers skip the script on 0 and give up the whole
// call on -1. The method pointer may be set with -1 as well, so the return value must be tested,
// not the pointer.
int32_t FindRPCMethod(MonoBehaviour& script, const char* name, ManagedMethodPtr& method, int32_t contextID)
{
    method = script.FindScriptMethod(name);
    if (method != nullptr)
    {
        ManagedClassPtr attribute = CoreClass(kCoreRPCAttribute);
        if (attribute != nullptr && scripting::MethodHasAttribute(method, attribute))
            return 1;
        LogCallError(FormatString("RPC call failed because the function '%s' in '%s' does not have the RPC attribute. "
                                  "You need to add the RPC attribute in front of the function declaration",
                                  name, script.GetScriptClassName().c_str()),
                     contextID);
        return -1;
    }
    // A script with an instance was loaded, so the missing method is normal: another script on the
    // object may have it. Without an instance nobody can tell whether the method exists, and that
    // is reported as an error.
    if (script.GetInstance() != nullptr)
        return 0;
    LogCallError(FormatString("RPC call failed because the script couldn't be loaded. The function was '%s'.", name),
                 contextID);
    return -1;
}

// Checks the supplied arguments against the method's declaration and, when write is true, puts
// each on the stream right after its own check. A failure at a later parameter therefore leaves
// the earlier ones in the stream, and a false result means its contents are incomplete. With write
// false the same checks run and the stream stays as it was.
bool PackRPCArguments(MonoBehaviour& script, ManagedMethodPtr method, BitStream& stream, ManagedArrayPtr arguments,
                      int32_t contextID, bool write)
{
    (void)script;
    const char* name = scripting::GetMethodName(method);
    const int32_t declared = scripting::GetMethodParameterCount(method);
    const int32_t supplied = scripting::GetArrayLength(arguments);
    // One missing argument is let through for now, because a trailing NetworkMessageInfo may be
    // left out. For a method declaring 3 parameters, 2 or 3 arguments pass here, while 1 or 4 are
    // refused.
    if (declared != supplied && declared != supplied + 1)
    {
        LogCallError(FormatString("Sending RPC '%s' failed because the number of supplied parameters doesn't match the "
                                  "rpc declaration. Expected %d but got %zd parameters.",
                                  name, declared, size_t(supplied)),
                     contextID);
        return false;
    }
    StatePacker packer(stream, false);
    for (int32_t i = 0; i < declared; ++i)
    {
        ManagedClassPtr expected = ParameterClass(method, i);
        // Reached only when one argument is missing, and then on the last declared parameter.
        // Returning true here skips nothing, as all supplied arguments have been handled.
        if (i == supplied)
        {
            if (ValueTypeKind(expected) == Kind::kMessageInfo)
                return true;
            LogCallError(FormatString("Sending RPC '%s' failed because the number of supplied parameters doesn't match "
                                      "the RPC declaration. Expected %d but got %zd parameters.",
                                      name, declared, size_t(supplied)),
                         contextID);
            return false;
        }
        ManagedObjectPtr argument = scripting::GetArrayObjectElement(arguments, i);
        // The class of each argument is read from the object itself, so a null has nothing to
        // compare and is refused, even for a string parameter.
        if (argument == nullptr)
        {
            LogCallError(FormatString("Sending RPC failed because '%s' parameter %d was null", name, i), contextID);
            return false;
        }
        ManagedClassPtr actual = scripting::GetObjectClass(argument);
        // The type code is enough for bool, int, float and string. Value types share code 17, so a
        // Vector3 given for a Quaternion passes the code comparison and is caught by the class
        // comparison.
        const int32_t expectedCode = scripting::GetTypeKind(scripting::GetClassType(expected));
        const int32_t actualCode = scripting::GetTypeKind(scripting::GetClassType(actual));
        // An array must be of the declared array class too: the bytes travel without
        // their element kind, so a float[] sent for an int[] would arrive as garbage ints.
        if (expectedCode != actualCode || ((expectedCode == kTypeValueType || expectedCode == kTypeArray) && expected != actual))
        {
            LogCallError(FormatString("Sending RPC failed because '%s' parameter %d didn't match the RPC declaration. "
                                      "Expected '%s' but got '%s'",
                                      name, i, ClassNameOrNull(expected), ClassNameOrNull(actual)),
                         contextID);
            return false;
        }
        RPCArrayElement element = RPCArrayElement::kByte;
        // A message info the caller supplies is written as nothing: each receiver
        // fills its own.
        const Kind kind = KindOfClass(actual, &element);
        // Matching the declaration is not enough: a double given for a double parameter gets this
        // far and is refused, since no kind exists for it.
        if (kind == Kind::kUnsupported)
        {
            LogCallError(FormatString("Sending RPC failed because '%s' parameter %d (%s) is not supported.", name, i,
                                      ClassNameOrNull(actual)),
                         contextID);
            return false;
        }
        if (write)
            WriteValue(packer, stream, kind, element, argument);
    }
    return true;
}

// Walks all plain scripts, not just the first with the method. The first match writes the
// arguments; later matches are only checked, because the stream holds one set that any of them may
// be asked to read. A single script that fails its check makes the whole call fail, even after the
// arguments were written.
bool PrepareRPC(GameObject& gameObject, const char* name, BitStream& stream, ManagedArrayPtr arguments, int32_t contextID)
{
    bool written = false;
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        if (!IsPlainScript(component))
            continue;
        MonoBehaviour& script = static_cast<MonoBehaviour&>(*component);
        ManagedMethodPtr method = nullptr;
        const int32_t found = FindRPCMethod(script, name, method, contextID);
        if (found < 0)
            return false;
        if (found == 0)
            continue;
        // The write flag is true until one script has been packed, so a second script with the
        // method does not append a second copy.
        if (!PackRPCArguments(script, method, stream, arguments, contextID, !written))
            return false;
        written = true;
    }
    if (!written)
        LogCallError(FormatString("RPC call failed because the function '%s' does not exist in the any script attached "
                                  "to'%s'",
                                  name, gameObject.GetName()),
                     contextID);
    return written;
}

// Reads the arguments in declaration order, invokes the method and starts a coroutine from its
// result. True tells InvokeRPC to stop; false, after a mismatch or a managed exception, lets it
// try the next script. The stream must stand at the first argument on entry, and it is left
// wherever reading ended.
bool InvokeRPCMethod(NetworkManager& manager, MonoBehaviour& script, ManagedMethodPtr method, BitStream& stream,
                     const SystemAddress& sender, const NetworkViewID& viewID, uint64_t timestampMs, int32_t contextID)
{
    // The runtime answers nothing, not even a method's parameters, on a thread it does
    // not know: the call is skipped before the arguments are read, and counts as done
    // so that no later script is tried with it.
    if (scripting::GetCurrentThread() == nullptr)
    {
        LogMessage("Thread is not attached to scripting runtime", 0, "", 0, 0x40001);
        return true;
    }
    const int32_t declared = scripting::GetMethodParameterCount(method);
    const size_t parameters = size_t(declared > 0 ? declared : 0);
    // The call's own argument vector, one entry a declared parameter however many there
    // are (a ManagedCallArguments block holds twelve): the address of the value for a value
    // type, the reference itself for a string or an array. The values live in these
    // slots until the call returns (default-label blocks, not a temporary arena: only
    // the memory accounting differs).
    struct alignas(8) Slot
    {
        // The largest value stored is the message info, 24 bytes with a 12-byte view ID; a
        // Quaternion takes 16. The alignment of 8 suits its leading double.
        uint8_t bytes[32];
    };
    // Sized once and not grown afterwards, because the argument vector keeps raw addresses into
    // these slots.
    std::vector<Slot> slots(parameters);
    std::vector<void*> arguments(parameters, nullptr);
    CallReferences references(parameters);
    // True makes the packer read from the stream; PackRPCArguments passes false to write. Each
    // Serialize call below therefore fills its local variable.
    StatePacker packer(stream, true);
    bool matched = true;
    for (int32_t i = 0; i < declared && matched; ++i)
    {
        ManagedClassPtr klass = ParameterClass(method, i);
        RPCArrayElement element = RPCArrayElement::kByte;
        void* slot = slots[size_t(i)].bytes;
        switch (KindOfClass(klass, &element))
        {
            case Kind::kBool:
            {
                bool flag = false;
                // A failed read is not noticed here. The packer remembers it and IsOk is asked
                // once after the loop, before anything is invoked.
                packer.Serialize(flag);
                *static_cast<uint8_t*>(slot) = flag ? 1 : 0;
                arguments[size_t(i)] = slot;
                break;
            }
            case Kind::kInt:
            {
                int32_t number = 0;
                packer.Serialize(number);
                memcpy(slot, &number, sizeof(number));
                arguments[size_t(i)] = slot;
                break;
            }
            case Kind::kFloat:
            {
                float number = 0.0f;
                packer.Serialize(number, 0.0f);
                memcpy(slot, &number, sizeof(number));
                arguments[size_t(i)] = slot;
                break;
            }
            case Kind::kString:
            {
                // A text that cannot be decoded arrives as null.
                std::string text;
                // Read directly from the stream, so the packer does not learn of a failure. The
                // argument keeps the null it was initialised with and the call can still go ahead.
                if (ReadRPCString(stream, text))
                    arguments[size_t(i)] = references.Hold(scripting::AsManagedObject(
                        scripting::CreateStringWithLength(text.data(), int32_t(text.size()))));
                break;
            }
            case Kind::kNetworkPlayer:
            {
                int32_t player = 0;
                packer.Serialize(player);
                memcpy(slot, &player, sizeof(player));
                arguments[size_t(i)] = slot;
                break;
            }
            case Kind::kNetworkViewID:
            {
                NetworkViewID id;
                packer.Serialize(id);
                memcpy(slot, &id, sizeof(id));
                arguments[size_t(i)] = slot;
                break;
            }
            case Kind::kVector3:
            {
                Vector3f vector(0, 0, 0);
                packer.Serialize(vector, 0.0f);
                memcpy(slot, &vector, sizeof(float) * 3);
                arguments[size_t(i)] = slot;
                break;
            }
            case Kind::kQuaternion:
            {
                Quaternionf rotation(0, 0, 0, 1);
                packer.Serialize(rotation, 0.0f);
                memcpy(slot, &rotation, sizeof(float) * 4);
                arguments[size_t(i)] = slot;
                break;
            }
            case Kind::kMessageInfo:
            {
                MessageInfo info;
                // Milliseconds become seconds: 1500 gives 1.5. Nothing in this case reads the
                // stream, which matches the sender writing nothing for a message info.
                info.timestamp = double(timestampMs) / 1000.0;
                // A call this peer runs itself comes from its own player.
                info.sender = sender == manager.GetLocalAddress() ? manager.GetPlayerID()
                                                                  : manager.GetPlayerIDFromAddress(sender);
                info.viewID = viewID;
                static_assert(sizeof(MessageInfo) <= sizeof(Slot), "the message info fits its slot");
                memcpy(slot, &info, sizeof(info));
                arguments[size_t(i)] = slot;
                break;
            }
            case Kind::kArray:
            {
                std::vector<uint8_t> bytes;
                int32_t count = 0;
                // This read also bypasses the packer, so its failure is recorded in matched, which
                // ends the loop. ReadRPCArray has compared the count with the bytes left before
                // the managed array below is created with it.
                if (!ReadRPCArray(stream, element, bytes, count))
                {
                    matched = false;
                    break;
                }
                const size_t size = RPCArrayElementSize(element);
                ManagedArrayPtr array = scripting::CreateArray(mono_class_get_element_class(klass), size, count);
                // An empty array is still created and passed as a real object, not as null; there
                // is just no first element to copy to.
                if (count > 0)
                    memcpy(scripting::GetArrayElementAddress(array, 0, int64_t(size)), bytes.data(), bytes.size());
                arguments[size_t(i)] = references.Hold(scripting::AsManagedObject(array));
                break;
            }
            case Kind::kUnsupported: matched = false; break;
        }
    }
    // Two sources of failure meet here: matched covers unsupported parameters and bad arrays, IsOk
    // covers the values read through the packer. The method runs only if both are good, so it is
    // not called with half-read values.
    if (!matched || !packer.IsOk())
    {
        LogCallError(FormatString("Failed to invoke arriving RPC method because the parameters didn't match the function "
                                  "declaration. '%s' of '%s'.",
                                  scripting::GetMethodName(method), script.GetScriptClassName().c_str()),
                     contextID);
        return false;
    }
    // The runtime hands back a managed exception through this pointer instead of unwinding through
    // native code, so it has to be examined before the result is used.
    ManagedObjectPtr exception = nullptr;
    ManagedObjectPtr result = reinterpret_cast<ManagedObjectPtr>(mono_runtime_invoke(
        method, script.GetInstance(), arguments.data(), reinterpret_cast<MonoObject**>(&exception)));
    if (exception != nullptr)
    {
        scripting::LogException(exception, script.GetInstanceID());
        return false;
    }
    // A void method gives a null result, so only methods that return something reach the coroutine
    // start.
    if (result != nullptr)
        script.StartCoroutineFromResult(method, result);
    return true;
}

// Offers the call to the object's plain scripts in component order until one completes it. This
// differs from PrepareRPC, which checks every script with the method: here the later ones are
// tried only after an earlier one failed. Nothing is returned, so failures show up in the log
// alone.
void InvokeRPC(NetworkManager& manager, GameObject& gameObject, const char* name, BitStream& stream,
               const SystemAddress& sender, const NetworkViewID& viewID, uint64_t timestampMs, int32_t contextID)
{
    // Marks the first argument, so that every script tried can read from the same place.
    const size_t start = stream.GetReadOffset();
    bool hadMethod = false;
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        if (!IsPlainScript(component))
            continue;
        MonoBehaviour& script = static_cast<MonoBehaviour&>(*component);
        ManagedMethodPtr method = nullptr;
        const int32_t found = FindRPCMethod(script, name, method, contextID);
        // FindRPCMethod has already logged the reason, and the remaining scripts are not tried.
        if (found < 0)
            return;
        if (found == 0)
            continue;
        hadMethod = true;
        // An earlier script that failed may have consumed some or all of the arguments. Without
        // this rewind the next one would start reading in the middle or at the end.
        stream.SetReadOffset(start);
        // Taken before the call, since the object may be gone afterwards and could not be asked
        // for its ID. The lookup that follows compares only the address, without touching the
        // object.
        const int32_t gameObjectID = gameObject.GetInstanceID();
        if (InvokeRPCMethod(manager, script, method, stream, sender, viewID, timestampMs, contextID))
            return;
        // A failed call may still have destroyed the GameObject.
        if (FindInstanceIDInTable(gameObjectID) != &gameObject)
            return;
    }
    // Logged only when no script had the method. If one had it and failed, InvokeRPCMethod has
    // already reported that, and a second message would name the wrong cause.
    if (!hadMethod)
        LogCallError(FormatString("RPC call failed because the function '%s' does not exist in any script attached to'%s'",
                              name, gameObject.GetName()),
                 contextID);
}
} // namespace networking
