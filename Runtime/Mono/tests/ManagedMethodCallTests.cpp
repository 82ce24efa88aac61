/*
 * Exercises calls from native code into managed methods: argument records that are built, invoked
 * with typed results and copied, and one-shot static calls that find their target by class and
 * name. Most tests take a method of Derived through the fixture, fill a record in parameter order,
 * invoke it and then read the result and an exception slot. Refusals and thrown exceptions are
 * checked through captured log text as well as through return values. The runtime has to be up
 * before a class or method is looked up, which the fixture ensures for its tests and the last test
 * does through the loaded manager.
 */
#include "Runtime/Mono/ManagedMethodCall.h"

#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/tests/TestRuntime.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace
{
// Holds the one class that nearly all of these tests call into. Records, exception slots and log
// captures are locals of each test, so no call state passes from one test to the next.
class ManagedMethodCallTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes the test framework skip the test body, so no test goes on
        // to look up methods while the runtime is missing.
        ASSERT_TRUE(EnsureTestRuntime());
        derived = TestClass("Derived");
    }

    // Looks a method up by name and parameter count, on Derived only. The count must match the
    // managed signature; a method of another class, such as Base's Kind below, needs a direct
    // FindMethod.
    ManagedMethodPtr Method(const char* name, int count) { return scripting::FindMethod(derived, name, count); }

    ManagedClassPtr derived = nullptr;
};
} // namespace

TEST_F(ManagedMethodCallTest, TypedResultsOfStaticAndInstanceCalls)
{
    ManagedObjectPtr exception = nullptr;
    ManagedMethodCall add;
    add.ConstructForMethod(Method("Add", 2));
    add.AddInt(2);
    add.AddInt(3);
    // The sum 5 differs from 0, the value that an int call returns when the method throws, so this
    // result cannot be mistaken for a failure.
    EXPECT_EQ(5, add.InvokeReturningInt(&exception));
    EXPECT_EQ(5, add.InvokeReturningInt(&exception)); // the same record invoked again

    ManagedMethodCall negate;
    negate.ConstructForMethod(Method("Negate", 1));
    negate.AddBoolean(false);
    // False goes in so that true comes out: a throwing bool call returns false, and the opposite
    // choice would hide a failure.
    EXPECT_TRUE(negate.InvokeReturningBool(&exception));

    ManagedMethodCall half;
    half.ConstructForMethod(Method("Half", 1));
    half.AddFloat(3.0f);
    EXPECT_FLOAT_EQ(1.5f, half.InvokeReturningFloat(&exception));

    ManagedMethodCall echo;
    echo.ConstructForMethod(Method("Echo", 1));
    echo.AddString("round trip");
    EXPECT_STREQ("round trip", echo.InvokeReturningString(&exception).c_str());
    // The same record serves a second call with another result form. Here the managed string
    // itself comes back and the test converts it, where the line before received native text.
    EXPECT_STREQ("round trip", scripting::ConvertStringToUTF8(echo.InvokeReturningManagedString(&exception)).c_str());

    // The data folder's runtime configuration finds the runtime's native helpers: number
    // formatting needs them.
    ManagedMethodCall numberText;
    numberText.ConstructForMethod(Method("NumberText", 1));
    numberText.AddFloat(1.5f);
    EXPECT_STREQ("1.5|1.50", numberText.InvokeReturningString(&exception).c_str());
    EXPECT_EQ(nullptr, exception);

    ManagedObjectPtr thing = scripting::CreateObject(TestClass("Thing"));
    ManagedMethodCall identity;
    identity.ConstructForMethod(Method("Identity", 1));
    identity.AddObject(thing);
    // Compares addresses, not contents: the method must hand back the very object that was passed
    // in.
    EXPECT_EQ(thing, identity.Invoke(&exception));

    ManagedStringPtr text = nullptr;
    int32_t number = 0;
    ManagedMethodCall out;
    out.ConstructForMethod(Method("Out", 2));
    // Out parameters are passed as the addresses of these locals. The callee writes through them
    // during InvokeVoid, so both locals must still be alive then, and they are read only
    // afterwards.
    out.AddOutReference(&text);
    out.AddOutReference(&number);
    out.InvokeVoid(&exception);
    EXPECT_STREQ("written", scripting::ConvertStringToUTF8(text).c_str());
    EXPECT_EQ(42, number);

    ManagedObjectPtr instance = scripting::CreateObject(derived);
    ManagedMethodCall byName;
    // Only an instance and a name are given here, with no class and no parameter count.
    byName.ConstructForInstanceMethodByName(instance, "Instance");
    EXPECT_EQ(1, byName.InvokeReturningInt(&exception));
    ManagedMethodCall virtualCall;
    virtualCall.ConstructForInstanceMethod(instance, scripting::FindMethod(TestClass("Base"), "Kind", 0));
    EXPECT_EQ(1, virtualCall.InvokeReturningInt(&exception)); // invoked as given, not dispatched
    ManagedMethodCall missing;
    // An unknown name is not an error at this point. The record just ends up with a null method,
    // which a caller can test through GetMethod, and the exception slot stays untouched.
    missing.ConstructForMethodByName(derived, "Missing");
    EXPECT_EQ(nullptr, missing.GetMethod());
    EXPECT_EQ(nullptr, exception);
}

