// A procedural material's own output records: filled from its textures when they are
// bound, their alpha sources linked among themselves, copied into a generation and
// taken back from it, and what scripts see as the generated textures.
#include "Modules/procedural/SubstanceArchive.h"
#include "Modules/procedural/SubstanceRequest.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/textures/ProceduralTexture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
class ProceduralMaterialBindingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetGfxDevice(&m_Device);
        SetRealGfxDevice(&m_Device);
        m_Archive = Make<SubstanceArchive>();
    }
    void TearDown() override
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            if (*it != nullptr)
                DeleteObject(*it);
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
    }

    template<class T>
    T* Make()
    {
        auto* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        m_Objects.push_back(object);
        return object;
    }
    // An awake texture of one output: its type, its own-package UID and its alpha
    // source (a type, and the alpha-source UID as stored).
    ProceduralTexture* MakeTexture(int32_t type, uint32_t packageUID, int32_t alphaSource = 0, uint64_t alphaSourceUID = 0)
    {
        auto* texture = Make<ProceduralTexture>();
        ProceduralOutputRecord& record = texture->GetOutputRecord();
        record.type = type;
        record.format = kProceduralOutputRAW;
        record.substanceTextureUID = (uint64_t(packageUID) << 32) | (packageUID + 0x100u);
        record.alphaSource = alphaSource;
        record.alphaSourceUID = alphaSourceUID;
        texture->Awake(0);
        return texture;
    }
    // An awake material generated only on request (nothing is queued) filling the
    // given textures.
    ProceduralMaterial* MakeMaterial(const std::vector<int32_t>& textures)
    {
        auto* material = Make<ProceduralMaterial>();
        material->SetName("Rock");
        material->SetSubstancePackage(m_Archive->GetInstanceID());
        material->SetLoadingBehavior(kProceduralGenerateOnRequest);
        material->GetTextures().assign(textures.begin(), textures.end());
        material->Awake(0);
        return material;
    }
    void Destroy(Object* object)
    {
        for (Object*& kept : m_Objects)
            if (kept == object)
                kept = nullptr;
        DeleteObject(object);
    }

    NullGfxDevice m_Device;
    SubstanceArchive* m_Archive = nullptr;
    std::vector<Object*> m_Objects;
};

TEST_F(ProceduralMaterialBindingTest, BindingCopiesEachTexturesDescriptionAndStopsAtAMissingOne)
{
    ProceduralTexture* diffuse = MakeTexture(1, 7);
    ProceduralTexture* normal = MakeTexture(2, 8);
    ProceduralTexture* height = MakeTexture(3, 9);
    ProceduralMaterial* material = MakeMaterial({diffuse->GetInstanceID(), normal->GetInstanceID(), height->GetInstanceID()});
    const std::vector<ProceduralOutputRecord>& outputs = material->GetData().outputs;
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_FALSE(material->HasFlag(kProceduralBroken));
    const ProceduralTexture* textures[] = {diffuse, normal, height};
    for (size_t i = 0; i < 3; ++i)
    {
        const ProceduralOutputRecord& own = textures[i]->GetOutputRecord();
        EXPECT_EQ(outputs[i].texture, textures[i]->GetInstanceID()) << i;
        EXPECT_EQ(outputs[i].type, own.type) << i;
        EXPECT_EQ(outputs[i].substanceTextureUID, own.substanceTextureUID) << i;
        EXPECT_EQ(outputs[i].deviceFormat, 4) << i;
        EXPECT_FALSE(outputs[i].hasGeneratedSize) << "only the placeholder is shown yet";
        EXPECT_EQ(textures[i]->GetOwnerMaterial(), material) << i;
    }
    EXPECT_EQ(GetGeneratedTextureSlots(*material), (std::vector<ProceduralTexture*>{diffuse, normal, height}));

    // Fewer textures: the surplus records go.
    material->GetTextures() = {height->GetInstanceID()};
    material->BindTextures();
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].texture, height->GetInstanceID());
    EXPECT_EQ(outputs[0].GetPackageUID(), 9u);

    // A texture that is gone: its entry and record are cleared and binding stops there,
    // so the records after it stay empty while their textures are still listed.
    const int32_t gone = normal->GetInstanceID();
    Destroy(normal);
    material->GetTextures() = {diffuse->GetInstanceID(), gone, height->GetInstanceID()};
    material->BindTextures();
    EXPECT_TRUE(material->HasFlag(kProceduralBroken));
    EXPECT_EQ(material->GetTextures()[1], 0);
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_EQ(outputs[0].texture, diffuse->GetInstanceID());
    EXPECT_EQ(outputs[1].texture, 0);
    EXPECT_EQ(outputs[1].substanceTextureUID, 0u);
    EXPECT_EQ(outputs[2].texture, 0) << "not reached";
    EXPECT_EQ(GetGeneratedTextureSlots(*material), (std::vector<ProceduralTexture*>{diffuse, nullptr, nullptr}))
        << "scripts see the textures the records name";
}

