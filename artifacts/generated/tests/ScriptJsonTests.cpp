// Script objects to and from JSON: the converter tables of the JSON kinds, the field
// forms, arrays, nested objects, references and callbacks through the drivers, and
// JsonUtility from scripts (JsonProbe.cs).
#include "Runtime/Mono/tests/TestRuntime.h"
#include "artifacts/generated/tests/BindingProbeAssemblies.h"

#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/IMGUI/GUIModuleInterface.h"
#include "Runtime/math/Gradient.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/StoredObjectAccess.h"
#include "Runtime/Mono/serialization/ManagedFieldSerialization.h"
#include "Runtime/Mono/serialization/json/JSONSerializationModule.h"
#include "Runtime/serialization/json/JSONTransfer.h"
#include "Runtime/Mono/serialization/json/ScriptJsonDrivers.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/FormatString.h"
#include "artifacts/generated/tests/TestStyleModule.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Finds the probe class and, on the way, makes the runtime ready, so the tests can call it first
// and run alone or in another order. Only when the first lookup fails does it start the runtime,
// load the probe assemblies and look again. Null comes back when the runtime can't start or the
// class is still not found, and the callers' ASSERT_NE then stops the test before it touches an
// object.
ManagedClassPtr JsonProbeClass()
{
    ManagedClassPtr probe = scripting::FindClass("BindingProbe.dll", "QuarnTests", "JsonProbe");
    if (probe == nullptr && EnsureTestRuntime())
    {
        EnsureTestTypes();
        LoadBindingProbeAssemblies();
        probe = scripting::FindClass("BindingProbe.dll", "QuarnTests", "JsonProbe");
    }
    // The module builds the tables after every assembly load once it is initialised.
    if (probe != nullptr && GetFieldConverterTable(kScriptTransferJSONRead) == nullptr)
        BuildJSONConverterTables();
    // The check above looks at the read table alone; BuildJSONConverterTables fills both the read
    // and the write table, so one of them stands for the pair.
    return probe;
}

// Constructs a fresh instance, so its fields hold what the script class gives them at
// construction; the expected strings below rely on those starting values. An unknown class name
// gives null instead of a call on a null class. The exception is received but not reported, which
// is why callers check the result before using it.
ManagedObjectPtr NewProbeObject(const char* className)
{
    ManagedClassPtr klass = scripting::FindClass("BindingProbe.dll", "QuarnTests", className);
    ManagedObjectPtr exception = nullptr;
    return klass != nullptr ? scripting::CreateObjectAndConstruct(klass, &exception) : nullptr;
}

// Writes with transfer flags 0, the plain form with instance ids and callbacks. Tests that need
// another flag call ManagedObjectToJson themselves. The result is copied into a std::string, so
// nothing allocated with the temporary label leaves the function.
std::string ToJson(ManagedObjectPtr object, bool pretty = false)
{
    EngineString text(kMemTempAlloc);
    ManagedObjectToJson(object, text, pretty, 0);
    return text.c_str();
}

// The driver's error text; empty when the object was filled.
std::string Overwrite(const char* json, ManagedObjectPtr object)
{
    EngineString text(json, strlen(json), kMemTempAlloc);
    EngineString error(kMemTempAlloc);
    // The driver reports failure twice, by its return value and by the error text. The check below
    // holds the two together, so callers can compare the text alone: "" means the call returned
    // true, and a text means it returned false.
    const bool filled = JsonOverwriteManagedObject(text, object, error, 0);
    EXPECT_EQ(filled, error.empty()) << json;
    return error.c_str();
}

// Runs a script method that returns a string, mostly Describe, which prints the object's fields as
// the script sees them. A thrown exception becomes the word "exception", so it shows up as a plain
// mismatch in the comparison instead of passing for an empty result.
std::string CallString(ManagedObjectPtr object, const char* method)
{
    ManagedMethodCall call;
    call.ConstructForInstanceMethodByName(object, method);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    return exception != nullptr ? "exception" : result.c_str();
}

// The static counterpart of CallString, used for counters kept by a script class and for the
// JsonUtility cases. The class is looked up anew on each call and handed on without a null check,
// so the name must exist in the probe assembly.
std::string CallStaticString(const char* className, const char* method)
{
    ManagedMethodCall call;
    call.ConstructForMethodByName(scripting::FindClass("BindingProbe.dll", "QuarnTests", className), method);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    return exception != nullptr ? "exception" : result.c_str();
}

// Reads a reference straight from the object's memory: the field's offset is added to the object's
// own address and the word there is taken as an object pointer. The field must therefore be an
// instance field of a reference type; on a struct or number field the bytes would be misread as a
// pointer. Tests use it to tell whether an array or wrapper was reused or replaced, which Describe
// can't show.
ManagedObjectPtr FieldObject(ManagedObjectPtr object, const char* field)
{
    ManagedFieldPtr handle = scripting::GetClassField(scripting::GetObjectClass(object), field);
    return *reinterpret_cast<ManagedObjectPtr*>(reinterpret_cast<char*>(object) + scripting::GetFieldOffset(handle));
}

// Supplies a style class to the table builder without the real GUI module. The class is whatever
// the test passes in, since the test checks only that the same pointer arrives in the table's last
// row.
class FakeGUIModule : public GUIModuleInterface
{
public:
    explicit FakeGUIModule(ManagedClassPtr style) : m_Style(style) {}
    ManagedClassPtr GetGUIStyleClass() override { return m_Style; }

private:
    ManagedClassPtr m_Style;
};
} // namespace

