/*
 * Checks the table that lets a property be read and written as a float through its path. A path is
 * hashed into a binding by FindBinding, GetBindingType turns the hash into a type and an index,
 * and once the caller has stored that index in the binding, GetValue and SetValue run the
 * registered accessors. BindValue does the lookup in one step for an animation curve. The targets
 * are plain structs passed as Object pointers, which works because the accessors registered here
 * cast them back.
 */
#include "Runtime/objects/PropertyBindingTable.h"

#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/utilities/CRC32.h"
#include "Runtime/utilities/FormatString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace
{
// A light-like target with a colour channel and a bool flag.
struct Target
{
    float red = 0.25f;
    bool enabled = true;
};

// The pointer never refers to a real Object. It may go only to code that hands it through
// untouched to the accessors below.
Target& AsTarget(Object* object)
{
    return *reinterpret_cast<Target*>(object);
}

float GetRed(Object* target) { return AsTarget(target).red; }
void SetRed(Object* target, float value) { AsTarget(target).red = value; }
float GetEnabled(Object* target) { return AsTarget(target).enabled ? 1.0f : 0.0f; }
// A bool travels as 0 or 1, and anything above 0.5 counts as true; exactly 0.5 is false.
void SetEnabled(Object* target, float value) { AsTarget(target).enabled = value > 0.5f; }

// Tables come from Create and have to go back through Destroy, so the smart pointer can't use the
// default delete.
struct TableDeleter
{
    void operator()(PropertyBindingTable* table) const { PropertyBindingTable::Destroy(table); }
};
using TablePtr = std::unique_ptr<PropertyBindingTable, TableDeleter>;

// Registration order fixes the indexes the tests expect: 0 for the colour channel and 1 for the
// flag.
TablePtr MakeLightTable()
{
    TablePtr table(PropertyBindingTable::Create());
    table->Register("m_Color.r", &MessageParameterTypes::Float, GetRed, SetRed);
    table->Register("m_Enabled", &MessageParameterTypes::Bool, GetEnabled, SetEnabled);
    return table;
}
}

TEST(PropertyBindingTable, PathsResolveByTheirCrcAndValuesTravelAsFloats)
{
    TablePtr table = MakeLightTable();
    const char* path = "m_Color.r";
    // The hash covers the characters of the path without the terminating zero.
    EXPECT_EQ(CRC32End(CRC32Update(CRC32Begin(), path, strlen(path))), table->GetPathHash(0));
    // 0xCBF43926 is the standard check value of CRC-32 for this input, so it pins down the CRC
    // variant and not just agreement with the helper functions.
    EXPECT_EQ(0xCBF43926u, ComputePropertyPathHash("123456789"));

    Target target;
    PropertyBinding binding;
    binding.target = reinterpret_cast<Object*>(&target);
    ASSERT_TRUE(table->FindBinding("m_Color.r", false, binding));
    EXPECT_EQ(ComputePropertyPathHash("m_Color.r"), binding.pathHash);
    // Starts at a value no property has, so reading 0 afterwards proves that the lookup wrote it.
    uint32_t index = 99;
    EXPECT_EQ(&MessageParameterTypes::Float, table->GetBindingType(binding, index));
    EXPECT_EQ(0u, index);
    // GetValue and SetValue pick the accessor by this index, so it must be set before either is
    // called.
    binding.propertyIndex = index;
    EXPECT_EQ(0.25f, table->GetValue(binding));
    table->SetValue(binding, 0.75f);
    EXPECT_EQ(0.75f, target.red);

    ASSERT_TRUE(table->FindBinding("m_Enabled", false, binding));
    // The index is written straight into the binding being looked up, which saves the separate
    // copy made above.
    EXPECT_EQ(&MessageParameterTypes::Bool, table->GetBindingType(binding, binding.propertyIndex));
    EXPECT_EQ(1u, binding.propertyIndex);
    EXPECT_EQ(1.0f, table->GetValue(binding));
    table->SetValue(binding, 0.0f);
    EXPECT_EQ(0.0f, table->GetValue(binding));
    // These properties hold floats, so reading one as an object reference gives 0.
    EXPECT_EQ(0, table->GetObjectReferenceValue(binding));
    table->SetObjectReferenceValue(binding, 12);

    // Unknown paths, empty tables and flagged bindings resolve to nothing.
    PropertyBinding other;
    EXPECT_FALSE(table->FindBinding("m_Intensity", false, other));
    EXPECT_EQ(0u, other.pathHash);
    EXPECT_FALSE(table->FindBinding("m_Color.r", true, other));
    TablePtr empty(PropertyBindingTable::Create());
    EXPECT_FALSE(empty->FindBinding("m_Color.r", false, other));
    // The path is known here, so the flag alone makes the lookup fail. The index keeps its 42, so
    // callers must test the returned type before using it.
    binding.pathHash = ComputePropertyPathHash("m_Color.r");
    binding.flag = 1;
    index = 42;
    EXPECT_EQ(nullptr, table->GetBindingType(binding, index));
    EXPECT_EQ(42u, index);
}

