// Procedural inputs: lookup by name then label, how stored values are clamped, rounded
// and compared, what a change flags, the texture setter, and the refusal while a
// baked-and-discarded material plays.
#include "Runtime/shaders/Material.h"
#include "Modules/procedural/SubstanceArchive.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/textures/Texture2D.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

// SetUp calls this before it produces a material through the type record.
void RegisterProceduralMaterialType();

namespace
{
// Leaves the range, label and value at their defaults. With flags at 0 the input has no range, so
// a test that wants clamping must set kSubstanceInputHasRange itself.
SubstanceInput MakeInput(const char* name, int32_t type, int32_t internalType)
{
    SubstanceInput input;
    input.name = name;
    input.type = type;
    input.internalType = internalType;
    input.flags = 0;
    return input;
}

// Gives each test its own material without inputs, so the indices used in the tests follow the
// order of their Add calls.
class ProceduralInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterProceduralMaterialType();
        m_Material = static_cast<ProceduralMaterial*>(
            Object::Produce(&ProceduralMaterial::s_TypeRecord, &ProceduralMaterial::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        ASSERT_NE(m_Material, nullptr);
        // The refusal message checked further down contains this name.
        m_Material->SetName("Rock");
        // Under this behaviour a change flags just the input it concerns. Tests about cached or
        // baked behaviour switch it themselves.
        m_Material->SetLoadingBehavior(kProceduralGenerateOnRequest);
    }
    void TearDown() override { DeleteObject(m_Material); }
    // The returned reference points into the input list, and the next Add may move that list's
    // storage. Use it at once, or fetch the input again by index.
    SubstanceInput& Add(SubstanceInput input)
    {
        m_Material->GetInputs().push_back(input);
        return m_Material->GetInputs().back();
    }
    ProceduralMaterial* m_Material = nullptr;
};
} // namespace

TEST_F(ProceduralInputTest, NamesAreTriedOnEveryInputBeforeLabels)
{
    // The earlier input carries the later one's name as its label. A single pass that compared
    // name and label input by input would stop at index 0; index 1 is found only when all names
    // are tried first.
    SubstanceInput first = MakeInput("first", 1, 0);
    first.label = "second";
    Add(first);
    Add(MakeInput("second", 1, 0));
    EXPECT_EQ(m_Material->FindInput("second"), &m_Material->GetInputs()[1]);
    EXPECT_EQ(m_Material->FindInput("first"), &m_Material->GetInputs()[0]);
    EXPECT_EQ(m_Material->FindInput("secon"), nullptr) << "the whole text must match";
    EXPECT_FALSE(m_Material->HasProceduralProperty("nothing"));
    EXPECT_EQ(m_Material->GetInputNames().size(), 2u);
    EXPECT_EQ(m_Material->GetInputNames()[1], "second");
}

