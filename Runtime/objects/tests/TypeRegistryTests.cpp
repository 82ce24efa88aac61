/*
 * Checks how the type registry numbers classes, finds them and runs their callbacks. The
 * TypeRegistry tests query the shared registry filled with the program's own classes, so their
 * results depend on what is linked in. The LocalTypeRegistry tests each build a small registry on
 * the stack from static records, add types to it and then run the step under test. Indexing comes
 * last there: InitializeAllTypes hands out the runtime indices on which range tests, derived-type
 * lists and attribute bits rest.
 */
#include "Runtime/objects/TypeRegistry.h"

#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/EditorExtension.h"
#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/NamedObject.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/objects/TagManager.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The base-chain walk that the index ranges replace.
bool WalksUpTo(const TypeRecord* type, const TypeRecord* base)
{
    // The walk starts at the type itself, so a type counts as derived from itself, and
    // IsDerivedFrom has to agree on that case too.
    for (const TypeRecord* t = type; t != nullptr; t = t->base)
        if (t == base)
            return true;
    return false;
}

// Only the record, base, name and id vary between the local classes; the other arguments are fixed
// so that tests differ in nothing else.
TypeRegistrationInfo LocalClass(TypeRecord* target, const TypeRecord* base, const char* name, int32_t id)
{
    return MakeTypeRegistrationInfo(target, base, name, "", id, 8, false, false);
}
}

TEST(TypeRegistry, ObjectIsTheRootAndChildrenAreNumberedByName)
{
    EXPECT_EQ(0u, Object::s_TypeRecord.runtimeTypeIndex);
    // EditorExtension sorts ahead of GameManager by name, so it takes the index right after the
    // root.
    EXPECT_EQ(1u, EditorExtension::s_TypeRecord.runtimeTypeIndex);
    EXPECT_LT(EditorExtension::s_TypeRecord.runtimeTypeIndex, GameManager::s_TypeRecord.runtimeTypeIndex);
    EXPECT_EQ(&Object::s_TypeRecord, FindTypeByClassID(0));
    EXPECT_STREQ("Object", Object::s_TypeRecord.className);
    EXPECT_TRUE(Object::s_TypeRecord.isAbstract);
    EXPECT_STREQ("Quarn", Component::s_TypeRecord.classNamespace);
    EXPECT_EQ(&Component::s_TypeRecord, FindTypeByClassID(2));
    EXPECT_EQ(&NamedObject::s_TypeRecord, FindTypeByName("NamedObject"));
}

TEST(TypeRegistry, IndexRangesAgreeWithTheBaseChainsForEveryPair)
{
    TypeRegistry& registry = *GetTypeRegistry();
    const int32_t count = registry.GetRuntimeTypeCount();
    // Without a minimum count, an empty or nearly empty registry would let the loops below pass
    // while comparing almost nothing.
    ASSERT_GT(count, 10);
    for (int32_t c = 0; c < count; ++c)
    {
        const TypeRecord* base = registry.GetTypeByRuntimeIndex(uint32_t(c));
        ASSERT_EQ(uint32_t(c), base->runtimeTypeIndex);
        for (int32_t d = 0; d < count; ++d)
        {
            const TypeRecord* type = registry.GetTypeByRuntimeIndex(uint32_t(d));
            // Both loops cover the full range, so every pair is tested in both directions and each
            // type against itself. The slow walk serves as the reference answer for the range
            // test.
            EXPECT_EQ(WalksUpTo(type, base), type->IsDerivedFrom(base)) << type->className << " / " << base->className;
        }
    }
    EXPECT_TRUE(TestDerivedComponent::s_TypeRecord.IsDerivedFrom(&Component::s_TypeRecord));
    EXPECT_FALSE(TestAsset::s_TypeRecord.IsDerivedFrom(&Component::s_TypeRecord));
}

