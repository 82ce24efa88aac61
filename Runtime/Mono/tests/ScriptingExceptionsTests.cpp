/*
 * Checks how native code raises managed exceptions, which class and message they carry, and how a
 * file and line are read from stack trace text. Several tests call static methods of a managed
 * Wrapper class, which return the outcome as text, so the way from the native raise to the managed
 * side is covered. Exceptions created directly are read by invoking their message getter instead.
 * The stack trace test changes the engine's current directory and must put it back at its end.
 */
#include "Runtime/Mono/ScriptingExceptions.h"

#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/tests/TestInternalCalls.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/VirtualFileSystem.h"

#include <gtest/gtest.h>

#include <string>

class MonoManager;
MonoManager* GetLoadedTestMonoManager();

namespace
{
class ScriptingExceptionsTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(EnsureTestRuntime()); }

    // Runs a static string method of QuarnTests.Wrapper with the given arguments.
    std::string CallWrapper(const char* method, void** arguments, int count)
    {
        // The parameter count takes part in the lookup, so it has to match the number of entries
        // in arguments.
        ManagedMethodPtr found = scripting::FindMethod(TestClass("Wrapper"), method, count);
        // ASSERT macros cannot be used in a function that returns a value, so a failed lookup is
        // recorded here and the function returns by hand before the invoke.
        EXPECT_NE(nullptr, found) << method;
        if (found == nullptr)
            return "";
        MonoObject* exception = nullptr;
        MonoObject* result = mono_runtime_invoke(found, nullptr, arguments, &exception);
        // The wrapper methods report exceptions in their returned text, so one that escapes to
        // this point is itself a failure.
        EXPECT_EQ(nullptr, exception);
        // The std::string copies the characters before the temporary engine string is destroyed.
        return scripting::ConvertStringToUTF8(reinterpret_cast<ManagedStringPtr>(result)).c_str();
    }

    // Gives text of the form "full class name:message". For example, "SecurityException" with "bad
    // state" gives text starting with "System.Security.SecurityException:bad state".
    std::string Raise(const char* className, const std::string& message)
    {
        // Mono takes reference-type arguments as the object pointers themselves, not as pointers
        // to them.
        void* arguments[] = {scripting::CreateString(className), scripting::CreateString(message.c_str())};
        return CallWrapper("RaiseMessage", arguments, 2);
    }
};

// Reads the message as managed code would see it. mono_runtime_invoke does no virtual dispatch, so
// the getter is first resolved to the override of the object's own class.
std::string MessageOf(ManagedExceptionPtr exception)
{
    MonoObject* object = reinterpret_cast<MonoObject*>(exception);
    ManagedMethodPtr getter = scripting::FindMethod(mono_object_get_class(object), "get_Message", 0);
    MonoObject* thrown = nullptr;
    MonoObject* message = mono_runtime_invoke(mono_object_get_virtual_method(object, getter), object, nullptr, &thrown);
    return scripting::ConvertStringToUTF8(reinterpret_cast<ManagedStringPtr>(message)).c_str();
}
} // namespace

TEST_F(ScriptingExceptionsTest, InternalCallsRaiseNamedExceptionsIntoTheCallingScript)
{
    // QuarnException comes from the engine assembly the MonoManager loads.
    ASSERT_NE(nullptr, GetLoadedTestMonoManager());
    // The left side is the short name passed in, the right side the full name expected back, which
    // also pins the namespace each class is found in.
    const std::pair<const char*, const char*> cases[] = {
        {"InvalidOperationException", "System.InvalidOperationException:bad state"},
        {"IndexOutOfRangeException", "System.IndexOutOfRangeException:bad state"},
        {"NotSupportedException", "System.NotSupportedException:bad state"},
        {"SecurityException", "System.Security.SecurityException:bad state"},
        {"ObjectDisposedException", "System.ObjectDisposedException:bad state"},
        {"QuarnException", "QuarnEngine.QuarnException:bad state"},
    };
    for (const auto& c : cases)
    {
        const std::string result = Raise(c.first, "bad state");
        // A position of 0 means that the result starts with the expected text; anything after it
        // is accepted.
        EXPECT_EQ(0u, result.find(c.second)) << result;
    }
    EXPECT_EQ(0u, Raise("ArgumentNullException", "").find("System.ArgumentNullException:")) ;
    // The argument here is empty, so the word "parameter" must come from the exception's own text.
    EXPECT_NE(std::string::npos, Raise("ArgumentNullException", "").find("parameter"));
}

TEST_F(ScriptingExceptionsTest, MessagesAreCutAt5119Bytes)
{
    // 6000 bytes go in and 5119 come out, so 881 are dropped. The text is ASCII, so bytes and
    // characters count alike.
    const std::string result = Raise("ArgumentException", std::string(6000, 'm'));
    const std::string prefix = "System.ArgumentException:";
    // This must stop the test on failure, because substr throws when the result is shorter than
    // the prefix.
    ASSERT_EQ(0u, result.find(prefix));
    EXPECT_EQ(std::string(5119, 'm'), result.substr(prefix.size()));
    EXPECT_EQ(std::string(5119, 'n'), MessageOf(scripting::CreateArgumentException("%s", std::string(6000, 'n').c_str())));
}

