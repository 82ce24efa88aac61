#include "Modules/TextRendering/TextRenderingModule.h"

#include "Modules/TextRendering/Font.h"
#include "Modules/TextRendering/FontCore.h"
#include "Modules/TextRendering/GUIText.h"
#include "Modules/TextRendering/TextMesh.h"
#include "Modules/TextRendering/TextMeshGenerator.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/services/loop/TextRenderingModuleInterface.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

#include <new>

namespace
{
// The interface's slots forward to the generator cache and the fonts. The layout
// behind slots 0 to 2 and 4 is not written yet: they answer as for an empty text.
class TextRenderingModule final : public TextRenderingModuleInterface
{
public:
    TextMeshGenerator* GetTextMeshGenerator(const UTF16String&, Font*, int32_t, int32_t, bool, bool, float, float, float, float, uint32_t,
        int32_t, int32_t) override
    {
        return nullptr;
    }
    Vector2f GetCursorPosition(TextMeshGenerator*, const Rectf&, int32_t) override { return Vector2f(0.0f, 0.0f); }
    int32_t GetCursorIndex(TextMeshGenerator*, const Rectf&, const Vector2f&) override { return 0; }
    void FlushTextMeshGenerators() override { TextMeshGenerator::Flush(); }
    int32_t GetCharacterCountThatFits(Font*, const UTF16String&, int32_t, int32_t, float) override { return 0; }
};

// Scripting calls of the managed text classes; registered once the scripting domain exists.
void RegisterTextRenderingBindings()
{
}
} // namespace

void FlushTextMeshGenerators()
{
    TextMeshGenerator::Flush();
}

void RegisterTextRenderingModule()
{
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(128) == nullptr)
    {
        RegisterFontType();
        RegisterGUITextType();
        RegisterTextMeshType();
        for (TypeRecord* record : {&Font::s_TypeRecord, &GUIText::s_TypeRecord, &TextMesh::s_TypeRecord})
            record->module = "TextRendering";
    }
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterTextRenderingBindings);
    callbacks.initialize.Register(InitializeTextRenderingModule);
    callbacks.cleanup.Register(CleanupTextRenderingModule);
}

void InitializeTextRenderingModule()
{
    void* block = MallocWithLabel(sizeof(TextRenderingModule), 16, kMemFont);
    SetTextRenderingModule(new (block) TextRenderingModule());
    PlayerLoopTable[kPlayerLoopHookTextRendering] = TextMeshGenerator::GarbageCollect;
    CallbackRegistry::EventCallbacks& levelLoad = GetGlobalCallbacks().objectsUnloaded;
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
    SetTextRenderingModule(nullptr);
    TextMeshGenerator::Flush();
}