TEST(PropertyBindingTable, ASeventeenthPropertyIsRefusedAndLogged)
{
    TablePtr table(PropertyBindingTable::Create());
    // The limit is 16, so this registers p0 to p15. Each name is a temporary string that is gone
    // after the call, yet p15 is still found below.
    for (uint32_t i = 0; i < PropertyBindingTable::kMaxProperties; ++i)
        EXPECT_TRUE(table->Register(FormatString("m_Parameters.p%u", i).c_str(), &MessageParameterTypes::Float, GetRed, SetRed));
    LogCapture log;
    // A refused registration returns false, logs once and leaves the 16 existing entries usable.
    EXPECT_FALSE(table->Register("m_Overflow", &MessageParameterTypes::Float, GetRed, SetRed));
    EXPECT_EQ(1, log.Count("'m_Overflow' is not registered"));
    EXPECT_EQ(16u, table->GetCount());
    PropertyBinding binding;
    EXPECT_FALSE(table->FindBinding("m_Overflow", false, binding));
    EXPECT_TRUE(table->FindBinding("m_Parameters.p15", false, binding));
}

TEST(PropertyBindingTable, PathsWithTheSameCrcResolveToTheFirstRegistered)
{
    // "plumless" and "buckeroo" share the CRC-32 0x4DDB0C25.
    ASSERT_EQ(ComputePropertyPathHash("plumless"), ComputePropertyPathHash("buckeroo"));
    TablePtr table(PropertyBindingTable::Create());
    table->Register("plumless", &MessageParameterTypes::Bool, GetEnabled, SetEnabled);
    table->Register("buckeroo", &MessageParameterTypes::Float, GetRed, SetRed);
    PropertyBinding binding;
    // Lookups compare only hashes, so asking for "buckeroo" lands on the earlier "plumless" entry,
    // with its Bool type and index 0.
    ASSERT_TRUE(table->FindBinding("buckeroo", false, binding));
    uint32_t index = 99;
    EXPECT_EQ(&MessageParameterTypes::Bool, table->GetBindingType(binding, index));
    EXPECT_EQ(0u, index);
}

TEST(PropertyBindingTable, BindingAnObjectReferenceCurveFindsNoValue)
{
    // The generic binding's object-reference flag reaches the type lookup: a
    // reference curve on a float path binds nothing and leaves the curve as it was.
    TablePtr table = MakeLightTable();
    Target target;
    Object* object = reinterpret_cast<Object*>(&target);
    const struct
    {
        const char* path;
        bool isPPtrCurve;
        const TypeRecord* type;
        uint32_t boundAttribute;
    } cases[] = {
        {"m_Color.r", false, &MessageParameterTypes::Float, 0},
        {"m_Enabled", false, &MessageParameterTypes::Bool, 1},
        {"m_Color.r", true, nullptr, 77},
        {"m_Enabled", true, nullptr, 77},
        {"m_Intensity", false, nullptr, 77},
    };
    for (const auto& c : cases)
    {
        GenericBinding binding;
        binding.attribute = ComputePropertyPathHash(c.path);
        binding.isPPtrCurve = c.isPPtrCurve;
        BoundCurve bound;
        // 77 is no valid index here, so it shows whether a failed bind left the curve alone. On
        // success it is replaced by the property's index, and the target object is filled in as
        // well.
        bound.boundAttribute = 77;
        EXPECT_EQ(c.type, table->BindValue(*object, binding, bound)) << c.path << " " << c.isPPtrCurve;
        EXPECT_EQ(c.boundAttribute, bound.boundAttribute) << c.path << " " << c.isPPtrCurve;
        EXPECT_EQ(c.type != nullptr ? object : nullptr, bound.targetObject) << c.path << " " << c.isPPtrCurve;
    }
}
