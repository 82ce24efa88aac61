/*
 * Takes small expression texts through scanning, parsing and evaluation, and compares tokens,
 * trees, messages and values with expected strings held in tables. Parsing enters the names of a
 * text into a name table, and the index of a name there is its slot in the environment that
 * evaluation reads and writes. An environment is therefore sized after the parse and filled before
 * the evaluation. Trees and values are turned into short strings first, so a failing case shows
 * the whole difference at once.
 */
#include "Runtime/GfxDevice/vulkan/ExpressionProgram.h"
#include "Runtime/GfxDevice/vulkan/ExpressionParser.h"
#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <latch>
#include <thread>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The tree as an S-expression: "(+ a (. v xy))", assignments "(= v.xy e)", calls
// "f(a, b)", statements joined by "; ".
std::string Describe(const ExpressionNode* node)
{
    if (node == nullptr)
        return "null";
    // The node kind is found by trying casts in turn; a kind that none of them matches ends as "?"
    // and so fails the comparison with the expected tree.
    if (auto* program = dynamic_cast<const ProgramNode*>(node))
    {
        std::string text;
        // The separator depends on the text being empty so far, so "a;;b;" with its two statements
        // reads "a; b", with nothing at the end.
        for (const ExpressionStatementLink* link = program->GetStatements()->first; link != nullptr; link = link->next)
            text += (text.empty() ? "" : "; ") + Describe(link->statement);
        return text;
    }
    if (auto* constant = dynamic_cast<const ConstantNode*>(node))
    {
        // Shows component 0 alone, which is enough for the literals that the tables use.
        const ExpressionValue& value = constant->GetValue();
        if (value.type == kExpressionBool)
            return value.GetBool(0) ? "true" : "false";
        if (value.type == kExpressionInt)
            return std::to_string(value.GetInt(0));
        // The trailing f keeps a float apart from an int, since %g prints 2.0 as plain 2: the
        // float reads "2f" and the int "2".
        char text[32];
        std::snprintf(text, sizeof(text), "%gf", double(value.GetFloat(0)));
        return text;
    }
    if (auto* variable = dynamic_cast<const VariableNode*>(node))
        return variable->GetName().c_str();
    // Spells the component indices as letters: indices 2 and 0 give "zx". An index must lie in 0
    // to 3 to name a letter.
    auto letters = [](const SwizzleNode* swizzle) {
        std::string text;
        for (uint64_t i = 0; i < swizzle->GetCount(); ++i)
            text += "xyzw"[swizzle->GetIndex(i)];
        return text;
    };
    if (auto* call = dynamic_cast<const FunctionCallNode*>(node))
    {
        std::string text = Describe(call->GetFunctionName()) + "(";
        // A call has at most four arguments, and the first null one ends the list.
        for (int i = 0; i < 4 && call->GetArgument(i) != nullptr; ++i)
            text += (i == 0 ? "" : ", ") + Describe(call->GetArgument(i));
        return text + ")";
    }
    if (auto* swizzle = dynamic_cast<const SwizzleExpressionNode*>(node))
        return "(. " + Describe(swizzle->GetOperand()) + " " + letters(swizzle->GetSwizzle()) + ")";
    if (auto* assignment = dynamic_cast<const AssignmentNode*>(node))
    {
        // The swizzle of an assignment belongs to the assignment node, not to its target. It is
        // written "v.xy" here, so that it cannot be mistaken for a swizzle that is read, "(. v
        // xy)".
        std::string target = Describe(assignment->GetTarget());
        if (assignment->GetSwizzle() != nullptr)
            target += "." + letters(assignment->GetSwizzle());
        return "(= " + target + " " + Describe(assignment->GetValue()) + ")";
    }
    if (auto* binary = dynamic_cast<const BinaryOpNode*>(node))
    {
        // Indexed by the operator's enum value, so the order must follow the enum. "!" and "neg"
        // hold the places of the unary operators, which keeps "+" and those after it at their own
        // index.
        static const char* const kNames[] = {"&&", "||", "==", "!=", "<", "<=", ">", ">=", "!", "neg", "+", "-", "*", "/"};
        return std::string("(") + kNames[binary->GetOp()] + " " + Describe(binary->GetLeft()) + " " + Describe(binary->GetRight()) + ")";
    }
    if (auto* unary = dynamic_cast<const UnaryOpNode*>(node))
        return std::string(unary->GetOp() == kExpressionOpNot ? "(! " : "(neg ") + Describe(unary->GetOperand()) + ")";
    if (auto* cast = dynamic_cast<const CastNode*>(node))
    {
        const char* name = cast->GetType() == kExpressionBool ? "bool" : cast->GetType() == kExpressionInt ? "int" : "float";
        return std::string("(") + name + " " + Describe(cast->GetOperand()) + ")";
    }
    return "?";
}