// Roots after Object's tree are numbered in the order the tree builder met them
// (the id map's bucket order), so the parameter types take the indices after the
// object classes in no fixed order among themselves.
TEST(TypeRegistry, MessageParameterTypesFollowTheObjectClasses)
{
    // descendantCount includes the type itself. Object sits at index 0, so its tree fills 0 to
    // descendantCount - 1 and this value is the first index after it.
    const uint32_t objectClasses = Object::s_TypeRecord.descendantCount;
    const TypeRecord* const kTypes[] = {&MessageParameterTypes::Int, &MessageParameterTypes::Bool, &MessageParameterTypes::Float,
        &MessageParameterTypes::Void, &MessageParameterTypes::Polygon2D, &MessageParameterTypes::Vector3f,
        &MessageParameterTypes::AudioMixerLiveUpdateBool, &MessageParameterTypes::AudioMixerLiveUpdateFloat,
        &MessageParameterTypes::Collision, &MessageParameterTypes::Collision2D, &MessageParameterTypes::MonoObject,
        &MessageParameterTypes::RootMotionData};
    uint32_t seen = 0;
    for (const TypeRecord* type : kTypes)
    {
        ASSERT_GE(type->runtimeTypeIndex, objectClasses) << type->className;
        ASSERT_LT(type->runtimeTypeIndex, objectClasses + 12) << type->className;
        // One bit per index, so two types sharing an index would leave a gap in the mask. With
        // objectClasses at 40, index 43 sets bit 3. The two asserts above keep the shift between 0
        // and 11.
        seen |= 1u << (type->runtimeTypeIndex - objectClasses);
        EXPECT_EQ(1u, type->descendantCount);
        EXPECT_EQ(0, type->size);
        EXPECT_EQ(type, GetTypeByRuntimeIndex(type->runtimeTypeIndex));
    }
    EXPECT_EQ(0xFFFu, seen);
    // The total leaves no room for further roots. A new parameter type needs an entry in kTypes,
    // and the 12s and the 0xFFF mask must grow with it.
    EXPECT_EQ(int32_t(objectClasses + 12), GetTypeRegistry()->GetRuntimeTypeCount());
    EXPECT_EQ(&MessageParameterTypes::Vector3f, FindTypeByClassID(100005));
    EXPECT_STREQ("RootMotionData", FindTypeByClassID(100006)->className);
}

TEST(TypeRegistry, NameLookupsFoldCaseOnlyWhenAsked)
{
    EXPECT_EQ(&Component::s_TypeRecord, FindTypeByName("component", 1));
    EXPECT_EQ(nullptr, FindTypeByName("component", 0));
    EXPECT_EQ(nullptr, FindTypeByName("NoSuchClass", 1));
    EXPECT_EQ(nullptr, FindTypeByClassID(123456789));
}

TEST(TypeRegistry, PlaceholdersAreMadeOnceEvenWhenThreadsAskTogether)
{
    // This id and 555555 below must not belong to a registered class, or the lookups would return
    // that class instead of a placeholder.
    const TypeRecord* first = FindOrCreateTypeByClassID(987654);
    EXPECT_EQ(first, FindOrCreateTypeByClassID(987654));
    EXPECT_STREQ("[UNREGISTERED]", first->className);
    EXPECT_EQ(987654, first->persistentTypeID);
    EXPECT_EQ(-1, first->size);
    EXPECT_FALSE(first->HasRuntimeIndex());
    // Creating a placeholder does not make the id known to the plain lookup, which still reports
    // no type.
    EXPECT_EQ(nullptr, FindTypeByClassID(987654));

    const TypeRecord* results[8] = {};
    std::vector<std::thread> threads;
    // Each thread writes only its own slot and the slots are read after the joins, so the array
    // needs no lock. The index is captured by value because the loop variable changes while
    // threads run.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&results, i] { results[i] = FindOrCreateTypeByClassID(555555); });
    for (std::thread& thread : threads)
        thread.join();
    for (const TypeRecord* result : results)
        EXPECT_EQ(results[0], result);
}

