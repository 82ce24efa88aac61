#pragma once

#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/utilities/dynamic_array.h"
#include "Runtime/memory/MemoryLabel.h"

#include <cstdint>

class Object;
struct TypeRecord;

typedef void (*MessageHandler)(Object* receiver, int32_t messageIndex, MessageData& data);
typedef bool (*MessageCheck)(Object* receiver, int32_t messageIndex, MessageData& data);

// The handlers of one class, indexed by message index.
struct ClassMessageHandlers
{
    // Native handlers (after BuildSupportTable: own or inherited); null = none.
    dynamic_array<MessageHandler> handlers;
    // The parameter type each handler was registered with, parallel to handlers.
    dynamic_array<const TypeRecord*> parameterTypes;
    // Called for messages without a native handler.
    MessageHandler fallback = nullptr;
    // Whether the fallback would really handle a message for a given receiver.
    MessageCheck fallbackCheck = nullptr;
};

// Which class handles which native message, and how. Built on the main thread at
// start-up (numbering in InitializeEngine, handlers from the class initialisers,
// inheritance and the support bit table in InitializeEngineGraphics) and only read
// afterwards; messages are sent on the main thread. No locks.
//
// Whether a class reacts to a message is one bit test (IsSupported) on its run-time
// type index and the message index; until BuildSupportTable every bit reads clear.
class MessageDispatchTable
{
public:
    explicit MessageDispatchTable(MemoryLabel tableLabel);

    // Checks the descriptors for conflicting definitions (logged, nothing merged),
    // sorts them (tracked messages first, then by name in byte order) and numbers
    // them.
    void Initialize();

    // Sets the class's handler for the message and the parameter type it expects;
    // a later registration for the same class and message replaces it.
    void RegisterMessageCallback(const TypeRecord* type, const MessageDescriptor& message, MessageHandler handler, const TypeRecord* parameterType);
    void RegisterFallbackHandler(const TypeRecord* type, MessageHandler fallback, MessageCheck check);

    // Handler inheritance (the nearest ancestor wins), then the support bits with
    // the parameter check: a handler registered with a parameter type other than the
    // message's is logged and the class does not receive the message.
    void BuildSupportTable();

    bool IsSupported(uint32_t classIndex, int32_t messageIndex) const
    {
        if (classIndex >= uint32_t(classCount) || messageIndex < 0 || messageIndex >= messageCount)
            return false;
        const uint64_t bit = uint64_t(classIndex) + uint64_t(messageIndex) * uint64_t(classCount);
        return (supportBits[size_t(bit / 32)] >> (bit % 32) & 1) != 0;
    }
    // The row of a class; null beyond the rows.
    const ClassMessageHandlers* GetRow(uint32_t classIndex) const { return classIndex < rows.size() ? &rows[classIndex] : nullptr; }

    // Calls the row's handler for the message, or its fallback. Senders call it only
    // for receivers whose support bit is set.
    static void HandleMessage(const ClassMessageHandlers& row, Object* receiver, int32_t messageIndex, MessageData& data);
    // Whether the receiver would really react: a native handler, or the fallback's
    // check for a script-callable message.
    bool HasMessageCallback(Object* receiver, uint32_t classIndex, const MessageDescriptor& message) const;

    // A native handler, or a fallback and a script-callable message (no check asked).
    static bool RowHandlesMessage(const ClassMessageHandlers& row, const MessageDescriptor& message);
    // HasMessageCallback on a row.
    static bool RowHasMessageCallback(const ClassMessageHandlers& row, Object* receiver, const MessageDescriptor& message);
    // The parameter type the row's handler for the message index was registered with;
    // null beyond the row's vectors.
    static const TypeRecord* GetRowParameterType(const ClassMessageHandlers& row, int32_t messageIndex);
    // The parameter type of the message with that index, and whether it is the given one.
    static const TypeRecord* GetMessageParameterType(int32_t messageIndex);
    static bool MessageHasParameterType(int32_t messageIndex, const TypeRecord* type);

    // Engine shutdown: no root, no bit table, empty rows, both counts 0.
    void Clear();

    // Object's record; the rows cover its subtree.
    const TypeRecord* root = nullptr;
    MemoryLabel label;
    dynamic_array<uint32_t> supportBits;
    dynamic_array<ClassMessageHandlers> rows;
    int32_t classCount = 0;
    int32_t messageCount = 0;

private:
    ClassMessageHandlers& RowFor(const TypeRecord* type);
};

// The process-wide table, created (label Permanent) by a run-time start-up callback.
MessageDispatchTable& GetMessageHandler();
// Stores root (Object's record) and numbers the messages.
void InitializeMessageDispatch(MessageDispatchTable& table, const TypeRecord* root);