// Parses in the constructor and keeps the outcome with the program, so that a test can look at
// tree, message and type together. The program is declared after the names and the log and is
// therefore destroyed before them.
struct Parsed
{
    ExpressionNameTable names;
    EngineString log;
    ExpressionProgram program;
    bool ok;

    // The length is passed along with the pointer, so the text is not cut at a zero byte.
    explicit Parsed(const std::string& text)
        : program(EngineString(text.data(), text.size()), kMemUtility)
    {
        ok = program.Parse(names, &log);
    }
    // A failed parse gives the empty string, which the tables use as their mark for "does not
    // parse".
    std::string Tree() const { return ok ? Describe(program.GetContext().root) : ""; }
};

// Reads just the field that belongs to the token. The caller uses one value object for a whole
// text, so the other fields may still hold what an earlier token left there.
std::string TokenText(int32_t token, const ExpressionTokenValue& value)
{
    std::string text = GetExpressionTokenName(token);
    switch (token)
    {
        case kExpressionTokenInteger: return text + "(" + std::to_string(value.intValue) + ")";
        case kExpressionTokenBoolean: return text + (value.boolValue ? "(true)" : "(false)");
        case kExpressionTokenIdentifier:
        case kExpressionTokenSwizzle: return text + "(" + value.text + ")";
        case kExpressionTokenFloat:
        {
            char number[32];
            std::snprintf(number, sizeof(number), "(%g)", double(value.floatValue));
            return text + number;
        }
        default: return text;
    }
}

std::string Scan(const char* text, size_t length)
{
    ExpressionScanner* scanner = CreateExpressionScanner(text, length);
    std::string tokens;
    ExpressionTokenValue value;
    // The token is fetched in the loop condition, so the end token stops the loop without being
    // printed. Each token is copied into the text before the next scan overwrites the value.
    for (int32_t token; (token = ScanExpressionToken(*scanner, value)) != kExpressionTokenEnd;)
        tokens += (tokens.empty() ? "" : " ") + TokenText(token, value);
    DestroyExpressionScanner(scanner);
    return tokens;
}

TEST(ExpressionScannerTest, TextsScanToTheirTokens)
{
    struct Case
    {
        const char* text;
        const char* tokens;
    };
    // A float needs digits on both sides of its point, so ".5" is the integer 5 with the point
    // skipped. One f suffix is taken; a second starts an identifier. Integers keep their low 32
    // bits: 4294967297 is 2^32 + 1 and gives 1. The twenty nines do not wrap that way: -1 is what
    // remains of the largest signed 64-bit value. A swizzle takes up to four letters, and a cast
    // must have no blanks inside its parentheses.
    const Case cases[] = {
        {"1.5f", "FLOAT(1.5)"},
        {"1.5ff", "FLOAT(1.5) IDENTIFIER(f)"},
        {"1f", "INTEGER(1) IDENTIFIER(f)"},
        // Past the double range: a tiny text rounds to zero, a huge one to infinity.
        {"0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
            "FLOAT(0)"},
        {"1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000.5",
            "FLOAT(inf)"},
        {"4294967297", "INTEGER(1)"},
        {"99999999999999999999", "INTEGER(-1)"},
        {"2147483648", "INTEGER(-2147483648)"},
        {"__a1 _ _1", "IDENTIFIER(__a1) INTEGER(1)"},
        {".5 5.", "INTEGER(5) INTEGER(5)"},
        {"-1", "MINUS INTEGER(1)"},
        {".xyzwx .w", "SWZ(xyzw) IDENTIFIER(x) SWZ(w)"},
        {"trueX true false return returned", "IDENTIFIER(trueX) BOOLEAN(true) BOOLEAN(false) RETURN IDENTIFIER(returned)"},
        {"( float )(float)(int)(bool)", "LEFT IDENTIFIER(float) RIGHT FLOAT_CAST INT_CAST BOOL_CAST"},
        {"& && | || ! != = == < <= > >=", "AND AND OR OR NOT NEQUALS ASSIGNMENT EQUALS LT LE GT GE"},
        {"+-*/;,", "PLUS MINUS MUL DIV SEMICOLON COMMA"},
        {"a // b c\n\tb//", "IDENTIFIER(a) IDENTIFIER(b)"},
        {"a\rb#", "IDENTIFIER(a) IDENTIFIER(b)"}, // unknown characters are skipped
    };
    for (const Case& c : cases)
        EXPECT_EQ(Scan(c.text, std::strlen(c.text)), c.tokens) << c.text;
}