// The steps build on one another: tables without a GUI module, tables with one, a rebuild through
// the load callback, and the same load after cleanup. The tables and the callback registry are
// shared by the process, so each step starts from the state the previous one left.
TEST(JSONConverterTables, ThirtyOneRowsAStyleRowOnlyWithTheGUIModuleAndRebuiltAfterEveryLoad)
{
    ASSERT_NE(JsonProbeClass(), nullptr);
    for (uint8_t kind : {uint8_t(kScriptTransferJSONRead), uint8_t(kScriptTransferJSONWrite)})
    {
        const FieldConverterTable* table = GetFieldConverterTable(kind);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->rows.size(), 31u);
        EXPECT_EQ(table->rows[1].metaFlags, 0x100u);
        EXPECT_EQ(table->rows[15].metaFlags, 0x2000000u);
        EXPECT_NE(table->rows[0].fixedBufferHandler, nullptr);
        EXPECT_EQ(table->rows[3].fixedBufferHandler, nullptr);
        EXPECT_EQ(table->objectReferenceRow.holdsReferences, 1);
        EXPECT_EQ(table->nestedClassRow.klass, nullptr);
    }
    // JsonNested is no style; it merely gives a class pointer that can be recognised when it turns
    // up in the extra row.
    ManagedClassPtr style = scripting::FindClass("BindingProbe.dll", "QuarnTests", "JsonNested");
    FakeGUIModule module(style);
    SetGUIModule(&module);
    BuildJSONConverterTables();
    // The module is a local object, so it is unregistered as soon as the build has read it. This
    // also makes the later rebuild come out without the style row, at 31 rows again.
    SetGUIModule(nullptr);
    // One row more than the 31 counted above, and it is the last one, so the indices of the other
    // rows don't shift when a GUI module is present. That matters to code that picks a row by
    // number, as the JSONFieldFrame test does.
    ASSERT_EQ(GetFieldConverterTable(kScriptTransferJSONRead)->rows.size(), 32u);
    EXPECT_EQ(GetFieldConverterTable(kScriptTransferJSONWrite)->rows.back().klass, style);
    EXPECT_EQ(GetFieldConverterTable(kScriptTransferJSONWrite)->rows.back().holdsReferences, 1);
    // Initialised, the module rebuilds its tables after a load; cleaned up, it does not.
    InitializeJSONSerialization();
    // Destroying and registering again leaves the JSON tables unbuilt, as the null check after
    // cleanup further down confirms. A table found after the Invoke can therefore only come from
    // the module's load callback, not from the earlier build by hand.
    DestroyFieldConverterTables();
    RegisterFieldConverterTables();
    GetGlobalCallbacks().assembliesLoaded.Invoke();
    ASSERT_NE(GetFieldConverterTable(kScriptTransferJSONRead), nullptr);
    EXPECT_EQ(GetFieldConverterTable(kScriptTransferJSONRead)->rows.size(), 31u);
    CleanupJSONSerialization();
    DestroyFieldConverterTables();
    RegisterFieldConverterTables();
    GetGlobalCallbacks().assembliesLoaded.Invoke();
    EXPECT_EQ(GetFieldConverterTable(kScriptTransferJSONRead), nullptr);
    // After cleanup no load callback builds the tables any more, so the test puts them back by
    // hand and leaves the process with usable ones.
    BuildJSONConverterTables();
}

// One object serves the whole list, which works because no case may change it: its description is
// taken once and compared after each text. In the fourth case the member "number":3 is well formed
// and stands before the fault, yet number keeps its value, so a text is parsed to its end before
// the first field is written. The last case is accepted, and an unknown member is passed over
// without an error.
TEST(ScriptJsonDrivers, RefusedTextsGiveTheirErrorsAndLeaveTheObject)
{
    ASSERT_NE(JsonProbeClass(), nullptr);
    ManagedObjectPtr values = NewProbeObject("JsonValues");
    ASSERT_NE(values, nullptr);
    const std::string before = CallString(values, "Describe");
    const struct
    {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "JSON parse error: The document is empty."},
        {"[]", "JSON must represent an object type."},
        {"{}x", "JSON parse error: The document root must not follow by other values."},
        {"{\"number\":3,", "JSON parse error: Missing a name for object member."},
        {"{\"unknown\":1}", ""},
    };
    for (const auto& each : cases)
    {
        EXPECT_EQ(Overwrite(each.text, values), each.error) << each.text;
        EXPECT_EQ(CallString(values, "Describe"), before) << each.text;
    }
    // The driver that makes a new object refuses a root that is no object with the same text as
    // the overwriting one, and returns null instead of a half-filled instance.
    EngineString text("[1]", 3, kMemTempAlloc);
    EngineString error(kMemTempAlloc);
    EXPECT_EQ(JsonToNewManagedObject(text, scripting::GetObjectClass(values), error, 0), nullptr);
    EXPECT_STREQ(error.c_str(), "JSON must represent an object type.");

    // A null object leaves the output as it was.
    EngineString output("kept", 4, kMemTempAlloc);
    ManagedObjectToJson(nullptr, output, false, 0);
    EXPECT_STREQ(output.c_str(), "kept");
}

TEST(JSONWriteField, ValueFieldsTakeTheirForms)
{
    ASSERT_NE(JsonProbeClass(), nullptr);
    ManagedObjectPtr values = NewProbeObject("JsonValues");
    ASSERT_NE(values, nullptr);
    // Builds the sixteen members "e00" to "e33" in row order. The comma is put before a member,
    // and left out while the string is still empty, so none leads or trails.
    std::string matrix;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            matrix += FormatString("%s\"e%d%d\":0.0", matrix.empty() ? "" : ",", row, column).c_str();
    // The string pins member order and number forms. A character is written as its code, 65; a
    // null string as ""; and the float 0.1 as 0.10000000149011612, its exact value once widened to
    // double. Whole floats keep a ".0" while the colour bytes of tint have none. Rect and mask
    // carry a "serializedVersion" here, but the point and the matrix don't.
    EXPECT_EQ(ToJson(values),
        "{\"flag\":true,\"small\":1,\"letter\":65,\"number\":5,\"wide\":-3,\"fraction\":0.10000000149011612,\"text\":\"\","
        "\"rect\":{\"serializedVersion\":\"2\",\"x\":1.0,\"y\":2.0,\"width\":3.0,\"height\":4.0},\"matrix\":{" +
            matrix +
            "},\"tint\":{\"r\":1,\"g\":2,\"b\":3,\"a\":4},\"mask\":{\"serializedVersion\":\"2\",\"m_Bits\":32},"
            "\"point\":{\"x\":1.0,\"y\":2.0,\"z\":3.0}}");
    EXPECT_EQ(ToJson(NewProbeObject("JsonEmpty")), "{}");
}

