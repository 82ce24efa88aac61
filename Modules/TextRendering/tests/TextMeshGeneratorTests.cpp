/*
 * Checks the text mesh generator cache: which arguments share an entry, how long an unused entry
 * lives, and what mesh, bounds and cursors a generator gives. Tests fetch through the fixture's
 * Get, which fills in the arguments they do not vary, and compare pointers to tell a hit from a
 * new entry. The cache is global, so the fixture flushes it before and after each test, and a
 * TimeManager in the manager context supplies the frames that entries age by. Later tests cover
 * index storage, a missing built-in font, and the same calls made through the module interface.
 */
#include "Modules/TextRendering/TextMeshGenerator.h"

#include "Modules/TextRendering/Font.h"
#include "Modules/TextRendering/FontCore.h"
#include "Modules/TextRendering/GUIText.h"
#include "Modules/TextRendering/TextMesh.h"
#include "Modules/TextRendering/TextRenderingModule.h"
#include "Modules/TextRendering/tests/TextTestSupport.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/serialization/BuiltinResourceManager.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/loop/TextRenderingModuleInterface.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <algorithm>
#include <functional>
#include <string>

namespace
{
// Owns the font and the clock of one test. The cache outlives a test while these two do not, so
// SetUp and TearDown both leave it empty.
class TextMeshGeneratorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Font = MakeImportedTestFont();
        m_Time = static_cast<TimeManager*>(
            Object::Produce(&TimeManager::s_TypeRecord, &TimeManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        m_Time->Reset();
        // The clock must be in the context before a test fetches or collects; otherwise NextFrame
        // would advance a clock that the cache does not read.
        GetManagerContext().SetManager(kManagerTimeManager, m_Time);
        TextMeshGenerator::Flush();
    }
    void TearDown() override
    {
        // Entries are made from m_Font's core, so they go before the font does. The context's
        // pointer is cleared before the clock is destroyed, so it is not left dangling.
        TextMeshGenerator::Flush();
        GetManagerContext().SetManager(kManagerTimeManager, nullptr);
        DestroyObjectImmediate(m_Time);
        DestroyObjectImmediate(m_Font);
    }
    // Alignment comes last here, but directly after the anchor in TextMeshGenerator::Get; mind the
    // order when adding a call.
    TextMeshGenerator* Get(const char* text, int32_t anchor = 0, ColorRGBA32 color = ColorRGBA32(255, 255, 255, 255), int32_t size = 0,
        int32_t style = 0, int32_t alignment = 0)
    {
        return TextMeshGenerator::Get(UTF16String(text), &m_Font->GetCore(), anchor, alignment, true, false, 0.0f, 4.0f, 1.0f, 1.0f, color,
            size, style);
    }
    void NextFrame() { m_Time->Update(); }

    Font* m_Font = nullptr;
    TimeManager* m_Time = nullptr;
};
} // namespace

TEST_F(TextMeshGeneratorTest, LookupsFindTheirEntry)
{
    TextMeshGenerator* first = Get("ab");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Get("ab"), first);
    EXPECT_NE(Get("ab", 0, ColorRGBA32(255, 0, 0, 255)), first);
    EXPECT_NE(Get("ac"), first);
    // Anchor 9 takes any anchor and alignment; alignment 3 is the anchor's column.
    EXPECT_EQ(Get("ab", 9), first);
    // Anchors count in rows of three, so anchor 4 lies in column 4 % 3 = 1. Alignment 3 therefore
    // means 1 here, and the request below that spells out 1 finds the same entry.
    TextMeshGenerator* centred = Get("ab", 4, ColorRGBA32(255, 255, 255, 255), 0, 0, 3);
    EXPECT_NE(centred, first);
    EXPECT_EQ(Get("ab", 4, ColorRGBA32(255, 255, 255, 255), 0, 0, 1), centred);
    // The four are the white "ab", the red "ab", "ac" and the centred "ab"; the other lookups were
    // hits and added nothing.
    EXPECT_EQ(TextMeshGenerator::GetCacheSize(), 4u);

    // An imported font takes no size or style: the same entry, one warning when it is made.
    TextLogCapture log;
    // The override has to be dropped before entries are compared. If 24 stayed part of the key,
    // the plain request for "xy" would make a second entry.
    TextMeshGenerator* sized = Get("xy", 0, ColorRGBA32(255, 255, 255, 255), 24);
    EXPECT_EQ(Get("xy", 0, ColorRGBA32(255, 255, 255, 255), 24), sized);
    EXPECT_EQ(Get("xy"), sized);
    EXPECT_EQ(Get("xy", 0, ColorRGBA32(255, 255, 255, 255), 0, 1), sized);
    EXPECT_EQ(log.Count("Font size and style overrides are only supported for dynamic fonts."), 1);
}