TEST(ExpressionScannerTest, ReadsExactlyTheGivenBytes)
{
    const char text[] = {'1', '2', '3'}; // no terminator
    // Two of the three bytes are given, so a scanner that read one too far would answer 123.
    EXPECT_EQ(Scan(text, 2), "INTEGER(12)");
    const char withNul[] = {'a', '\0', 'b'};
    // A zero byte inside the length is skipped like an unknown character and does not end the
    // text.
    EXPECT_EQ(Scan(withNul, 3), "IDENTIFIER(a) IDENTIFIER(b)");
}

TEST(ExpressionScannerTest, ScannerWithoutMemoryFailsWithoutEndingTheProcess)
{
    // The capture must be running before the call, because the message goes to stderr while the
    // scanner is being created.
    testing::internal::CaptureStderr();
    EXPECT_EQ(CreateExpressionScanner("1", SIZE_MAX), nullptr); // the buffer's size does not fit
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "out of dynamic memory in Expression_scan_bytes()\n");
}

TEST(ExpressionGrammarTest, TextsParseToTheirTreesOrMessages)
{
    struct Case
    {
        const char* text;
        const char* tree; // "" when the parse fails
        const char* log;
    };
    // && and || share one level and group from the left, so "a || b && c" is (a || b) && c.
    // Assignment groups from the right and takes a name, or a name with one swizzle, as its
    // target; hence "a.x.y = 1" is refused. A log can come with a tree: in "v.x == 1.5 && v.y ==
    // 2.0" the last == has a swizzled boolean on its left and the float 2 on its right, so the
    // types are reported although the text parses.
    const Case cases[] = {
        // Precedence and grouping.
        {"a || b && c", "(&& (|| a b) c)", ""},
        {"-a * b", "(* (neg a) b)", ""},
        {"(int)a + b", "(+ (int a) b)", ""},
        {"x = a + b", "(= x (+ a b))", ""},
        {"x = y = 1", "(= x (= y 1))", ""},
        {"1 + x = 2", "(+ 1 (= x 2))", ""},
        {"!a == b", "(== (! a) b)", ""},
        {"-a.x * b", "(* (neg (. a x)) b)", ""},
        {"1 - 2 - 3", "(- (- 1 2) 3)", ""},
        {"a < b == c >= d", "(== (< a b) (>= c d))", ""},
        {"a / b * c + d", "(+ (* (/ a b) c) d)", ""},
        // Swizzles bind to the nearest primary.
        {"a + b.x", "(+ a (. b x))", ""},
        {"-v.x", "(neg (. v x))", ""},
        {"!v.x", "(! (. v x))", ""},
        {"x = v.y", "(= x (. v y))", ""},
        {"f(a).x", "(. f(a) x)", ""},
        {"v.x.y", "(. (. v x) y)", ""},
        {"v.xy = e", "(= v.xy e)", ""},
        {"v.x + 1", "(+ (. v x) 1)", ""},
        {"x.y = 1", "(= x.y 1)", ""},
        {"x.y == 1", "(== (. x y) 1)", ""},
        {"((float)v).x", "(. (float v) x)", ""},
        {"(float)(v.x)", "(float (. v x))", ""},
        // A swizzle right after a cast's operand has two parses.
        {"(float)v.x", "", "syntax is ambiguous\n"},
        {"(int)f(a).y", "", "syntax is ambiguous\n"},
        {"b + (int)v.x", "", "syntax is ambiguous\n"},
        // Literals, calls and statements.
        {"f(1, 2.5, true, x)", "f(1, 2.5f, true, x)", ""},
        {"a // note\n+ b", "(+ a b)", ""},
        {"a;;b;", "a; b", ""},
        {"x = 1; x + 1", "(= x 1); (+ x 1)", ""},
        // Two parses meet only once the comparison is reduced, and the comparison's
        // rule outranks the conjunction's: the swizzle takes the conjunction.
        {"v.x == 1.5 && v.y == 2.0", "(== (. (&& (== (. v x) 1.5f) v) y) 2f)", "Mismatching base types for binary op\n"},
        {"(v.x == 1.5) && (v.y == 2.0)", "(&& (== (. v x) 1.5f) (== (. v y) 2f))", ""},
        // Syntax errors.
        {"1 2", "", "syntax error, unexpected INTEGER, expecting $end\n"},
        {"1 )", "", "syntax error, unexpected RIGHT, expecting $end\n"},
        {"return 1", "", "syntax error, unexpected RETURN\n"},
        {"", "", "syntax error, unexpected $end\n"},
        {" // nothing", "", "syntax error, unexpected $end\n"},
        {";a", "", "syntax error, unexpected SEMICOLON\n"},
        {"f()", "", "syntax error, unexpected RIGHT\n"},
        {"f(a, b, c, d, e)", "", "syntax error, unexpected COMMA\n"},
        {"a.x.y = 1", "", "syntax error, unexpected ASSIGNMENT, expecting $end\n"},
        {"(a).x = 1", "", "syntax error, unexpected ASSIGNMENT, expecting $end\n"},
        {"( float )a", "", "syntax error, unexpected IDENTIFIER, expecting $end\n"},
        {"f(a b)", "", "syntax error, unexpected IDENTIFIER\n"},
        {"v.x = ", "", "syntax error, unexpected $end\n"},
        {"f(a, b", "", "syntax error, unexpected $end\n"},
        {"(a", "", "syntax error, unexpected $end\n"},
    };
    for (const Case& c : cases)
    {
        Parsed parsed(c.text);
        // The expected tree also says whether the parse should succeed, so success needs no column
        // of its own.
        EXPECT_EQ(parsed.ok, c.tree[0] != 0) << c.text;
        EXPECT_EQ(parsed.Tree(), c.tree) << c.text;
        EXPECT_STREQ(parsed.log.c_str(), c.log) << c.text;
        if (!parsed.ok)
        {
            // A failed parse must leave no partial tree behind in the context.
            EXPECT_EQ(parsed.program.GetContext().root, nullptr) << c.text;
        }
    }
}

