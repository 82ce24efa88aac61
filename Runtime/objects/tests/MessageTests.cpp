#include "Runtime/objects/MessageDispatchTable.h"

#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
MessageDescriptor kTestPing("OnTestPing", 0);
MessageDescriptor kTestScriptCall("OnTestScriptCall", MessageOption::ScriptCallable);
MessageDescriptor kTestTracked("OnTestTracked", MessageOption::ScriptCallable | MessageOption::TrackedInMask, &MessageParameterTypes::Int);
MessageDescriptor kTestWrongParameter("OnTestWrongParameter", 0, &MessageParameterTypes::Float);
MessageDescriptor kTestNullParameter("OnTestNullParameter", 0, &MessageParameterTypes::Float);
// Two definitions of one name with different options.
MessageDescriptor kTestConflictA("OnTestConflict", 0);
MessageDescriptor kTestConflictB("OnTestConflict", MessageOption::ScriptCallable);
// Two definitions of one name with different parameter types, and two with different
// script parameter classes.
MessageDescriptor kTestParameterConflictA("OnTestParameterConflict", 0, &MessageParameterTypes::Int);
MessageDescriptor kTestParameterConflictB("OnTestParameterConflict", 0, &MessageParameterTypes::Float);
MessageDescriptor kTestScriptClassConflictA("OnTestScriptClassConflict", 0, nullptr, "Collision");
MessageDescriptor kTestScriptClassConflictB("OnTestScriptClassConflict", 0, nullptr, "Collider");