TEST_F(ScriptingExceptionsTest, NullArgumentsAndLostNativeObjectsRaiseDifferentNullReferenceExceptions)
{
    // An array with one null entry passes a managed null as the argument.
    void* nullText[] = {nullptr};
    EXPECT_EQ("NullReferenceException:(null)", CallWrapper("LengthMessage", nullText, 1));
    void* someText[] = {scripting::CreateString("four")};
    EXPECT_EQ("4", CallWrapper("LengthMessage", someText, 1));

    TestNativeObject native = {12};
    ManagedObjectPtr wrapper = scripting::CreateObject(TestClass("Wrapper"));
    void* arguments[] = {wrapper};
    // The wrapper points at a variable on this stack, so it must not be used with that pointer
    // after the test ends; the reset to null below sees to that.
    scripting::SetWrapperNativePointer(wrapper, &native);
    EXPECT_EQ("none", CallWrapper("MessageOf", arguments, 1));
    scripting::SetWrapperNativePointer(wrapper, nullptr);
    // The message is empty here but "(null)" for the null argument above, which tells the two
    // cases apart.
    EXPECT_EQ("NullReferenceException:", CallWrapper("MessageOf", arguments, 1));
}

TEST_F(ScriptingExceptionsTest, CreatedExceptionsKeepTheirClassAndMessage)
{
    EXPECT_STREQ("InvalidOperationException",
        scripting::GetClassName(scripting::GetObjectClass(
            scripting::AsManagedObject(scripting::CreateInvalidOperationException("x %d", 1)))));
    EXPECT_EQ("x 1", MessageOf(scripting::CreateInvalidOperationException("x %d", 1)));
    EXPECT_EQ("", MessageOf(scripting::CreateNullReferenceExceptionForObject(nullptr)));
    EXPECT_EQ("idx", MessageOf(scripting::CreateIndexOutOfRangeException("idx")));
    // The class puts its own words around the name, so the name is searched for and not compared
    // whole.
    EXPECT_NE(std::string::npos, MessageOf(scripting::CreateArgumentNullException("name")).find("name"));
}

TEST_F(ScriptingExceptionsTest, TheFileAndLineOfAStackTrace)
{
    // When found is false, file and line hold the values preset in the loop, which shows that a
    // failed search leaves both outputs alone.
    struct Case
    {
        const char* trace;
        bool found;
        const char* file;
        int32_t line;
    };
    const EngineString previous = GetCurrentDirectory();
    VirtualFileSystem::SetCurrentDirectory("/home/player/Game");
    const std::string current = GetCurrentDirectory().c_str();
    ASSERT_EQ("/home/player/Game", current);
    const std::string inside = "Thing.Update () (at " + current + "/Assets/Own.cs:31)\n";
    // A relative path is preferred to a foreign absolute one: the second row passes over C:\build
    // and gives Assets/Player.cs, 12. With nothing better the absolute path is used, as for
    // Only.cs. Backslashes become slashes, and a line that is not a number gives 0 but still
    // counts as found. An entry with no colon, or with nothing after "(at ", is no match.
    const Case cases[] = {
        {"Player.Update () (at Assets/Scripts/Player.cs:42)\n", true, "Assets/Scripts/Player.cs", 42},
        {"Engine.Call () (at C:\\build\\Engine\\Call.cs:7)\nPlayer.Update () (at Assets\\Player.cs:12)\n", true,
            "Assets/Player.cs", 12},
        {"First () (at Assets/First.cs:1)\nSecond () (at Assets/Second.cs:2)\n", true, "Assets/First.cs", 1},
        {"Only () (at C:/build/Only.cs:9)\n", true, "C:/build/Only.cs", 9},
        {"NoDigits () (at Assets/Bad.cs:x)\n", true, "Assets/Bad.cs", 0},
        {inside.c_str(), true, "", 31},
        {"Player.Update ()\n", false, "untouched", -5},
        {"Player.Update () (at ", false, "untouched", -5},
        {"Player.Update () (at Assets/NoColon.cs)\n", false, "untouched", -5},
    };
    for (const Case& c : cases)
    {
        EngineString file("untouched");
        int32_t line = -5;
        EXPECT_EQ(c.found, scripting::ExtractFileAndLineFromStackTrace(c.trace, &line, file)) << c.trace;
        // This compares pointers, not text: it picks out the row built from inside, whose expected
        // path depends on the current directory.
        const std::string expected = c.trace == inside.c_str() ? current + "/Assets/Own.cs" : c.file;
        EXPECT_EQ(expected, file.c_str()) << c.trace;
        EXPECT_EQ(c.line, line) << c.trace;
    }
    // Without a current directory the first entry stands.
    VirtualFileSystem::SetCurrentDirectory("");
    EngineString file;
    int32_t line = 0;
    // The same trace gave Assets/Player.cs and 12 above, while the directory was set.
    EXPECT_TRUE(scripting::ExtractFileAndLineFromStackTrace(cases[1].trace, &line, file));
    EXPECT_STREQ("C:/build/Engine/Call.cs", file.c_str());
    // The directory outlives the test, so later tests would otherwise run with an empty one.
    VirtualFileSystem::SetCurrentDirectory(previous.c_str());
}
