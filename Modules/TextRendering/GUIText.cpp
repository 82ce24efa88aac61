#include "Modules/TextRendering/GUIText.h"

#include "Runtime/objects/TypeRegistry.h"

TypeRecord GUIText::s_TypeRecord;

GUIText::GUIText(MemoryLabel label, CreationMode mode)
    : GUIElement(label, mode)
{
}

GUIText::~GUIText() = default;

void GUIText::Draw(const Rectf&, ShaderPassContext&)
{
}

Rectf GUIText::GetScreenRect(const Rectf&) const
{
    return Rectf();
}

void RegisterGUITextType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&GUIText::s_TypeRecord, &GUIElement::s_TypeRecord, "GUIText", "",
        GUIText::kClassID, int32_t(sizeof(GUIText)), false, true);
    s_Info.factory = ProduceObjectOfClass<GUIText>;
    s_Info.module = "TextRendering";
    TypeRegistry::RegisterType(s_Info);
}
