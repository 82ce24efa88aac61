/*
 * Checks object creation and construction, boxing, string conversion in both directions, and
 * arrays, against a running managed runtime. In places results are read from raw memory, which
 * ties the expected numbers to the object layout of a 64-bit runtime. For strings, a counter
 * swapped in for the runtime's conversion function shows which conversion path was taken. Tests
 * with malformed strings capture the log to see which conversion reports them.
 */
#include "Runtime/Mono/ScriptingAPI.h"

#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/tests/TestRuntime.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace
{
class ScriptingObjectsTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(EnsureTestRuntime()); }
};

// Reads the field directly behind the 16-byte object header, without the field API. It fits only
// objects whose first field is a 32-bit integer, and thing must not be null.
int32_t NumberOf(ManagedObjectPtr thing)
{
    return *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(thing) + 16);
}

std::u16string Repeat(char16_t unit, size_t count)
{
    return std::u16string(count, unit);
}

// No length is passed on, so the text must end in a zero unit, which c_str() supplies.
ManagedStringPtr FromUTF16(const std::u16string& text)
{
    return scripting::CreateStringFromUTF16(reinterpret_cast<const uint16_t*>(text.c_str()));
}
} // namespace

TEST_F(ScriptingObjectsTest, ObjectsAreCreatedWithOrWithoutTheirOwnParameterlessConstructor)
{
    ManagedClassPtr thing = TestClass("Thing");
    // CreateObject only allocates: the field is still 0, while the constructor run below sets it
    // to 7.
    EXPECT_EQ(0, NumberOf(scripting::CreateObject(thing)));
    // The slot starts with a value that is not null and is never dereferenced, so finding null
    // later proves that the call wrote to it.
    ManagedObjectPtr exception = reinterpret_cast<ManagedObjectPtr>(uintptr_t(1));
    ManagedObjectPtr constructed = scripting::CreateObjectAndConstruct(thing, &exception);
    EXPECT_EQ(7, NumberOf(constructed));
    EXPECT_EQ(nullptr, exception);
    EXPECT_EQ(thing, scripting::GetObjectClass(constructed));

    // Only a constructor with parameters: nothing runs and the exception slot is null.
    exception = reinterpret_cast<ManagedObjectPtr>(uintptr_t(1));
    ManagedObjectPtr other = scripting::CreateObject(TestClass("OnlyParameterizedConstructor"));
    scripting::RunDefaultConstructor(other, &exception);
    EXPECT_EQ(nullptr, exception);

    // A throwing constructor leaves its exception; the object is still returned.
    ManagedObjectPtr thrown = nullptr;
    ManagedObjectPtr failed = scripting::CreateObjectAndConstruct(TestClass("ThrowingConstructor"), &thrown);
    EXPECT_NE(nullptr, failed);
    ASSERT_NE(nullptr, thrown);
    EXPECT_STREQ("ArgumentException", scripting::GetClassName(scripting::GetObjectClass(thrown)));
}

TEST_F(ScriptingObjectsTest, TheConstructorOnAnUnattachedThreadLogsAndClearsTheExceptionSlot)
{
    // The object is made on the attached test thread; only the constructor call moves to the
    // worker.
    ManagedObjectPtr object = scripting::CreateObject(TestClass("Thing"));
    ManagedObjectPtr exception = reinterpret_cast<ManagedObjectPtr>(uintptr_t(1));
    CapturedLog log;
    std::thread worker([&] { scripting::RunDefaultConstructor(object, &exception); });
    // The worker uses object and exception by reference, so it has to finish before they are read.
    worker.join();
    EXPECT_EQ(nullptr, exception);
    // The value is 0 and not 7, so the constructor did not run.
    EXPECT_EQ(0, NumberOf(object));
    EXPECT_TRUE(log.Contains("Thread is not attached to scripting runtime"));
}

