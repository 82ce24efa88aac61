/*
 * Checks class, method, field and attribute queries of the scripting layer against managed classes
 * from a test assembly. The fixture starts the runtime and looks up two related classes before
 * each test, and the tests then compare query results with what those classes declare. The
 * expected names, counts and sizes therefore mirror the managed source, and a change to one needs
 * a change to the other. The tests read metadata; one of them also stores a pointer on a class and
 * must take it off again.
 */
#include "Runtime/Mono/ScriptingAPI.h"

#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/Mono/serialization/ScriptingClassMembers.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class ScriptingClassesTest : public testing::Test
{
protected:
    // A fatal failure in SetUp keeps gtest from running the test body, so the tests use derived
    // without checking it for null again.
    void SetUp() override
    {
        ASSERT_TRUE(EnsureTestRuntime());
        derived = TestClass("Derived");
        base = TestClass("Base");
        ASSERT_NE(nullptr, derived);
        ASSERT_NE(nullptr, base);
    }

    ManagedClassPtr derived = nullptr;
    ManagedClassPtr base = nullptr;
};

// Turns a failed search into the text "(none)", so one string comparison covers both whether a
// method was found and where. The name is that of the declaring class: a method found through
// Derived but inherited gives "Base".
std::string DeclaringClassOf(ManagedMethodPtr method)
{
    return method != nullptr ? scripting::GetClassName(scripting::GetMethodClass(method)) : "(none)";
}

// A null method gives false too, so false alone does not prove an instance method; the caller
// tests for null first.
bool IsStatic(ManagedMethodPtr method)
{
    return method != nullptr && !scripting::IsInstanceMethod(method);
}
} // namespace

TEST_F(ScriptingClassesTest, MethodSearchHonoursCountFlagsAndBaseClasses)
{
    // A count of -1 accepts any number of parameters. Where declaringClass is "(none)", isStatic
    // is not looked at.
    struct Case
    {
        const char* name;
        int32_t count;
        uint32_t flags;
        const char* declaringClass;
        bool isStatic;
    };
    // "Add" takes two parameters, so it is found with -1 and 2 but not with 0. Names are
    // case-sensitive, which is why "add" finds nothing. The instance-only and static-only flags
    // together leave no candidate. The no-parameters flag narrows a count of -1: it rejects the
    // two-parameter Pair.
    const Case cases[] = {
        {"Add", -1, 0, "Derived", true},
        {"Add", 2, 0, "Derived", true},
        {"Add", 0, 0, "(none)", false},
        {"add", -1, 0, "(none)", false},
        {"Inherited", -1, 0, "Base", false},
        {"Inherited", -1, kMethodSearchNoBaseClasses, "(none)", false},
        // The static Mixed of Derived is skipped; the search goes on to the base.
        {"Mixed", -1, kMethodSearchInstanceOnly, "Base", false},
        {"Mixed", -1, kMethodSearchStaticOnly, "Derived", true},
        {"Mixed", -1, kMethodSearchInstanceOnly | kMethodSearchStaticOnly, "(none)", false},
        {"Mixed", -1, kMethodSearchNoParameters, "Base", false},
        {"Pair", -1, kMethodSearchNoParameters, "(none)", false},
        {"Instance", 0, kMethodSearchInstanceOnly | kMethodSearchNoParameters, "Derived", false},
        // A generic method definition is never found.
        {"Generic", -1, 0, "(none)", false},
        {"Generic", 0, 0, "(none)", false},
    };
    for (const Case& c : cases)
    {
        // The search starts at Derived in each row, so a "Base" result shows that it climbed to
        // the parent class.
        ManagedMethodPtr method = scripting::FindMethodWithFlags(derived, c.name, c.count, c.flags);
        EXPECT_EQ(c.declaringClass, DeclaringClassOf(method)) << c.name << " " << c.count << " " << c.flags;
        if (method != nullptr)
        {
            EXPECT_EQ(c.isStatic, IsStatic(method)) << c.name;
        }
    }
    // A null name is accepted and finds nothing.
    EXPECT_EQ(nullptr, scripting::FindMethod(derived, nullptr, -1));
}

