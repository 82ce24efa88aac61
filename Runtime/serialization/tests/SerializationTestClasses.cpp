/*
 * Registers the five test classes with the type registry and sets which of their fields are stored
 * and in what order. A static registrar queues the registration function, which the test
 * environment calls after the core types and before the types are numbered. One Transfer template
 * per class serves reading and writing alike, so its order of calls is the stored order whenever
 * an object is read without a type tree. Fill and SameFields let a test build an object from a
 * seed and compare it with the copy read back.
 */
#include "Runtime/serialization/tests/SerializationTestClasses.h"

#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/tests/SerializationTestSupport.h"
#include "Runtime/utilities/FormatString.h"

TypeRecord SampleObject::s_TypeRecord;
TypeRecord LayoutObjectV1::s_TypeRecord;
TypeRecord LayoutObjectV2::s_TypeRecord;
TypeRecord SingleIntObject::s_TypeRecord;
TypeRecord FormlessObject::s_TypeRecord;

namespace
{
// Each T has its own static info, which outlives the call. The factory is set after the
// assignment, which would overwrite it, and before RegisterType, so that the class is registered
// with a way to produce its objects.
template<typename T>
void RegisterTestClass(const char* name)
{
    static TypeRegistrationInfo info;
    info = MakeTypeRegistrationInfo(&T::s_TypeRecord, &Object::s_TypeRecord, name, "", T::kClassID, int32_t(sizeof(T)), false, false);
    info.factory = ProduceObjectOfClass<T>;
    TypeRegistry::RegisterType(info);
}

void RegisterSerializationTestClasses()
{
    RegisterTestClass<SampleObject>("SampleObject");
    RegisterTestClass<LayoutObjectV1>("LayoutObjectV1");
    RegisterTestClass<LayoutObjectV2>("LayoutObjectV2");
    RegisterTestClass<SingleIntObject>("SingleIntObject");
    RegisterTestClass<FormlessObject>("FormlessObject");
}

SerializationTestTypeRegistrar s_Registrar(RegisterSerializationTestClasses);
}

template<class TransferFunction>
void SampleObject::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Int, "m_Int");
    transfer.Transfer(m_Float, "m_Float");
    transfer.Transfer(m_Flag, "m_Flag");
    // The three fields above take 4 + 4 + 1 = 9 bytes; aligning to 12 puts the length of m_Name on
    // a multiple of four.
    transfer.Align();
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(m_Values, "m_Values");
    transfer.Transfer(m_Point, "m_Point");
    transfer.Transfer(m_Tags, "m_Tags");
    transfer.Transfer(m_Path, "m_Path");
    transfer.Transfer(m_Large, "m_Large");
    transfer.Transfer(m_Small, "m_Small");
    transfer.Align();
}

void SampleObject::Fill(int seed)
{
    m_Int = seed * 31 - 7;
    m_Float = float(seed) * 0.5f;
    m_Flag = seed % 2 == 1;
    m_Name = FormatString("object %d", seed);
    m_Values.clear();
    // Seeds vary the array sizes: seed 9 gives five values, 900 to 904, and no tags, while seed 5
    // gives the single value 500 and two tags.
    for (int i = 0; i < seed % 5 + 1; ++i)
        m_Values.push_back(seed * 100 + i);
    m_Point.x = float(seed);
    m_Point.y = -float(seed);
    m_Tags.clear();
    for (int i = 0; i < seed % 3; ++i)
        m_Tags.push_back(FormatString("tag %d.%d", seed, i));
    m_Path.clear();
    for (int i = 0; i < 2; ++i)
        m_Path.push_back(SamplePoint{float(i), float(seed)});
    // Widened before the multiplication: seed 1 already gives 10000000000, more than 32 bits hold,
    // so a lost upper half would show.
    m_Large = int64_t(seed) * 10000000000LL;
    m_Small = uint16_t(seed * 3);
}

// Sizes are compared before elements, so the indices below stay in range for both objects.
// resetCount is not stored and therefore not compared.
bool SampleObject::SameFields(const SampleObject& other) const
{
    if (m_Int != other.m_Int || m_Float != other.m_Float || m_Flag != other.m_Flag || m_Name != other.m_Name || m_Large != other.m_Large ||
        m_Small != other.m_Small || m_Point.x != other.m_Point.x || m_Point.y != other.m_Point.y)
        return false;
    if (m_Values.size() != other.m_Values.size() || m_Tags.size() != other.m_Tags.size() || m_Path.size() != other.m_Path.size())
        return false;
    for (size_t i = 0; i < m_Values.size(); ++i)
        if (m_Values[i] != other.m_Values[i])
            return false;
    for (size_t i = 0; i < m_Tags.size(); ++i)
        if (m_Tags[i] != other.m_Tags[i])
            return false;
    for (size_t i = 0; i < m_Path.size(); ++i)
        if (m_Path[i].x != other.m_Path[i].x || m_Path[i].y != other.m_Path[i].y)
            return false;
    return true;
}

template<class TransferFunction>
void LayoutObjectV1::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Speed, "m_Speed");
    transfer.Transfer(m_Removed, "m_Removed");
    transfer.Transfer(m_OldCount, "m_OldCount");
    transfer.Transfer(m_Level, "m_Level");
    transfer.Transfer(m_Names, "m_Names");
    transfer.Transfer(m_Anchor, "m_Anchor");
    transfer.Transfer(m_Ids, "m_Ids");
}

template<class TransferFunction>
void LayoutObjectV2::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Anchor, "m_Anchor");
    transfer.Transfer(m_Ids, "m_Ids");
    transfer.Transfer(m_Count, "m_Count");
    transfer.Transfer(m_Added, "m_Added");
    transfer.Transfer(m_Speed, "m_Speed");
    transfer.Transfer(m_Names, "m_Names");
    transfer.Transfer(m_Level, "m_Level");
    transfer.Align();
}

template<class TransferFunction>
void SingleIntObject::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Value, "m_Value");
    // The extra int is written but not read back: 8 bytes are stored and 4 consumed, which gives
    // the size mismatch the tests look for.
    if (TransferFunction::IsWriting() && m_WriteExtra)
    {
        int32_t extra = 0x5A5A5A5A;
        transfer.Transfer(extra, "m_Extra");
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(SampleObject)
QUARN_IMPLEMENT_OBJECT_SERIALIZE(LayoutObjectV1)
QUARN_IMPLEMENT_OBJECT_SERIALIZE(LayoutObjectV2)
QUARN_IMPLEMENT_OBJECT_SERIALIZE(SingleIntObject)
