/*
 * Connects text rendering to the engine by registering its types, its callbacks and one interface
 * object through which other code reaches the generator cache and the fonts.
 * RegisterTextRenderingModule comes first and hands the start and clean-up functions to the
 * engine's module callbacks. The start function creates the interface object and hooks ageing of
 * the cache into the player loop and flushing into the level-load and graphics events. The
 * clean-up function removes the graphics hooks, destroys the object and empties the cache.
 */
#include "Modules/TextRendering/TextRenderingModule.h"

#include "Modules/TextRendering/Font.h"
#include "Modules/TextRendering/FontCore.h"
#include "Modules/TextRendering/GUIText.h"
#include "Modules/TextRendering/TextMesh.h"
#include "Modules/TextRendering/TextRenderingBindings.h"
#include "Modules/TextRendering/TextMeshGenerator.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/services/loop/TextRenderingModuleInterface.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"
#include "Runtime/utilities/UTF16String.h"

#include <new>

namespace
{
// The interface's slots forward to the generator cache and the fonts.
class TextRenderingModule final : public TextRenderingModuleInterface
{
public:
    // The colour arrives packed in an integer and is unpacked here. A null font is passed on as a
    // null core, for which the cache picks the built-in font.
    TextMeshGenerator* GetTextMeshGenerator(const UTF16String& text, Font* font, int32_t anchor, int32_t alignment, bool richText,
        bool pixelCorrect, float wrapWidth, float tabSize, float lineSpacing, float characterSize, uint32_t color, int32_t fontSize,
        int32_t fontStyle) override
    {
        ColorRGBA32 packed;
        packed.SetUInt32(color);
        return TextMeshGenerator::Get(text, font != nullptr ? &font->GetCore() : nullptr, anchor, alignment, richText, pixelCorrect,
            wrapWidth, tabSize, lineSpacing, characterSize, packed, fontSize, fontStyle);
    }
    // The generator is used without a check, so a null result of GetTextMeshGenerator must not be
    // passed in here or to GetCursorIndex.
    Vector2f GetCursorPosition(TextMeshGenerator* generator, const Rectf& rect, int32_t characterIndex) override
    {
        return generator->GetCursorPosition(rect, characterIndex);
    }
    int32_t GetCursorIndex(TextMeshGenerator* generator, const Rectf& rect, const Vector2f& position) override
    {
        return generator->GetCursorIndex(rect, position);
    }
    void FlushTextMeshGenerators() override { TextMeshGenerator::Flush(); }
    // Unlike the generator lookup, this needs a font: null has no fallback here.
    int32_t GetCharacterCountThatFits(Font* font, const UTF16String& text, int32_t fontSize, int32_t fontStyle, float width) override
    {
        return font->GetCore().GetCharacterCountThatFits(text.GetText(), text.GetLength(), fontSize, uint32_t(fontStyle), width);
    }
};
} // namespace

void FlushTextMeshGenerators()
{
    TextMeshGenerator::Flush();
}

void RegisterTextRenderingModule()
{
    // Font stands for all three types, as they are registered together; once it is found, a
    // repeated call does not register them again.
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(Font::kClassID) == nullptr)
    {
        RegisterFontType();
        RegisterGUITextType();
        RegisterTextMeshType();
        for (TypeRecord* record : {&Font::s_TypeRecord, &GUIText::s_TypeRecord, &TextMesh::s_TypeRecord})
            record->module = "TextRendering";
    }
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterTextRenderingInternalCalls);
    callbacks.initialize.Register(InitializeTextRenderingModule);
    callbacks.cleanup.Register(CleanupTextRenderingModule);
}

void InitializeTextRenderingModule()
{
    // Once until the clean-up: a second start would lose the first module.
    if (GetTextRenderingModule() != nullptr)
        return;
    // Allocated by label and built in place, so the clean-up has to call the destructor and free
    // the block under the same label.
    void* block = MallocWithLabel(sizeof(TextRenderingModule), 16, kMemFont);
    SetTextRenderingModule(new (block) TextRenderingModule());
    PlayerLoopTable[kPlayerLoopHookTextRendering] = TextMeshGenerator::GarbageCollect;
    // The level-load clean-up, once a loaded scene is integrated, drops the cached text.
    CallbackRegistry::EventCallbacks& levelLoad = GetGlobalCallbacks().sceneLoadIntegrated;
    // The clean-up leaves this registration in place, so without the check a second start would
    // add it again.
    if (!levelLoad.IsRegistered(FlushTextMeshGenerators))
        levelLoad.Register(FlushTextMeshGenerators);
    GfxDevice::s_ResourceResetCallbacks.Register(ResetAllDynamicFontTextures);
    GfxDevice::s_CacheFlushCallbacks.Register(FlushTextMeshGenerators);
}

void CleanupTextRenderingModule()
{
    GfxDevice::s_ResourceResetCallbacks.Unregister(ResetAllDynamicFontTextures);
    GfxDevice::s_CacheFlushCallbacks.Unregister(FlushTextMeshGenerators);
    if (TextRenderingModuleInterface* module = GetTextRenderingModule())
    {
        module->~TextRenderingModuleInterface();
        FreeWithLabel(module, kMemFont);
    }
    // Clearing the pointer is what lets InitializeTextRenderingModule run again.
    SetTextRenderingModule(nullptr);
    // Works whether or not the run-time clean-up has already freed the list, since Flush returns
    // early when there is none.
    TextMeshGenerator::Flush();
}