// The first parses of the process build the shared tables: several threads at once
// each get their own trees and messages.
TEST(ExpressionProgramConcurrency, ParsesOnSeveralThreadsAtOnce)
{
    constexpr int kThreads = 4;
    // Holds the threads until all four have arrived, so that their first parses overlap as far as
    // possible.
    std::latch start(kThreads);
    // Sized before the threads start, and each thread writes its own element, so the results need
    // no lock.
    std::vector<std::string> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        // The index is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < 20; ++i)
            {
                // One text that parses, one that is ambiguous and one with a syntax error, so that
                // the three outcomes run side by side.
                Parsed tree("v.xy = a + b.x; (float)(v.x)");
                Parsed ambiguous("(float)v.x");
                Parsed error("1 )");
                // Each round overwrites the one before, so the comparison below sees the
                // twentieth.
                results[size_t(t)] = tree.Tree() + "|" + ambiguous.log.c_str() + "|" + error.log.c_str();
            }
        });
    }
    // The results may be read only after the joins, which make the writes of the threads visible
    // here.
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& result : results)
        EXPECT_EQ(result, "(= v.xy (+ a (. b x))); (float (. v x))|syntax is ambiguous\n|syntax error, unexpected RIGHT, expecting $end\n");
}

TEST(ExpressionGrammarTest, NamesUpTo127CharactersAndStackDepthLimits)
{
    EXPECT_TRUE(Parsed(std::string(127, 'n')).ok);
    // One character past the limit, the name becomes a token that the grammar does not know, so
    // the failure shows up as a syntax error about $undefined.
    Parsed longName(std::string(128, 'n'));
    EXPECT_FALSE(longName.ok);
    EXPECT_STREQ(longName.log.c_str(), "syntax error, unexpected $undefined\n");

    EXPECT_TRUE(Parsed(std::string(4000, '(') + "1" + std::string(4000, ')')).ok);
    // No parenthesis can be reduced before its partner is read, so the parser has to stack all
    // 10001 of them. It gives up with a message, where 4000 still fit.
    Parsed deep(std::string(10001, '(') + "1" + std::string(10001, ')'));
    EXPECT_FALSE(deep.ok);
    EXPECT_STREQ(deep.log.c_str(), "memory exhausted\n");
}