TEST_F(ScriptingObjectsTest, BoxingAndUnboxingByTypeKind)
{
    int32_t value = 41;
    ManagedObjectPtr boxed = scripting::BoxValue(CoreClass("System", "Int32"), &value);
    EXPECT_EQ(41, *static_cast<int32_t*>(scripting::Unbox(boxed)));
    EXPECT_EQ(41, scripting::UnboxInt32OrMinusOne(boxed));
    // The kind of the boxed value is checked before its bytes are read: an Int32 of 41 does not
    // pass for true, and a Boolean gives -1 when asked for as an Int32.
    EXPECT_FALSE(scripting::UnboxBooleanOrFalse(boxed));
    uint8_t flag = 1;
    ManagedObjectPtr boxedFlag = scripting::BoxValue(CoreClass("System", "Boolean"), &flag);
    EXPECT_TRUE(scripting::UnboxBooleanOrFalse(boxedFlag));
    EXPECT_EQ(-1, scripting::UnboxInt32OrMinusOne(boxedFlag));
    EXPECT_EQ(-1, scripting::UnboxInt32OrMinusOne(nullptr));
    EXPECT_FALSE(scripting::UnboxBooleanOrFalse(nullptr));
    EXPECT_EQ(std::string("text"),
        scripting::ObjectToUTF8IfString(scripting::AsManagedObject(scripting::CreateString("text"))).c_str());
    // A value that is not a string gives empty text; it is not formatted as "41".
    EXPECT_TRUE(scripting::ObjectToUTF8IfString(boxed).empty());
    // The 16-byte header plus the 4-byte value makes 20.
    EXPECT_EQ(20u, scripting::GetObjectSize(boxed));
}