// The alpha sources are linked on the material's records at Awake; the textures keep
// their stored UIDs until a finished request hands the records back.
TEST_F(ProceduralMaterialBindingTest, AlphaSourcesAreLinkedOnTheMaterialsRecordsAndReachTheTexturesWithARequest)
{
    struct Case
    {
        const char* what;
        int32_t alphaSource;
        uint64_t stored;
        uint64_t linked;
    };
    // Outputs 0 and 1 are both of type 5 (own-package UIDs 7 and 8); output 2 of type 6.
    const Case cases[] = {
        {"the first output of the type", 5, 0x21, (uint64_t(7) << 32) | 0x21},
        {"no alpha source", 0, 0x21, 0x21},
        {"already linked", 6, (uint64_t(3) << 32) | 0x21, (uint64_t(3) << 32) | 0x21},
        {"no output of the type", 4, 0x21, 0x21},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ProceduralTexture* first = MakeTexture(5, 7);
        ProceduralTexture* second = MakeTexture(5, 8);
        ProceduralTexture* masked = MakeTexture(6, 9, c.alphaSource, c.stored);
        ProceduralMaterial* material = MakeMaterial({first->GetInstanceID(), second->GetInstanceID(), masked->GetInstanceID()});
        EXPECT_EQ(masked->GetOutputRecord().alphaSourceUID, c.stored) << "the texture's own record is not touched";
        ASSERT_EQ(material->GetData().outputs.size(), 3u);
        EXPECT_EQ(material->GetData().outputs[2].alphaSourceUID, c.linked);

        SubstanceRequest* request = CopyDataForGeneration(*material);
        ASSERT_NE(request, nullptr);
        ASSERT_EQ(request->outputs.size(), 3u);
        EXPECT_EQ(request->outputs[2].alphaSourceUID, c.linked) << "the generation works on the material's records";
        AdoptGenerationResult(*material, *request);
        DeleteSubstanceRequest(request);
        EXPECT_EQ(masked->GetOutputRecord().alphaSourceUID, c.linked);
    }
}

// A finished request: the material takes its records back where they still describe
// the texture it fills, each texture takes the material's record, and the record keeps
// whether its texture holds a generated image.
TEST_F(ProceduralMaterialBindingTest, AFinishedRequestHandsItsRecordsBackThroughTheMaterial)
{
    ProceduralTexture* kept = MakeTexture(1, 7);
    ProceduralTexture* replaced = MakeTexture(2, 8);
    ProceduralTexture* gone = MakeTexture(3, 9);
    ProceduralMaterial* material = MakeMaterial({kept->GetInstanceID(), replaced->GetInstanceID(), gone->GetInstanceID()});
    ASSERT_EQ(material->GetData().outputs.size(), 3u);
    const int32_t goneID = gone->GetInstanceID();
    Destroy(gone);

    SubstanceRequest* request = CopyDataForGeneration(*material);
    ASSERT_NE(request, nullptr);
    ASSERT_EQ(request->outputs.size(), 3u);
    EXPECT_EQ(request->outputs[2].texture, 0) << "a texture that is gone is named by no record of the generation";
    EXPECT_EQ(material->GetData().outputs[2].texture, goneID);
    // What linking does to the copies on the worker.
    for (size_t i = 0; i < 3; ++i)
        request->outputs[i].SetLinkedUID(0x40u + uint32_t(i));

    // Meanwhile the first texture shows a generated image and the second place is
    // bound to another texture.
    std::vector<uint8_t> pixels(4 * 4 * 4, 0x7F);
    GeneratedOutputImage image;
    image.pixels = pixels.data();
    image.width = image.height = 4;
    image.mipCount = 1;
    kept->UploadGeneratedImage(image);
    ProceduralTexture* other = MakeTexture(2, 8);
    material->GetTextures()[1] = other->GetInstanceID();
    material->GetTextures()[2] = MakeTexture(3, 9)->GetInstanceID();
    material->BindTextures();

    AdoptGenerationResult(*material, *request);
    DeleteSubstanceRequest(request);
    const std::vector<ProceduralOutputRecord>& outputs = material->GetData().outputs;
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_EQ(outputs[0].GetLinkedUID(), 0x40u);
    EXPECT_EQ(kept->GetOutputRecord().GetLinkedUID(), 0x40u);
    EXPECT_TRUE(outputs[0].hasGeneratedSize) << "refreshed from the texture when the request is applied";
    EXPECT_EQ(outputs[1].texture, other->GetInstanceID()) << "the new binding is kept";
    EXPECT_EQ(outputs[1].GetLinkedUID(), 8u + 0x100u);
    EXPECT_EQ(other->GetOutputRecord().GetLinkedUID(), 8u + 0x100u);
    EXPECT_EQ(replaced->GetOutputRecord().GetLinkedUID(), 8u + 0x100u) << "a texture the material no longer fills is left alone";
    EXPECT_EQ(outputs[2].GetLinkedUID(), 9u + 0x100u);
}
} // namespace