// A receiver that handles messages natively, one below it that inherits, and a
// script-like receiver that only has a fallback.
class TestReceiver : public Component
{
public:
    static TypeRecord s_TypeRecord;
    TestReceiver(MemoryLabel label, CreationMode mode) : Component(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    std::vector<std::string> received;
};
class TestDerivedReceiver : public TestReceiver
{
public:
    static TypeRecord s_TypeRecord;
    TestDerivedReceiver(MemoryLabel label, CreationMode mode) : TestReceiver(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
};
class TestScriptReceiver : public TestReceiver
{
public:
    static TypeRecord s_TypeRecord;
    TestScriptReceiver(MemoryLabel label, CreationMode mode) : TestReceiver(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
};
TypeRecord TestReceiver::s_TypeRecord;
TypeRecord TestDerivedReceiver::s_TypeRecord;
TypeRecord TestScriptReceiver::s_TypeRecord;

void Record(Object* receiver, const char* what, MessageData& data)
{
    static_cast<TestReceiver*>(receiver)->received.push_back(std::string(what) + ":" + std::to_string(data.GetInt()));
}

void InitializeReceivers()
{
    MessageDispatchTable& table = GetMessageHandler();
    table.RegisterMessageCallback(&TestReceiver::s_TypeRecord, kTestPing,
        [](Object* r, int32_t, MessageData& d) { Record(r, "base ping", d); }, nullptr);
    table.RegisterMessageCallback(&TestReceiver::s_TypeRecord, kOnTransformParentChanged,
        [](Object* r, int32_t, MessageData& d) { Record(r, "base parent", d); }, nullptr);
    table.RegisterMessageCallback(&TestDerivedReceiver::s_TypeRecord, kTestPing,
        [](Object* r, int32_t, MessageData& d) { Record(r, "derived ping", d); }, nullptr);
    table.RegisterMessageCallback(&TestReceiver::s_TypeRecord, kTestWrongParameter,
        [](Object* r, int32_t, MessageData& d) { Record(r, "wrong", d); }, &MessageParameterTypes::Int);
    table.RegisterMessageCallback(&TestReceiver::s_TypeRecord, kTestNullParameter,
        [](Object* r, int32_t, MessageData& d) { Record(r, "null", d); }, nullptr);
    table.RegisterFallbackHandler(&TestScriptReceiver::s_TypeRecord,
        [](Object* r, int32_t index, MessageData& d) { Record(r, GetMessageDescriptor(index).name, d); },
        [](Object*, int32_t index, MessageData&) { return strcmp(GetMessageDescriptor(index).name, "OnTestScriptCall") == 0; });
}

void RegisterReceivers()
{
    static TypeRegistrationInfo s_Receiver = MakeTypeRegistrationInfo(&TestReceiver::s_TypeRecord, &Component::s_TypeRecord,
        "TestReceiver", "", 1000101, int32_t(sizeof(TestReceiver)), false, false);
    s_Receiver.factory = ProduceObjectOfClass<TestReceiver>;
    s_Receiver.initializeClass = InitializeReceivers;
    TypeRegistry::RegisterType(s_Receiver);
    static TypeRegistrationInfo s_Derived = MakeTypeRegistrationInfo(&TestDerivedReceiver::s_TypeRecord, &TestReceiver::s_TypeRecord,
        "TestDerivedReceiver", "", 1000102, int32_t(sizeof(TestDerivedReceiver)), false, false);
    s_Derived.factory = ProduceObjectOfClass<TestDerivedReceiver>;
    TypeRegistry::RegisterType(s_Derived);
    // Registered below Component, not TestReceiver: it has only its fallback.
    static TypeRegistrationInfo s_Script = MakeTypeRegistrationInfo(&TestScriptReceiver::s_TypeRecord, &Component::s_TypeRecord,
        "TestScriptReceiver", "", 1000103, int32_t(sizeof(TestScriptReceiver)), false, true);
    s_Script.factory = ProduceObjectOfClass<TestScriptReceiver>;
    TypeRegistry::RegisterType(s_Script);
}
TestTypeRegistrar s_Receivers(RegisterReceivers);

int CountStartup(const std::string& fragment)
{
    int count = 0;
    for (const std::string& message : GetStartupLog())
        count += message.find(fragment) != std::string::npos;
    return count;
}

// What a sender does: for every receiver whose class supports the message, call it.
int SendToReceivers(const std::vector<Object*>& receivers, const MessageDescriptor& message, MessageData& data)
{
    const MessageDispatchTable& table = GetMessageHandler();
    int delivered = 0;
    for (Object* receiver : receivers)
    {
        const uint32_t classIndex = receiver->GetCachedTypeIndex();
        if (!table.IsSupported(classIndex, message.messageIndex))
            continue;
        MessageDispatchTable::HandleMessage(*table.GetRow(classIndex), receiver, message.messageIndex, data);
        ++delivered;
    }
    return delivered;
}
}

TEST(MessageNumbering, TrackedMessagesComeFirstThenByteOrder)
{
    const dynamic_array<MessageDescriptor*>& descriptors = GetMessageDescriptors();
    int32_t tracked = 0;
    for (size_t i = 0; i < descriptors.size(); ++i)
    {
        EXPECT_EQ(int32_t(i), descriptors[i]->messageIndex);
        tracked += (descriptors[i]->options & MessageOption::TrackedInMask) != 0;
        if (i == 0)
            continue;
        const MessageDescriptor& a = *descriptors[i - 1];
        const MessageDescriptor& b = *descriptors[i];
        const bool aTracked = (a.options & MessageOption::TrackedInMask) != 0;
        const bool bTracked = (b.options & MessageOption::TrackedInMask) != 0;
        EXPECT_TRUE(aTracked > bTracked || (aTracked == bTracked && strcmp(a.name, b.name) <= 0)) << a.name << " " << b.name;
    }
    EXPECT_EQ(tracked, GetTrackedMessageCount());
    EXPECT_LT(kTestTracked.messageIndex, GetTrackedMessageCount());
    EXPECT_EQ(&kTestTracked, &GetMessageDescriptor(kTestTracked.messageIndex));
}

TEST(MessageNumbering, ConflictingOptionsAreLoggedAndBothDescriptorsStay)
{
    EXPECT_EQ(1, CountStartup("There are conflicting options of the message: OnTestConflict"));
    const char* const parameterConflicts[] = {"OnTestParameterConflict", "OnTestScriptClassConflict"};
    for (const char* name : parameterConflicts)
    {
        EXPECT_EQ(1, CountStartup(std::string("There are conflicting definitions of the message: ") + name
            + ". The parameter of one message has to be the same across all definitions of that message.")) << name;
    }
    EXPECT_EQ(0, CountStartup("There are conflicting definitions of the message: OnTestConflict"));
    EXPECT_NE(kTestConflictA.messageIndex, kTestConflictB.messageIndex);
    EXPECT_GE(kTestConflictA.messageIndex, 0);
    EXPECT_GE(kTestConflictB.messageIndex, 0);
}

TEST(MessageDispatch, DerivedClassesInheritHandlersUnlessTheyHaveTheirOwn)
{
    TestReceiver* base = NewTestObject<TestReceiver>();
    TestDerivedReceiver* derived = NewTestObject<TestDerivedReceiver>();
    TestComponent* deaf = NewTestObject<TestComponent>();
    const std::vector<Object*> receivers = {base, derived, deaf};

    MessageData data;
    data.SetInt(nullptr, 7);
    EXPECT_EQ(2, SendToReceivers(receivers, kOnTransformParentChanged, data));
    EXPECT_EQ(2, SendToReceivers(receivers, kTestPing, data));
    EXPECT_EQ((std::vector<std::string>{"base parent:7", "base ping:7"}), base->received);
    EXPECT_EQ((std::vector<std::string>{"base parent:7", "derived ping:7"}), derived->received);

    const MessageDispatchTable& table = GetMessageHandler();
    EXPECT_TRUE(table.HasMessageCallback(derived, derived->GetCachedTypeIndex(), kTestPing));
    EXPECT_FALSE(table.HasMessageCallback(deaf, deaf->GetCachedTypeIndex(), kTestPing));
    DeleteObject(base);
    DeleteObject(derived);
    DeleteObject(deaf);
}

TEST(MessageDispatch, AParameterTypeOtherThanTheMessagesClearsTheSupportBit)
{
    EXPECT_EQ(1, CountStartup("The message: OnTestWrongParameter in the class with type index: "
                              + std::to_string(TestReceiver::s_TypeRecord.runtimeTypeIndex)
                              + " uses a parameter type that is different from the message's parameter type: int != float."));
    const MessageDispatchTable& table = GetMessageHandler();
    const uint32_t receiver = TestReceiver::s_TypeRecord.runtimeTypeIndex;
    EXPECT_FALSE(table.IsSupported(receiver, kTestWrongParameter.messageIndex));
    EXPECT_TRUE(table.IsSupported(receiver, kTestNullParameter.messageIndex));
}

TEST(MessageDispatch, TheFallbackReceivesEveryScriptCallableMessageAndNothingElse)
{
    const MessageDispatchTable& table = GetMessageHandler();
    const uint32_t script = TestScriptReceiver::s_TypeRecord.runtimeTypeIndex;
    for (const MessageDescriptor* message : GetMessageDescriptors())
        EXPECT_EQ((message->options & MessageOption::ScriptCallable) != 0, table.IsSupported(script, message->messageIndex)) << message->name;

    TestScriptReceiver* receiver = NewTestObject<TestScriptReceiver>();
    MessageData data;
    data.SetInt(&MessageParameterTypes::Int, 3);
    EXPECT_EQ(1, SendToReceivers({receiver}, kTestTracked, data));
    EXPECT_EQ(0, SendToReceivers({receiver}, kTestPing, data));
    EXPECT_EQ(std::vector<std::string>{"OnTestTracked:3"}, receiver->received);
    EXPECT_TRUE(table.HasMessageCallback(receiver, script, kTestScriptCall));
    EXPECT_FALSE(table.HasMessageCallback(receiver, script, kTestTracked));
    DeleteObject(receiver);
}

TEST(MessageDispatch, ParameterTypesByRowAndByMessage)
{
    const MessageDispatchTable& table = GetMessageHandler();
    const ClassMessageHandlers& row = *table.GetRow(TestReceiver::s_TypeRecord.runtimeTypeIndex);
    EXPECT_EQ(&MessageParameterTypes::Int, MessageDispatchTable::GetRowParameterType(row, kTestWrongParameter.messageIndex));
    EXPECT_EQ(nullptr, MessageDispatchTable::GetRowParameterType(row, kTestNullParameter.messageIndex));
    EXPECT_EQ(nullptr, MessageDispatchTable::GetRowParameterType(row, int32_t(GetMessageDescriptors().size()) + 5));
    EXPECT_EQ(nullptr, MessageDispatchTable::GetRowParameterType(row, -1));

    EXPECT_EQ(&Component::s_TypeRecord, MessageDispatchTable::GetMessageParameterType(kOnDidAddComponent.messageIndex));
    EXPECT_TRUE(MessageDispatchTable::MessageHasParameterType(kOnDidAddComponent.messageIndex, &Component::s_TypeRecord));
    EXPECT_FALSE(MessageDispatchTable::MessageHasParameterType(kOnDidAddComponent.messageIndex, nullptr));
    EXPECT_TRUE(MessageDispatchTable::MessageHasParameterType(kTestPing.messageIndex, nullptr));
}