TEST_F(ProceduralInputTest, StoredValuesAreRoundedAndClampedByKindAndRange)
{
    // Internal type 4 makes a number whole; internal type 0, used for "blend" below, keeps
    // fractions. The script type is 1 for both, so it does not decide the rounding.
    SubstanceInput integer = MakeInput("count", 1, 4);
    integer.flags = kSubstanceInputHasRange;
    integer.minimum = 0.0f;
    integer.maximum = 10.0f;
    SubstanceInput unbounded = MakeInput("steps", 1, 4);
    SubstanceInput fraction = MakeInput("blend", 1, 0);
    fraction.flags = kSubstanceInputHasRange;
    fraction.minimum = 0.0f;
    fraction.maximum = 1.0f;
    // The default range is the whole float range: its ends must saturate, not wrap.
    SubstanceInput wide = MakeInput("wide", 1, 4);
    wide.flags = kSubstanceInputHasRange;
    Add(integer);
    Add(unbounded);
    Add(fraction);
    Add(wide);

    struct Case
    {
        const char* input;
        float stored;
        float read;
    };
    // Whole numbers come from adding one half and truncating towards zero, which is not symmetric:
    // 2.5 becomes 3, but -2.5 becomes -2 and -7.7 becomes -7 (from -7.2). Clamping then applies
    // where a range is flagged, so 12.7 ends at 10. NaN reads as 0. Values beyond int32 saturate;
    // the upper end reads 2147483648 because a float cannot hold 2147483647 and rounds it up.
    const Case cases[] = {
        {"count", 3.6f, 4.0f}, {"count", -2.2f, 0.0f}, {"count", 12.7f, 10.0f},
        {"steps", 2.5f, 3.0f}, {"steps", -2.5f, -2.0f},
        {"blend", 1.5f, 1.0f}, {"blend", -0.5f, 0.0f}, {"blend", 0.25f, 0.25f},
        {"wide", 3.6f, 4.0f}, {"wide", -7.7f, -7.0f},
        {"wide", std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {"wide", FLT_MAX, 2147483648.0f}, {"steps", -FLT_MAX, -2147483648.0f},
    };
    for (const Case& c : cases)
    {
        m_Material->SetProceduralFloat(c.input, c.stored);
        EXPECT_EQ(m_Material->GetProceduralFloat(c.input), c.read) << c.input << " storing " << c.stored;
    }
}

TEST_F(ProceduralInputTest, EnumerationsKeepKnownValuesAndSnapOthersToTheFirstItem)
{
    // The values have gaps, so an item's index and its value cannot be mixed up: index 1 is value
    // 5. The internal type is the integer one, yet enumerations follow their own rule and are not
    // rounded.
    SubstanceInput choice = MakeInput("pattern", kSubstanceScriptEnum, 4);
    for (int32_t value : {2, 5, 9})
        choice.enumValues.push_back({value, EngineString("item")});
    Add(choice);
    m_Material->SetProceduralFloat("pattern", 5.7f);
    EXPECT_FLOAT_EQ(m_Material->GetProceduralFloat("pattern"), 5.7f) << "5.7 truncates to the item 5 and is kept";
    EXPECT_EQ(m_Material->GetProceduralEnum("pattern"), 1);
    // 4 lies between two items but matches neither, and the fallback is the first item, 2, not the
    // nearest, 5.
    m_Material->SetProceduralFloat("pattern", 4.0f);
    EXPECT_FLOAT_EQ(m_Material->GetProceduralFloat("pattern"), 2.0f);
    // The enum setter takes an index, while the float setter takes a value: index 2 stores 9.
    m_Material->SetProceduralEnum("pattern", 2);
    EXPECT_FLOAT_EQ(m_Material->GetProceduralFloat("pattern"), 9.0f);
    m_Material->SetProceduralEnum("pattern", 3);
    EXPECT_FLOAT_EQ(m_Material->GetProceduralFloat("pattern"), 9.0f) << "an index past the items does nothing";
    // Written past the setter, which would have snapped it to 2. The getter then finds no matching
    // item and answers -1, the same as for a missing input.
    m_Material->GetInputs()[0].value.scalar[0] = 4.0f;
    EXPECT_EQ(m_Material->GetProceduralEnum("pattern"), -1);
    EXPECT_EQ(m_Material->GetProceduralEnum("missing"), -1);
}

TEST_F(ProceduralInputTest, AChangeFlagsTheInputAndUnderCachedBehavioursEveryInput)
{
    Add(MakeInput("height", 1, 0));
    Add(MakeInput("other", 1, 0));
    Add(MakeInput("picture", kSubstanceScriptTexture, 5));
    // The setter stores the texture in this separate list, so the one texture input needs its
    // entry there. Being the first of its type, it uses entry 0 although it is input 2.
    m_Material->GetData().textureInputs.resize(1);

    // A new input already holds 0, so storing 0 leaves the flag unset.
    m_Material->SetProceduralFloat("height", 0.0f);
    EXPECT_FALSE(m_Material->GetInputs()[0].HasFlag(kSubstanceInputChanged)) << "the same value is no change";
    m_Material->SetProceduralFloat("height", 0.5f);
    EXPECT_TRUE(m_Material->GetInputs()[0].HasFlag(kSubstanceInputChanged));
    EXPECT_FALSE(m_Material->HasFlag(kProceduralCachedOutputsStale));
    EXPECT_FALSE(m_Material->GetInputs()[1].HasFlag(kSubstanceInputDirty));

    m_Material->SetLoadingBehavior(kProceduralGenerateAtLoadCached);
    // The value must differ from the 0.5 stored above, as an equal one would not count as a change
    // and nothing would be flagged.
    m_Material->SetProceduralFloat("height", 0.75f);
    EXPECT_TRUE(m_Material->HasFlag(kProceduralCachedOutputsStale));
    EXPECT_TRUE(m_Material->HasFlag(kProceduralAllInputsDirty));
    EXPECT_TRUE(m_Material->GetInputs()[1].HasFlag(kSubstanceInputDirty));

    // The same texture twice still counts as a change; by label the setter finds nothing.
    m_Material->GetInputs()[2].label = "image";
    m_Material->SetProceduralTexture("picture", 77);
    EXPECT_EQ(m_Material->GetData().textureInputs[0].textureID, 77);
    // Cleared so that the flag checked next can come only from the second call.
    m_Material->GetInputs()[2].flags = 0;
    m_Material->SetProceduralTexture("picture", 77);
    EXPECT_TRUE(m_Material->GetInputs()[2].HasFlag(kSubstanceInputChanged));
    EXPECT_EQ(m_Material->GetProceduralTextureID("picture"), 77);
    // "image" is only a label. FindInput accepts labels, but this setter goes by name, so the
    // texture stays 77.
    m_Material->SetProceduralTexture("image", 78);
    EXPECT_EQ(m_Material->GetData().textureInputs[0].textureID, 77);

    // Unfixing a linked built-in input: the material lets go of its engine handle and
    // keeps its package's data, so that the next link has a package to push.
    RegisterSubstanceArchiveType();
    auto* archive = static_cast<SubstanceArchive*>(
        Object::Produce(&SubstanceArchive::s_TypeRecord, &SubstanceArchive::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ASSERT_NE(archive, nullptr);
    m_Material->SetSubstancePackage(archive->GetInstanceID());
    // Puts the material in the linked state by hand: it refers to the archive's package, and the
    // flag set below says that its built-in inputs were linked.
    m_Material->GetData().SetArchiveReference(archive->GetPackage());
    Add(MakeInput("$randomseed", 1, 4));
    m_Material->SetFlag(kProceduralBuiltinInputsLinked, true);
    // 3 differs from the default 0, so this is a real change, and a change to a "$" input is what
    // undoes the link.
    m_Material->SetProceduralFloat("$randomseed", 3.0f);
    EXPECT_FALSE(m_Material->HasFlag(kProceduralBuiltinInputsLinked));
    EXPECT_EQ(m_Material->GetData().packageData, archive->GetPackage());
    EXPECT_TRUE(m_Material->GetInputs().back().HasFlag(kSubstanceInputDirty));
    m_Material->GetData().SetArchiveReference(nullptr);
    DeleteObject(archive);
}

TEST_F(ProceduralInputTest, ABakedAndDiscardedMaterialRefusesWhilePlayingAndABrokenOneStoresNothing)
{
    // The refusal applies only while the world plays, so the test means nothing without this.
    ASSERT_TRUE(IsWorldPlaying());
    Add(MakeInput("height", 1, 0));
    // Stored before the behaviour changes, so that reading 0.5 later shows the refused 0.9 left no
    // trace.
    m_Material->SetProceduralFloat("height", 0.5f);
    m_Material->SetLoadingBehavior(kProceduralBakeAndDiscard);
    {
        LogCapture log;
        m_Material->SetProceduralFloat("height", 0.9f);
        EXPECT_EQ(log.Count("ProceduralMaterial Rock is in 'BakeAndDiscard' mode and its inputs cannot be set."), 1);
    }
    EXPECT_FLOAT_EQ(m_Material->GetProceduralFloat("height"), 0.5f);
    m_Material->CacheProceduralProperty("height", true);
    EXPECT_TRUE(m_Material->IsProceduralPropertyCached("height")) << "caching is not a setter";
    m_Material->ClearCachedInputs();
    EXPECT_FALSE(m_Material->IsProceduralPropertyCached("height"));

    // Back to a behaviour that accepts values, so the broken flag alone is what stops the next
    // store.
    m_Material->SetLoadingBehavior(kProceduralGenerateOnRequest);
    m_Material->SetFlag(kProceduralBroken, true);
    m_Material->SetProceduralFloat("height", 0.9f);
    EXPECT_FLOAT_EQ(m_Material->GetProceduralFloat("height"), 0.5f);
}

TEST_F(ProceduralInputTest, GettersAnswerTheirNotFoundValuesAndBooleansCompareAboveOneHalf)
{
    // "label" is this input's name here; its label field stays unset.
    SubstanceInput text = MakeInput("label", kSubstanceScriptString, 6);
    Add(text);
    Add(MakeInput("flag", 0, 0));
    m_Material->SetProceduralString("label", "hello");
    EXPECT_EQ(m_Material->GetProceduralString("label"), "hello");
    EXPECT_TRUE(m_Material->GetInputs()[0].HasFlag(kSubstanceInputChanged));
    // With the flag cleared, storing equal text must leave it clear. Strings are compared before
    // they count as changed, unlike textures, where the same ID flags the input again.
    m_Material->GetInputs()[0].flags = 0;
    m_Material->SetProceduralString("label", "hello");
    EXPECT_FALSE(m_Material->GetInputs()[0].HasFlag(kSubstanceInputChanged));
    // The comparison is strictly greater than one half, so exactly 0.5 reads as false.
    m_Material->SetProceduralFloat("flag", 0.5f);
    EXPECT_FALSE(m_Material->GetProceduralBoolean("flag"));
    m_Material->SetProceduralBoolean("flag", true);
    EXPECT_TRUE(m_Material->GetProceduralBoolean("flag"));
    // Starts as ones, so the zero checked below shows that the getter overwrites the caller's
    // array even when the input is missing.
    float vector[4] = {1, 1, 1, 1};
    m_Material->GetProceduralVector("missing", vector);
    EXPECT_EQ(vector[3], 0.0f);
    EXPECT_EQ(m_Material->GetProceduralFloat("missing"), 0.0f);
    EXPECT_EQ(m_Material->GetProceduralString("missing"), "");
    EXPECT_FALSE(m_Material->GetProceduralBoolean("missing"));
    // This input exists but is not a texture, and the answer is the same 0 as for none.
    EXPECT_EQ(m_Material->GetProceduralTextureID("flag"), 0);
}

TEST_F(ProceduralInputTest, ATextureInputCountsOnlyWhenItsTextureResolves)
{
    EXPECT_FALSE(m_Material->HasTextureInput());
    SubstanceInput& picture = Add(MakeInput("picture", kSubstanceScriptTexture, kSubstanceInternalImage));
    // A nonzero ID is not enough; it has to lead to an existing object.
    picture.value.texture = 987654; // no such object
    EXPECT_FALSE(m_Material->HasTextureInput());
    // The material's own ID serves as an object that surely exists and is no texture.
    m_Material->GetInputs()[0].value.texture = m_Material->GetInstanceID();
    EXPECT_TRUE(m_Material->HasTextureInput()) << "any object counts, a texture or not";
    Texture2D* texture = static_cast<Texture2D*>(
        Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ASSERT_NE(texture, nullptr);
    m_Material->GetInputs()[0].value.texture = texture->GetInstanceID();
    EXPECT_TRUE(m_Material->HasTextureInput());
    // The ID still resolves to the live texture, so the changed script type is the only reason for
    // the new answer.
    m_Material->GetInputs()[0].type = kSubstanceScriptString;
    EXPECT_FALSE(m_Material->HasTextureInput()) << "only inputs of type Texture count";
    DeleteObject(texture);
}

TEST_F(ProceduralInputTest, ATextureInputIsKnownByItsScriptTypeNotItsInternalType)
{
    // Odd packages pair the two types differently; the script type decides.
    struct Case
    {
        int32_t type;
        int32_t internalType;
        bool counts;
    };
    // The second row counts although its internal type is no image; the last two do not count
    // although theirs is.
    const Case cases[] = {
        {kSubstanceScriptTexture, kSubstanceInternalImage, true},
        {kSubstanceScriptTexture, 0, true},
        {kSubstanceScriptString, kSubstanceInternalImage, false},
        {1, kSubstanceInternalImage, false},
    };
    Texture2D* texture = static_cast<Texture2D*>(
        Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ASSERT_NE(texture, nullptr);
    // One input is reused for all the cases and keeps the same live texture, so the answers can
    // differ only through the two types set in the loop.
    Add(MakeInput("picture", kSubstanceScriptTexture, kSubstanceInternalImage)).value.texture = texture->GetInstanceID();
    for (const Case& c : cases)
    {
        m_Material->GetInputs()[0].type = c.type;
        m_Material->GetInputs()[0].internalType = c.internalType;
        EXPECT_EQ(m_Material->HasTextureInput(), c.counts) << "type " << c.type << ", internal type " << c.internalType;
    }
    DeleteObject(texture);
}

TEST_F(ProceduralInputTest, TheOutputSizeGoesIntoTheSizeInputWithoutFlaggingIt)
{
    // Sizes are base-2 logarithms: 6 and 8 mean 64 by 256.
    m_Material->SetOutputSize(6, 8);
    EXPECT_EQ(m_Material->GetWidthLog2(), 6);
    EXPECT_EQ(m_Material->GetHeightLog2(), 8) << "a material without the size input keeps the size alone";

    // A neighbour placed first, with a value of its own, shows that the size input is found by
    // name and not by position.
    SubstanceInput& other = Add(MakeInput("other", 1, 1));
    other.value.scalar[0] = 3.0f;
    SubstanceInput size = MakeInput("$outputsize", 5, 8);
    // The starting values differ from the 10 and 7 set below, so both writes are visible. The
    // third scalar is there to show where the writing stops.
    size.value.scalar[0] = 9.0f;
    size.value.scalar[1] = 9.0f;
    size.value.scalar[2] = 1.0f;
    Add(size);
    m_Material->SetOutputSize(10, 7);
    const SubstanceInput& stored = m_Material->GetInputs()[1];
    EXPECT_EQ(stored.value.scalar[0], 10.0f);
    EXPECT_EQ(stored.value.scalar[1], 7.0f);
    EXPECT_EQ(stored.value.scalar[2], 1.0f) << "only the first two scalars";
    // SetOutputSize writes the scalars directly, so the changed flag that SetProceduralFloat would
    // raise for a new value stays clear.
    EXPECT_FALSE(stored.HasFlag(kSubstanceInputChanged));
    EXPECT_EQ(m_Material->GetInputs()[0].value.scalar[0], 3.0f);
    EXPECT_EQ(m_Material->GetWidthLog2(), 10);
}
