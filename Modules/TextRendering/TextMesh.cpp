#include "Modules/TextRendering/TextMesh.h"

#include "Runtime/objects/TypeRegistry.h"

TypeRecord TextMesh::s_TypeRecord;

TextMesh::TextMesh(MemoryLabel label, CreationMode mode)
    : Component(label, mode)
{
}

TextMesh::~TextMesh() = default;

void RegisterTextMeshType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&TextMesh::s_TypeRecord, &Component::s_TypeRecord, "TextMesh", "",
        TextMesh::kClassID, int32_t(sizeof(TextMesh)), false, true);
    s_Info.factory = ProduceObjectOfClass<TextMesh>;
    s_Info.module = "TextRendering";
    TypeRegistry::RegisterType(s_Info);
}
