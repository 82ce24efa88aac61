/*
 * Checks how BuiltinResourceManager finds and loads the engine's default resources by class and
 * name. The fixture writes a small resource file into the test folder, remaps the library path to
 * it and then registers the entries, so a request ends in an object read from that file. Each
 * fixture test has its own m_Resources, and the last test uses a manager on which
 * InitializeResources was never called.
 */
#include "Runtime/serialization/BuiltinResourceManager.h"

#include "Modules/TextRendering/Font.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/serialization/tests/StandInClasses.h"
#include "Runtime/serialization/tests/StoredObjectTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
class BuiltinResourceTest : public StoredObjectTest
{
protected:
    void SetUp() override
    {
        StoredObjectTest::SetUp();
        // The steps build on each other: the folder must exist before the file is written into it,
        // and the file and its remap must be in place before a resource is requested.
        mkdir(Path("Resources").c_str(), 0755);
        const std::string file = Path("Resources/quarn default resources");
        ASSERT_TRUE(WriteStandInFile(file, {},
            {{10001, &Texture2DStandIn::s_TypeRecord, 1, {}}, {10100, &Material::s_TypeRecord, 2, {}}, {10102, &Font::s_TypeRecord, 3, {}},
                {10103, &Texture2DStandIn::s_TypeRecord, 4, {}}}));
        m_Manager->AddPathRemap("Library/quarn default resources", EngineString(file.c_str()));
        m_Resources.InitializeResources();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the resources go while the base fixture is still standing.
        m_Resources.DestroyAllResources();
        StoredObjectTest::TearDown();
    }
    BuiltinResourceManager m_Resources;
};

TEST_F(BuiltinResourceTest, EntriesOfOneNameAreOrderedByClassAndLoadOnRequest)
{
    std::vector<const TypeRecord*> arial;
    for (const BuiltinResourceManager::Entry& entry : m_Resources.GetEntries())
        if (strcmp(entry.name, "Arial.ttf") == 0)
            arial.push_back(entry.type);
    // The order goes by class and not by ID in the file: material 10100, texture 10103, font
    // 10102.
    EXPECT_EQ(arial, (std::vector<const TypeRecord*>{&Material::s_TypeRecord, &Texture2DStandIn::s_TypeRecord, &Font::s_TypeRecord}));

    Object* font = m_Resources.GetResource(&Font::s_TypeRecord, "Arial.ttf");
    Object* material = m_Resources.GetResource(&Material::s_TypeRecord, "Arial.ttf");
    Object* texture = m_Resources.GetResource(&Texture2DStandIn::s_TypeRecord, "Arial.ttf");
    ASSERT_NE(font, nullptr);
    ASSERT_NE(material, nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(font->GetType(), &Font::s_TypeRecord) << "the font row loads the text module's font class";
    EXPECT_EQ(material->GetType(), &Material::s_TypeRecord) << "the material row loads the engine's material class";
    EXPECT_EQ(static_cast<StandInAsset*>(texture)->m_Value, 4);
    // A repeated request returns the object already loaded, not a second copy.
    EXPECT_EQ(m_Resources.GetResource(&Font::s_TypeRecord, "Arial.ttf"), font);
}

TEST_F(BuiltinResourceTest, MissesNeedTheExactClassAndNameAndAreReported)
{
    SerializationLogCapture log;
    struct Case
    {
        const TypeRecord* type;
        const char* name;
    };
    // Among the near misses are a class other than the entry's own, a name that differs only in
    // case, and no class at all.
    for (const Case& c : {Case{&TextureStandIn::s_TypeRecord, "Soft.psd"}, Case{&Texture2DStandIn::s_TypeRecord, "soft.psd"},
             Case{&Material::s_TypeRecord, "Font.mat"}, Case{nullptr, "Soft.psd"}})
    {
        EXPECT_EQ(m_Resources.GetResource(c.type, c.name), nullptr) << c.name;
        EXPECT_EQ(log.CountExact(std::string("The resource ") + c.name + " could not be loaded from the resource file!"), 1) << c.name;
        log.Clear();
    }
    // The misses before it must not disturb a correct request.
    EXPECT_NE(m_Resources.GetResource(&Texture2DStandIn::s_TypeRecord, "Soft.psd"), nullptr);
}

TEST_F(BuiltinResourceTest, AnUnloadedResourceReloadsUnderTheSameId)
{
    Object* first = m_Resources.GetResource(&Texture2DStandIn::s_TypeRecord, "Soft.psd");
    ASSERT_NE(first, nullptr);
    const int32_t id = first->GetInstanceID();
    EXPECT_EQ(id, m_Resources.FindResourceInstanceID(&Texture2DStandIn::s_TypeRecord, "Soft.psd"));
    m_Resources.UnloadResource(&Texture2DStandIn::s_TypeRecord, "Soft.psd");
    // Unloading takes the object out of the ID table, but the resource keeps its ID, which the
    // reload then uses.
    EXPECT_EQ(FindInstanceIDInTable(id), nullptr);
    Object* again = m_Resources.GetResource(&Texture2DStandIn::s_TypeRecord, "Soft.psd");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetInstanceID(), id);

    m_Resources.DestroyAllResources();
    // After the destruction the lookup finds no ID and gives 0. TearDown calls DestroyAllResources
    // a second time, so it has to accept being called again.
    EXPECT_EQ(m_Resources.FindResourceInstanceID(&Texture2DStandIn::s_TypeRecord, "Soft.psd"), 0);
}

TEST(BuiltinResources, BeforeRegistrationOnlySoftPsdIsReported)
{
    BuiltinResourceManager resources;
    SerializationLogCapture log;
    EXPECT_EQ(resources.GetResource(&Font::s_TypeRecord, "Arial.ttf"), nullptr);
    // With nothing registered this miss stays silent, whereas after registration misses of other
    // names are logged too.
    EXPECT_EQ(log.Count("could not be loaded"), 0);
    EXPECT_EQ(resources.GetResource(&Texture2DStandIn::s_TypeRecord, "Soft.psd"), nullptr);
    EXPECT_EQ(log.Count("The resource Soft.psd could not be loaded from the resource file!"), 1);
}
}
