// Presets: the exact exported text, attribute extraction, and what an import restores,
// skips and where it stops.
#include "Runtime/shaders/Material.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/services/loop/ModuleServices.h"

#include <gtest/gtest.h>

#include <string>

// Compares exported preset text with exact strings and feeds whole, cut and altered texts back
// through the import. Each fixture test fills the inputs of one material through Add and reads
// them back by name. The header, preset line and closing are separate constants so that tests can
// join them into complete or partial presets. The rebuild test swaps in a system that counts
// requests and generates nothing, then puts the previous one back.
void RegisterProceduralMaterialType();

namespace
{
class ProceduralPresetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterProceduralMaterialType();
        m_Material = static_cast<ProceduralMaterial*>(
            Object::Produce(&ProceduralMaterial::s_TypeRecord, &ProceduralMaterial::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        m_Material->SetName("Rock");
        m_Material->SetLoadingBehavior(kProceduralGenerateOnRequest);
    }
    void TearDown() override { DeleteObject(m_Material); }
    // The reference points into the input vector and may dangle after the next Add, so use it
    // before adding more. The value list must fit the scalar array, as one element is written for
    // each entry.
    SubstanceInput& Add(const char* name, int32_t internalType, std::initializer_list<float> value, uint32_t uid = 0)
    {
        SubstanceInput input;
        input.name = name;
        input.internalType = internalType;
        input.internalIdentifier = uid;
        input.flags = 0;
        int i = 0;
        for (float v : value)
            input.value.scalar[i++] = v;
        m_Material->GetInputs().push_back(input);
        return m_Material->GetInputs().back();
    }
    std::string Preset() { return m_Material->GetPreset().c_str(); }
    ProceduralMaterial* m_Material = nullptr;
};

// A generation system that only counts the generations asked of it.
class CountingSubstanceSystem : public SubstanceSystem
{
public:
    void ProcessQueue(int32_t) override {}
    // Requests that clear the cache are left out of the count, so queued holds the plain rebuilds
    // only.
    void QueueSubstanceUnlessSkipped(ProceduralMaterial&, bool clearCache) override { queued += clearCache ? 0 : 1; }
    int queued = 0;
};

// The import looks for the version on the first line, so this has to open a text that should be
// accepted. The count is 1 even for a material without inputs: it does not count inputs.
const char kHeader[] = "<sbspresets formatversion=\"1.0\" count=\"1\">\n";
const char kPresetLine[] = " <sbspreset pkgurl=\"pkg://Rock/Rock\" description=\"Exported from Quarn\" label=\"quarn\">\n";
const char kClosing[] = " </sbspreset>\n</sbspresets>\n";
} // namespace

TEST_F(ProceduralPresetTest, ExportWritesEveryInputInTheExactForm)
{
    EXPECT_EQ(Preset(), std::string(kHeader) + kPresetLine + kClosing);
    EXPECT_EQ(std::string(kHeader).size(), 43u);

    // The type decides how the value is written. Types 0 and 1 give one and two numbers with six
    // decimals, 4 and 8 one and two integers, 5 an empty value and 6 the text itself. Integers are
    // cut, not rounded: 3.7 becomes 3.
    Add("blend", 0, {0.5f}, 7);
    Add("offset", 1, {0.25f, -1.0f});
    Add("count", 4, {3.7f});
    Add("huge", 8, {3.0e9f, -3.0e9f}); // saturates instead of wrapping
    Add("picture", 5, {});
    Add("caption", 6, {}).value.stringvalue = "a b";
    EXPECT_EQ(Preset(), std::string(kHeader) + kPresetLine +
        " <presetinput identifier=\"blend\" uid=\"7\" type=\"0\" value=\"0.500000\"/>\n"
        " <presetinput identifier=\"offset\" uid=\"0\" type=\"1\" value=\"0.250000,-1.000000\"/>\n"
        " <presetinput identifier=\"count\" uid=\"0\" type=\"4\" value=\"3\"/>\n"
        " <presetinput identifier=\"huge\" uid=\"0\" type=\"8\" value=\"2147483647,-2147483648\"/>\n"
        " <presetinput identifier=\"picture\" uid=\"0\" type=\"5\" value=\"\"/>\n"
        " <presetinput identifier=\"caption\" uid=\"0\" type=\"6\" value=\"a b\"/>\n" +
        kClosing);
}