TEST_F(ScriptingClassesTest, MethodSignatureQueries)
{
    ManagedMethodPtr pair = scripting::FindMethod(derived, "Pair", 2);
    ASSERT_NE(nullptr, pair);
    EXPECT_EQ(2, scripting::GetMethodParameterCount(pair));
    EXPECT_EQ(kManagedTypeInt32, scripting::GetTypeKind(scripting::GetMethodParameterType(pair, 0)));
    EXPECT_EQ(kManagedTypeString, scripting::GetTypeKind(scripting::GetMethodParameterType(pair, 1)));
    // With two parameters the valid indexes are 0 and 1. The index equal to the count and a
    // negative one both give null.
    EXPECT_EQ(nullptr, scripting::GetMethodParameterType(pair, 2));
    EXPECT_EQ(nullptr, scripting::GetMethodParameterType(pair, -1));
    EXPECT_TRUE(scripting::IsInstanceMethod(pair));
    // Null counts as not being an instance method, so this query cannot tell a static method from
    // a missing one.
    EXPECT_FALSE(scripting::IsInstanceMethod(nullptr));
    EXPECT_EQ(pair, scripting::ValidateMethodSignature(pair));
    EXPECT_EQ(nullptr, scripting::ValidateMethodSignature(nullptr));
    // The full name joins namespace, class, a single colon and the method, then lists parameter
    // types by their short names, "int" and not "System.Int32".
    EXPECT_EQ("QuarnTests.Derived:Pair (int,string)", std::string(scripting::GetMethodFullName(pair).c_str()));
    EXPECT_EQ(1 /* void */, scripting::GetTypeKind(scripting::GetMethodReturnType(pair)));
}

TEST_F(ScriptingClassesTest, ClassRelationsAndFlags)
{
    ManagedClassPtr thing = TestClass("Thing");
    ManagedClassPtr abstractThing = TestClass("AbstractThing");
    ManagedClassPtr thingInterface = TestClass("IThing");
    ASSERT_NE(nullptr, thing);
    // The two relation queries differ on interfaces: IsSubclassOf accepts an implemented
    // interface, while IsSubclassOfClass accepts the base class but not the interface.
    EXPECT_TRUE(scripting::IsSubclassOf(thing, thingInterface));
    EXPECT_FALSE(scripting::IsSubclassOfClass(thing, thingInterface));
    EXPECT_TRUE(scripting::IsSubclassOfClass(thing, abstractThing));
    EXPECT_EQ(abstractThing, scripting::GetClassParent(thing));
    EXPECT_TRUE(scripting::IsAbstractClass(abstractThing));
    EXPECT_FALSE(scripting::IsAbstractClass(thing));
    EXPECT_TRUE(scripting::IsInterface(thingInterface));
    EXPECT_FALSE(scripting::IsInterface(thing));
    EXPECT_STREQ("QuarnTests", scripting::GetClassNamespace(thing));
    EXPECT_STREQ("QuarnTests", scripting::GetClassImageName(thing));
    // The instance size includes the 16-byte object header of a 64-bit runtime; 4 bytes of field
    // data bring Thing to 20.
    EXPECT_EQ(16 + 4, scripting::GetClassInstanceSize(thing));
    EXPECT_TRUE(scripting::IsValueType(TestClass("Blittable")));
    EXPECT_TRUE(scripting::IsEnumClass(TestClass("Colour")));
    EXPECT_EQ(kManagedTypeInt32, scripting::GetTypeKind(scripting::GetEnumBaseType(TestClass("Colour"))));
    EXPECT_EQ(nullptr, scripting::GetClassFromTypeObject(nullptr));
    EXPECT_EQ(nullptr, scripting::GetTypeObjectOfClass(nullptr));
    ManagedTypeObjectPtr type = scripting::GetTypeObjectOfClass(thing);
    ASSERT_NE(nullptr, type);
    EXPECT_EQ(thing, scripting::GetClassFromTypeObject(type));
    // The value size leaves the object header out, so Int32 gives 4 here.
    EXPECT_EQ(4, scripting::GetTypeObjectValueSize(scripting::GetTypeObjectOfClass(CoreClass("System", "Int32"))));
    int marker = 0;
    scripting::SetClassUserData(thing, &marker);
    // The pointer is set on the class but read through its type object, which shows that both lead
    // to the same slot.
    EXPECT_EQ(&marker, scripting::GetClassUserDataFromTypeObject(type));
    // marker lives on this test's stack while the class lives on in the runtime, so the pointer
    // has to be cleared before the test returns.
    scripting::SetClassUserData(thing, nullptr);
}

