// The stored forms of the projector, lens flare and skybox components.
#include "Runtime/legacy-effects/LensFlare.h"
#include "Runtime/legacy-effects/Projector.h"
#include "Runtime/legacy-effects/Skybox.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/shaders/Material.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class LegacyEffectComponentsTest : public GameObjectTest
{
protected:
    void TearDown() override
    {
        for (Object* object : m_Objects)
            DestroyObjectImmediate(object);
    }
    template<class T>
    T& Make()
    {
        T* object = NewTestObject<T>();
        object->Reset();
        m_Objects.push_back(object);
        return *object;
    }

    std::vector<Object*> m_Objects;
};

std::vector<std::string> TopLevelNames(const TypeTree& tree)
{
    std::vector<std::string> names;
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
        names.push_back(child.GetName());
    return names;
}

// The stored tree with the ignored layers' field marked as version 1.
TypeTree WithVersionOneIgnoredLayers(const TypeTree& tree)
{
    TypeTree old = tree;
    for (TypeTreeIterator child = old.Root().FirstChild(); child; child = child.NextSibling())
        if (std::string(child.GetName()) == "m_IgnoreLayers")
            child->m_Version = 1;
    return old;
}
} // namespace

// Shape, material and ignored layers in their stored order and back; version-1 data
// that ignores layer 5 ignores layers 16 to 31 too, other masks read as stored.
TEST_F(LegacyEffectComponentsTest, AProjectorsStoredFormAndItsOldIgnoredLayers)
{
    Projector& source = Make<Projector>();
    source.SetOrthographic(true);
    source.SetOrthographicSize(3.0f);
    source.SetFarClipPlane(40.0f);
    source.SetMaterial(77);
    const TypeTree tree = GenerateObjectTree(source);
    EXPECT_EQ(TopLevelNames(tree), (std::vector<std::string>{"m_GameObject", "m_Enabled", "m_NearClipPlane", "m_FarClipPlane", "m_FieldOfView",
                                       "m_AspectRatio", "m_Orthographic", "m_OrthographicSize", "m_Material", "m_IgnoreLayers"}));
    EXPECT_EQ(tree.Root()->m_Version, 2);
    const struct
    {
        uint32_t stored;
        uint32_t current;
        uint32_t versionOne;
    } masks[] = {{32u, 32u, 0xFFFF0020u}, {16u, 16u, 16u}, {0u, 0u, 0u}};
    for (const auto& mask : masks)
    {
        SCOPED_TRACE(mask.stored);
        source.SetIgnoreLayers(mask.stored);
        const std::vector<uint8_t> bytes = WriteObject(source);
        Projector& read = Make<Projector>();
        ReadObject(read, bytes);
        EXPECT_TRUE(read.GetOrthographic());
        EXPECT_EQ(read.GetOrthographicSize(), 3.0f);
        EXPECT_EQ(read.GetFarClipPlane(), 40.0f);
        EXPECT_EQ(read.GetMaterialInstanceID(), 77);
        EXPECT_EQ(read.GetIgnoreLayers(), mask.current);
        Projector& old = Make<Projector>();
        ReadObjectThroughTree(old, WithVersionOneIgnoredLayers(tree), bytes);
        EXPECT_EQ(old.GetIgnoreLayers(), mask.versionOne);
    }
}

// Data that stored the orthographic flag and size under their old names reads them.
TEST_F(LegacyEffectComponentsTest, AProjectorReadsItsOldOrthographicNames)
{
    Projector& source = Make<Projector>();
    source.SetOrthographic(true);
    source.SetOrthographicSize(4.0f);
    TypeTree old = GenerateObjectTree(source);
    for (TypeTreeIterator child = old.Root().FirstChild(); child; child = child.NextSibling())
    {
        if (std::string(child.GetName()) == "m_Orthographic")
            old.SetName(child, "m_IsOrthoGraphic");
        else if (std::string(child.GetName()) == "m_OrthographicSize")
            old.SetName(child, "m_OrthoGraphicSize");
    }
    Projector& read = Make<Projector>();
    ReadObjectThroughTree(read, old, WriteObject(source));
    EXPECT_TRUE(read.GetOrthographic());
    EXPECT_EQ(read.GetOrthographicSize(), 4.0f);
}

// A lens flare resets to a white transparent tint, brightness 1, fade speed 3 and
// layers 1 and 2 ignored, keeping its flare; its stored form holds every field, its
// ignored layers upgraded as the projector's are.
TEST_F(LegacyEffectComponentsTest, ALensFlaresResetValuesAndStoredForm)
{
    LensFlare& source = Make<LensFlare>();
    source.SetFlare(12);
    source.SetBrightness(5.0f);
    source.Reset();
    EXPECT_EQ(source.GetFlare(), 12);
    EXPECT_EQ(source.GetBrightness(), 1.0f);
    EXPECT_EQ(source.GetFadeSpeed(), 3.0f);
    EXPECT_EQ(source.GetColor().a, 0.0f);
    EXPECT_EQ(source.GetIgnoreLayers(), 6u);
    EXPECT_EQ(source.GetFlareHandle(), -1);
    const TypeTree tree = GenerateObjectTree(source);
    EXPECT_EQ(TopLevelNames(tree), (std::vector<std::string>{"m_GameObject", "m_Enabled", "m_Flare", "m_Color", "m_Brightness", "m_FadeSpeed",
                                       "m_IgnoreLayers", "m_Directional"}));
    source.SetColor(ColorRGBA(0.25f, 0.5f, 0.75f, 1.0f));
    source.SetFadeSpeed(7.0f);
    const std::vector<uint8_t> bytes = WriteObject(source);
    LensFlare& read = Make<LensFlare>();
    ReadObject(read, bytes);
    EXPECT_EQ(read.GetFlare(), 12);
    EXPECT_EQ(read.GetColor().g, 0.5f);
    EXPECT_EQ(read.GetFadeSpeed(), 7.0f);
    EXPECT_EQ(read.GetIgnoreLayers(), 6u);
    LensFlare& old = Make<LensFlare>();
    ReadObjectThroughTree(old, WithVersionOneIgnoredLayers(tree), bytes);
    EXPECT_EQ(old.GetIgnoreLayers(), 6u) << "bit 5 clear: as stored";
}

TEST_F(LegacyEffectComponentsTest, ASkyboxStoresOnlyItsMaterial)
{
    Skybox& source = Make<Skybox>();
    const TypeTree tree = GenerateObjectTree(source);
    EXPECT_EQ(TopLevelNames(tree), (std::vector<std::string>{"m_GameObject", "m_Enabled", "m_CustomSkybox"}));
    EXPECT_EQ(source.GetMaterial(), nullptr);

    // A stored reference of file id 0 and path id 0 reads as no material, over one set.
    const std::vector<uint8_t> none = WriteObject(source);
    Material* material = NewTestObject<Material>();
    m_Objects.push_back(material);
    Skybox& read = Make<Skybox>();
    read.SetMaterial(material);
    ASSERT_EQ(read.GetMaterial(), material);
    ReadObject(read, none);
    EXPECT_EQ(read.GetMaterialInstanceID(), 0);
    EXPECT_EQ(read.GetMaterial(), nullptr);
    // Setting null clears the reference.
    read.SetMaterial(material);
    read.SetMaterial(nullptr);
    EXPECT_EQ(read.GetMaterial(), nullptr);
}