TEST_F(TextMeshGeneratorTest, EntriesUnusedForSixFramesGo)
{
    TextMeshGenerator* kept = Get("kept");
    Get("dropped");
    // A hit renews an entry's age. "kept" is fetched at frames 5 and 10, so at frame 6 it is one
    // frame old while "dropped" is six, and the size falls from 2 to 1. At frame 12 "kept" is only
    // two frames old.
    for (int frame = 1; frame <= 12; frame++)
    {
        NextFrame();
        if (frame % 5 == 0)
        {
            EXPECT_EQ(Get("kept"), kept);
        }
        TextMeshGenerator::GarbageCollect();
        EXPECT_EQ(TextMeshGenerator::GetCacheSize(), frame < 6 ? 2u : 1u) << frame;
    }
    EXPECT_EQ(Get("kept"), kept);
}

TEST_F(TextMeshGeneratorTest, TheMeshAndTheCursors)
{
    TextMeshGenerator* generator = Get("ab\ncd");
    Mesh* mesh = generator->GetMesh();
    ASSERT_NE(mesh, nullptr);
    // Four vertices each, and the line break inside the text counts like a letter: (5 + 1) * 4 =
    // 24.
    EXPECT_EQ(mesh->GetVertexCount(), 24u); // 5 characters and the final break
    EXPECT_EQ(mesh->GetAvailableChannels(), 13u);
    EXPECT_EQ(mesh->GetSubMeshCount(), 1);
    EXPECT_EQ(mesh->GetHideFlags(), 61u);
    const Rectf& bounds = generator->GetBounds();
    // Two advances of 7 make the width. The height is the 12 from line to line plus the first
    // line's ascent of 8.
    EXPECT_FLOAT_EQ(bounds.width, 14.0f);
    EXPECT_FLOAT_EQ(bounds.height, 20.0f);

    // Anchor 0 in a rectangle at (100, 50): the cursors from its corner.
    const Rectf rect{100.0f, 50.0f, 200.0f, 100.0f};
    // The break holds index 2 and 'c' index 3, so 4 stands before 'd': one advance in, x = 100 +
    // 7, and one line down, y = 50 + 12.
    const Vector2f c = generator->GetCursorPosition(rect, 4);
    EXPECT_FLOAT_EQ(c.x, 107.0f);
    EXPECT_FLOAT_EQ(c.y, 62.0f);
    // Indices outside the text are clamped: -5 acts as 0, at the left edge, and 99 as 5, the end
    // of the last line at 100 + 14.
    EXPECT_FLOAT_EQ(generator->GetCursorPosition(rect, -5).x, 100.0f);
    EXPECT_FLOAT_EQ(generator->GetCursorPosition(rect, 99).x, 114.0f);
    struct Case
    {
        Vector2f point;
        int32_t index;
    };
    // The y picks the line, the x the nearest cursor on it. (108, 55) is 8 into the first line,
    // closer to the cursor at 7 than to the one at 14, so the answer is 1. Far right on that line
    // gives 2, in front of the break, and not 3, which starts the second line. A y of 66 is 16
    // down, past the second line's top at 12.
    for (const Case& p : {Case{{50.0f, 55.0f}, 0}, Case{{300.0f, 55.0f}, 2}, Case{{108.0f, 55.0f}, 1}, Case{{50.0f, 66.0f}, 3},
             Case{{300.0f, 66.0f}, 5}})
        EXPECT_EQ(generator->GetCursorIndex(rect, p.point), p.index) << p.point.x << " " << p.point.y;
}