TEST_F(ManagedMethodCallTest, TwelveArgumentsArePassed)
{
    ManagedObjectPtr exception = nullptr;
    ManagedMethodCall call;
    call.ConstructForMethod(Method("Sum12", 12));
    // The numbers 1 to 12 add up to 12 * 13 / 2 = 78, so a dropped, repeated or damaged argument
    // changes the result. Twelve is also the most that a record accepts.
    for (int i = 1; i <= 12; ++i)
        call.AddInt(i);
    ManagedObjectPtr result = call.Invoke(&exception);
    ASSERT_NE(nullptr, result);
    // Unbox gives the address of the value inside the boxed result, so the cast must match the
    // managed return type. This sum is read as 64 bits, while the results of Add are read as 32.
    EXPECT_EQ(78, *static_cast<int64_t*>(scripting::Unbox(result)));
}

// Needs no managed runtime, since filling an argument list calls nothing managed. It therefore
// does without the fixture.
TEST(ManagedCallArgumentsDeathTest, AThirteenthArgumentIsRefused)
{
    // This style runs the test binary afresh for the child process instead of carrying on in a
    // bare fork, which matters once the process has other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Passes 0 to 11 fill the twelve places and the pass with i = 12 must end the process. The
    // text is matched against what the dying child writes to its error output.
    EXPECT_DEATH(
        {
            ManagedCallArguments arguments;
            for (int i = 0; i < 13; ++i)
                arguments.AddInt(i);
        },
        "more than 12 arguments");
}

TEST_F(ManagedMethodCallTest, AThrowingCallReturnsItsFailureValueAndLogsPerPolicy)
{
    // One logging policy and the number of log entries that a single throwing call must then
    // leave.
    struct Case
    {
        bool logExceptions;
        size_t logged;
    };
    for (const Case c : {Case{true, 1}, Case{false, 0}})
    {
        // A new capture for each round keeps the entry logged in the first round out of the second
        // round's count, which has to be 0.
        CapturedLog log;
        ManagedObjectPtr exception = nullptr;
        ManagedMethodCall call;
        call.ConstructForMethod(Method("ThrowInt", 0));
        call.SetLogExceptions(c.logExceptions);
        call.SetLogContextInstanceID(77);
        // A result of 0 could also be a genuine return value, so callers must look at the
        // exception slot to tell a failure. The next check does the same.
        EXPECT_EQ(0, call.InvokeReturningInt(&exception));
        ASSERT_NE(nullptr, exception);
        EXPECT_STREQ("InvalidOperationException", scripting::GetClassName(scripting::GetObjectClass(exception)));
        EXPECT_EQ(c.logged, log.Count("InvalidOperationException: thrown on purpose"));
        // The record is pointed at another method and used again. Logging is now switched off in
        // both rounds, because the remaining checks concern only the failure values: false, an
        // empty string and null.
        call.ConstructForMethod(Method("Throw", 0));
        call.SetLogExceptions(false);
        EXPECT_FALSE(call.InvokeReturningBool(&exception));
        EXPECT_TRUE(call.InvokeReturningString(&exception).empty());
        EXPECT_EQ(nullptr, call.Invoke(&exception));
        EXPECT_NE(nullptr, exception);
    }
}

