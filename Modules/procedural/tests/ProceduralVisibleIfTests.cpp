// Input visibility expressions: the tokeniser's forms, precedence and grouping, typed
// evaluation against input values, and every failure answering true with its message.
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ProceduralVisibleIf.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <string>

void RegisterProceduralMaterialType();

namespace
{
class ProceduralVisibleIfTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Registration runs in each test's SetUp, ahead of Object::Produce, which is handed the
        // type's record.
        RegisterProceduralMaterialType();
        m_Material = static_cast<ProceduralMaterial*>(
            Object::Produce(&ProceduralMaterial::s_TypeRecord, &ProceduralMaterial::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        m_Material->SetName("Rock");
        Add("Foo", 1, 1, {2.0f, 0.75f, 0, 0});
        Add("Flag", 0, 0, {1.0f, 0, 0, 0});
        Add("Size", 1, 0, {3.0f, 0, 0, 0});
        Add("Col", 1, 2, {0.1f, 0.2f, 0.3f, 0});
        Add("Off", 0, 0, {0.0f, 0, 0, 0});
        // "subject" must stay the last input added: Visible writes its expression to
        // GetInputs().back(), so an input added after this one would receive the condition
        // instead.
        Add("subject", 1, 0, {});
    }
    void TearDown() override { DeleteObject(m_Material); }
    // Copies the list into the scalars from index 0, so the list must not be longer than the
    // scalar array. An empty list, as for "subject", leaves the value as SubstanceInput starts.
    void Add(const char* name, int32_t type, int32_t internalType, std::initializer_list<float> value)
    {
        SubstanceInput input;
        input.name = name;
        input.type = type;
        input.internalType = internalType;
        int i = 0;
        for (float v : value)
            input.value.scalar[i++] = v;
        m_Material->GetInputs().push_back(input);
    }
    // The answer for the expression set as the "subject" input's condition.
    bool Visible(const char* expression)
    {
        // Replaces the previous expression, so one material serves a whole table of cases without
        // a condition carrying over.
        m_Material->GetInputs().back().visibleIf = expression;
        return m_Material->IsInputVisible(EngineString("subject"));
    }
    ProceduralMaterial* m_Material = nullptr;
};
} // namespace

TEST_F(ProceduralVisibleIfTest, ExpressionsEvaluateAgainstTheInputs)
{
    struct Case
    {
        const char* expression;
        bool visible;
    };
    // Some rows turn on one detail. "(1) - 1" is a subtraction giving 0, because a sign after a
    // closing bracket is binary. "1 == 1 == 1" compares the first result, true, with 1. "1 / 0" is
    // infinity and "0 / 0" is a NaN, which is unequal even to itself. "truex" passes here only
    // because a failed parse also answers true; the failure test checks its message.
    const Case cases[] = {
        {"", true},
        {"   \t ", true},
        {"()", true},
        {"input.Foo == 2", true},
        {"input.Foo == 3", false},
        {"input[\"Foo\"].y > 0.5", true},
        {"input[\"Foo\"].y > 0.8", false},
        {"input.Missing", true},
        {"!input.Missing", false},
        {"input.Flag", true},
        {"input.Off", false},
        {"input.Flag && input.Size > 2", true},
        {"input.Off || input.Size > 4", false},
        {"-1 < 0", true},
        {"2 - 1 == 1", true},
        {"(1) - 1", false},
        {"1 + 2 * 3 == 7", true},
        {"1 == 1 == 1", true},
        {"[2 + 1] * 2 == 6", true},
        {"1 / 0 > 1", true},
        {"0 / 0 == 0 / 0", false},
        {"0 / 0 != 0 / 0", true},
        {"truex", true},
        {"false", false},
        {"!true", false},
        {"input.Col.z == input.Col.z", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Visible(c.expression), c.visible) << c.expression;
}

TEST_F(ProceduralVisibleIfTest, FailuresLogTheirMessageAndAnswerTrue)
{
    const std::string prefix = "ProceduralInput VisibleIf evaluator error: ";
    struct Case
    {
        const char* expression;
        std::string message;
        bool visible;
    };
    // A row holds one expected message, so an expression that logs two, such as "0 ||
    // input.Col.w", takes two rows. For unrecognized tokens the message ends with the text from
    // where reading stopped, including the space in "  = 1".
    const Case cases[] = {
        {"!!true", prefix + "not enough operands during RPN evaluation.", true},
        {"- -1", prefix + "not enough operands during RPN evaluation.", true},
        {"1 == 1 )", prefix + "mismatched parentheses.", true},
        {"(1 == 0", prefix + "unrecognized operand during RPN evaluation.", true},
        {"1 = 1", prefix + "unrecognized token at the end of the visibleIf expression:  = 1", true},
        {"input[\"Foo", prefix + "unrecognized token at the end of the visibleIf expression: input[\"Foo", true},
        {"truex", prefix + "unrecognized token at the end of the visibleIf expression: x", true},
        {"True", prefix + "unrecognized token at the end of the visibleIf expression: True", true},
        {"1 2", prefix + "too many operands left in the stack at the end of RPN evaluation.", true},
        // The tokens before the bad component still count: "0 ||" alone lacks an operand.
        {"0 || input.Col.w", prefix + "component w does not exist for input Col.", true},
        {"0 || input.Col.w", prefix + "not enough operands during RPN evaluation.", true},
    };
    for (const Case& c : cases)
    {
        // A new capture for each case keeps the count of one message apart from what earlier cases
        // logged.
        LogCapture log;
        EXPECT_EQ(Visible(c.expression), c.visible) << c.expression;
        EXPECT_EQ(log.Count(c.message), 1) << c.expression << " should log: " << c.message;
    }

    LogCapture log;
    // An unknown input name also answers true. The "Rock" in the expected message is the name
    // given in SetUp.
    EXPECT_TRUE(m_Material->IsInputVisible(EngineString("Nobody")));
    EXPECT_EQ(log.Count("ProceduralMaterial Rock does not have an input named or labeled 'Nobody'."), 1);
}

TEST_F(ProceduralVisibleIfTest, PrefixSignsFollowOperatorsAndBinarySignsFollowOperands)
{
    // The first and third signs have no operand before them and become negations; the middle one
    // follows an operand and subtracts. The result is -1 - (-2) = 1, which is not zero and so
    // counts as true.
    const std::vector<VisibleIfToken> postfix = ParseVisibleIf("-1 - -2", *m_Material);
    // 1 neg 2 neg -, in postfix order.
    ASSERT_EQ(postfix.size(), 5u);
    EXPECT_EQ(postfix[1].code, 12);
    EXPECT_EQ(postfix[3].code, 12);
    EXPECT_EQ(postfix[4].code, 9);
    EXPECT_TRUE(EvaluateVisibleIf(postfix)) << "-1 - -2 is 1";
    // A name is cut after 127 characters and the rest read as the next token.
    const std::string longName = "input." + std::string(130, 'a');
    LogCapture log;
    // Of the 130 letters 127 go into the name and 3 are left over, which is the "aaa" in the
    // message. The cut name is still returned as the single token.
    EXPECT_TRUE(ParseVisibleIf(longName.c_str(), *m_Material).size() == 1);
    EXPECT_EQ(log.Count("unrecognized token at the end of the visibleIf expression: aaa"), 1);
}