TEST(JSONReadField, MembersConvertAndAbsentOnesKeepTheField)
{
    ASSERT_NE(JsonProbeClass(), nullptr);
    // Describe prints flag, small, letter, number, wide and text, then two members each of rect (x
    // and height), matrix (e01 and e10) and tint (r and a), then the mask and the point. So
    // {"rect":{"x":8}} turns "1,4" into "8,4". The widened mask is 32 = 0x20 with its upper
    // sixteen bits set, 0xFFFF0020, which as a signed number is 32 - 65536 = -65504.
    const struct
    {
        const char* text;
        const char* described;
    } cases[] = {
        {"{}", "True 1 65 5 -3 null 1,4 0,0 1,4 32 1,2,3"},
        // 5 into a Boolean stores 5; true into a Byte gives 0; 3.9 truncates; a string
        // is no 64-bit integer; an empty string is a string, not null.
        {"{\"flag\":5,\"small\":true,\"letter\":66,\"number\":3.9,\"wide\":\"x\",\"text\":\"\"}", "True 0 66 3 0 '' 1,4 0,0 1,4 32 1,2,3"},
        {"{\"flag\":\"true\",\"number\":-3.9,\"text\":12}", "False 1 65 -3 -3 '12' 1,4 0,0 1,4 32 1,2,3"},
        // Struct members absent keep their values; row-then-column names.
        {"{\"rect\":{\"x\":8},\"matrix\":{\"e01\":7,\"e10\":9},\"tint\":{\"r\":9},\"point\":{\"x\":4}}", "True 1 65 5 -3 null 8,4 7,9 9,4 32 4,2,3"},
        // A mask of the first version widens its layer bits.
        {"{\"mask\":{\"m_Bits\":32}}", "True 1 65 5 -3 null 1,4 0,0 1,4 -65504 1,2,3"},
        {"{\"mask\":{\"serializedVersion\":\"2\",\"m_Bits\":32}}", "True 1 65 5 -3 null 1,4 0,0 1,4 32 1,2,3"},
        {"{\"point\":5,\"rect\":[1]}", "True 1 65 5 -3 null 1,4 0,0 1,4 32 1,2,3"},
        // A mask member that is no object leaves the mask as it was, old version or not.
        {"{\"mask\":5}", "True 1 65 5 -3 null 1,4 0,0 1,4 32 1,2,3"},
        {"{\"mask\":[33],\"serializedVersion\":\"2\"}", "True 1 65 5 -3 null 1,4 0,0 1,4 32 1,2,3"},
    };
    for (const auto& each : cases)
    {
        // A new object for each case, because fields missing from the text must show their
        // starting values, not those read by an earlier case. A member of the wrong kind is no
        // failure of the whole text: Overwrite returns "" for these cases too.
        ManagedObjectPtr values = NewProbeObject("JsonValues");
        ASSERT_NE(values, nullptr);
        EXPECT_EQ(Overwrite(each.text, values), "");
        EXPECT_EQ(CallString(values, "Describe"), each.described) << each.text;
    }
}

// Arrays, lists and fixed buffers treat null, missing and wrongly typed members differently, so
// the cases compare three things: the script's view of the object, whether the ints array is still
// the same one, and how many warnings were logged.
TEST(JSONArrayField, ArraysListsAndBuffersWriteAndRead)
{
    ASSERT_NE(JsonProbeClass(), nullptr);
    ManagedObjectPtr arrays = NewProbeObject("JsonArrays");
    ASSERT_NE(arrays, nullptr);
    // A null array is written empty and stays null; a list writes its count, not its
    // capacity; a null element of a class is made and written.
    EXPECT_EQ(ToJson(arrays),
        "{\"ints\":[1,2,3],\"nullInts\":[],\"list\":[1,2,3],\"nullList\":[],\"flags\":[true,false],\"names\":[\"a\",\"\"],"
        "\"points\":[{\"x\":4.0,\"y\":5.0,\"z\":6.0}],\"buffer\":{\"values\":[0,0,0,0]},\"inners\":[{\"a\":5,\"v\":{\"s\":0,\"f\":0.0}}]}");
    // Writing changes the object. The null element of inners has become an instance with its
    // constructed values, "1:5,0", whereas an object that was never written shows "1:null". The
    // null array and the null list stay null.
    EXPECT_EQ(CallString(arrays, "Describe"),
        "ints 1 2 3 | nullInts null | list 3: 1 2 3 | nullList null | points 1:4,5,6 | buffer 0,0,0,0 | inners 1:5,0");

    // The elements differ in where they start. A point read from {"x":1} becomes 1,0,0, although
    // the old element was 4,5,6 and the length is unchanged. An inners element that was null is
    // constructed first, so a missing "a" shows 5. A fixed buffer keeps its four places: two
    // values give 7,8,0,0, and of six the last two are dropped. A null member empties an array
    // without a warning, whereas the number 5 logs one for ints and one for inners, which makes
    // the 2.
    const struct
    {
        const char* text;
        const char* described;
        bool sameInts;
        size_t unexpected;
    } cases[] = {
        // Same length: the same array; a null list field gets a new list even when its
        // member is absent; null empties.
        {"{\"ints\":[7,8,9],\"nullInts\":[1.9,\"42\",true,null],\"list\":[4,5],\"nullList\":null}",
            "ints 7 8 9 | nullInts 4 | list 2: 4 5 | nullList 0 | points 1:4,5,6 | buffer 0,0,0,0 | inners 1:null", true, 0},
        {"{\"ints\":[1],\"points\":[{\"x\":1}],\"buffer\":{\"values\":[7,8]},\"inners\":[{\"v\":{\"s\":3}}]}",
            "ints 1 | nullInts null | list 3: 1 2 3 | nullList 0 | points 1:1,0,0 | buffer 7,8,0,0 | inners 1:5,3", false, 0},
        // Another kind empties a plain array and keeps an array of classes.
        {"{\"ints\":5,\"buffer\":{\"values\":[1,2,3,4,5,6]},\"inners\":5}",
            "ints | nullInts null | list 3: 1 2 3 | nullList 0 | points 1:4,5,6 | buffer 1,2,3,4 | inners 1:null", false, 2},
        {"{\"ints\":null,\"inners\":[{},{}]}", "ints | nullInts null | list 3: 1 2 3 | nullList 0 | points 1:4,5,6 | buffer 0,0,0,0 | inners 2:5,0",
            false, 0},
    };
    for (const auto& each : cases)
    {
        ManagedObjectPtr fresh = NewProbeObject("JsonArrays");
        ASSERT_NE(fresh, nullptr);
        // Taken before the overwrite, so that the comparison afterwards shows whether ints was
        // filled in place. It is expected for three values into three places, and not when the
        // length changes or the array is emptied.
        ManagedObjectPtr ints = FieldObject(fresh, "ints");
        CapturedLog log;
        EXPECT_EQ(Overwrite(each.text, fresh), "");
        EXPECT_EQ(CallString(fresh, "Describe"), each.described) << each.text;
        EXPECT_EQ(FieldObject(fresh, "ints") == ints, each.sameInts) << each.text;
        EXPECT_EQ(log.Count("Unexpected node type."), each.unexpected) << each.text << log.Text();
    }
}