TEST_F(TextMeshGeneratorTest, WithoutAFontOrTheBuiltInOneThereIsNothing)
{
    // A null font asks for the built-in default. When that cannot be had the caller gets null, not
    // a generator with an empty mesh, so callers have to check.
    EXPECT_EQ(TextMeshGenerator::Get(UTF16String("a"), nullptr, 0, 0, true, false, 0.0f, 4.0f, 1.0f, 1.0f, ColorRGBA32(255, 255, 255, 255),
                  0, 0),
        nullptr);
}

// The generation lays the first material's triangles out in room of its own, taken for
// 6 indices a character before the layout runs (the stack up to 1998 bytes, a temporary
// block beyond): 900 glyphs cost the layout's arrays no more allocations than 900
// spaces, which make no triangles; on either side of the stack's limit the triangles
// come out whole.
TEST_F(TextMeshGeneratorTest, TheFirstMaterialsIndicesUseRoomOfTheGeneration)
{
    // Makes one generator, checks its triangles and returns how many kMemDynamicArray allocations
    // the making took. Counting covers the calling thread and stops before the index array below
    // is filled, so the checks do not add to the result.
    auto generate = [&](const std::string& text) {
        MemoryManager& memory = GetMemoryManager();
        memory.InitializeMainThread();
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        TextMeshGenerator* generator = Get(text.c_str());
        memory.SetLabelCounting(false);
        EXPECT_NE(generator, nullptr);
        const size_t glyphs = size_t(std::count(text.begin(), text.end(), 'a'));
        dynamic_array<uint32_t> indices(kMemTempAlloc);
        generator->GetMesh()->GetIndices(indices, 0, false);
        EXPECT_EQ(indices.size(), 6 * glyphs) << text.size();
        // Quad q uses vertices 4q to 4q + 3, and its fifth index is the last of them: for q = 41,
        // indices[250] is 167. Testing i + 5 < size also copes with the empty array that spaces
        // give, where size - 5 would wrap around.
        for (size_t i = 0; i + 5 < indices.size(); i += 6)
            EXPECT_EQ(indices[i + 4], 4 * (i / 6) + 3) << text.size() << " at " << i;
        return memory.GetLabelAllocationCount(kMemDynamicArray);
    };
    // 166 characters: 1992 bytes of room; 167: 2004 bytes.
    generate(std::string(166, 'a'));
    // At 6 indices of 2 bytes each, 166 characters stay 6 bytes under the limit of 1998 and 167 go
    // 6 bytes over it.
    generate(std::string(167, 'a'));
    // Both texts are 900 long and new to the cache, so each call runs a full generation and costs
    // that follow the length are equal. Either may run first, as the counts are reset in each
    // call.
    EXPECT_EQ(generate(std::string(900, 'a')), generate(std::string(900, ' ')));
}