TEST_F(ManagedMethodCallTest, CheckedCallsRefuseWhatCannotBeCalled)
{
    ManagedObjectPtr instance = scripting::CreateObject(derived);
    ManagedObjectPtr constructorException = nullptr;
    ManagedObjectPtr thing = scripting::CreateObjectAndConstruct(TestClass("Thing"), &constructorException);
    ManagedObjectPtr unrelated = scripting::CreateObject(TestClass("Unrelated"));
    struct Case
    {
        const char* name;
        ManagedMethodPtr method;
        ManagedObjectPtr target;
        int arguments; // 0: none, 1: int 1, 2: ints 1 and 2, 3: thing, 4: unrelated, 5: null object
        bool called;
        // An empty text means that the log must stay completely empty, not that the message does
        // not matter.
        const char* logged;
    };
    const Case cases[] = {
        {"null method", nullptr, nullptr, 0, false, "Failed to call function because it was null"},
        {"too few", Method("Add", 2), nullptr, 1, false, ""},
        {"too many", Method("Add", 2), nullptr, 0, false, ""},
        {"matching", Method("Add", 2), nullptr, 2, true, ""},
        {"related object", Method("TakeThing", 1), nullptr, 3, true, ""},
        {"unrelated object", Method("TakeThing", 1), nullptr, 4, false, ""},
        {"null object", Method("TakeThing", 1), nullptr, 5, true, ""},
        {"instance without object", Method("Instance", 0), nullptr, 0, false,
            "Failed to call instance function Instance because the no object was provided"},
        {"static with object", Method("Add", 2), instance, 2, false,
            "Failed to call static function Add because an object was provided"},
        {"instance", Method("Instance", 0), instance, 0, true, ""},
    };
    for (const Case& c : cases)
    {
        CapturedLog log;
        ManagedMethodCall call;
        // One form of construction serves all rows: a null target stands for a static call, and a
        // null method is accepted here and refused only when the call is checked.
        call.ConstructForInstanceMethod(c.target, c.method);
        if (c.arguments == 1 || c.arguments == 2)
            call.AddInt(1);
        if (c.arguments == 2)
            call.AddInt(2);
        if (c.arguments == 3)
            call.AddObject(thing);
        if (c.arguments == 4)
            call.AddObject(unrelated);
        if (c.arguments == 5)
            call.AddNullObject();
        // This check already writes the refusal to the log. InvokeChecked below then repeats it,
        // which is why the expected count further down is 2 and not 1.
        EXPECT_EQ(c.called, call.CanInvoke()) << c.name;
        ManagedObjectPtr result = call.InvokeChecked(nullptr);
        // The result can stand for "was called" because each row that may be called uses a method
        // returning a non-null object. A method without a result would need another sign.
        EXPECT_EQ(c.called, result != nullptr) << c.name;
        if (c.logged[0] == '\0')
        {
            // Refusals over the number or the type of arguments are silent; the rows with a text
            // are those about a null method or a target that does not fit.
            EXPECT_EQ("", log.Text()) << c.name;
        }
        else
        {
            EXPECT_EQ(2u, log.Count(c.logged)) << c.name << ": " << log.Text();
        }
    }
    // A plain invoke does not check: the static method runs with the object given.
    ManagedObjectPtr exception = nullptr;
    ManagedMethodCall plain;
    // The checked path refuses this same pairing of a static method with an object. Here the
    // target does no harm and the sum 4 + 5 = 9 comes back.
    plain.ConstructForInstanceMethod(instance, Method("Add", 2));
    plain.AddInt(4);
    plain.AddInt(5);
    EXPECT_EQ(9, plain.InvokeReturningInt(&exception));
}

TEST_F(ManagedMethodCallTest, ClampingDropsSurplusArguments)
{
    ManagedMethodCall call;
    call.ConstructForMethod(Method("Negate", 1));
    // Two arguments are given to a method with one parameter, so the checked call refuses.
    // Clamping cuts the count from 2 to 1 and keeps the first argument, after which Negate(true)
    // yields false.
    call.AddBoolean(true);
    call.AddInt(5);
    EXPECT_EQ(nullptr, call.InvokeChecked(nullptr));
    call.ClampArgumentCount();
    EXPECT_EQ(1, call.GetCount());
    ManagedObjectPtr result = call.InvokeChecked(nullptr);
    ASSERT_NE(nullptr, result);
    // False could equally be the fallback for a missing result, so the line above must first
    // establish that there is one.
    EXPECT_FALSE(scripting::UnboxBooleanOrFalse(result));
}