TEST(TypeRegistry, FindAllDerivedTypesWalksTheSubtreeInIndexOrder)
{
    dynamic_array<const TypeRecord*> all(kMemTempAlloc);
    // With 0 as the last argument abstract types are kept; the call with 1 further down drops
    // them. The starting type is part of the result and comes first, as it has the lowest index of
    // its subtree.
    FindAllDerivedTypes(&NamedObject::s_TypeRecord, all, 0);
    ASSERT_EQ(NamedObject::s_TypeRecord.descendantCount, all.size());
    EXPECT_EQ(&NamedObject::s_TypeRecord, all[0]);

    dynamic_array<const TypeRecord*> concrete(kMemTempAlloc);
    FindAllDerivedTypes(&NamedObject::s_TypeRecord, concrete, 1);
    // NamedObject itself is abstract, and so are engine bases below it (Texture).
    const size_t abstractCount = size_t(std::count_if(all.begin(), all.end(), [](const TypeRecord* type) { return type->isAbstract; }));
    // At least one abstract type must be present, otherwise the filtered and unfiltered lists
    // would have equal sizes and the next check would prove nothing.
    ASSERT_LE(1u, abstractCount);
    ASSERT_EQ(all.size() - abstractCount, concrete.size());
    for (const TypeRecord* type : concrete)
        EXPECT_FALSE(type->isAbstract);
    // The strict comparison also rules out duplicates.
    for (size_t i = 1; i < concrete.size(); ++i)
        EXPECT_LT(concrete[i - 1]->runtimeTypeIndex, concrete[i]->runtimeTypeIndex);
    EXPECT_NE(concrete.end(), std::find(concrete.begin(), concrete.end(), &TestAsset::s_TypeRecord));

    dynamic_array<int32_t> ids(kMemTempAlloc);
    // Id 2 is Component, which is not abstract, so it stays at the front even with abstract types
    // filtered out.
    FindAllDerivedClassIDs(2, ids, 1);
    EXPECT_EQ(2, ids[0]);
    EXPECT_NE(ids.end(), std::find(ids.begin(), ids.end(), 1000002));
}

TEST(TypeRegistry, NoReferencesAttributeSetsItsClassBit)
{
    EXPECT_TRUE(TypeHoldsNoReferences(&TestAsset::s_TypeRecord));
    EXPECT_FALSE(TypeHoldsNoReferences(&TestComponent::s_TypeRecord));
    // TestAsset derives from NamedObject, so this shows that a class's attribute does not spread
    // up to its base.
    EXPECT_FALSE(TypeHoldsNoReferences(&NamedObject::s_TypeRecord));
}

namespace
{
// A second subsystem's bit set for the same attribute (as the unused-asset collector
// keeps one), registered from a static initialiser like every bit set.
uint64_t s_SecondNoReferencesBits[kTypeAttributeBitSetWords];
// The constructor registers the array during static initialisation. The array itself has static
// storage and is zeroed before any constructor runs, so no bit can be set by chance.
struct RegisterSecondNoReferencesBits
{
    RegisterSecondNoReferencesBits() { RegisterTypeAttributeBitSet(&g_NoReferencesAttributeType, s_SecondNoReferencesBits); }
} s_RegisterSecondNoReferencesBits;
}

// Every bit set of an attribute is filled, whichever registered first.
TEST(TypeRegistry, EachBitSetOfOneAttributeGetsTheClassBits)
{
    // Attribute bits are addressed by runtime index, not by class id.
    const uint32_t asset = TestAsset::s_TypeRecord.runtimeTypeIndex;
    const uint32_t component = TestComponent::s_TypeRecord.runtimeTypeIndex;
    EXPECT_TRUE(TestTypeAttributeBit(s_SecondNoReferencesBits, asset));
    EXPECT_FALSE(TestTypeAttributeBit(s_SecondNoReferencesBits, component));
    EXPECT_TRUE(TypeHoldsNoReferences(&TestAsset::s_TypeRecord));
}

