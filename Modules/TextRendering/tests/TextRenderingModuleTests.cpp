/*
 * Checks how the text module attaches itself to the engine: its type records, its player loop
 * slot, its callback entries and the interface pointer. Start-up adds a cache flush and a font
 * texture reset to global lists; shutdown takes back the device entries but leaves the loop slot
 * and the level-load entry. These lists are shared by the whole process, so tests that start the
 * module clear up what shutdown leaves, and they compare counts with values read beforehand or
 * expect lists to end empty.
 */
#include "Modules/TextRendering/TextRenderingModule.h"

#include "Modules/TextRendering/Font.h"
#include "Modules/TextRendering/FontCore.h"
#include "Modules/TextRendering/GUIText.h"
#include "Modules/TextRendering/TextMesh.h"
#include "Modules/TextRendering/TextMeshGenerator.h"
#include "Modules/TextRendering/TextRenderingBindings.h"
#include "Modules/TextRendering/tests/TextTestSupport.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/services/loop/TextRenderingModuleInterface.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

namespace
{
// Shared by the tests, so it is set to 0 just before the Invoke that is to be measured.
int s_Flushes = 0;
void CountFlush()
{
    s_Flushes++;
}

// The number of entries that run FlushTextMeshGenerators in a list: run the list
// with the generator cache holding a recognisable count is not possible without
// generators, so the entries are counted by registration state instead.
bool HoldsFlush(const CallbackArray<>& list)
{
    // This answers whether the entry is present, not how often. A test that must rule out a
    // duplicate compares GetCount as well.
    return list.IsRegistered(FlushTextMeshGenerators);
}
} // namespace

TEST(TextRenderingModule, RegistersItsThreeClassesInOrderUnderItsName)
{
    const TypeRecord* font = FindTypeByClassID(128);
    const TypeRecord* guiText = FindTypeByClassID(132);
    const TypeRecord* textMesh = FindTypeByClassID(102);
    // Comparing addresses shows that each id leads to the class's own static record. Asserting
    // also ends the test on a null result, before the loop below reads through the pointer.
    ASSERT_EQ(font, &Font::s_TypeRecord);
    ASSERT_EQ(guiText, &GUIText::s_TypeRecord);
    ASSERT_EQ(textMesh, &TextMesh::s_TypeRecord);
    for (const TypeRecord* record : {font, guiText, textMesh})
        EXPECT_STREQ(record->module, "TextRendering");
    EXPECT_STREQ(font->className, "Font");
    EXPECT_EQ(font->base, &NamedObject::s_TypeRecord);
    EXPECT_EQ(guiText->base, &GUIElement::s_TypeRecord);
    EXPECT_EQ(textMesh->base, &Component::s_TypeRecord);
}

TEST(TextRenderingModule, StartUpAndShutdown)
{
    CallbackRegistry::EventCallbacks& levelLoad = GetGlobalCallbacks().sceneLoadIntegrated;
    // An entry left by an earlier start would not be added again, and the + 1 checked below would
    // come out as + 0. Taking it off first makes the baseline exact.
    levelLoad.Unregister(FlushTextMeshGenerators);
    const uint32_t levelLoadCount = levelLoad.GetCount();
    const uint32_t resetCount = GfxDevice::s_ResourceResetCallbacks.GetCount();
    const uint32_t flushCount = GfxDevice::s_CacheFlushCallbacks.GetCount();

    InitializeTextRenderingModule();
    ASSERT_NE(GetTextRenderingModule(), nullptr);
    // The loop holds a plain function pointer in this slot, so ageing runs without going through
    // the module object.
    EXPECT_EQ(PlayerLoopTable[kPlayerLoopHookTextRendering], &TextMeshGenerator::GarbageCollect);
    EXPECT_EQ(levelLoad.GetCount(), levelLoadCount + 1);
    EXPECT_TRUE(levelLoad.IsRegistered(FlushTextMeshGenerators));
    EXPECT_TRUE(GfxDevice::s_ResourceResetCallbacks.IsRegistered(ResetAllDynamicFontTextures));
    EXPECT_TRUE(HoldsFlush(GfxDevice::s_CacheFlushCallbacks));
    // Nothing runs the device's lists; running them by hand is harmless.
    GfxDevice::s_ResourceResetCallbacks.Invoke();
    GfxDevice::s_CacheFlushCallbacks.Invoke();

    CleanupTextRenderingModule();
    EXPECT_EQ(GetTextRenderingModule(), nullptr);
    EXPECT_EQ(TextMeshGenerator::GetCacheSize(), 0u);
    // Equal counts show that shutdown removed as many device entries as start-up added, leaving
    // those of others.
    EXPECT_EQ(GfxDevice::s_ResourceResetCallbacks.GetCount(), resetCount);
    EXPECT_EQ(GfxDevice::s_CacheFlushCallbacks.GetCount(), flushCount);
    EXPECT_FALSE(GfxDevice::s_ResourceResetCallbacks.IsRegistered(ResetAllDynamicFontTextures));
    // The ageing slot and the level-load entry stay; a second start adds no second entry.
    EXPECT_EQ(PlayerLoopTable[kPlayerLoopHookTextRendering], &TextMeshGenerator::GarbageCollect);
    // The count stays at + 1 although the entry from the first start is still there, so start-up
    // has to look for it before registering.
    InitializeTextRenderingModule();
    EXPECT_EQ(levelLoad.GetCount(), levelLoadCount + 1);
    CleanupTextRenderingModule();
    // Shutdown keeps these two by design of the checks above, so they are undone by hand for the
    // tests that follow.
    levelLoad.Unregister(FlushTextMeshGenerators);
    PlayerLoopTable[kPlayerLoopHookTextRendering] = nullptr;
}

