/*
 * Numbers the messages and builds, for each class, the handler row and the support bits by which
 * senders decide whether to call. The order of calls is fixed: Initialize gives the descriptors
 * their indices, the Register functions fill the rows by those indices, and BuildSupportTable then
 * adds inherited handlers and computes the bits. A handler registered for a message without an
 * index is dropped, and a registration after the build does not change the bits by itself. A send
 * ends in HandleMessage, which picks the native handler or the fallback.
 */
#include "Runtime/objects/MessageDispatchTable.h"

#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <cstring>

namespace
{
MessageDispatchTable* s_MessageDispatchTable = nullptr;

void CreateMessageDispatchTable(void*)
{
    if (s_MessageDispatchTable == nullptr)
        s_MessageDispatchTable = QUARN_NEW(MessageDispatchTable, kMemPermanent)(kMemPermanent);
}

void DestroyMessageDispatchTable(void*)
{
    QuarnDelete(s_MessageDispatchTable, kMemPermanent);
    s_MessageDispatchTable = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_MessageDispatchTableRegistration(CreateMessageDispatchTable, DestroyMessageDispatchTable, 0);

bool DescriptorNameLess(const MessageDescriptor* a, const MessageDescriptor* b)
{
    return strcmp(a->name, b->name) < 0;
}

// Logs conflicting definitions of one name, comparing every later descriptor with
// the first one registered under that name.
void CheckMessageConflicts(const dynamic_array<MessageDescriptor*>& descriptors)
{
    // Holds one descriptor per distinct name, the first met, and stays sorted by name so that the
    // binary search below works.
    dynamic_array<MessageDescriptor*> firstByName(kMemTempAlloc);
    firstByName.reserve(descriptors.size());
    for (MessageDescriptor* descriptor : descriptors)
    {
        // Finds either the entry with this name or the place where inserting the new name keeps
        // the order.
        MessageDescriptor** position = std::lower_bound(firstByName.begin(), firstByName.end(), descriptor, DescriptorNameLess);
        if (position == firstByName.end() || strcmp((*position)->name, descriptor->name) != 0)
        {
            firstByName.insert(position, descriptor);
            continue;
        }
        const MessageDescriptor* first = *position;
        if (first->parameterType != descriptor->parameterType)
        {
            const EngineString message = EngineString("There are conflicting definitions of the message: ") + descriptor->name
                + ". The parameter of one message has to be the same across all definitions of that message.";
            LogMessage(message.c_str(), 0, "", __LINE__, 0x1);
        }
        if (first->scriptParameterClassName != descriptor->scriptParameterClassName)
        {
            const EngineString message = EngineString("There are conflicting definitions of the message: ") + descriptor->name
                + ". The parameter of one message has to be the same across all definitions of that message.";
            LogMessage(message.c_str(), 0, "", __LINE__, 0x1);
        }
        if (first->options != descriptor->options)
        {
            const EngineString message = EngineString("There are conflicting options of the message: ") + descriptor->name;
            LogMessage(message.c_str(), 0, "", __LINE__, 0x1);
        }
    }
}

template<typename T>
void GrowWithNulls(dynamic_array<T>& array, size_t size)
{
    // Only grows, because the row may already hold handlers for higher message indices.
    if (array.size() < size)
        array.resize_initialized(size);
}
}

MessageDispatchTable& GetMessageHandler()
{
    // Makes the table when a caller comes before the start-up callback; otherwise this does
    // nothing.
    CreateMessageDispatchTable(nullptr);
    return *s_MessageDispatchTable;
}

void InitializeMessageDispatch(MessageDispatchTable& table, const TypeRecord* root)
{
    // Set before handlers are registered, since RowFor sizes the rows by the root's subtree.
    table.root = root;
    table.Initialize();
}

MessageDispatchTable::MessageDispatchTable(MemoryLabel tableLabel)
    : label(tableLabel)
    , supportBits(tableLabel)
    , rows(tableLabel)
{
}

void MessageDispatchTable::Initialize()
{
    dynamic_array<MessageDescriptor*>& descriptors = GetMessageDescriptors();
    CheckMessageConflicts(descriptors);

    // Tracked messages take the indices from 0 to tracked - 1. With B and C tracked and A not, the
    // order is B 0, C 1, A 2. Descriptors that share a name stay separate entries with their own
    // indices.
    std::sort(descriptors.begin(), descriptors.end(), [](const MessageDescriptor* a, const MessageDescriptor* b) {
        const bool aTracked = (a->options & MessageOption::TrackedInMask) != 0;
        const bool bTracked = (b->options & MessageOption::TrackedInMask) != 0;
        if (aTracked != bTracked)
            return aTracked;
        return strcmp(a->name, b->name) < 0;
    });

    int32_t tracked = 0;
    for (size_t i = 0; i < descriptors.size(); ++i)
    {
        descriptors[i]->messageIndex = int32_t(i);
        if ((descriptors[i]->options & MessageOption::TrackedInMask) != 0)
            ++tracked;
    }
    SetTrackedMessageCount(tracked);
}

ClassMessageHandlers& MessageDispatchTable::RowFor(const TypeRecord* type)
{
    // The rows reach to the last type below the root, so that classes without a registration of
    // their own also have a row to inherit into. A root with index 0 and descendantCount 300 gives
    // last = 299 and 300 rows.
    uint32_t last = type->runtimeTypeIndex;
    if (root != nullptr && root->HasRuntimeIndex() && root->descendantCount > 0)
        last = std::max(last, root->runtimeTypeIndex + root->descendantCount - 1);
    rows.resize_initialized(size_t(last) + 1, true);
    // The reference holds only until the next resize of the rows, which may move them.
    return rows[type->runtimeTypeIndex];
}

void MessageDispatchTable::RegisterMessageCallback(
    const TypeRecord* type, const MessageDescriptor& message, MessageHandler handler, const TypeRecord* parameterType)
{
    // A class without a run-time index or a message without a number has no place in the table, so
    // the call is ignored without a log entry.
    if (type == nullptr || !type->HasRuntimeIndex() || message.messageIndex < 0)
        return;
    ClassMessageHandlers& row = RowFor(type);
    const size_t index = size_t(message.messageIndex);
    // Both arrays grow together so that one index serves both. A first handler for message 5 makes
    // six entries, of which 0 to 4 stay null.
    GrowWithNulls(row.handlers, index + 1);
    GrowWithNulls(row.parameterTypes, index + 1);
    row.handlers[index] = handler;
    row.parameterTypes[index] = parameterType;
}

void MessageDispatchTable::RegisterFallbackHandler(const TypeRecord* type, MessageHandler fallback, MessageCheck check)
{
    if (type == nullptr || !type->HasRuntimeIndex())
        return;
    ClassMessageHandlers& row = RowFor(type);
    row.fallback = fallback;
    row.fallbackCheck = check;
}

void MessageDispatchTable::BuildSupportTable()
{
    // Inheritance: nearest base first, so the nearest ancestor's handler wins.
    for (size_t r = 0; r < rows.size(); ++r)
    {
        const TypeRecord* type = GetTypeByRuntimeIndex(uint32_t(r));
        if (type == nullptr)
            continue;
        ClassMessageHandlers& row = rows[r];
        // The whole chain is walked for each class, so it does not matter whether a base's row was
        // completed earlier in the loop. With C derived from B and B from A, and a handler for the
        // same message in both bases, C takes B's; when A is reached the slot is already full.
        for (const TypeRecord* base = type->base; base != nullptr; base = base->base)
        {
            // A base without a row is passed over, but its own bases are still visited.
            if (!base->HasRuntimeIndex() || base->runtimeTypeIndex >= rows.size())
                continue;
            const ClassMessageHandlers& baseRow = rows[base->runtimeTypeIndex];
            GrowWithNulls(row.handlers, baseRow.handlers.size());
            GrowWithNulls(row.parameterTypes, baseRow.parameterTypes.size());
            for (size_t m = 0; m < baseRow.handlers.size(); ++m)
            {
                if (row.handlers[m] != nullptr || baseRow.handlers[m] == nullptr)
                    continue;
                row.handlers[m] = baseRow.handlers[m];
                // The type travels with the handler, so the check below tests an inherited handler
                // against the type it was registered with.
                row.parameterTypes[m] = m < baseRow.parameterTypes.size() ? baseRow.parameterTypes[m] : nullptr;
            }
            // Fallback and check are taken as a pair, so a fallback is not joined with the check
            // of another class.
            if (row.fallback == nullptr)
            {
                row.fallback = baseRow.fallback;
                row.fallbackCheck = baseRow.fallbackCheck;
            }
        }
    }

    const dynamic_array<MessageDescriptor*>& descriptors = GetMessageDescriptors();
    classCount = int32_t(rows.size());
    messageCount = int32_t(descriptors.size());
    const uint64_t bitCount = uint64_t(classCount) * uint64_t(messageCount);
    // One bit per class and message, rounded up to whole words: 10 classes and 5 messages give 50
    // bits, and (50 + 31) / 32 = 2 words.
    supportBits.resize_initialized(size_t((bitCount + 31) / 32), true);
    // Clears the unused top bits of the last word; of 50 bits, 18 lie in the second word, so its
    // low 18 bits are kept.
    if (bitCount % 32 != 0)
        supportBits.back() &= (1u << (bitCount % 32)) - 1;

    for (int32_t c = 0; c < classCount; ++c)
    {
        const ClassMessageHandlers& row = rows[size_t(c)];
        for (int32_t m = 0; m < messageCount; ++m)
        {
            const MessageDescriptor& message = *descriptors[size_t(m)];
            bool handles = RowHandlesMessage(row, message);
            if (handles && size_t(m) < row.parameterTypes.size())
            {
                const TypeRecord* registered = row.parameterTypes[size_t(m)];
                // A null registered type passes unchecked. That covers handlers registered without
                // a type and messages that only the fallback takes.
                if (registered != nullptr && registered != message.parameterType)
                {
                    handles = false;
                    const EngineString text = FormatString(
                        "The message: %s in the class with type index: %d uses a parameter type that is different from the message's parameter type: %s != %s.",
                        message.name, c, registered->className, message.parameterType != nullptr ? message.parameterType->className : "null");
                    LogMessage(text.c_str(), 0, "", __LINE__, 0x1);
                }
            }
            // The bits of one message lie together, one per class; IsSupported must use the same
            // formula. With 10 classes, class 3 and message 4 give bit 43, which is bit 11 of word
            // 1.
            const uint64_t bit = uint64_t(c) + uint64_t(m) * uint64_t(classCount);
            // Both outcomes are written, so a repeated build leaves no bit from the previous one.
            if (handles)
                supportBits[size_t(bit / 32)] |= 1u << (bit % 32);
            else
                supportBits[size_t(bit / 32)] &= ~(1u << (bit % 32));
        }
    }
}

void MessageDispatchTable::HandleMessage(const ClassMessageHandlers& row, Object* receiver, int32_t messageIndex, MessageData& data)
{
    MessageHandler handler = nullptr;
    if (messageIndex >= 0 && size_t(messageIndex) < row.handlers.size())
        handler = row.handlers[size_t(messageIndex)];
    // An index beyond the row or an empty slot leads to the fallback. It is not tested for null: a
    // support bit is set only when the row has a native handler or a fallback.
    if (handler == nullptr)
        handler = row.fallback;
    handler(receiver, messageIndex, data);
}

// Answers for the class as a whole, without a receiver; the support bits are built from it.
bool MessageDispatchTable::RowHandlesMessage(const ClassMessageHandlers& row, const MessageDescriptor& message)
{
    const size_t index = size_t(message.messageIndex);
    if (message.messageIndex >= 0 && index < row.handlers.size() && row.handlers[index] != nullptr)
        return true;
    return row.fallback != nullptr && (message.options & MessageOption::ScriptCallable) != 0;
}

// Answers for one receiver: a native handler is enough, but a fallback has to confirm through its
// check, and without a check the answer is no.
bool MessageDispatchTable::RowHasMessageCallback(const ClassMessageHandlers& row, Object* receiver, const MessageDescriptor& message)
{
    const size_t index = size_t(message.messageIndex);
    if (message.messageIndex >= 0 && index < row.handlers.size() && row.handlers[index] != nullptr)
        return true;
    if (row.fallback == nullptr || (message.options & MessageOption::ScriptCallable) == 0 || row.fallbackCheck == nullptr)
        return false;
    // Nothing is being sent, so the check gets data with a null type and value 0.
    MessageData empty;
    return row.fallbackCheck(receiver, message.messageIndex, empty);
}

const TypeRecord* MessageDispatchTable::GetRowParameterType(const ClassMessageHandlers& row, int32_t messageIndex)
{
    if (messageIndex < 0 || size_t(messageIndex) >= row.parameterTypes.size())
        return nullptr;
    return row.parameterTypes[size_t(messageIndex)];
}

const TypeRecord* MessageDispatchTable::GetMessageParameterType(int32_t messageIndex)
{
    return GetMessageDescriptor(messageIndex).parameterType;
}

bool MessageDispatchTable::MessageHasParameterType(int32_t messageIndex, const TypeRecord* type)
{
    return GetMessageParameterType(messageIndex) == type;
}

bool MessageDispatchTable::HasMessageCallback(Object* receiver, uint32_t classIndex, const MessageDescriptor& message) const
{
    const ClassMessageHandlers* row = GetRow(classIndex);
    return row != nullptr && RowHasMessageCallback(*row, receiver, message);
}

void MessageDispatchTable::Clear()
{
    root = nullptr;
    supportBits.Deallocate();
    rows.Deallocate();
    // With both counts at 0, IsSupported answers false before it reads the freed bits.
    classCount = 0;
    messageCount = 0;
}