// Elements of the versioned structs: a Rect element has no version, a mask element
// has one, and the version found for the first mask decides for the whole array.
TEST(JSONArrayField, StructElementsAndTheirVersions)
{
    ASSERT_NE(JsonProbeClass(), nullptr);
    ManagedObjectPtr arrays = NewProbeObject("JsonStructArrays");
    ASSERT_NE(arrays, nullptr);
    EXPECT_EQ(ToJson(arrays),
        "{\"rects\":[{\"x\":1.0,\"y\":2.0,\"width\":3.0,\"height\":4.0}],"
        "\"masks\":[{\"serializedVersion\":\"2\",\"m_Bits\":32},{\"serializedVersion\":\"2\",\"m_Bits\":32}]}");
    // The second mask names no version but reads as 32, because the first mask's "2" already holds
    // for the whole array. The next text is the reverse: the first mask has none, so both widen to
    // -65504, even the one that states "2". The rects member is missing there, so its width stays
    // 7.
    EXPECT_EQ(Overwrite("{\"rects\":[{\"width\":7}],\"masks\":[{\"serializedVersion\":\"2\",\"m_Bits\":32},{\"m_Bits\":32}]}", arrays), "");
    EXPECT_EQ(CallString(arrays, "Describe"), "7 32,32");
    EXPECT_EQ(Overwrite("{\"masks\":[{\"m_Bits\":32},{\"serializedVersion\":\"2\",\"m_Bits\":32}]}", arrays), "");
    EXPECT_EQ(CallString(arrays, "Describe"), "7 -65504,-65504");
}

// New elements of struct arrays start all zero, rotations and matrices too: members
// the text leaves out, and elements that are no object, read as 0.
TEST(JSONArrayField, NewStructElementsStartAllZero)
{
    ASSERT_NE(JsonProbeClass(), nullptr);
    // A missing member of a plain struct field keeps the old value, but a new array element has
    // none to keep. The first turn therefore reads 1,0,0,0 with a last component of 0, not the 1
    // of an identity rotation. The second element, the number 5, still takes a place in the array
    // and stays all zero.
    const struct
    {
        const char* text;
        const char* described;
    } cases[] = {
        {"{\"turns\":[{\"x\":1},5],\"matrices\":[{\"e01\":2}]}", "turns 1,0,0,0 0,0,0,0 | matrices 0,2,0,0,0"},
        {"{\"turns\":[{}],\"matrices\":[{},true]}", "turns 0,0,0,0 | matrices 0,0,0,0,0 0,0,0,0,0"},
    };
    for (const auto& each : cases)
    {
        ManagedObjectPtr arrays = NewProbeObject("JsonTurnArrays");
        ASSERT_NE(arrays, nullptr);
        EXPECT_EQ(Overwrite(each.text, arrays), "");
        EXPECT_EQ(CallString(arrays, "Describe"), each.described) << each.text;
    }
}

// Describe prints nested's number or null, inline's number and last. Counts prints four callback
// counters: the first pair belongs to the holder and the second to the nested object, each with
// the write callback before the read callback.
TEST(JSONNestedObjectField, NullFieldsGetInstancesAndCallbacksRunOnceEachWay)
{
    ASSERT_NE(JsonProbeClass(), nullptr);
    ManagedObjectPtr holder = NewProbeObject("JsonHolder");
    ASSERT_NE(holder, nullptr);
    // Counts also sets its counters back to zero, as the changing results below show. This first
    // call discards whatever earlier tests left, so that each later call reports just the calls
    // since the one before it.
    CallStaticString("JsonHolder", "Counts");
    EXPECT_EQ(CallString(holder, "Describe"), "null 0 2");
    EXPECT_EQ(ToJson(holder), "{\"nested\":{\"a\":1},\"inline\":{\"s\":0,\"f\":0.0},\"last\":2}");
    // The write filled the null field: nested was null before and now holds an instance whose
    // number is 1, the value that was written.
    EXPECT_EQ(CallString(holder, "Describe"), "1 0 2");
    EXPECT_EQ(CallStaticString("JsonHolder", "Counts"), "1 0 1 0");
    EXPECT_EQ(Overwrite("{\"nested\":{\"a\":4},\"inline\":{\"s\":6},\"last\":3}", holder), "");
    EXPECT_EQ(CallString(holder, "Describe"), "4 6 3");
    EXPECT_EQ(CallStaticString("JsonHolder", "Counts"), "0 1 0 1");
    // A nested member of another kind changes nothing and still calls back; an absent
    // one runs none of its commands.
    EXPECT_EQ(Overwrite("{\"nested\":5}", holder), "");
    EXPECT_EQ(CallString(holder, "Describe"), "4 6 3");
    EXPECT_EQ(CallStaticString("JsonHolder", "Counts"), "0 1 0 1");
    // The holder's own read callback runs even for an empty text, because the object itself was
    // read. The nested one stays at 0, since its member is missing.
    EXPECT_EQ(Overwrite("{}", holder), "");
    EXPECT_EQ(CallStaticString("JsonHolder", "Counts"), "0 1 0 0");
    // With the clone pass flag no callback runs.
    EngineString text("{}", 2, kMemTempAlloc);
    EngineString error(kMemTempAlloc);
    EXPECT_TRUE(JsonOverwriteManagedObject(text, holder, error, 0x80));
    EngineString output(kMemTempAlloc);
    ManagedObjectToJson(holder, output, false, 0x80);
    EXPECT_EQ(CallStaticString("JsonHolder", "Counts"), "0 0 0 0");
    EXPECT_EQ(ToJson(holder, true),
        "{\n    \"nested\": {\n        \"a\": 4\n    },\n    \"inline\": {\n        \"s\": 6,\n        \"f\": 0.0\n    },\n    \"last\": 3\n}");
}