TEST_F(ManagedMethodCallTest, CopiesHoldTheirOwnByValueArguments)
{
    int32_t value = 10;
    ManagedObjectPtr thing = scripting::CreateObject(TestClass("Thing"));
    ManagedCallArguments source;
    source.AddInt(value);
    source.AddInt(value);
    // Changing the variable after it was added must not reach the record: AddInt has stored the
    // 10, not the address of the variable. Out references, in contrast, are written through their
    // address.
    value = 99;
    source.AddObject(thing);
    source.AddBoolean(true);
    EXPECT_EQ(10, source.GetIntAt(0));
    // Equal values still get separate storage, so writing through one argument's pointer cannot
    // change the other.
    EXPECT_NE(source.GetArgumentPointer(0), source.GetArgumentPointer(1));
    ManagedCallArguments copy(source);
    ASSERT_EQ(4, copy.GetCount());
    // Index 2 is left out because it holds an object. For an object the argument pointer is the
    // reference itself, so source and copy rightly share it, while by-value arguments must each
    // have storage of their own.
    for (int i : {0, 1, 3})
    {
        EXPECT_NE(source.GetArgumentPointer(i), copy.GetArgumentPointer(i)) << i;
        EXPECT_EQ(copy.GetArgumentKind(i), source.GetArgumentKind(i));
    }
    EXPECT_EQ(10, *static_cast<int32_t*>(copy.GetArgumentPointer(0)));
    EXPECT_EQ(thing, copy.GetArgumentPointer(2));
    EXPECT_TRUE(copy.GetBooleanAt(3));
    *static_cast<int32_t*>(copy.GetArgumentPointer(1)) = 5;
    // The copy's second value has just been set to 5 through its pointer. The source must still
    // hold 10, which would fail if the copied pointers still led into the source's storage.
    EXPECT_EQ(10, source.GetIntAt(1));
    ManagedCallArguments assigned;
    assigned = copy;
    // Assigning a record to itself through a second name must not destroy the values while they
    // are being copied. The 5 written into the copy has to survive both assignments.
    ManagedCallArguments& same = assigned;
    assigned = same;
    EXPECT_EQ(5, *static_cast<int32_t*>(assigned.GetArgumentPointer(1)));
    ManagedCallArguments single;
    // Takes a single argument from the middle of another list. It lands at index 0 of the new list
    // and keeps its kind.
    single.AppendCopyOf(source, 2);
    EXPECT_EQ(kArgumentObject, single.GetArgumentKind(0));
}

TEST_F(ManagedMethodCallTest, StaticCallsByClassAndName)
{
    int32_t a = 20;
    int32_t b = 22;
    // These calls take a bare array with the address of each value, with no record in between. The
    // values must therefore outlive the call, including the one made from the worker thread below.
    void* arguments[] = {&a, &b};
    ManagedObjectPtr result = scripting::CallStaticMethod(derived, "Add", arguments);
    ASSERT_NE(nullptr, result);
    EXPECT_EQ(42, *static_cast<int32_t*>(scripting::Unbox(result)));
    void* none[] = {nullptr};
    // A managed boolean parameter takes one byte, hence the one-byte variable whose address is
    // passed.
    uint8_t forceFullCollection = 0;
    void* memoryArguments[] = {&forceFullCollection};
    EXPECT_NE(nullptr, scripting::CallStaticMethodInNamespace("GC", "System", "GetTotalMemory", memoryArguments));

    CapturedLog log;
    EXPECT_EQ(nullptr, scripting::CallStaticMethod(derived, "Nope", none));
    EXPECT_TRUE(log.Contains("Couldn't call method Nope in class Derived because it wasn't found."));
    EXPECT_EQ(nullptr, scripting::CallStaticMethodByClassName("Nowhere", "Nope", none));
    EXPECT_TRUE(log.Contains("Couldn't call method Nope because the class Nowhere or method couldn't be found."));
    ManagedObjectPtr exception = nullptr;
    EXPECT_EQ(nullptr, scripting::CallStaticMethodInNamespace("Nowhere", "System", "Nope", none, &exception));
    EXPECT_TRUE(log.Contains("Couldn't call method Nope because the class Nowhere couldn't be found."));
    EXPECT_EQ(nullptr, scripting::CallStaticMethod(derived, "Throw", none, &exception));
    EXPECT_NE(nullptr, exception);
    // The exception is logged even though the caller gave a slot for it: this path does both.
    EXPECT_TRUE(log.Contains("thrown on purpose"));

    // Starts as a non-null dummy value, so that the null found after the join must have been
    // written by the worker.
    ManagedObjectPtr fromWorker = reinterpret_cast<ManagedObjectPtr>(uintptr_t(1));
    // The new thread has never been attached to the runtime, so even a valid call is refused there
    // with a log entry. Joining first makes its result safe to read here.
    std::thread worker([&] { fromWorker = scripting::CallStaticMethod(derived, "Add", arguments); });
    worker.join();
    EXPECT_EQ(nullptr, fromWorker);
    EXPECT_TRUE(log.Contains("Thread is not attached to scripting runtime"));
}