// With the built-in table registered but holding no "Arial.ttf" object, every lookup of
// the default font comes back empty, and the first one has the resource manager say so;
// later lookups do not repeat it.
TEST_F(TextMeshGeneratorTest, AMissingBuiltInFontIsReportedOnceByTheResourceManager)
{
    // Without a stored-object manager the table's entries get no instance ids.
    ASSERT_EQ(GetStoredObjectManagerPtr(), nullptr);
    GameObject* object = CreateGameObjectWithComponents("Text", "Transform", nullptr);
    TextMesh* mesh = static_cast<TextMesh*>(AddComponent(*object, &TextMesh::s_TypeRecord));
    GUIText* text = static_cast<GUIText*>(AddComponent(*object, &GUIText::s_TypeRecord));
    struct Lookup
    {
        const char* what;
        std::function<bool()> findsNothing;
    };
    // Each entry is one route to the default font and returns true when that route yields nothing.
    const Lookup lookups[] = {
        {"TextMesh", [&] { return mesh->GetFont() == nullptr; }},
        {"GUIText", [&] { return text->GetFont() == nullptr; }},
        {"GUIText font and material",
            [&] {
                Font* font = nullptr;
                Material* material = nullptr;
                text->GetFontAndMaterial(font, material);
                return font == nullptr && material == nullptr;
            }},
        {"generator",
            [&] {
                return TextMeshGenerator::Get(UTF16String("a"), nullptr, 0, 0, true, false, 0.0f, 4.0f, 1.0f, 1.0f,
                           ColorRGBA32(255, 255, 255, 255), 0, 0) == nullptr;
            }},
    };
    for (const Lookup& lookup : lookups)
    {
        // The report comes once, so each route starts with a new manager and with Font's
        // remembered default cleared; otherwise an earlier route could use up the message.
        DestroyBuiltinResourceManager();
        CreateBuiltinResourceManager();
        Font::ForgetBuiltinDefaultForTests();
        TextLogCapture log;
        EXPECT_TRUE(lookup.findsNothing()) << lookup.what;
        EXPECT_EQ(log.Count("The resource Arial.ttf could not be loaded from the resource file!"), 0) << lookup.what << ": not registered";
        // Until this call the lookup fails silently. That first empty result must not be
        // remembered as final, or the next lookup would not ask the manager again and no report
        // would appear.
        GetBuiltinResourceManager().InitializeResources();
        EXPECT_TRUE(lookup.findsNothing()) << lookup.what;
        EXPECT_TRUE(lookup.findsNothing()) << lookup.what;
        EXPECT_EQ(log.Count("The resource Arial.ttf could not be loaded from the resource file!"), 1) << lookup.what;
    }
    DestroyObjectImmediate(object);
    DestroyBuiltinResourceManager();
    CreateBuiltinResourceManager();
    Font::ForgetBuiltinDefaultForTests();
}

TEST_F(TextMeshGeneratorTest, TheModuleInterfaceForwards)
{
    InitializeTextRenderingModule();
    TextRenderingModuleInterface* module = GetTextRenderingModule();
    ASSERT_NE(module, nullptr);
    // The interface takes the Font itself and a packed colour. 0xFFFFFFFF is 255 in each channel,
    // so this is the same request as Get("ab") and must meet the same entry.
    TextMeshGenerator* generator =
        module->GetTextMeshGenerator(UTF16String("ab"), m_Font, 0, 0, true, false, 0.0f, 4.0f, 1.0f, 1.0f, 0xFFFFFFFFu, 0, 0);
    EXPECT_EQ(generator, Get("ab"));
    EXPECT_FLOAT_EQ(module->GetCursorPosition(generator, Rectf{}, 1).x, 7.0f);
    EXPECT_EQ(module->GetCursorIndex(generator, Rectf{}, Vector2f(8.0f, 3.0f)), 1);
    // At 7 a character, two need 14 and fit in 15, while three would need 21.
    EXPECT_EQ(module->GetCharacterCountThatFits(m_Font, UTF16String("abc"), 0, 0, 15.0f), 2);
    module->FlushTextMeshGenerators();
    EXPECT_EQ(TextMeshGenerator::GetCacheSize(), 0u);
    // The level-load clean-up's list, run once a loaded scene (additive ones too) is
    // integrated, flushes the cache; destroying a scene's objects alone does not.
    Get("ab");
    ASSERT_EQ(TextMeshGenerator::GetCacheSize(), 1u);
    GetGlobalCallbacks().objectsUnloaded.Invoke();
    EXPECT_EQ(TextMeshGenerator::GetCacheSize(), 1u);
    GetGlobalCallbacks().sceneLoadIntegrated.Invoke();
    EXPECT_EQ(TextMeshGenerator::GetCacheSize(), 0u);
    CleanupTextRenderingModule();
    // Shutdown leaves the level-load entry in place, so the test removes it itself.
    GetGlobalCallbacks().sceneLoadIntegrated.Unregister(FlushTextMeshGenerators);
}