TEST(ExpressionTreeTest, BinaryOperatorsCheckTheirTypesWithoutFailing)
{
    struct Case
    {
        const char* text;
        const char* log;
    };
    // A mismatch is reported when both types are known and differ. The boolean message comes when
    // one side is known not to be boolean and the other is not known to be: "a && 1" gets it,
    // "true && 1" gets the mismatch alone, and "1.0 && 2" gets both. A variable has no known type
    // at parse time, so "a + b" reports nothing.
    const Case cases[] = {
        {"a && 1", "Bin op AND requires boolean inputs\n"},
        {"1 || b", "Bin op AND requires boolean inputs\n"}, // one text for both operators
        {"true && 1", "Mismatching base types for binary op\n"},
        {"1 + 2.0", "Mismatching base types for binary op\n"},
        {"1.0 && 2", "Mismatching base types for binary op\nBin op AND requires boolean inputs\n"},
        {"a + b; true || false; 1 < 2", ""},
    };
    for (const Case& c : cases)
    {
        Parsed parsed(c.text);
        // Type errors do not fail the parse; they show in the log and in HasTypeError.
        EXPECT_TRUE(parsed.ok) << c.text;
        EXPECT_STREQ(parsed.log.c_str(), c.log) << c.text;
        EXPECT_EQ(parsed.program.HasTypeError(), c.log[0] != 0) << c.text;
    }
}

// Records the arguments of its last call and answers their first components summed.
struct RecordingFunction : ExpressionFunction
{
    ExpressionValue arguments[4];
    ExpressionValue Invoke(const ExpressionValue& a, const ExpressionValue& b, const ExpressionValue& c, const ExpressionValue& d) override
    {
        arguments[0] = a;
        arguments[1] = b;
        arguments[2] = c;
        arguments[3] = d;
        // The sum is an int whatever the arguments were, so g(5, 6) is "int1 11".
        return ExpressionValue::MakeInt(a.GetInt(0) + b.GetInt(0));
    }
};

// Builds a value with one component for each number listed, converted to the type: {1, 0} as bool
// is true, false. The type must be bool, int or float, because anything else takes the float
// branch.
ExpressionValue Vector(ExpressionBaseType type, std::initializer_list<double> components)
{
    ExpressionValue value = ExpressionValue::Make(type, components.size());
    size_t i = 0;
    for (double c : components)
    {
        if (type == kExpressionBool)
            value.SetBool(i++, c != 0);
        else if (type == kExpressionInt)
            value.SetInt(i++, int32_t(c));
        else
            value.SetFloat(i++, float(c));
    }
    return value;
}

std::string DescribeValue(const ExpressionValue& value)
{
    // Indexed by the type's enum value, so the order must follow the enum.
    static const char* const kTypes[] = {"none", "bool", "int", "float"};
    std::string text = std::string(kTypes[value.type]) + std::to_string(value.count);
    // A value without a type has no components to print, but its count still matters: an unbound
    // variable is "none0", while a call to an unbound function is "none1".
    if (value.type == kExpressionNone)
        return text;
    // The count in the text is the full one, but at most 16 booleans or 4 numbers are listed after
    // it.
    const size_t shown = value.type == kExpressionBool ? std::min<uint64_t>(value.count, 16) : std::min<uint64_t>(value.count, 4);
    for (size_t i = 0; i < shown; ++i)
    {
        text += i == 0 ? " " : ",";
        if (value.type == kExpressionBool)
            text += value.GetBool(i) ? "1" : "0";
        else if (value.type == kExpressionFloat)
        {
            char number[32];
            std::snprintf(number, sizeof(number), "%g", double(value.GetFloat(i)));
            text += number;
        }
        else
            text += std::to_string(value.GetInt(i));
    }
    return text;
}

// Parses the text, binds v (float 1,2,3), i2 (int 1,2), i4 (int 1,2,2,3),
// b4 (bool 1,0,0,1) and the function g, and evaluates.
struct Evaluated
{
    ExpressionNameTable names;
    ExpressionEnvironment environment;
    // The environment keeps a pointer to this member, so the object must stay in place while the
    // program is evaluated; a copy would still call the function of the first.
    RecordingFunction g;
    ExpressionValue result;

    explicit Evaluated(const char* text, void (*prepare)(Evaluated&) = nullptr)
    {
        // The program lives only as long as the constructor; names, environment and result are
        // members and remain for the test to read.
        ExpressionProgram program(EngineString(text), kMemUtility);
        EXPECT_TRUE(program.Parse(names, nullptr)) << text;
        // The slots can be made only now, because the parse decides how many names there are.
        environment.Resize(names.size());
        Bind("v", Vector(kExpressionFloat, {1, 2, 3}));
        Bind("i2", Vector(kExpressionInt, {1, 2}));
        Bind("i4", Vector(kExpressionInt, {1, 2, 2, 3}));
        Bind("b4", Vector(kExpressionBool, {1, 0, 0, 1}));
        const int32_t function = names.FindName("g");
        // A text that does not mention g has no slot for it, and FindName answers -1.
        if (function >= 0)
            environment.functions[size_t(function)] = &g;
        if (prepare != nullptr)
            prepare(*this);
        result = program.Evaluate(environment);
    }
    void Bind(const char* name, const ExpressionValue& value)
    {
        const int32_t index = names.FindName(name);
        // The fixed bindings are offered to every text, and those that it does not use are dropped
        // here.
        if (index >= 0)
            environment.values[size_t(index)] = value;
    }
    ExpressionValue& Slot(const char* name) { return environment.values[size_t(names.FindName(name))]; }
};