TEST_F(ManagedMethodCallTest, TheNamespaceCallsReportAMissingClassOrMethodEachInItsOwnWords)
{
    // The call with a caller exception slot has one message for a missing class and
    // a missing method alike; the plain call names both.
    void* none[] = {nullptr};
    // GC does exist in System, so its rows miss only the method, while the Nowhere rows miss the
    // class. Comparing the pairs shows which message each overload uses.
    const struct
    {
        const char* className;
        const char* methodName;
        bool withSlot;
        const char* message;
    } cases[] = {
        {"Nowhere", "Nope", true, "Couldn't call method Nope because the class Nowhere couldn't be found."},
        {"GC", "Nope", true, "Couldn't call method Nope because the class GC couldn't be found."},
        {"Nowhere", "Nope", false, "Couldn't call method Nope because the class Nowhere or method couldn't be found."},
        {"GC", "Nope", false, "Couldn't call method Nope because the class GC or method couldn't be found."},
    };
    for (const auto& c : cases)
    {
        CapturedLog log;
        ManagedObjectPtr exception = nullptr;
        // The two overloads differ only in the trailing slot. A failed lookup is reported through
        // the log alone, so the slot must stay null even when it is passed.
        ManagedObjectPtr result = c.withSlot ? scripting::CallStaticMethodInNamespace(c.className, "System", c.methodName, none, &exception)
                                             : scripting::CallStaticMethodInNamespace(c.className, "System", c.methodName, none);
        EXPECT_EQ(nullptr, result) << c.message;
        EXPECT_TRUE(log.Contains(c.message)) << c.message;
        EXPECT_EQ(nullptr, exception) << c.message;
    }
}

TEST_F(ManagedMethodCallTest, StringArgumentsOfInternalCalls)
{
    ManagedStringPtr text = scripting::CreateString("argument");
    EngineString output;
    // Takes the address of the string reference, not the reference itself.
    scripting::MarshalStringArgument(output, &text);
    EXPECT_STREQ("argument", output.c_str());
    ManagedStringPtr none = nullptr;
    // The output still holds "argument" from the first call. It must be emptied for a null string,
    // not left as it was.
    scripting::MarshalStringArgument(output, &none);
    EXPECT_TRUE(output.empty());
}

class MonoManager;
// A pointer compared with null is all that is needed, so the forward declaration of the class is
// enough.
MonoManager* GetLoadedTestMonoManager();

TEST(ManagedStaticCallTest, ClassNamesAreFoundInTheLoadedAssembliesAfterTheCoreLibrary)
{
    // Has to come first: the classes looked up below live in assemblies that the manager loads.
    // Without the fixture, this call is also what brings the runtime up.
    ASSERT_NE(nullptr, GetLoadedTestMonoManager());
    ManagedObjectPtr count = scripting::CallStaticMethodByClassName("ClassLibraryInitializer", "GetInitCount", nullptr);
    ASSERT_NE(nullptr, count);
    // Only a lower bound is set, so the test holds however often the initializer has run in this
    // process. The methods called here take no parameters, hence the null argument arrays.
    EXPECT_LE(1, *static_cast<int32_t*>(scripting::Unbox(count)));
    ManagedObjectPtr folder =
        scripting::CallStaticMethodInNamespace("StackTraceUtility", "QuarnEngine", "GetProjectFolder", nullptr);
    EXPECT_NE(nullptr, folder);
}