// A reference is written as two numbers, with the instance id in "m_FileID" and 0 in "m_PathID".
// Describe prints the name of the object in place, then those in objects, so "A | A null B" shows
// that each id led back to the right object and that id 0 gave null.
TEST(JSONObjectReference, InstanceIDsWrittenAndResolvedWithTheFieldsClass)
{
    ASSERT_NE(JsonProbeClass(), nullptr);
    GameObject* a = CreateGameObjectWithComponents("A", "Transform", nullptr);
    GameObject* b = CreateGameObjectWithComponents("B", "Transform", nullptr);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    const int32_t idA = a->GetInstanceID();
    const int32_t idB = b->GetInstanceID();
    const int32_t idPlace = a->GetComponentAtIndex(0)->GetInstanceID();
    ManagedObjectPtr references = NewProbeObject("JsonReferences");
    ASSERT_NE(references, nullptr);
    const std::string text = FormatString("{\"place\":{\"m_FileID\":%d,\"m_PathID\":0},\"objects\":[{\"m_FileID\":%d,\"m_PathID\":0},"
                                          "{\"m_FileID\":0,\"m_PathID\":0},{\"m_FileID\":%d,\"m_PathID\":0}]}",
        idPlace, idA, idB)
                                 .c_str();
    EXPECT_EQ(Overwrite(text.c_str(), references), "");
    EXPECT_EQ(CallString(references, "Describe"), "A | A null B");
    EXPECT_EQ(ToJson(references), text);
    // A game object in a Transform field, a number, or a missing "m_FileID" read as null.
    for (const std::string& other :
        {std::string(FormatString("{\"place\":{\"m_FileID\":%d}}", idA).c_str()), std::string("{\"place\":5}"), std::string("{\"place\":{\"m_PathID\":1}}")})
    {
        // The full text is read first in each round so that place holds an object again; otherwise
        // a null left by the previous round would let the check pass. The second text has no
        // objects member, so that array has to keep A, null and B.
        EXPECT_EQ(Overwrite(text.c_str(), references), "");
        EXPECT_EQ(Overwrite(other.c_str(), references), "");
        EXPECT_EQ(CallString(references, "Describe"), "null | A null B") << other;
    }
    DestroyObjectImmediate(a);
    DestroyObjectImmediate(b);
}

namespace
{
// Two objects of one serialized file (index 2), at local ids 77 and 78.
class TwoStoredObjects : public StoredObjectAccess
{
public:
    TwoStoredObjects(int32_t first, int32_t second) : m_IDs{first, second} {}
    // The lookups find nothing and the stream calls do nothing, so no object can be loaded through
    // this manager. The test depends on the two conversions further down.
    Object* FindOrLoadObject(int32_t) override { return nullptr; }
    Object* FindPendingObject(int32_t) override { return nullptr; }
    Object* GetOrPreallocateObject(int32_t) override { return nullptr; }
    bool IsObjectInStream(int32_t) override { return false; }
    void DetachObjectFromStream(int32_t, int32_t) override {}
    // An id that is neither of the two leaves the reference as the caller set it up. The caller
    // must therefore start from zero, which the expected {0, 0} for such an object confirms.
    void InstanceIDToFileReference(int32_t instanceID, LocalFileReference& reference) override
    {
        for (int i = 0; i < 2; ++i)
            if (m_IDs[i] == instanceID)
                reference = LocalFileReference{2, 77 + i};
    }
    void FileReferenceToInstanceID(const LocalFileReference& reference, int32_t& instanceID) override
    {
        // The test of both numbers also guards the subscript: 77 and 78 become 0 and 1, the two
        // places of m_IDs. For another reference the instance id stays as the caller passed it.
        if (reference.localFileIndex == 2 && (reference.localIdentifierInFile == 77 || reference.localIdentifierInFile == 78))
            instanceID = m_IDs[reference.localIdentifierInFile - 77];
    }

private:
    int32_t m_IDs[2];
};
} // namespace

// With transfer flag 0x1 a reference is its object's file and local id, converted both
// ways by the stored-object manager; an object in no file is {0, 0}, and so is null.
TEST(JSONObjectReference, FileLocalReferencesUnderTransferFlag1)
{
    ASSERT_NE(JsonProbeClass(), nullptr);
    GameObject* a = CreateGameObjectWithComponents("A", "Transform", nullptr);
    GameObject* b = CreateGameObjectWithComponents("B", "Transform", nullptr);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    const int32_t idPlace = a->GetComponentAtIndex(0)->GetInstanceID();
    // The Transform gets local id 77 and game object A gets 78. B is left out on purpose, to show
    // an object that belongs to no file.
    TwoStoredObjects stored(idPlace, a->GetInstanceID());
    StoredObjectAccess* previous = GetStoredObjectAccess();
    SetStoredObjectAccess(&stored);
    ManagedObjectPtr references = NewProbeObject("JsonReferences");
    ASSERT_NE(references, nullptr);
    const std::string text = FormatString("{\"place\":{\"m_FileID\":%d,\"m_PathID\":0},\"objects\":[{\"m_FileID\":%d,\"m_PathID\":0},"
                                          "{\"m_FileID\":0,\"m_PathID\":0},{\"m_FileID\":%d,\"m_PathID\":0}]}",
        idPlace, a->GetInstanceID(), b->GetInstanceID())
                                 .c_str();
    EXPECT_EQ(Overwrite(text.c_str(), references), "");
    EngineString local(kMemTempAlloc);
    // Called directly because ToJson passes flags 0. B comes out as {0, 0}, the same as the null
    // before it, so the difference between them is lost: reading this text back gives "A null
    // null" where the object held A, null and B.
    ManagedObjectToJson(references, local, false, 1);
    const std::string fileLocal = "{\"place\":{\"m_FileID\":2,\"m_PathID\":77},\"objects\":[{\"m_FileID\":2,\"m_PathID\":78},"
                                  "{\"m_FileID\":0,\"m_PathID\":0},{\"m_FileID\":0,\"m_PathID\":0}]}";
    EXPECT_STREQ(local.c_str(), fileLocal.c_str());
    ManagedObjectPtr read = NewProbeObject("JsonReferences");
    EngineString input(fileLocal.c_str(), fileLocal.size(), kMemTempAlloc);
    EngineString error(kMemTempAlloc);
    EXPECT_TRUE(JsonOverwriteManagedObject(input, read, error, 1)) << error.c_str();
    EXPECT_EQ(CallString(read, "Describe"), "A | A null null");
    // Without the flag the same text names instance id 2, which is no object here.
    EXPECT_EQ(Overwrite(fileLocal.c_str(), read), "");
    EXPECT_EQ(CallString(read, "Describe"), "null | null null null");
    SetStoredObjectAccess(previous);
    DestroyObjectImmediate(a);
    DestroyObjectImmediate(b);
}