TEST(ProceduralPresetAttribute, PartsSplitAtCommasAndOnlyAnAttributeFollowedByEqualsAndQuoteCounts)
{
    struct Case
    {
        const char* line;
        size_t parts;
        const char* first;
    };
    // An empty part is kept before a comma but dropped at the end: ",1" gives two parts and "1,"
    // gives one. A name inside a longer word, or without a quote after the equals sign, is passed
    // over and the search goes on. A missing closing quote takes the rest of the line.
    const Case cases[] = {
        {"<x value=\"1,2\"/>", 2, "1"},
        {"<x value=\"\"/>", 0, ""},
        {"<x value=\"1,\"/>", 1, "1"},
        {"<x value=\",1\"/>", 2, ""},
        {"<x myvalue value=\"4\"/>", 1, "4"},
        {"<x value=5 value=\"6\"/>", 1, "6"},
        {"<x other=\"1\"/>", 0, ""},
        {"<x value=\"9", 1, "9"},
    };
    std::vector<EngineString> parts;
    for (const Case& c : cases)
    {
        // The same vector serves all cases, so its old contents must be replaced. The first part
        // is read only when the count is not 0, as there may be none.
        EXPECT_EQ(ExtractPresetAttribute(parts, "value", EngineString(c.line)), c.parts) << c.line;
        if (c.parts != 0)
        {
            EXPECT_EQ(parts[0], c.first) << c.line;
        }
    }
}

TEST_F(ProceduralPresetTest, ImportRestoresExportedValuesExceptTheSkippedOnes)
{
    Add("blend", 0, {0.123456789f});
    Add("count", 4, {5.0f});
    // Both names begin with a dollar sign, yet only $outputsize is left out by the import, so the
    // sign alone does not decide it.
    Add("$randomseed", 4, {11.0f});
    Add("$outputsize", 8, {9.0f, 9.0f});
    Add("caption", 6, {}).value.stringvalue = "kept";
    const EngineString exported = m_Material->GetPreset();

    // Clears the values after the export, so that whatever is found later can only have come from
    // the text.
    for (SubstanceInput& input : m_Material->GetInputs())
    {
        for (float& scalar : input.value.scalar)
            scalar = 0.0f;
        input.value.stringvalue = "";
    }
    EXPECT_TRUE(m_Material->SetPreset(exported));
    EXPECT_FLOAT_EQ(m_Material->GetProceduralFloat("blend"), 0.123457f) << "six decimals";
    EXPECT_EQ(m_Material->GetProceduralFloat("count"), 5.0f);
    EXPECT_EQ(m_Material->GetProceduralFloat("$randomseed"), 11.0f);
    EXPECT_EQ(m_Material->GetProceduralFloat("$outputsize"), 0.0f) << "never imported";
    EXPECT_EQ(m_Material->GetProceduralString("caption"), "") << "text is not imported";
}

