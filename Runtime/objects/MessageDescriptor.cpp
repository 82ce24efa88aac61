/*
 * Keeps the process-wide list of message descriptors and the count of tracked ones. A descriptor's
 * constructor only queues a callback; when the start-up callbacks run, it appends the descriptor
 * to the list. The dispatch table later sorts this same list in place and stores the tracked count
 * here.
 */
#include "Runtime/objects/MessageDescriptor.h"

#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/memory/Allocation.h"

namespace
{
typedef dynamic_array<MessageDescriptor*> DescriptorList;
DescriptorList* s_MessageDescriptors = nullptr;
int32_t s_TrackedMessageCount = 0;

void CreateDescriptorList(void*)
{
    if (s_MessageDescriptors == nullptr)
        s_MessageDescriptors = QUARN_NEW(DescriptorList, kMemPermanent)(kMemDynamicArray);
}

void DestroyDescriptorList(void*)
{
    QuarnDelete(s_MessageDescriptors, kMemPermanent);
    s_MessageDescriptors = nullptr;
    s_TrackedMessageCount = 0;
}

void RegisterMessageIdentifierCallback(void* descriptor)
{
    RegisterMessageIdentifier(static_cast<MessageDescriptor*>(descriptor));
}

RegisterRuntimeInitializeAndCleanup s_DescriptorListRegistration(CreateDescriptorList, DestroyDescriptorList, 0);
}

MessageDescriptor::MessageDescriptor(const char* messageName, int32_t messageOptions, const TypeRecord* messageParameterType,
    const char* messageScriptParameterClassName)
    : name(messageName)
    , scriptParameterClassName(messageScriptParameterClassName)
    , parameterType(messageParameterType)
    , options(messageOptions)
    , messageIndex(-1)
{
    // Static objects of different source files are constructed in no fixed order, so the list is
    // not touched yet; `this` must still be valid when the callback runs.
    RegisterRuntimeInitializeAndCleanup::Register(RegisterMessageIdentifierCallback, nullptr, 0, this);
}

void RegisterMessageIdentifier(MessageDescriptor* descriptor)
{
    // A descriptor's callback may run before the one that creates the list.
    CreateDescriptorList(nullptr);
    s_MessageDescriptors->push_back(descriptor);
}

dynamic_array<MessageDescriptor*>& GetMessageDescriptors()
{
    CreateDescriptorList(nullptr);
    return *s_MessageDescriptors;
}

const MessageDescriptor& GetMessageDescriptor(int32_t index)
{
    // The index must belong to a numbered message; the -1 of an unnumbered one would turn into a
    // huge size_t.
    return *GetMessageDescriptors()[size_t(index)];
}

int32_t GetTrackedMessageCount()
{
    return s_TrackedMessageCount;
}

void SetTrackedMessageCount(int32_t count)
{
    s_TrackedMessageCount = count;
}