// A mask's version is the "serializedVersion" of its own member, else 1, which widens
// bit 5 to the upper half; a nested object's member is not the mask's node, so its
// version does not reach the mask.
TEST(JSONReadField, ALayerMaskTakesTheVersionOfItsOwnMember)
{
    ASSERT_NE(JsonProbeClass(), nullptr);
    // Describe prints the object's own mask and then the holder's; the one not named stays 0. The
    // version counts as a string "2" or as the number 2. In the fifth case it stands on the
    // holder, one level above the mask, and in the last on the root; neither reaches the mask, so
    // 32 widens to -65504 in both.
    const struct
    {
        const char* text;
        const char* described;
    } cases[] = {
        {"{\"mask\":{\"m_Bits\":32}}", "-65504 0"},
        {"{\"mask\":{\"serializedVersion\":\"2\",\"m_Bits\":32}}", "32 0"},
        {"{\"mask\":{\"serializedVersion\":2,\"m_Bits\":33}}", "33 0"},
        {"{\"holder\":{\"mask\":{\"serializedVersion\":\"2\",\"m_Bits\":32}}}", "0 32"},
        {"{\"holder\":{\"serializedVersion\":\"2\",\"mask\":{\"m_Bits\":32}}}", "0 -65504"},
        {"{\"serializedVersion\":\"2\",\"mask\":{\"m_Bits\":32}}", "-65504 0"},
    };
    for (const auto& each : cases)
    {
        ManagedObjectPtr masks = NewProbeObject("JsonMasks");
        ASSERT_NE(masks, nullptr);
        EXPECT_EQ(Overwrite(each.text, masks), "");
        EXPECT_EQ(CallString(masks, "Describe"), each.described) << each.text;
    }
}

// One field command of a table row run by hand, with meta flags no script attribute
// gives: the leave-out rule and the hexadecimal 64-bit form.
TEST(JSONFieldFrame, LeftOutFieldsAndHexadecimalWideIntegers)
{
    ASSERT_NE(JsonProbeClass(), nullptr);
    ManagedObjectPtr values = NewProbeObject("JsonValues");
    ASSERT_NE(values, nullptr);
    ManagedClassPtr klass = scripting::GetObjectClass(values);
    // Builds a command as the field pass would use it: the handler from the chosen table row, the
    // name under which the member is written or sought, and the field's offset in the object. The
    // row must fit the field's type, as the handler works on the bytes at that offset. Here row 0
    // goes with the number field and row 14 with the 64-bit one.
    auto commandFor = [&](uint8_t kind, size_t row, const char* field, uint32_t metaFlags) {
        FieldCommand command{};
        command.handler = GetFieldConverterTable(kind)->rows[row].fieldHandler;
        command.name = field;
        command.offset = int32_t(scripting::GetFieldOffset(scripting::GetClassField(klass, field)));
        command.metaFlags = metaFlags;
        return command;
    };
    // A field is left out only when both bits are present, 0x80000 on the field and 0x2 on the
    // transfer; the second and third cases show that either alone still writes it. The hexadecimal
    // form lists the bytes from the lowest up: -3 is FFFFFFFFFFFFFFFD in 64 bits, so "fd" comes
    // first.
    const struct
    {
        size_t row;
        const char* field;
        uint32_t metaFlags;
        uint32_t transferFlags;
        const char* written;
    } cases[] = {
        {0, "number", 0x80000, 0x2, "{}"},
        {0, "number", 0x80000, 0, "{\"number\":5}"},
        {0, "number", 0, 0x2, "{\"number\":5}"},
        {14, "wide", 0x1000000, 0, "{\"wide\":\"fdffffffffffffff\"}"},
        {14, "wide", 0, 0, "{\"wide\":-3}"},
    };
    for (const auto& each : cases)
    {
        const FieldCommand command = commandFor(kScriptTransferJSONWrite, each.row, each.field, each.metaFlags);
        JSONWriteTransfer write(each.transferFlags);
        // The cursor covers exactly one command, the local variable itself used as a range of
        // length one. Both command and write must therefore stay alive until the handler has
        // returned.
        ScriptTransferState state{1, values, klass, -1, CommandCursor{&command, &command + 1, &command + 1, 0, 1}, &write, nullptr};
        command.handler(command, state);
        EngineString text(kMemTempAlloc);
        write.OutputToString(text);
        EXPECT_STREQ(text.c_str(), each.written) << each.field << " " << each.metaFlags << " " << each.transferFlags;
    }
    // Read: left out keeps the field; the hex form reads back in either case.
    const FieldCommand leftOut = commandFor(kScriptTransferJSONRead, 0, "number", 0x80000);
    JSONReadTransfer skipping("{\"number\":9}", 0x2, kMemTempAlloc);
    ScriptTransferState state{1, values, klass, -1, CommandCursor{&leftOut, &leftOut + 1, &leftOut + 1, 0, 1}, &skipping, nullptr};
    leftOut.handler(leftOut, state);
    EXPECT_EQ(CallString(values, "Describe"), "True 1 65 5 -3 null 1,4 0,0 1,4 32 1,2,3");
    const FieldCommand hex = commandFor(kScriptTransferJSONRead, 14, "wide", 0x1000000);
    JSONReadTransfer reading("{\"wide\":\"0700000000000000\"}", 0, kMemTempAlloc);
    // The state is used again with only its transfer replaced; the hexadecimal command goes to the
    // handler as the argument. The bytes of "0700000000000000" are read lowest first, so the field
    // becomes 7.
    state.transfer = &reading;
    hex.handler(hex, state);
    EXPECT_EQ(CallString(values, "Describe"), "True 1 65 5 7 null 1,4 0,0 1,4 32 1,2,3");
}