TEST_F(ProceduralPresetTest, ImportSkipsMismatchedLinesAndStopsAtTheClosingLine)
{
    // The label differs from the name, so a line that carries the label can match in no other way.
    // It is set before the next Add, which may move the input.
    SubstanceInput& labelled = Add("blend", 1, {0.0f, 0.0f});
    labelled.label = "Blend Label";
    Add("count", 4, {1.0f});
    const std::string header = kHeader;
    // The three lines for count offer 7, then 7 and 8, then 9, and the value must stay 1. The
    // sbspreset line here contains "/sbspreset" in its package address, as the real closing line
    // does, while the exported preset line for Rock does not.
    const char* lines =
        " <presetinput identifier=\"Blend Label\" type=\"1\" value=\"0.5,0.25\"/>\n"  // by label
        " <presetinput identifier=\"count\" type=\"0\" value=\"7\"/>\n"               // wrong type
        " <presetinput identifier=\"count\" type=\"4\" value=\"7,8\"/>\n"             // too many parts
        " <sbspreset pkgurl=\"pkg://sbspresetA/sbspresetA\">\n"                       // ends the import
        " <presetinput identifier=\"count\" type=\"4\" value=\"9\"/>\n";
    // The import succeeds although lines were skipped: the result tells whether the header was
    // accepted, not whether a value changed.
    EXPECT_TRUE(m_Material->SetPreset(EngineString((header + lines).c_str())));
    float vector[4];
    m_Material->GetProceduralVector("blend", vector);
    EXPECT_EQ(vector[0], 0.5f);
    EXPECT_EQ(vector[1], 0.25f);
    EXPECT_EQ(m_Material->GetProceduralFloat("count"), 1.0f);

    EXPECT_FALSE(m_Material->SetPreset(EngineString((std::string("<sbspresets>\n") + kHeader +
        " <presetinput identifier=\"count\" type=\"4\" value=\"9\"/>\n").c_str()))) << "the version must be on the first line";
    EXPECT_EQ(m_Material->GetProceduralFloat("count"), 1.0f);

    // A material that refuses input changes keeps its values.
    m_Material->SetLoadingBehavior(kProceduralBakeAndDiscard);
    LogCapture log;
    // Refused changes still count as a successful import, and the log holds one warning. The input
    // line ends without a line break here.
    EXPECT_TRUE(m_Material->SetPreset(EngineString((header + " <presetinput identifier=\"count\" type=\"4\" value=\"9\"/>").c_str())));
    EXPECT_EQ(m_Material->GetProceduralFloat("count"), 1.0f);
    EXPECT_EQ(log.Count("is in 'BakeAndDiscard' mode"), 1);
}

TEST_F(ProceduralPresetTest, AnImportAsksForOneRebuildAndARefusedTextForNone)
{
    Add("count", 4, {1.0f});
    CountingSubstanceSystem counting;
    SubstanceSystem* previous = GetSubstanceSystem();
    // The counting system is a local object, so the previous one must be back in place before this
    // test returns.
    SetSubstanceSystem(&counting);
    const std::string header = kHeader;
    const std::string line = " <presetinput identifier=\"count\" type=\"4\" value=\"3\"/>\n";
    struct Case
    {
        const char* what;
        std::string text;
        bool imported;
    };
    // A header alone asks for a rebuild just as a full preset does, even though it changes no
    // input. Only a text refused at its first line asks for none.
    const Case cases[] = {
        {"a whole preset", header + kPresetLine + line + kClosing, true},
        {"a header alone", header, true},
        {"no version on the first line", "<sbspresets>\n" + header + line, false},
        {"an empty text", "", false},
    };
    for (const Case& c : cases)
    {
        counting.queued = 0;
        // Nothing works off the queue here, so pending generations add up across the cases and
        // only the difference is compared.
        const int32_t pending = m_Material->GetPendingGenerations();
        EXPECT_EQ(m_Material->SetPreset(EngineString(c.text.c_str())), c.imported) << c.what;
        EXPECT_EQ(counting.queued, c.imported ? 1 : 0) << c.what;
        EXPECT_EQ(m_Material->GetPendingGenerations() - pending, c.imported ? 1 : 0) << c.what;
    }
    // The 3 from the first case is still there, so the later texts changed nothing.
    EXPECT_EQ(m_Material->GetProceduralFloat("count"), 3.0f);
    SetSubstanceSystem(previous);
}