TEST(TextRenderingModule, ShutdownRemovesOnlyItsOwnDeviceEntries)
{
    // Entries of others before and after the module's keep their order.
    GfxDevice::s_CacheFlushCallbacks.Register(CountFlush);
    // The module's entry now sits between two of CountFlush. Shutdown has to find it by function:
    // taking the last entry instead would remove someone else's, and the count below would be 1.
    InitializeTextRenderingModule();
    GfxDevice::s_CacheFlushCallbacks.Register(CountFlush);
    CleanupTextRenderingModule();
    s_Flushes = 0;
    GfxDevice::s_CacheFlushCallbacks.Invoke();
    EXPECT_EQ(s_Flushes, 2);
    // One Unregister for each Register, as the list accepted the same function twice.
    GfxDevice::s_CacheFlushCallbacks.Unregister(CountFlush);
    GfxDevice::s_CacheFlushCallbacks.Unregister(CountFlush);
    EXPECT_TRUE(GfxDevice::s_CacheFlushCallbacks.IsEmpty());
    GetGlobalCallbacks().sceneLoadIntegrated.Unregister(FlushTextMeshGenerators);
    PlayerLoopTable[kPlayerLoopHookTextRendering] = nullptr;
}

TEST(TextRenderingModule, AFullDeviceListRefusesTheModulesEntry)
{
    TextLogCapture log;
    // Fills the list to its limit with the log already capturing. The single message expected
    // below therefore also requires that the list was empty at the start, since a refused filler
    // would log too.
    for (uint32_t i = 0; i < CallbackArray<>::kMaxCallback; i++)
        GfxDevice::s_ResourceResetCallbacks.Register(CountFlush);
    InitializeTextRenderingModule();
    // Only the reset list is full. The refusal is logged and start-up carries on, so the module
    // can still be shut down normally afterwards.
    EXPECT_EQ(log.Count("Callback registration failed. Increase kMaxCallback."), 1);
    EXPECT_FALSE(GfxDevice::s_ResourceResetCallbacks.IsRegistered(ResetAllDynamicFontTextures));
    // Shutdown runs here without its reset entry ever having been listed, and has to cope with
    // that.
    CleanupTextRenderingModule();
    for (uint32_t i = 0; i < CallbackArray<>::kMaxCallback; i++)
        GfxDevice::s_ResourceResetCallbacks.Unregister(CountFlush);
    EXPECT_TRUE(GfxDevice::s_ResourceResetCallbacks.IsEmpty());
    GetGlobalCallbacks().sceneLoadIntegrated.Unregister(FlushTextMeshGenerators);
    PlayerLoopTable[kPlayerLoopHookTextRendering] = nullptr;
}

TEST(TextRenderingModule, TheGeneratorListLivesFromRunTimeStartUp)
{
    // The module is not started in this test: the list exists without it, and both collecting and
    // flushing must accept it empty. The check relies on earlier tests having left no generators
    // behind.
    ASSERT_NE(GetTextMeshGeneratorList(), nullptr);
    EXPECT_TRUE(GetTextMeshGeneratorList()->empty());
    TextMeshGenerator::GarbageCollect();
    TextMeshGenerator::Flush();
    EXPECT_EQ(TextMeshGenerator::GetCacheSize(), 0u);
}

// The module's registration with its classes already known: no second class
// registration (no id conflict reported), one entry in each of the three callback
// lists: the script calls, the start-up and the shutdown.
TEST(TextRenderingModule, RegistrationAppendsBindingsStartUpAndShutdown)
{
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    // Other modules may have entries here, so the checks below use differences and not absolute
    // counts.
    const uint32_t counts[3] = {callbacks.registerBindings.GetCount(), callbacks.initialize.GetCount(), callbacks.cleanup.GetCount()};
    const TypeRecord* font = FindTypeByClassID(128);
    TextLogCapture log;
    RegisterTextRenderingModule();
    EXPECT_EQ(log.Count("conflicts with that of another class"), 0);
    EXPECT_EQ(FindTypeByClassID(128), font);
    EXPECT_EQ(callbacks.registerBindings.GetCount(), counts[0] + 1);
    EXPECT_EQ(callbacks.initialize.GetCount(), counts[1] + 1);
    EXPECT_EQ(callbacks.cleanup.GetCount(), counts[2] + 1);
    // The counts show that one entry was added to each list; these lines show which function it
    // was.
    EXPECT_TRUE(callbacks.registerBindings.IsRegistered(RegisterTextRenderingInternalCalls));
    EXPECT_TRUE(callbacks.initialize.IsRegistered(InitializeTextRenderingModule));
    EXPECT_TRUE(callbacks.cleanup.IsRegistered(CleanupTextRenderingModule));
    // Taken off again so that the lists do not keep a second set of the module's entries for
    // whatever runs them later.
    callbacks.registerBindings.Unregister(RegisterTextRenderingInternalCalls);
    callbacks.initialize.Unregister(InitializeTextRenderingModule);
    callbacks.cleanup.Unregister(CleanupTextRenderingModule);
}