TEST_F(ScriptingClassesTest, FieldsAndTheirAccess)
{
    struct Case
    {
        const char* name;
        bool isPrivate, isFamily, isPublic;
    };
    // Exactly one flag is true in each row, so the checks also show that the three access levels
    // exclude one another.
    const Case cases[] = {{"hidden", true, false, false}, {"family", false, true, false}, {"numbers", false, false, true}};
    for (const Case& c : cases)
    {
        ManagedFieldPtr field = scripting::GetClassField(derived, c.name);
        ASSERT_NE(nullptr, field) << c.name;
        EXPECT_EQ(c.isPrivate, scripting::IsPrivateField(field)) << c.name;
        EXPECT_EQ(c.isFamily, scripting::IsFamilyField(field)) << c.name;
        EXPECT_EQ(c.isPublic, scripting::IsPublicField(field)) << c.name;
        EXPECT_EQ(derived, scripting::GetFieldParent(field));
        // Offsets count from the start of the object, header included, so an instance field cannot
        // begin before byte 16.
        EXPECT_GE(scripting::GetFieldOffset(field), 16);
    }
    EXPECT_EQ(nullptr, scripting::GetClassField(derived, "missing"));
    dynamic_array<ManagedFieldPtr> fields(kMemTempAlloc);
    scripting::GetClassFields(derived, fields);
    // This count is exact, so a field added to the managed class must be counted here; the methods
    // below have only a lower bound.
    EXPECT_EQ(4u, fields.size());
    dynamic_array<ManagedMethodPtr> methods(kMemTempAlloc);
    scripting::GetClassMethods(derived, methods);
    EXPECT_GT(methods.size(), 10u);
}

TEST_F(ScriptingClassesTest, ClassOfAnArrayTypeIsItsElementClassUnderTheLatestRuntime)
{
    ManagedTypePtr arrayType = scripting::GetFieldType(scripting::GetClassField(derived, "numbers"));
    ManagedTypePtr listType = scripting::GetFieldType(scripting::GetClassField(derived, "list"));
    // The element-class answer belongs to this runtime kind, so the kind is asserted before the
    // result is compared.
    ASSERT_EQ(kScriptingRuntimeLatest, GetScriptingRuntimeKind());
    EXPECT_EQ(CoreClass("System", "Int32"), scripting::GetClassOrElementClassFromType(arrayType));
    // A list is not an array, so it gives its own class and not the class of its elements.
    EXPECT_EQ(scripting::GetClassFromType(listType), scripting::GetClassOrElementClassFromType(listType));
    // An inflated class has its type arguments filled in, as the type of the list field has; a
    // generic class is the open definition List`1. Each of the two passes one check and fails the
    // other.
    EXPECT_TRUE(scripting::IsInflatedClass(scripting::GetClassFromType(listType)));
    EXPECT_FALSE(scripting::IsGenericClass(scripting::GetClassFromType(listType)));
    EXPECT_TRUE(scripting::IsGenericClass(CoreClass("System.Collections.Generic", "List`1")));
    EXPECT_FALSE(scripting::IsInflatedClass(CoreClass("System.Collections.Generic", "List`1")));
    EXPECT_TRUE(scripting::IsGenericListClass(scripting::GetClassFromType(listType)));
    EXPECT_FALSE(scripting::IsGenericListClass(derived));
    ManagedFieldPtr items = scripting::GetListItemsField(scripting::GetClassFromType(listType));
    ASSERT_NE(nullptr, items);
    // The items field comes directly after the 16-byte object header.
    EXPECT_EQ(16, scripting::GetFieldOffset(items));
    EXPECT_EQ(nullptr, scripting::GetListItemsField(derived));
}

TEST_F(ScriptingClassesTest, AttributesOfClassesMethodsAndFields)
{
    ManagedClassPtr marked = TestClass("MarkedAttribute");
    ManagedClassPtr thing = TestClass("MarkedThing");
    ASSERT_NE(nullptr, marked);
    // Each positive check has a negative partner on an unmarked class, method or field, so a query
    // that answered true for everything would fail.
    EXPECT_TRUE(scripting::ClassHasAttribute(thing, marked));
    EXPECT_FALSE(scripting::ClassHasAttribute(derived, marked));
    EXPECT_TRUE(scripting::MethodHasAttribute(scripting::FindMethod(thing, "MarkedMethod", 0), marked));
    EXPECT_FALSE(scripting::MethodHasAttribute(scripting::FindMethod(thing, "PlainMethod", 0), marked));
    EXPECT_TRUE(scripting::FieldHasAttribute(thing, scripting::GetClassField(thing, "marked"), marked));
    EXPECT_FALSE(scripting::FieldHasAttribute(thing, scripting::GetClassField(thing, "plain"), marked));
}