TEST(JSONEngineWrapperField, RecordsOfCurvesGradientsAndOffsets)
{
    ASSERT_NE(JsonProbeClass(), nullptr);
    ManagedObjectPtr curves = NewProbeObject("JsonCurves");
    ASSERT_NE(curves, nullptr);
    // A null field or element is written as a new record and stays null.
    const std::string written = ToJson(curves);
    // Searches for pieces of the output instead of comparing the whole, so the test fixes the
    // records of the curve and the offsets but not the gradients' text.
    EXPECT_NE(written.find("\"curve\":{\"serializedVersion\":\"2\",\"m_Curve\":[]"), std::string::npos) << written;
    EXPECT_NE(written.find("\"offsets\":[{\"m_Left\":0,\"m_Right\":0,\"m_Top\":0,\"m_Bottom\":0}]"), std::string::npos) << written;
    // Unlike a nested script class, a null wrapper gets no instance in the object when it is
    // written: the curve is still null and so is the one offset element.
    EXPECT_EQ(CallString(curves, "Describe"), "null | gradients 3 | offsets 1:null");

    // The array and its first element are remembered before the object reads its own output. With
    // three gradients in the text and three in the field, the array and the wrapper in it have to
    // be the same afterwards, while the null curve and the null offset get new wrappers.
    ManagedObjectPtr gradients = FieldObject(curves, "gradients");
    ManagedObjectPtr first = scripting::GetArrayObjectElement(reinterpret_cast<ManagedArrayPtr>(gradients), 0);
    EXPECT_EQ(Overwrite(written.c_str(), curves), "");
    EXPECT_EQ(CallString(curves, "Describe"), "curve | gradients 3 | offsets 1:made");
    EXPECT_EQ(FieldObject(curves, "gradients"), gradients);
    EXPECT_EQ(scripting::GetArrayObjectElement(reinterpret_cast<ManagedArrayPtr>(gradients), 0), first);

    CapturedLog log;
    // Two elements into an array of three call for a new array. The number 5 is no array, so
    // offsets is emptied and the single warning is logged; the missing curve member leaves the
    // curve in place.
    EXPECT_EQ(Overwrite("{\"gradients\":[{},{}],\"offsets\":5}", curves), "");
    EXPECT_EQ(CallString(curves, "Describe"), "curve | gradients 2 | offsets 0:null");
    EXPECT_NE(FieldObject(curves, "gradients"), gradients);
    EXPECT_EQ(log.Count("Unexpected node type."), 1u) << log.Text();
}

// Elements read into a curve, gradient or offset array start from the record's own
// defaults, not from zero: a gradient element that names nothing is opaque white.
TEST(JSONEngineWrapperField, ArrayElementsStartFromTheRecordDefaults)
{
    ASSERT_NE(JsonProbeClass(), nullptr);
    const struct
    {
        const char* text;
        int32_t mode;
    } cases[] = {
        {"{\"gradients\":[{}]}", 0},
        {"{\"gradients\":[5]}", 0},
        {"{\"gradients\":[{\"m_Mode\":1}]}", 1},
    };
    for (const auto& each : cases)
    {
        ManagedObjectPtr curves = NewProbeObject("JsonCurves");
        ASSERT_NE(curves, nullptr);
        EXPECT_EQ(Overwrite(each.text, curves), "");
        ManagedArrayPtr gradients = reinterpret_cast<ManagedArrayPtr>(FieldObject(curves, "gradients"));
        ASSERT_EQ(scripting::GetArrayLength(gradients), 1) << each.text;
        // Goes past the script object to the native record behind the wrapper, since the keys and
        // the mode are checked with the record's own methods. The length check before it makes
        // sure that element 0 exists.
        const Gradient* read = static_cast<const Gradient*>(scripting::GetWrapperNativePointer(scripting::GetArrayObjectElement(gradients, 0)));
        ASSERT_NE(read, nullptr) << each.text;
        EXPECT_EQ(read->GetColorKeyCount(), 2) << each.text;
        EXPECT_EQ(read->GetAlphaKeyCount(), 2) << each.text;
        EXPECT_EQ(read->GetKey(0), ColorRGBA::white) << each.text;
        EXPECT_EQ(read->GetKey(1), ColorRGBA::white) << each.text;
        EXPECT_EQ(read->GetColorTime(1), 65535) << each.text;
        EXPECT_EQ(read->GetAlphaTime(1), 65535) << each.text;
        // The mode shows that reading still works on top of the defaults: 1 when the element names
        // it, 0 when the element is empty or is the number 5.
        EXPECT_EQ(read->GetMode(), each.mode) << each.text;
    }
}

