// The procedural material's own state: defaults and the load-time behaviours, the flags
// every read applies, the frozen message, freezing and cloning.
#include "Runtime/shaders/Material.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Exercises the state a procedural material carries: its flags, loading behaviour, frozen message
// and clones, and the reference counts of the output blocks its data record shares. Fixture tests
// get a material from MakeProcedural, which registers the type before producing one and leaves the
// object to TearDown. The memory test turns label counting on around just the statements it
// measures. The last test uses no fixture and balances its own references by hand.
void RegisterProceduralMaterialType();

namespace
{
class ProceduralMaterialTest : public ::testing::Test
{
public:
    void TearDown() override
    {
        for (Object* object : m_Objects)
            DeleteObject(object);
    }
    ProceduralMaterial& MakeProcedural()
    {
        RegisterProceduralMaterialType();
        auto* material = static_cast<ProceduralMaterial*>(Object::Produce(
            &ProceduralMaterial::s_TypeRecord, &ProceduralMaterial::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        // Inserting at the front makes TearDown delete the newest object first, so a clone goes
        // before the material it was made from.
        m_Objects.insert(m_Objects.begin(), material);
        return *material;
    }
    std::vector<Object*> m_Objects;
};
} // namespace

TEST_F(ProceduralMaterialTest, DefaultsAndWhenTheLoadingBehaviourGeneratesAtLoad)
{
    ProceduralMaterial& material = MakeProcedural();
    EXPECT_EQ(material.GetWidthLog2(), 9);
    EXPECT_EQ(material.GetHeightLog2(), 9);
    EXPECT_TRUE(material.GetGenerateMipmaps());
    EXPECT_EQ(material.GetAnimationUpdateRate(), 42);
    EXPECT_EQ(material.GetLoadingBehavior(), kProceduralGenerateAtLoad);
    EXPECT_FALSE(material.IsProcessing());

    // The index is the raw behaviour number, so the table also pins the numeric values: 0 and 5 do
    // not generate at load, 1 to 4 do. The animated flag overrides the table and answers true for
    // all six.
    const bool expected[] = {false, true, true, true, true, false};
    for (int32_t behavior = 0; behavior < 6; ++behavior)
    {
        material.SetLoadingBehavior(behavior);
        material.SetFlag(kProceduralAnimated, false);
        EXPECT_EQ(material.IsLoadTimeGenerated(), expected[behavior]) << behavior;
        material.SetFlag(kProceduralAnimated, true);
        EXPECT_TRUE(material.IsLoadTimeGenerated()) << behavior;
    }
    // The loop leaves behaviour 5 with the animated flag on. The setter replaces the behaviour
    // whatever it was: false gives generate on request, true gives generate at load.
    material.SetLoadTimeGenerated(false);
    EXPECT_EQ(material.GetLoadingBehavior(), kProceduralGenerateOnRequest);
    material.SetLoadTimeGenerated(true);
    EXPECT_EQ(material.GetLoadingBehavior(), kProceduralGenerateAtLoad);
}

TEST_F(ProceduralMaterialTest, ReadFlagsTurnTheOldBitIntoTheBehaviourAndDropTheStaleBit)
{
    ProceduralMaterial& material = MakeProcedural();
    material.SetLoadingBehavior(kProceduralBakeAndDiscard);
    // Starts from bake and discard to show the old bit wins over the current behaviour. That bit
    // and the stale bit are used up, while the animated flag and 0x100000, a bit without a name
    // here, come through unchanged.
    material.ApplyReadFlags(kProceduralLegacyGenerateAtLoad | kProceduralCachedOutputsStale | kProceduralAnimated | 0x100000u);
    EXPECT_EQ(material.GetLoadingBehavior(), kProceduralGenerateAtLoad);
    EXPECT_EQ(material.GetFlags(), uint32_t(kProceduralAnimated) | 0x100000u);
    // Without the old bit the behaviour is still overwritten, with generate on request, so a read
    // never keeps the value set before it.
    material.ApplyReadFlags(kProceduralReadable);
    EXPECT_EQ(material.GetLoadingBehavior(), kProceduralGenerateOnRequest);
    EXPECT_TRUE(material.IsReadable());
}

TEST_F(ProceduralMaterialTest, OnlyAFrozenMaterialHasAFrozenMessageNamingTheOperation)
{
    ProceduralMaterial& material = MakeProcedural();
    material.SetName("Rock");
    // An empty message is the answer for a material that is not frozen, so the text doubles as the
    // test for it.
    EXPECT_TRUE(material.FrozenMessage("RebuildTextures").empty());
    material.SetFlag(kProceduralFrozen, true);
    EXPECT_TRUE(material.IsFrozen());
    for (const char* operation : {"RebuildTextures", "ClearCache"})
        EXPECT_EQ(std::string(material.FrozenMessage(operation).c_str()),
            std::string("ProceduralMaterial Rock has been frozen with FreezeAndReleaseSourceData() and ") + operation +
                "() cannot be used anymore.");
}

TEST_F(ProceduralMaterialTest, ItsTextureListAndItsClonesAreSubstanceMemory)
{
    ProceduralMaterial& material = MakeProcedural();
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    // The list takes one block for both elements. The counts are running totals, so the 2 expected
    // after the copy means the copy made one more allocation under the same label.
    material.GetTextures() = {31, 32};
    const uint64_t filled = memory.GetLabelAllocationCount(kMemSubstance);
    // Plain auto drops the reference, which makes this a real copy; with auto& nothing would be
    // allocated and the second count would stay 1.
    const auto copy = material.GetTextures();
    const uint64_t copied = memory.GetLabelAllocationCount(kMemSubstance);
    memory.SetLabelCounting(false);
    EXPECT_EQ(filled, 1u);
    EXPECT_EQ(copied, 2u);
    EXPECT_EQ(copy.size(), 2u);
}

TEST_F(ProceduralMaterialTest, FreezingTwiceKeepsTheFlagsAndAClonePicksItsOwnFlags)
{
    ProceduralMaterial& material = MakeProcedural();
    material.SetFlags(kProceduralAnimated | kProceduralBuiltinInputsLinked | kProceduralReadable | 0x100000u);
    material.SetLoadingBehavior(kProceduralOnRequestCached);
    material.SetAnimationUpdateRate(7);
    material.GetTextures() = {31, 32};
    SubstanceInput input;
    input.name = "cells";
    input.value.scalar[0] = 4.0f;
    // Gives the source a buffer that is not null, so the null found in the clone shows that
    // cloning left it out.
    input.stringBuffer = std::make_shared<decltype(input.stringBuffer)::element_type>();
    material.GetInputs().push_back(input);
    material.FreezeAndReleaseSourceData();
    // Taken after the first freeze, since freezing itself changes the flags; the second freeze
    // must then leave this exact value.
    const uint32_t frozen = material.GetFlags();
    EXPECT_TRUE(material.IsFrozen());
    material.FreezeAndReleaseSourceData();
    EXPECT_EQ(material.GetFlags(), frozen);

    ProceduralMaterial* clone = ProceduralMaterial::Clone(material);
    ASSERT_NE(clone, nullptr);
    m_Objects.insert(m_Objects.begin(), clone);
    // The low byte masked with 0x57 and 0x88 added; the bits above copied.
    EXPECT_EQ(clone->GetFlags(), ((frozen & 0xFFFFFF00u) | ((frozen & 0x57u) + 0x88u)));
    // 0x57 and 0x88 share no bit, so the addition cannot carry. The mask drops 0x08, 0x20 and 0x80
    // and the addition sets 0x08 and 0x80 again, which leaves 0x20 as the one bit of the low byte
    // that is forced off.
    EXPECT_TRUE(clone->HasFlag(kProceduralNeedsOwnTextures));
    EXPECT_FALSE(clone->HasFlag(kProceduralBuiltinInputsLinked));
    EXPECT_EQ(clone->GetLoadingBehavior(), kProceduralOnRequestCached);
    EXPECT_EQ(clone->GetAnimationUpdateRate(), 7);
    EXPECT_NE(clone->GetInstanceID(), material.GetInstanceID());
    // The clone shares the textures and owns copies of the inputs, without the
    // characters the source last sent.
    EXPECT_EQ(clone->GetTextures(), material.GetTextures());
    ASSERT_EQ(clone->GetInputs().size(), 1u);
    EXPECT_EQ(clone->GetProceduralFloat("cells"), 4.0f);
    EXPECT_EQ(clone->GetInputs()[0].stringBuffer, nullptr);
    // Writing 5 to the clone and still reading 4 from the source tells a copied input from a
    // shared one.
    clone->GetInputs()[0].value.scalar[0] = 5.0f;
    EXPECT_EQ(material.GetProceduralFloat("cells"), 4.0f);
}

TEST(ProceduralOutputBuffers, CopiesShareEachBlockAndTheLastHolderFreesIt)
{
    SharedPixelBuffer* first = SharedPixelBuffer::Create(7, 16);
    // A size of 0 still gives a block with a value and a reference count; just its pixel pointer
    // is null.
    SharedPixelBuffer* second = SharedPixelBuffer::Create(8, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetReferenceCount(), 1);
    EXPECT_EQ(first->GetValue(), 7);
    ASSERT_NE(first->GetPixels(), nullptr);
    // The last of the 16 bytes reads 0, as the pixels come zeroed.
    EXPECT_EQ(first->GetPixels()[15], 0);
    EXPECT_EQ(second->GetPixels(), nullptr);
    // The test's own references keep the blocks readable to the end.
    {
        // Held by pointer so that the record can be destroyed halfway through the scope, while its
        // copy lives on.
        auto original = std::make_unique<ProceduralMaterialData>();
        original->SetOutputBuffer(1, first);
        original->SetOutputBuffer(2, second);
        EXPECT_EQ(first->GetReferenceCount(), 2);
        ProceduralMaterialData copy(*original);
        EXPECT_EQ(copy.outputBuffers.at(1), first);
        EXPECT_EQ(first->GetReferenceCount(), 3);
        // Assigning a record that holds the same blocks keeps them alive.
        ProceduralMaterialData assigned;
        assigned.SetOutputBuffer(2, second);
        assigned = *original;
        // The four holders are the test, original, copy and assigned. The reference that assigned
        // took before the assignment has been given back; otherwise the count would be 5.
        EXPECT_EQ(second->GetReferenceCount(), 4);
        assigned = ProceduralMaterialData();
        EXPECT_EQ(second->GetReferenceCount(), 3);
        original.reset();
        // Left are the test's own reference and the one in copy.
        EXPECT_EQ(first->GetReferenceCount(), 2);
        // Replacing and removing an entry let go of the old block.
        copy.SetOutputBuffer(1, second);
        EXPECT_EQ(first->GetReferenceCount(), 1);
        // A null block erases the entry instead of storing null. Until here copy held second under
        // both 1 and 2, so the count falls from 3 to 2.
        copy.SetOutputBuffer(2, nullptr);
        EXPECT_EQ(copy.outputBuffers.size(), 1u);
        EXPECT_EQ(second->GetReferenceCount(), 2);
    }
    // Leaving the scope destroyed copy and its entry, so the releases below give up the last
    // reference of each block.
    EXPECT_EQ(second->GetReferenceCount(), 1);
    first->Release();
    second->Release();
}