// A bool next to a number is converted to the number's type, so "2 == true" compares 2 with 1 and
// is false. In "b4 || i2 == 2" the comparison comes first: i2 gives 0,1, its last component is
// repeated to 0,1,1,1, and with b4 = 1,0,0,1 the result is 1,1,1,1. With an untyped operand the
// left side decides: "1 + f(2)" is the int 1, and "f(2) + 1" has no type.
TEST(ExpressionTreeTest, OperationsGiveTheirValues)
{
    struct Case
    {
        const char* text;
        const char* value;
    };
    // The integer edge cases have fixed answers where C++ leaves the operation undefined: division
    // by zero and -2147483648 / -1 give 0, and 2147483647 + 1 wraps. Division truncates, so -7 / 2
    // is -3. Casting infinity or NaN to int gives the smallest int. A cast to int keeps one
    // component, so "(int)v" is "int1 1", and a swizzle past the end reads 0, as "v.w" does.
    const Case cases[] = {
        {"v + 1", "float3 2,3,4"},
        {"i2 == i4", "bool4 1,1,1,0"}, // the shorter value repeats its last component
        {"i4 - i2", "int4 0,0,0,1"},
        {"1 == 1.5", "bool1 0"},
        {"1 == true", "bool1 1"},
        {"2 == true", "bool1 0"},
        {"true == true", "bool1 1"},
        {"false < true", "bool1 1"},
        {"(int)-1.5", "int1 -1"},
        {"(int)v", "int1 1"},
        {"(bool)0.0", "bool1 0"},
        {"(float)7 / 2", "float1 3.5"},
        {"(int)(1.0 / 0.0)", "int1 -2147483648"},
        {"(int)(0.0 / 0.0)", "int1 -2147483648"},
        {"(bool)(0.0 / 0.0)", "bool1 1"},
        {"!0", "bool1 1"},
        {"!v", "bool3 0,0,0"},
        {"-true", "bool1 1"},
        {"-i2", "int2 -1,-2"},
        {"-2147483648", "int1 -2147483648"},
        {"true + true", "bool1 1"},
        {"7 / 2; -7 / 2", "int1 -3"},
        {"7 / 0", "int1 0"},
        {"-2147483648 / -1", "int1 0"},
        {"2147483647 + 1", "int1 -2147483648"},
        {"1.0 / 0.0", "float1 inf"},
        {"v.zx", "float2 3,1"},
        {"b4.wyx", "bool3 1,0,1"},
        {"v.w", "float1 0"},
        {"b4 && true", "bool4 1,0,0,1"},
        {"b4 || i2 == 2", "bool4 1,1,1,1"},
        {"f(2)", "none1"},
        {"1 + f(2)", "int1 1"},
        {"f(2) + 1", "none1"},
        {"g(5, 6)", "int1 11"},
        {"u", "none0"},
        {"u + 1", "none0"},
        {"x = 1; x + 1", "int1 2"},
        {"x = v; x.y", "float1 2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DescribeValue(Evaluated(c.text).result), c.value) << c.text;
}

TEST(ExpressionTreeTest, NegatedZeroAndNaNKeepTheirBits)
{
    Evaluated zero("-0.0");
    // Negative zero compares equal to zero, so the sign bit has to be looked at directly.
    EXPECT_TRUE(std::signbit(zero.result.GetFloat(0)));
    Evaluated nan("-(0.0 / 0.0); (0.0 / 0.0) != (0.0 / 0.0)");
    // The result is that of the last statement, where a NaN must differ from another NaN.
    EXPECT_TRUE(nan.result.GetBool(0));
}

TEST(ExpressionTreeTest, CallsGetTheirArgumentsAndNoneForTheRest)
{
    Evaluated call("g(1, 2.5)");
    // The arguments arrive with their own types: 2.5 is still a float, although the function then
    // reads it as an int.
    EXPECT_EQ(DescribeValue(call.g.arguments[0]), "int1 1");
    EXPECT_EQ(DescribeValue(call.g.arguments[1]), "float1 2.5");
    EXPECT_EQ(DescribeValue(call.g.arguments[2]), "none1");
    EXPECT_EQ(DescribeValue(call.g.arguments[3]), "none1");
}

TEST(ExpressionTreeTest, AssignmentsWriteTheEnvironmentSlot)
{
    struct Case
    {
        const char* text;
        ExpressionValue before; // the slot of s before the evaluation
        const char* after;
        const char* result;
    };
    const ExpressionValue empty = ExpressionValue::Make(kExpressionNone, 0);
    // A slot with enough components changes only where it is written: s.x = 5 turns 1,2,3,4 into
    // 5,2,3,4. In "s.x = 5; s.y = 2" the second write grows the slot from one component to two, so
    // the 5 is lost and 0,2 remains. The value of an assignment is the whole slot afterwards, not
    // just what was assigned.
    const Case cases[] = {
        {"s = 3", empty, "int1 3", "int1 3"},
        {"s = v", empty, "float3 1,2,3", "float3 1,2,3"},
        {"s.y = 2", empty, "int2 0,2", "int2 0,2"},
        {"s.x = 5", Vector(kExpressionInt, {1, 2, 3, 4}), "int4 5,2,3,4", "int4 5,2,3,4"},
        // A slot that grows starts again from zero: only the components written hold.
        {"s.wz = i2", Vector(kExpressionInt, {9}), "int4 0,0,2,1", "int4 0,0,2,1"},
        {"s.x = 5; s.y = 2", empty, "int2 0,2", "int2 0,2"},
        {"s.xy = v; s.w = 7.0", empty, "float4 0,0,0,7", "float4 0,0,0,7"},
        {"s.y = true", empty, "bool2 0,1", "bool2 0,1"},
    };
    for (const Case& c : cases)
    {
        ExpressionNameTable names;
        ExpressionProgram program(EngineString(c.text), kMemUtility);
        ASSERT_TRUE(program.Parse(names, nullptr)) << c.text;
        ExpressionEnvironment environment;
        environment.Resize(names.size());
        const int32_t s = names.FindName("s");
        const int32_t v = names.FindName("v");
        const int32_t i2 = names.FindName("i2");
        // Each text in the table assigns to s, so its index needs no test, unlike those of v and
        // i2 below.
        environment.values[size_t(s)] = c.before;
        if (v >= 0)
            environment.values[size_t(v)] = Vector(kExpressionFloat, {1, 2, 3});
        if (i2 >= 0)
            environment.values[size_t(i2)] = Vector(kExpressionInt, {1, 2});
        const ExpressionValue result = program.Evaluate(environment);
        EXPECT_EQ(DescribeValue(environment.values[size_t(s)]), c.after) << c.text;
        EXPECT_EQ(DescribeValue(result), c.result) << c.text;
    }
}

TEST(ExpressionTreeTest, EqualityFamilyComparesInItsSpace)
{
    const ExpressionValue a = Vector(kExpressionFloat, {1.5, 2});
    const ExpressionValue b = Vector(kExpressionInt, {1, 2, 2});
    // As ints, 1.5 becomes 1 and equals 1; the first value has two components, so its 2 is
    // repeated for the third. Compared as floats on the next line, 1.5 and 1 differ.
    EXPECT_EQ(DescribeValue(EqualAsInt(a, b, 3)), "bool3 1,1,1");
    EXPECT_EQ(DescribeValue(EqualAsFloat(a, b, 3)), "bool3 0,1,1");
    // As booleans 1.5 and 2 are both true, so against true, false only the first pair is equal.
    EXPECT_EQ(DescribeValue(EqualAsBool(a, Vector(kExpressionBool, {1, 0}), 2)), "bool2 1,0");
}

TEST(ExpressionProgramTest, TextsSharingANameTableShareTheirSlots)
{
    ExpressionNameTable names;
    ExpressionProgram first(EngineString("x = 2; y"), kMemUtility);
    ExpressionProgram second(EngineString("z; x * 3"), kMemUtility);
    ASSERT_TRUE(first.Parse(names, nullptr));
    ASSERT_TRUE(second.Parse(names, nullptr));
    ASSERT_EQ(names.size(), 3u);
    // Indices follow the first appearance across both texts: x and y come from the first, z from
    // the second, and the x in the second finds its old index.
    EXPECT_EQ(names.FindName("x"), 0);
    EXPECT_EQ(names.FindName("y"), 1);
    EXPECT_EQ(names.FindName("z"), 2);
    EXPECT_EQ(names.FindName("w"), -1);

    ExpressionEnvironment environment;
    // Sized after both parses, so that z, which only the second text adds, has its slot too.
    environment.Resize(names.size());
    first.Evaluate(environment);
    // The first program left 2 in the slot of x, and the second reads it from there: 2 * 3 is 6.
    EXPECT_EQ(DescribeValue(second.Evaluate(environment)), "int1 6");
    EXPECT_EQ(second.GetResultType(), kExpressionInt); // x is unknown, so the constant decides
}

TEST(ExpressionProgramTest, FailedParsesKeepTheirNamesAndEvaluateToNothing)
{
    ExpressionNameTable names;
    EngineString log;
    // The text ends where an operand is due, after a and b have already been entered into the
    // table.
    ExpressionProgram program(EngineString("a + b +"), kMemUtility);
    EXPECT_FALSE(program.Parse(names, &log));
    EXPECT_FALSE(program.IsParsed());
    EXPECT_EQ(names.size(), 2u);
    ExpressionEnvironment environment;
    environment.Resize(names.size());
    // Evaluating without a tree is allowed and gives an empty value, so a caller need not test for
    // success first.
    EXPECT_EQ(DescribeValue(program.Evaluate(environment)), "none0");
    EXPECT_EQ(program.GetResultType(), kExpressionNone);

    // A program never parsed is destroyed as cleanly (the leak checker sees both).
    ExpressionProgram unparsed(EngineString("x"), kMemUtility);
}

TEST(ExpressionProgramTest, ResultTypeIsTheLastStatementsStaticType)
{
    struct Case
    {
        const char* text;
        ExpressionBaseType type;
    };
    // An assignment has the type of its value, a cast the type it names, and ! is boolean whatever
    // it is applied to. Negation and swizzle take the type of their operand, so with an unknown
    // variable they stay without one.
    const Case cases[] = {
        {"1.5; true", kExpressionBool},
        {"1 + 2", kExpressionInt},
        {"(float)x", kExpressionFloat},
        {"x = 2.0", kExpressionFloat},
        {"x.y", kExpressionNone},
        {"-v", kExpressionNone},
        {"!v", kExpressionBool},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parsed(c.text).program.GetResultType(), c.type) << c.text;
}

TEST(ExpressionProgramTest, SwizzleOfAnUnknownTypeFixesItAtTheFirstEvaluation)
{
    ExpressionNameTable names;
    ExpressionProgram program(EngineString("v.yx"), kMemUtility);
    ASSERT_TRUE(program.Parse(names, nullptr));
    ExpressionEnvironment environment;
    environment.Resize(names.size());
    // v is the only name in the text, so its slot is 0.
    environment.values[0] = Vector(kExpressionFloat, {1, 2});
    program.Evaluate(environment);
    EXPECT_EQ(program.GetResultType(), kExpressionFloat);
    environment.values[0] = Vector(kExpressionInt, {1, 2});
    // The value follows what the slot holds now, so 1,2 as ints comes out swapped as ints. The
    // static type checked next stays float, so after a slot changes type the two can disagree.
    EXPECT_EQ(DescribeValue(program.Evaluate(environment)), "int2 2,1");
    EXPECT_EQ(program.GetResultType(), kExpressionFloat);
}

TEST(ExpressionProgramTest, EvaluationAllocatesNothing)
{
    ExpressionNameTable names;
    // Puts assignment, arithmetic, call, swizzle, cast, comparison and logic into one text, so
    // that an allocation in any of them would be counted.
    ExpressionProgram program(EngineString("x = v + 1; g(x.y, (int)v) > 2 && !(v.x == 3.0)"), kMemUtility);
    ASSERT_TRUE(program.Parse(names, nullptr));
    ExpressionEnvironment environment;
    environment.Resize(names.size());
    RecordingFunction g;
    environment.values[size_t(names.FindName("v"))] = Vector(kExpressionFloat, {1, 2, 3});
    environment.functions[size_t(names.FindName("g"))] = &g;
    // The counts belong to this thread, so other threads do not disturb them. Only the evaluation
    // may stand between the two readings, because building strings for a comparison could allocate
    // as well.
    const ThreadAllocationCounts before = GetCurrentThreadAllocationCounts();
    const ExpressionValue result = program.Evaluate(environment);
    const ThreadAllocationCounts after = GetCurrentThreadAllocationCounts();
    EXPECT_EQ(after.allocations, before.allocations);
    // x becomes 2,3,4, so g gets 3 and 1 and answers 4, which is greater than 2. v.x is 1, not 3,
    // so the negated comparison is true as well.
    EXPECT_EQ(DescribeValue(result), "bool1 1");
}
} // namespace
