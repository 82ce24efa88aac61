/*
 * Converts script objects to and from JSON text by running one field transfer over either a read
 * or a write transfer. Both reading drivers parse first and touch or create an object only once
 * the text is accepted, then free the transfer they were handed. Writing needs no parse: it fills
 * a local transfer and prints it to the output.
 */
#include "Runtime/Mono/serialization/json/ScriptJsonDrivers.h"

#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/Mono/serialization/ManagedFieldSerialization.h"
#include "Runtime/serialization/json/JSONTransfer.h"
#include "Runtime/serialization/json/JsonDocumentInternal.h"
#include "Runtime/utilities/FormatString.h"

namespace
{
// The drivers' own transfer flag, added to the caller's.
constexpr uint32_t kScriptJsonTransferFlag = 0x4000;

// The read transfer over the text, or null with error set when the text is refused.
JSONReadTransfer* ParseForObject(EngineString& text, EngineString& error, uint32_t flags)
{
    // The transfer works inside the text's own buffer, so text must outlive it and stay unmodified
    // meanwhile.
    JSONReadTransfer* transfer = QUARN_NEW(JSONReadTransfer, kMemTempAlloc)(text.data(), flags | kScriptJsonTransferFlag, kMemDefault, true);
    const char* failure = nullptr;
    // Declared outside the branch because failure points into it until the error is assigned.
    EngineString parseError(kMemTempAlloc);
    if (transfer->HasParseError())
    {
        parseError = FormatString("JSON parse error: %s", GetJsonParseErrorMessage(transfer->GetParseResult().code));
        failure = parseError.c_str();
    }
    else if (!transfer->GetRoot()->IsObject())
        failure = "JSON must represent an object type.";
    if (failure == nullptr)
        return transfer;
    error.assign(failure);
    // On refusal the transfer is freed here; on success it passes to the caller, which must delete
    // it with the same kMemTempAlloc label.
    QuarnDelete(transfer, kMemTempAlloc);
    return nullptr;
}
} // namespace

void JSONReadManagedObject(JSONReadTransfer& transfer, ManagedObjectPtr object, ManagedClassPtr klass, MonoScriptCache* cache)
{
    TransferScriptFields(transfer, object, klass, cache);
}

void JSONWriteManagedObject(JSONWriteTransfer& transfer, ManagedObjectPtr object, ManagedClassPtr klass, MonoScriptCache* cache)
{
    TransferScriptFields(transfer, object, klass, cache);
}

bool JsonOverwriteManagedObject(EngineString& text, ManagedObjectPtr object, EngineString& error, uint32_t flags)
{
    // The object's run-time class decides which fields are read, not a type named by the caller.
    ManagedClassPtr klass = scripting::GetObjectClass(object);
    JSONReadTransfer* transfer = ParseForObject(text, error, flags);
    if (transfer == nullptr)
        return false;
    JSONReadManagedObject(*transfer, object, klass, nullptr);
    QuarnDelete(transfer, kMemTempAlloc);
    return true;
}

ManagedObjectPtr JsonToNewManagedObject(EngineString& text, ManagedClassPtr klass, EngineString& error, uint32_t flags)
{
    JSONReadTransfer* transfer = ParseForObject(text, error, flags);
    if (transfer == nullptr)
        return nullptr;
    // A constructor that throws is logged; the object is filled anyway.
    ManagedObjectPtr object = scripting::CreateObjectLoggingException(klass);
    // If no object could be created, the transfer is still freed and null is returned with error
    // left unset.
    if (object != nullptr)
        JSONReadManagedObject(*transfer, object, klass, nullptr);
    QuarnDelete(transfer, kMemTempAlloc);
    return object;
}

void ManagedObjectToJson(ManagedObjectPtr object, EngineString& output, bool pretty, uint32_t flags)
{
    if (object == nullptr)
        return;
    // Lives on the stack, unlike the read transfer, so no path has to free it.
    JSONWriteTransfer transfer(flags | kScriptJsonTransferFlag);
    JSONWriteManagedObject(transfer, object, scripting::GetObjectClass(object), nullptr);
    transfer.OutputToString(output, pretty);
}