TEST(LocalTypeRegistry, ConflictingIdsAreLoggedAndTheLastRegistrationWins)
{
    static TypeRecord root, first, second;
    TypeRegistry registry(&root);
    registry.AddType(MakeTypeRegistrationInfo(&root, nullptr, "Root", "", 0, 8, true, false));
    registry.AddType(LocalClass(&first, &root, "FirstClass", 1));
    LogCapture log;
    registry.AddType(LocalClass(&second, &root, "SecondClass", 1));
    EXPECT_EQ(1, log.Count("ClassID 1 (SecondClass) conflicts with that of another class (FirstClass). Please resolve the conflict."));
    // The id now leads to the later class, while both classes can still be found by name.
    EXPECT_EQ(&second, registry.FindTypeByClassID(1));
    EXPECT_EQ(&first, registry.FindTypeByName("FirstClass", 0));
    EXPECT_EQ(&second, registry.FindTypeByName("SecondClass", 0));
}

TEST(LocalTypeRegistry, StrippedTypesAreFoundByIdOnlyAndGetNoIndex)
{
    static TypeRecord root, stripped;
    TypeRegistry registry(&root);
    registry.AddType(MakeTypeRegistrationInfo(&root, nullptr, "Root", "", 0, 8, true, false));
    // Registered before InitializeAllTypes, so the missing index comes from being stripped and not
    // from arriving late. The final count of 1 is the root alone.
    registry.RegisterStrippedType(77, &stripped, "StrippedClass", "");
    registry.InitializeAllTypes();
    EXPECT_EQ(&stripped, registry.FindTypeByClassID(77));
    EXPECT_EQ(nullptr, registry.FindTypeByName("StrippedClass", 0));
    EXPECT_FALSE(stripped.HasRuntimeIndex());
    EXPECT_EQ(-1, stripped.size);
    EXPECT_EQ(1, registry.GetRuntimeTypeCount());
}

TEST(LocalTypeRegistry, ClassCallbacksRunAscendingAndCleanupsDescending)
{
    static std::string s_Order;
    static TypeRecord root, a, b, c;
    TypeRegistry registry(&root);
    // The string is static so that the lambdas can use it without a capture; clearing it lets the
    // test be repeated in one process.
    s_Order.clear();
    TypeRegistrationInfo infoRoot = MakeTypeRegistrationInfo(&root, nullptr, "Root", "", 0, 8, true, false);
    // The ids 30, 10, 20 follow neither the names nor the order of registration, so only sorting
    // by id can give the expected string.
    TypeRegistrationInfo infoA = LocalClass(&a, &root, "A", 30);
    TypeRegistrationInfo infoB = LocalClass(&b, &root, "B", 10);
    TypeRegistrationInfo infoC = LocalClass(&c, &root, "C", 20);
    infoA.initializeClass = [] { s_Order += "i30 "; };
    infoA.cleanupClass = [] { s_Order += "c30 "; };
    infoB.initializeClass = [] { s_Order += "i10 "; };
    infoB.cleanupClass = [] { s_Order += "c10 "; };
    infoC.postInitializeClass = [] { s_Order += "p20 "; };
    for (const TypeRegistrationInfo* info : {&infoRoot, &infoA, &infoB, &infoC})
        registry.AddType(*info);
    // Absent callbacks are skipped: C has only a post-initializer, so 20 shows up once, between
    // the initializers 10, 30 and the cleanups 30, 10.
    registry.CallClassInitializers();
    registry.CallClassPostInitializers();
    registry.CallClassCleanups();
    EXPECT_EQ("i10 i30 p20 c30 c10 ", s_Order);
}

