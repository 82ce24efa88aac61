#include "Runtime/objects/NamedObject.h"

#include "Runtime/objects/RegisterCoreModuleTypes.h"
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
    if (name == nullptr)
        name = "";
    if (strcmp(m_Name.c_str(), name) == 0)
        return;
    m_Name.Assign(name, GetMemoryLabel());
}

void RegisterNamedObjectType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &NamedObject::s_TypeRecord, &EditorExtension::s_TypeRecord, "NamedObject", "", 130, int32_t(sizeof(NamedObject)), true, false);
    s_Info.factory = ProduceNothing;
    TypeRegistry::RegisterType(s_Info);
}
