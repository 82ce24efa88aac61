// The stored procedural material: a round trip of its fields and inputs, what reading
// does to the flags, and old data (object version 2) with one size and the old
// generate-at-load bit.
#include "Runtime/shaders/Material.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

// Writes procedural materials to bytes, reads them into fresh objects and compares the fields,
// once in the current form and once in an older layout. The older layout is imitated by
// OldProceduralForm, whose bytes are read through a type tree generated from it, so the reader
// meets the fields that were really stored. Each test owns the materials it makes and deletes them
// at its end.
void RegisterProceduralMaterialType();

namespace
{
// Registers the type before producing an object, since Produce works from the type record. Tests
// call this twice, so registration has to bear repeating.
ProceduralMaterial* MakeProcedural()
{
    RegisterProceduralMaterialType();
    return static_cast<ProceduralMaterial*>(
        Object::Produce(&ProceduralMaterial::s_TypeRecord, &ProceduralMaterial::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}

// The form old players stored: the material's fields at object version 2, one size for
// both sides, no mip-map switch and no loading behaviour.
struct OldProceduralForm
{
    ProceduralMaterial* material = nullptr;
    int32_t maximumSize = 10;
    // One bit that reading must turn into a loading behaviour and one that must survive as it is,
    // so the test can tell conversion from plain loss.
    uint32_t flags = kProceduralLegacyGenerateAtLoad | kProceduralAnimated;
    std::vector<SubstanceInput> inputs;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The qualified call writes only the base material's fields; the procedural ones follow
        // below in their old form.
        material->Material::Transfer(transfer);
        transfer.SetVersion(2);
        transfer.Transfer(maximumSize, "m_MaximumSize");
        transfer.Transfer(flags, "m_Flags");
        transfer.Transfer(inputs, "m_Inputs");
        transfer.Align();
    }
};
} // namespace

TEST(ProceduralMaterialStoredForm, FieldsAndInputsSurviveARoundTripAndAWriteDropsTheStaleMark)
{
    ProceduralMaterial* source = MakeProcedural();
    source->SetName("Rock");
    source->SetLoadingBehavior(kProceduralGenerateAtLoadCached);
    // The stale mark sits between two ordinary flags, so the test sees that it alone disappears.
    source->SetFlags(kProceduralAnimated | kProceduralCachedOutputsStale | kProceduralReadable);
    source->SetAnimationUpdateRate(17);
    source->GetTextures() = {1001, 1002};
    SubstanceInput input;
    input.name = "cells";
    input.label = "Cells";
    input.type = 3;
    input.internalType = 4;
    input.value.scalar[0] = 6.0f;
    input.value.stringvalue = "text";
    input.componentLabels = {EngineString("x")};
    input.minimum = 1.0f;
    input.maximum = 16.0f;
    input.flags = kSubstanceInputHasRange | kSubstanceInputCached;
    // Given out of order on purpose; the values are held in a set and compare equal as {3, 7}.
    input.alteredTexturesUID = {7, 3};
    input.enumValues.push_back({4, EngineString("four")});
    source->GetInputs().push_back(input);

    // Writing changes the source as well: its stale mark is cleared, so the flags have to be set
    // again before a second write that needs it.
    const std::vector<uint8_t> bytes = WriteDirect(*source);
    EXPECT_FALSE(source->HasFlag(kProceduralCachedOutputsStale)) << "cleared after the write";

    ProceduralMaterial* read = MakeProcedural();
    ReadDirect(*read, bytes);
    EXPECT_EQ(read->GetLoadingBehavior(), kProceduralGenerateAtLoadCached);
    EXPECT_EQ(read->GetFlags(), uint32_t(kProceduralAnimated | kProceduralReadable)) << "a stale mark is never read back";
    EXPECT_EQ(read->GetAnimationUpdateRate(), 17);
    EXPECT_EQ(read->GetTextures(), (ProceduralMaterial::TextureList{1001, 1002}));
    EXPECT_EQ(read->GetPrototypeName(), "Rock") << "an empty prototype name becomes the material's name";
    ASSERT_EQ(read->GetInputs().size(), 1u);
    const SubstanceInput& back = read->GetInputs()[0];
    EXPECT_EQ(back.label, "Cells");
    EXPECT_EQ(back.value.scalar[0], 6.0f);
    EXPECT_EQ(back.value.stringvalue, "text");
    EXPECT_EQ(back.maximum, 16.0f);
    EXPECT_EQ(back.flags, uint32_t(kSubstanceInputHasRange | kSubstanceInputCached));
    EXPECT_EQ(back.alteredTexturesUID, (std::set<uint32_t>{3, 7}));
    ASSERT_EQ(back.enumValues.size(), 1u);
    EXPECT_EQ(back.enumValues[0].text, "four");
    EXPECT_EQ(back.componentLabels.size(), 1u);
    DeleteObject(source);
    DeleteObject(read);
}

TEST(ProceduralMaterialStoredForm, OldDataReadsOneSizeForBothSidesAndTheOldBitAsTheBehaviour)
{
    ProceduralMaterial* writer = MakeProcedural();
    OldProceduralForm old;
    old.material = writer;
    SubstanceInput input;
    input.name = "$randomseed";
    old.inputs.push_back(input);
    // The tree describes the old layout and the bytes hold its values; both must come from the
    // same form, or the reader would misplace the fields.
    const TypeTree tree = GenerateTree(old, "ProceduralMaterial");
    const std::vector<uint8_t> bytes = WriteDirect(old);

    ProceduralMaterial* read = MakeProcedural();
    // Starts from a behaviour that differs from the expected one, so the check below passes only
    // if reading the old bit really sets it.
    read->SetLoadingBehavior(kProceduralBakeAndDiscard);
    ReadThroughTree(*read, "ProceduralMaterial", tree, bytes);
    // The single stored 10 fills both sides. The mip-map switch has no stored value and is
    // expected to be on.
    EXPECT_EQ(read->GetWidthLog2(), 10);
    EXPECT_EQ(read->GetHeightLog2(), 10);
    EXPECT_TRUE(read->GetGenerateMipmaps());
    EXPECT_EQ(read->GetLoadingBehavior(), kProceduralGenerateAtLoad);
    EXPECT_EQ(read->GetFlags(), uint32_t(kProceduralAnimated)) << "the old bit is gone once read";
    ASSERT_EQ(read->GetInputs().size(), 1u);
    EXPECT_EQ(read->GetInputs()[0].name, "$randomseed");
    DeleteObject(writer);
    DeleteObject(read);
}