// More types than the run-time type array holds: the first 1024 in tree order get
// indices, the rest are refused with a message and keep none, and no attribute bit
// is set for them.
TEST(LocalTypeRegistry, TypesBeyondTheArrayBoundAreRefusedAndLogged)
{
    constexpr int kTypes = 1100;
    static TypeRecord root;
    static TypeRecord records[kTypes];
    static std::vector<std::string> names;
    static uint64_t bits[kTypeAttributeBitSetWords];
    static TypeRecord attributeType;
    static const TypeAttribute attributes[] = {{&attributeType, nullptr}};
    // The call names no registry and is not undone here, so the bit array and the attribute type
    // are static and outlive the test. It comes before InitializeAllTypes so that the bits are
    // there to be filled.
    RegisterTypeAttributeBitSet(&attributeType, bits);

    TypeRegistry registry(&root);
    registry.AddType(MakeTypeRegistrationInfo(&root, nullptr, "Root", "", 0, 8, true, false));
    // Sized once before the loop, because growing the vector later could move the strings and
    // invalidate the c_str() pointers already handed over.
    names.resize(kTypes);
    for (int i = 0; i < kTypes; ++i)
    {
        char name[32];
        // Zero padding makes name order equal number order; without it Type1000 would sort ahead
        // of Type2 and a different type would be the first one refused.
        snprintf(name, sizeof(name), "Type%04d", i);
        names[size_t(i)] = name;
        TypeRegistrationInfo info = LocalClass(&records[i], &root, names[size_t(i)].c_str(), 1000 + i);
        info.attributes = attributes;
        info.attributeCount = 1;
        registry.AddType(info);
    }
    LogCapture log;
    registry.InitializeAllTypes();
    // The root and 1100 classes make 1101 types, and 1101 - 1024 leaves 77. The root takes index 0
    // and records[i] takes i + 1, so records[1022] gets the last index, 1023, and Type1023 is the
    // first refused.
    EXPECT_EQ(1, log.Count("Only 1024 types can receive a runtime type index; 77 types, starting with Type1023"));
    EXPECT_EQ(1024, registry.GetRuntimeTypeCount());
    // Refused types are left out of the root's count, which covers itself and the 1023 indexed
    // classes.
    EXPECT_EQ(1024u, root.descendantCount);
    EXPECT_EQ(1023u, records[1022].runtimeTypeIndex);
    EXPECT_FALSE(records[1023].HasRuntimeIndex());
    // The class was registered with root as its base, yet the range test answers false because it
    // has no index to compare.
    EXPECT_FALSE(records[kTypes - 1].IsDerivedFrom(&root));
    EXPECT_TRUE(TestTypeAttributeBit(bits, records[1022].runtimeTypeIndex));
    EXPECT_EQ(nullptr, registry.GetTypeByRuntimeIndex(1024));
}

TEST(TypeRegistry, TheObjectModelsClassesCarryTheirAbstractAndSealedFlags)
{
    // An abstract class has no factory at all; the sealed classes have no subclass.
    const struct
    {
        const TypeRecord* type;
        bool isAbstract;
        bool isSealed;
    } cases[] = {
        {&Object::s_TypeRecord, true, false},
        {&EditorExtension::s_TypeRecord, true, false},
        {&NamedObject::s_TypeRecord, true, false},
        {&GameManager::s_TypeRecord, true, false},
        {&GlobalGameManager::s_TypeRecord, true, false},
        {&LevelGameManager::s_TypeRecord, true, false},
        {&Behaviour::s_TypeRecord, true, false},
        {&GameObject::s_TypeRecord, false, false},
        {&Component::s_TypeRecord, false, false},
        {&Transform::s_TypeRecord, false, false},
        {&RectTransform::s_TypeRecord, false, true},
        {&TagManager::s_TypeRecord, false, true},
    };
    for (const auto& c : cases)
    {
        ASSERT_NE(nullptr, c.type->className);
        EXPECT_EQ(c.isAbstract, c.type->isAbstract) << c.type->className;
        EXPECT_EQ(c.isSealed, c.type->isSealed) << c.type->className;
        // This holds in both directions: a class that is not abstract must also have a factory.
        EXPECT_EQ(c.isAbstract, c.type->factory == nullptr) << c.type->className;
    }
}
