/*
 * Defines the type record of EditorExtension and registers it with Object's record as its base.
 */
#include "Runtime/objects/EditorExtension.h"

#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/TypeRegistry.h"

TypeRecord EditorExtension::s_TypeRecord;

EditorExtension::EditorExtension(MemoryLabel label, CreationMode)
    : Object(label)
{
}

EditorExtension::~EditorExtension() = default;

void RegisterEditorExtensionType()
{
    // Function-local static: built on the first call only, and still alive after the function
    // returns.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &EditorExtension::s_TypeRecord, &Object::s_TypeRecord, "EditorExtension", "", 18, int32_t(sizeof(EditorExtension)), true, false);
    TypeRegistry::RegisterType(s_Info);
}