TEST_F(ScriptingObjectsTest, StringsConvertTheSameOnEitherSideOfTheShortAsciiPath)
{
    struct Case
    {
        std::u16string units;
        std::string utf8;
    };
    // The short path ends at 256 units, so 256 and 257 lie on either side of it. The row of 255
    // letters plus one accent has 256 units but 257 bytes, with its only non-ASCII unit in last
    // place.
    const Case cases[] = {
        {u"", ""},
        {u"Player", "Player"},
        {Repeat(u'a', 256), std::string(256, 'a')},
        {Repeat(u'b', 257), std::string(257, 'b')},
        {Repeat(u'c', 255) + u"\u00e9", std::string(255, 'c') + "\xc3\xa9"},
        {u"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
    };
    for (const Case& c : cases)
    {
        ManagedStringPtr string = FromUTF16(c.units);
        // The length counts UTF-16 units, so the emoji has length 2 although it is one character
        // and four UTF-8 bytes.
        EXPECT_EQ(static_cast<int32_t>(c.units.size()), scripting::GetStringLength(string));
        EXPECT_EQ(c.utf8, scripting::ConvertStringToUTF8(string).c_str()) << c.utf8.size();
        EngineString checked;
        EXPECT_EQ(c.utf8, scripting::ConvertStringToUTF8Checked(checked, string).c_str());
        EXPECT_EQ(c.utf8, scripting::ConvertStringToUTF8(scripting::CreateString(c.utf8.c_str())).c_str());
        // The length passed is in UTF-8 bytes: the three-unit accented word passes 5.
        EXPECT_EQ(c.utf8, scripting::ConvertStringToUTF8(scripting::CreateStringWithLength(
                              c.utf8.c_str(), static_cast<int32_t>(c.utf8.size()))).c_str());
    }
    EXPECT_TRUE(scripting::ConvertStringToUTF8(nullptr).empty());
    EXPECT_EQ(0, scripting::GetStringLength(nullptr));
}

namespace
{
// Counts the runtime's heap conversions while it lives.
class RuntimeConversionCounter
{
public:
    // mono_string_to_utf8 is a function pointer variable, so it can be replaced. Only one counter
    // may live at a time: a second would store Counted as the original, and Counted would then
    // call itself without end.
    RuntimeConversionCounter()
    {
        s_Calls = 0;
        s_Original = mono_string_to_utf8;
        mono_string_to_utf8 = &Counted;
    }
    // The destructor puts the original back even when a test leaves its scope early.
    ~RuntimeConversionCounter() { mono_string_to_utf8 = s_Original; }
    int Calls() const { return s_Calls; }

private:
    // It has to be static to fit a plain function pointer, which is why the count and the original
    // are static too. It passes the call on, so results do not change.
    static char* Counted(MonoString* string)
    {
        ++s_Calls;
        return s_Original(string);
    }
    static inline int s_Calls = 0;
    static inline char* (*s_Original)(MonoString*) = nullptr;
};
} // namespace

// Up to 256 UTF-16 units, ASCII or not, are converted without the runtime's conversion;
// longer strings and unpaired surrogates go through it, and give the same result.
TEST_F(ScriptingObjectsTest, ShortStringsAreConvertedWithoutTheRuntimesConversion)
{
    // runtimeCalls is the number expected for a single conversion.
    struct Case
    {
        const char* name;
        std::u16string units;
        std::string utf8;
        int runtimeCalls;
    };
    // 256 three-byte units make 768 bytes of UTF-8 and still take the short path, so the limit
    // counts units and not bytes.
    const Case cases[] = {
        {"ascii", u"Player", "Player", 0},
        {"accents", u"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9", 0},
        {"three-byte units at the limit", Repeat(u'\u20ac', 256), [] {
             // The text is built in a loop because the std::string fill constructor can repeat
             // only a single byte.
             std::string text;
             for (int i = 0; i < 256; ++i)
                 text += "\xe2\x82\xac";
             return text;
         }(), 0},
        {"surrogate pairs", u"a\U0001F600b", "a\xf0\x9f\x98\x80" "b", 0},
        {"past the limit", Repeat(u'\u00e9', 257), [] {
             std::string text;
             for (int i = 0; i < 257; ++i)
                 text += "\xc3\xa9";
             return text;
         }(), 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ManagedStringPtr string = FromUTF16(c.units);
        // A new counter for each row starts again from 0.
        RuntimeConversionCounter counter;
        EXPECT_EQ(c.utf8, scripting::ConvertStringToUTF8(string).c_str());
        EngineString checked;
        EXPECT_EQ(c.utf8, scripting::ConvertStringToUTF8Checked(checked, string).c_str());
        // Two conversions run in each row, the plain and the checked one, hence the factor of two.
        EXPECT_EQ(2 * c.runtimeCalls, counter.Calls());
    }

    // An unpaired surrogate, in the middle or last, is left to the runtime, which
    // refuses it: the checked conversion still reports the invalid string.
    const uint16_t loneLow[] = {'a', 0xDC00, 'b', 0};
    // A high surrogate needs a low one after it; here the terminator follows, which covers the
    // check at the end of the string.
    const uint16_t lastHigh[] = {'a', 0xD800, 0};
    for (const uint16_t* units : {loneLow, lastHigh})
    {
        ManagedStringPtr invalid = scripting::CreateStringFromUTF16(units);
        RuntimeConversionCounter counter;
        // The log is created inside the loop, so the count of one message below applies to each
        // string separately.
        CapturedLog log;
        // The old content shows that a failed conversion empties its output and does not leave it
        // alone.
        EngineString checked("stale");
        scripting::ConvertStringToUTF8Checked(checked, invalid);
        EXPECT_EQ(1, counter.Calls());
        EXPECT_TRUE(checked.empty()) << checked.c_str();
        EXPECT_EQ(1u, log.Count("Error: UTF-16 to UTF-8 conversion failed because the input string is invalid"));
    }
}

TEST_F(ScriptingObjectsTest, StringCreationSharesTheEmptyStringAndCutsFormattedText)
{
    // These compare pointers: the empty string is one shared object, while two calls with "a" give
    // two objects.
    EXPECT_EQ(scripting::CreateString(""), scripting::CreateString(""));
    EXPECT_EQ(scripting::CreateString(""), FromUTF16(u""));
    EXPECT_NE(scripting::CreateString("a"), scripting::CreateString("a"));
    const std::string longText(6000, 'x');
    ManagedStringPtr formatted = scripting::CreateStringFormatted("%s", longText.c_str());
    // Formatted text is cut at 5119 bytes, so 881 of the 6000 characters are lost.
    EXPECT_EQ(5119, scripting::GetStringLength(formatted));
    ManagedStringPtr empty = nullptr;
    EXPECT_EQ(empty = scripting::SetEmptyString(&empty), empty);
    EXPECT_EQ(0, scripting::GetStringLength(empty));
}

TEST_F(ScriptingObjectsTest, AnInvalidStringIsEmptyAndOnlyTheCheckedConversionSaysSo)
{
    // A high surrogate followed by an ordinary letter is invalid UTF-16.
    const uint16_t loneSurrogate[] = {0xD800, 'a', 0};
    ManagedStringPtr invalid = scripting::CreateStringFromUTF16(loneSurrogate);
    CapturedLog log;
    EngineString plain = scripting::ConvertStringToUTF8(invalid);
    EXPECT_TRUE(plain.empty()) << plain.c_str();
    // This must come before the checked conversion, which writes its message to the same log.
    EXPECT_FALSE(log.Contains("conversion failed"));
    EngineString checked("stale");
    scripting::ConvertStringToUTF8Checked(checked, invalid);
    EXPECT_TRUE(checked.empty());
    EXPECT_EQ(1u, log.Count("Error: UTF-16 to UTF-8 conversion failed because the input string is invalid"));
}

TEST_F(ScriptingObjectsTest, ArraysAndTheirElements)
{
    ManagedClassPtr int32 = CoreClass("System", "Int32");
    // The arguments after the class are the element size in bytes and then the length.
    ManagedArrayPtr numbers = scripting::CreateArray(int32, 4, 3);
    EXPECT_EQ(3, scripting::GetArrayLength(numbers));
    EXPECT_EQ(4, scripting::GetArrayElementSize(int32));
    EXPECT_EQ(4, scripting::GetArrayClassElementSize(scripting::GetArrayClass(int32, 1)));
    *static_cast<int32_t*>(scripting::GetArrayElementAddress(numbers, 2, 4)) = 9;
    // Elements start 32 bytes into an array on a 64-bit runtime, so index 2 lies at 32 + 2 * 4 =
    // 40.
    EXPECT_EQ(9, reinterpret_cast<int32_t*>(reinterpret_cast<char*>(numbers) + 32)[2]);
    EXPECT_EQ(0, scripting::GetArrayLength(nullptr));

    ManagedArrayPtr strings = scripting::CreateArray(CoreClass("System", "String"), 8, 2);
    scripting::SetArrayStringElement(strings, 1, scripting::CreateString("second"));
    EXPECT_EQ(std::string("second"), scripting::ConvertStringToUTF8(scripting::GetArrayStringElement(strings, 1)).c_str());
    // A new array of references holds null until an element is set.
    EXPECT_EQ(nullptr, scripting::GetArrayObjectElement(strings, 0));
    // The address is plain arithmetic with no bounds check: index -1 gives the place 8 bytes
    // before the first element. Callers have to keep the index in range themselves.
    EXPECT_EQ(reinterpret_cast<char*>(scripting::GetArrayFirstElementAddress(strings)) - 8,
        reinterpret_cast<char*>(scripting::GetArrayObjectElementAddress(strings, -1)));

    ManagedArrayPtr grid = scripting::CreateArray2D(int32, 4, 3, 5);
    EXPECT_EQ(2, mono_class_get_rank(scripting::GetObjectClass(scripting::AsManagedObject(grid))));
    // The length of an array with several dimensions is the total number of elements: 3 * 5 = 15
    // here, and 2 * 3 * 4 = 24 for the cube.
    EXPECT_EQ(15, scripting::GetArrayLength(grid));
    ManagedArrayPtr cube = scripting::CreateArray3D(int32, 4, 2, 3, 4);
    EXPECT_EQ(3, mono_class_get_rank(scripting::GetObjectClass(scripting::AsManagedObject(cube))));
    EXPECT_EQ(24, scripting::GetArrayLength(cube));
}
