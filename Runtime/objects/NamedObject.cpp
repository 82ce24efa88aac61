/*
 * Keeps an object's name in a shared string, transfers it with the object's data and registers the
 * type below EditorExtension. SetName and a reading transfer both replace the string, under
 * different memory labels.
 */
#include "Runtime/objects/NamedObject.h"

#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"

#include <cstring>

TypeRecord NamedObject::s_TypeRecord;

NamedObject::NamedObject(MemoryLabel label, CreationMode mode)
    : EditorExtension(label, mode)
{
}

NamedObject::~NamedObject() = default;

void NamedObject::SetName(const char* name)
{
    // Null counts as the empty name, which also keeps strcmp from receiving a null pointer.
    if (name == nullptr)
        name = "";
    if (strcmp(m_Name.c_str(), name) == 0)
        return;
    m_Name.Assign(name, GetMemoryLabel());
}

template<class TransferFunction>
void NamedObject::Transfer(TransferFunction& transfer)
{
    EditorExtension::Transfer(transfer);
    // A reader that finds no stored name keeps the current one.
    EngineString name(m_Name.c_str(), strlen(m_Name.c_str()), kMemTempAlloc);
    // The transfer works on the temporary copy; only a read copies the result back, so a write
    // leaves m_Name untouched.
    transfer.Transfer(name, "m_Name", kHideInEditorMask);
    if constexpr (TransferFunction::IsReading())
        m_Name.Assign(name.c_str(), kMemString);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(NamedObject)

QUARN_INSTANTIATE_TRANSFERS(NamedObject);

void RegisterNamedObjectType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &NamedObject::s_TypeRecord, &EditorExtension::s_TypeRecord, "NamedObject", "", 130, int32_t(sizeof(NamedObject)), true, false);
    TypeRegistry::RegisterType(s_Info);
}