// Runs in three stages on the same object: a null style is written, a style is partly overwritten,
// and a full style is copied into a second object. TakeCalls returns how often styles were told of
// a new record and starts again from zero, so each check covers the reads since the previous one.
TEST(JSONEngineWrapperField, GUIStylesReplaceTheirRecordsAndHearOfIt)
{
    ASSERT_NE(JsonProbeClass(), nullptr);
    ScopedTestStyleModule module;
    ManagedObjectPtr styles = NewProbeObject("JsonStyles");
    ASSERT_NE(styles, nullptr);
    // A null field is written as a new style and stays null.
    const std::string written = ToJson(styles);
    const std::string state = "{\"m_Background\":{\"instanceID\":0},\"m_TextColor\":{\"r\":0.0,\"g\":0.0,\"b\":0.0,\"a\":1.0}}";
    const std::string offset = "{\"m_Left\":0,\"m_Right\":0,\"m_Top\":0,\"m_Bottom\":0}";
    EXPECT_EQ(written, "{\"style\":{\"m_Name\":\"\",\"m_Normal\":" + state + ",\"m_Hover\":" + state + ",\"m_Active\":" + state +
                           ",\"m_Focused\":" + state + ",\"m_OnNormal\":" + state + ",\"m_OnHover\":" + state + ",\"m_OnActive\":" + state +
                           ",\"m_OnFocused\":" + state + ",\"m_Border\":" + offset + ",\"m_Margin\":" + offset + ",\"m_Padding\":" + offset +
                           ",\"m_Overflow\":" + offset +
                           ",\"m_Font\":{\"instanceID\":0},\"m_FontSize\":0,\"m_FontStyle\":0,\"m_Alignment\":0,\"m_WordWrap\":false,"
                           "\"m_RichText\":true,\"m_TextClipping\":0,\"m_ImagePosition\":0,\"m_ContentOffset\":{\"x\":0.0,\"y\":0.0},"
                           "\"m_FixedWidth\":0.0,\"m_FixedHeight\":0.0,\"m_StretchWidth\":true,\"m_StretchHeight\":false},\"styles\":[]}");
    EXPECT_EQ(FieldObject(styles, "style"), nullptr);
    ManagedClassPtr styleClass = module.StyleClass();

    // A member naming only the style replaces every part: rich text on again, black
    // text, no backgrounds, no offsets; the style hears of it once.
    ManagedObjectPtr style = module.NewStyle();
    // A reference to the native record behind the style. It is still used after the overwrite, so
    // the test relies on the read replacing the record's contents in place. The values set next
    // differ from the defaults, which makes it visible that members missing from the text were
    // reset too.
    GUIStyle& record = *ScopedTestStyleModule::RecordOf(style);
    record.m_RichText = false;
    record.m_Border.left = 3;
    record.m_Active.m_Background.instanceID = 5;
    record.m_Active.m_TextColor = ColorRGBA(1.0f, 1.0f, 1.0f, 0.0f);
    *reinterpret_cast<ManagedObjectPtr*>(reinterpret_cast<char*>(styles) +
                                         scripting::GetFieldOffset(scripting::GetClassField(scripting::GetObjectClass(styles), "style"))) = style;
    EXPECT_EQ(Overwrite("{\"style\":{\"m_Name\":\"x\"}}", styles), "");
    EXPECT_EQ(FieldObject(styles, "style"), style);
    EXPECT_STREQ(record.m_Name.c_str(), "x");
    EXPECT_TRUE(record.m_RichText);
    EXPECT_EQ(record.m_Border.left, 0);
    EXPECT_EQ(record.m_Active.m_Background.instanceID, 0);
    EXPECT_EQ(record.m_Active.m_TextColor, ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(CallStaticString("TestStyle", "TakeCalls"), "1");
    // Absent, the style keeps its record and hears nothing.
    record.m_FontSize = 9;
    EXPECT_EQ(Overwrite("{}", styles), "");
    EXPECT_EQ(record.m_FontSize, 9);
    EXPECT_EQ(CallStaticString("TestStyle", "TakeCalls"), "0");

    // Every member round-trips; an array's styles hear of it once each.
    record.m_Name = "Label";
    record.m_Hover.m_Background.instanceID = 55;
    record.m_Font.instanceID = 1234;
    record.m_ContentOffset = Vector2f(1.0f, -1.0f);
    record.m_StretchHeight = true;
    const std::string full = ToJson(styles);
    EXPECT_NE(full.find("\"m_Hover\":{\"m_Background\":{\"instanceID\":55}"), std::string::npos) << full;
    // Puts the style into its own array. The first cut drops the closing "styles":[]} and keeps
    // everything before it. The second starts at 9, the length of {"style": and so the place where
    // the style's object begins, and runs up to the comma before "styles". An empty {} follows as
    // second element, so the text holds one style as a field and two in the array.
    const std::string text = full.substr(0, full.size() - std::string("\"styles\":[]}").size()) + "\"styles\":[" +
                             full.substr(9, full.find(",\"styles\"") - 9) + ",{}]}";
    ManagedObjectPtr copy = NewProbeObject("JsonStyles");
    EXPECT_EQ(Overwrite(text.c_str(), copy), "");
    // One call for the style field and one for each of the two array elements, the empty one
    // included.
    EXPECT_EQ(CallStaticString("TestStyle", "TakeCalls"), "3");
    const std::string reread = ToJson(copy);
    // Compared only up to the "styles" member, because the copy's array has two elements while the
    // array of the source is empty.
    EXPECT_EQ(reread.substr(0, reread.find(",\"styles\"")), full.substr(0, full.find(",\"styles\"")));
    ManagedArrayPtr array = reinterpret_cast<ManagedArrayPtr>(FieldObject(copy, "styles"));
    ASSERT_EQ(scripting::GetArrayLength(array), 2);
    const GUIStyle* first = ScopedTestStyleModule::RecordOf(scripting::GetArrayObjectElement(array, 0));
    const GUIStyle* second = ScopedTestStyleModule::RecordOf(scripting::GetArrayObjectElement(array, 1));
    ASSERT_TRUE(first != nullptr && second != nullptr);
    EXPECT_EQ(first->m_Font.instanceID, 1234);
    EXPECT_TRUE(first->m_StretchHeight);
    // The element read from {} has the default empty name, not the "Label" of the element before
    // it, so nothing carries over from one element to the next.
    EXPECT_STREQ(second->m_Name.c_str(), "");
    EXPECT_EQ(scripting::GetObjectClass(scripting::GetArrayObjectElement(array, 1)), styleClass);
}

TEST(JsonUtility, ScriptCallsAndTheirExceptions)
{
    ASSERT_NE(JsonProbeClass(), nullptr);
    // Binds the native side of JsonUtility before the script runs, since UtilityCases calls it
    // from managed code.
    RegisterJsonUtilityBindings();
    // The script collects the result of each case in one string, a line per case, so the order of
    // the lines is part of the check. Exceptions appear as their type and message; the full stop
    // inside the quotes after the class name belongs to the expected message. The line ending in
    // "kept 11" shows that a failed overwrite leaves the object's number alone.
    EXPECT_EQ(CallStaticString("JsonProbe", "UtilityCases"),
        "null:'',''\n"
        "pair:{\"x\":3,\"y\":0.5}\n"
        "boxed:7,15\n"
        "empty:True,True\n"
        "ArgumentNullException:type\n"
        "ArgumentException:Cannot deserialize JSON to new instances of type 'JsonAbstract.'\n"
        "ArgumentException:Cannot deserialize JSON to new instances of type 'JsonScript.'\n"
        "ArgumentException:JSON must represent an object type.\n"
        "ArgumentException:JSON parse error: The document root must not follow by other values.\n"
        "ArgumentException:JSON parse error: The document is empty.\n"
        "none\n"
        "ArgumentNullException:objectToOverwrite\n"
        "ArgumentException:JsonUtility.ToJson does not support engine types.\n"
        "ArgumentException:Engine types cannot be overwritten from JSON outside of the Editor.\n"
        "script:{\"count\":4}\n"
        "overwritten:9\n"
        "ArgumentException:JSON parse error: Missing a name for object member. kept 11\n"
        "callbacks:1 1 1 1");
}

// The references-only pass builds commands only for fields that can hold references:
// none for a class of numbers, one per reference field and array otherwise.
TEST(ScriptFields, TheReferencesPassListsOnlyFieldsThatHoldReferences)
{
    ASSERT_NE(JsonProbeClass(), nullptr);
    // JsonValues has a string and several structs but no reference, so it gives 0 commands like
    // the class of numbers. JsonReferences gives 2, one for place and one for objects: an array
    // takes a single command however many elements it holds.
    const struct
    {
        const char* className;
        size_t commands;
    } cases[] = {
        {"TwentyFields", 0},
        {"JsonValues", 0},
        {"JsonReferences", 2},
    };
    for (const auto& each : cases)
    {
        // A new list for each class, so that the count can't include commands built for the class
        // before it.
        FieldCommandList list;
        BuildCommandList(scripting::FindClass("BindingProbe.dll", "QuarnTests", each.className), TransferKindKey{kScriptTransferRemap, 1}, list);
        EXPECT_EQ(list.commands.size(), each.commands) << each.className;
    }
}
