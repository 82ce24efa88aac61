/*
 * Decides whether a procedural input is shown by evaluating the expression text stored with it.
 * IsInputVisible finds the input and hands its text to ParseVisibleIf, which pulls tokens from
 * NextVisibleIfToken and reorders them into postfix with an operator stack. EvaluateVisibleIf then
 * runs the postfix over an operand stack, reading the inputs' values at that moment. Input tokens
 * point into the material's input list, so the list must not change between parsing and
 * evaluating. A failed evaluation leaves the input visible.
 */
#include "Runtime/shaders/ProceduralVisibleIf.h"

#include "Runtime/shaders/Material.h"
#include "Runtime/threads/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
constexpr int32_t kVisibleIfErrorMode = 0x1;
constexpr int32_t kVisibleIfWarningMode = 0x200;
constexpr int32_t kOpenParenthesis = 15;
constexpr int32_t kCloseParenthesis = 16;
// Indexed by token code; a higher number binds tighter. "||" has 0, "&&" 1, equality 2, ordering
// 3, sums 4, products 5 and the prefix operators 6.
constexpr int32_t kVisibleIfPrecedence[21] = {0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 5, 5, 6, 6, 6, 7, 7, 8, 8, 8, 8};
constexpr int32_t kVisibleIfComponentCounts[11] = {1, 2, 3, 4, 1, -1, -1, -1, 2, 3, 4};

// The evaluator's messages, formatted into 1,024 bytes and cut to 1,022 characters.
void ReportVisibleIf(int32_t mode, const char* format, ...)
{
    char buffer[1024];
    std::strcpy(buffer, "ProceduralInput VisibleIf evaluator error: ");
    const size_t prefix = std::strlen(buffer);
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer + prefix, sizeof(buffer) - prefix, format, args);
    va_end(args);
    buffer[1022] = '\0';
    LogMessage(buffer, 0, "", 0, mode);
}

int32_t VisibleIfComponentCount(int32_t internalType)
{
    return internalType >= 0 && internalType <= 10 ? kVisibleIfComponentCounts[internalType] : -1;
}

VisibleIfToken OperatorToken(int32_t code)
{
    VisibleIfToken token;
    token.kind = VisibleIfToken::kOperator;
    token.code = code;
    return token;
}

// The two arrays run in parallel, and the code is left untouched when nothing matches.
bool MatchesOperator(const char* text, const char* const* table, const int32_t* codes, size_t count, int32_t& code)
{
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(text, table[i]) == 0)
        {
            code = codes[i];
            return true;
        }
    return false;
}

// Reads the token at `text`; false at the end or after an error. `consumed` counts the
// characters read, leading white space included.
bool NextVisibleIfToken(const char* text, const ProceduralMaterial& material, const VisibleIfToken& previous, VisibleIfToken& token, int& consumed)
{
    // The order of the attempts below matters. Signs come before numbers because %f would take the
    // sign along: "3-1" would read as 3 and -1 with no operator between them.
    char word[8];
    int n = -1;
    if (std::sscanf(text, "%1s%n", word, &n) == 1 && (word[0] == '+' || word[0] == '-'))
    {
        // A sign is a prefix after an operator or an opening parenthesis, codes 0 to 15. After a
        // closing parenthesis (16) or an operand it is binary.
        const bool prefix = previous.kind == VisibleIfToken::kOperator && previous.code <= kOpenParenthesis;
        token = OperatorToken(word[0] == '+' ? (prefix ? 13 : 8) : (prefix ? 12 : 9));
        consumed = n;
        return true;
    }
    float number = 0.0f;
    n = -1;
    if (std::sscanf(text, "%f%n", &number, &n) == 1 && n > 0)
    {
        token = VisibleIfToken();
        token.kind = VisibleIfToken::kNumber;
        token.number = number;
        consumed = n;
        return true;
    }
    // Pairs are tried before single characters; otherwise ">=" would be read as ">" and leave a
    // "=" that nothing accepts.
    static const char* const kPairs[] = {"||", "&&", "==", "!=", ">=", "<="};
    static const int32_t kPairCodes[] = {0, 1, 2, 3, 5, 7};
    n = -1;
    int32_t code = 0;
    if (std::sscanf(text, "%2s%n", word, &n) == 1 && MatchesOperator(word, kPairs, kPairCodes, 6, code))
    {
        token = OperatorToken(code);
        consumed = n;
        return true;
    }
    static const char* const kSingles[] = {">", "<", "*", "/", "(", "[", ")", "]", "!"};
    static const int32_t kSingleCodes[] = {4, 6, 10, 11, 15, 15, 16, 16, 14};
    n = -1;
    if (std::sscanf(text, "%1s%n", word, &n) == 1 && MatchesOperator(word, kSingles, kSingleCodes, 9, code))
    {
        token = OperatorToken(code);
        consumed = n;
        return true;
    }
    char name[128];
    n = -1;
    // sscanf already returns 1 once the name is read, so only a positive n proves that the closing
    // "] was there too. The name stops at a dot, which leaves a component suffix for the step
    // below.
    if ((std::sscanf(text, " input[\"%127[a-zA-Z0-9_$]\"]%n", name, &n) == 1 && n > 0) ||
        (n = -1, std::sscanf(text, " input.%127[a-zA-Z0-9_$]%n", name, &n) == 1 && n > 0))
    {
        consumed = n;
        const SubstanceInput* input = material.FindInput(name);
        token = VisibleIfToken();
        // A reference to an unknown input counts as true and is not logged.
        if (input == nullptr)
        {
            token.kind = VisibleIfToken::kBoolean;
            token.boolean = true;
            return true;
        }
        token.kind = VisibleIfToken::kInput;
        token.input = input;
        token.code = 17;
        char component[2];
        int suffix = -1;
        if (std::sscanf(text + consumed, ".%1[xyzw]%n", component, &suffix) == 1 && suffix > 0)
        {
            // 'w' comes before 'x' in the character set, so it is mapped by hand. ".y" gives
            // position 2 and code 18, from which EvaluateVisibleIf subtracts 17 to get index 1. A
            // ".z" on a two-component input is an error.
            const int32_t position = component[0] == 'w' ? 4 : component[0] - 'x' + 1;
            if (position > VisibleIfComponentCount(input->internalType))
            {
                ReportVisibleIf(kVisibleIfErrorMode, "component %c does not exist for input %s.", component[0], name);
                return false;
            }
            token.code = 16 + position;
            consumed += suffix;
        }
        return true;
    }
    n = -1;
    // At most four characters are read, so "true" is recognised even when a parenthesis follows
    // directly.
    if (std::sscanf(text, "%4s%n", word, &n) == 1 && std::strcmp(word, "true") == 0)
    {
        token = VisibleIfToken();
        token.boolean = true;
        consumed = n;
        return true;
    }
    n = -1;
    if (std::sscanf(text, "%5s%n", word, &n) == 1 && std::strcmp(word, "false") == 0)
    {
        token = VisibleIfToken();
        token.boolean = false;
        consumed = n;
        return true;
    }
    n = -1;
    // Trailing white space yields no word here, so it ends the expression without a message.
    if (std::sscanf(text, "%1s%n", word, &n) == 1)
        ReportVisibleIf(kVisibleIfErrorMode, "unrecognized token at the end of the visibleIf expression: %s", text);
    return false;
}

// Any number other than zero is true. EvaluateVisibleIf turns inputs into booleans or numbers
// before they reach its stack, so the input case is a fallback that warns and answers true.
bool VisibleIfToBoolean(const VisibleIfToken& token)
{
    switch (token.kind)
    {
    case VisibleIfToken::kBoolean: return token.boolean;
    case VisibleIfToken::kNumber: return token.number != 0.0f;
    case VisibleIfToken::kInput:
        ReportVisibleIf(kVisibleIfWarningMode, "ProceduralInput token should have been converted to bool already.");
        return true;
    case VisibleIfToken::kOperator:
        ReportVisibleIf(kVisibleIfWarningMode, "converting an operator to a bool is not supported.");
        return true;
    default:
        ReportVisibleIf(kVisibleIfWarningMode, "unknown operator type during to-bool conversion.");
        return true;
    }
}

// Booleans count as 1 and 0, so they can be compared with numbers or used in arithmetic.
float VisibleIfToNumber(const VisibleIfToken& token)
{
    switch (token.kind)
    {
    case VisibleIfToken::kBoolean: return token.boolean ? 1.0f : 0.0f;
    case VisibleIfToken::kNumber: return token.number;
    case VisibleIfToken::kInput:
        ReportVisibleIf(kVisibleIfWarningMode, "ProceduralInput token should have been converted to float already.");
        return 1.0f;
    case VisibleIfToken::kOperator:
        ReportVisibleIf(kVisibleIfWarningMode, "converting an operator to a float is not supported.");
        return 1.0f;
    default:
        ReportVisibleIf(kVisibleIfWarningMode, "unknown operator type during to-float conversion.");
        return 1.0f;
    }
}

VisibleIfToken BooleanToken(bool value)
{
    VisibleIfToken token;
    token.boolean = value;
    return token;
}

VisibleIfToken NumberToken(float value)
{
    VisibleIfToken token;
    token.kind = VisibleIfToken::kNumber;
    token.number = value;
    return token;
}
} // namespace

std::vector<VisibleIfToken> ParseVisibleIf(const char* expression, const ProceduralMaterial& material)
{
    std::vector<VisibleIfToken> postfix;
    std::vector<VisibleIfToken> operators;
    if (expression == nullptr)
        return postfix;
    const char* cursor = expression;
    // Starting as if after an opening parenthesis makes a leading sign a prefix.
    VisibleIfToken previous = OperatorToken(kOpenParenthesis);
    VisibleIfToken token;
    int consumed = 0;
    while (*cursor != '\0' && NextVisibleIfToken(cursor, material, previous, token, consumed))
    {
        cursor += consumed;
        // The next call needs this token to tell a prefix sign from a binary one.
        previous = token;
        if (token.kind != VisibleIfToken::kOperator)
        {
            postfix.push_back(token);
        }
        else if (token.code == kOpenParenthesis)
        {
            operators.push_back(token);
        }
        else if (token.code == kCloseParenthesis)
        {
            // Everything since the matching opening parenthesis is complete and moves to the
            // output; the parenthesis itself is then dropped.
            while (!operators.empty() && operators.back().code != kOpenParenthesis)
            {
                postfix.push_back(operators.back());
                operators.pop_back();
            }
            if (operators.empty())
            {
                ReportVisibleIf(kVisibleIfErrorMode, "mismatched parentheses.");
                // The empty result makes IsInputVisible answer true without evaluating.
                return {};
            }
            operators.pop_back();
        }
        else
        {
            // Operators that bind at least as tightly go out first. "8 - 3 - 2" becomes 8 3 - 2 -,
            // which is 3, because equal precedence pops. In "2 + 3 * 4" the "+" (4) waits under
            // the "*" (5), giving 2 3 4 * +, which is 14. An opening parenthesis stops the
            // popping.
            while (!operators.empty() && operators.back().code != kOpenParenthesis && kVisibleIfPrecedence[operators.back().code] >= kVisibleIfPrecedence[token.code])
            {
                postfix.push_back(operators.back());
                operators.pop_back();
            }
            operators.push_back(token);
        }
    }
    // The remaining operators leave from the top, so the innermost is applied first.
    while (!operators.empty())
    {
        postfix.push_back(operators.back());
        operators.pop_back();
    }
    return postfix;
}

bool EvaluateVisibleIf(const std::vector<VisibleIfToken>& postfix)
{
    std::vector<VisibleIfToken> stack;
    for (const VisibleIfToken& token : postfix)
    {
        if (token.kind == VisibleIfToken::kBoolean || token.kind == VisibleIfToken::kNumber)
        {
            stack.push_back(token);
            continue;
        }
        if (token.kind == VisibleIfToken::kInput)
        {
            const SubstanceValue& value = token.input->value;
            // Inputs of type 0 become booleans; others push the chosen component as a number. A
            // reference without a suffix has code 17 and so reads component 0.
            if (token.input->type == 0)
                stack.push_back(BooleanToken(!(value.scalar[0] == 0.0f)));
            else
                stack.push_back(NumberToken(value.scalar[token.code >= 17 && token.code <= 20 ? token.code - 17 : 0]));
            continue;
        }
        const int32_t code = token.code;
        if (code < 0 || code > 14)
        {
            // In practice an opening parenthesis that was never closed.
            ReportVisibleIf(kVisibleIfErrorMode, "unrecognized operand during RPN evaluation.");
            return true;
        }
        // Codes 0 to 11 take two operands; 12 to 14, the prefix operators, take one.
        const size_t needed = code <= 11 ? 2 : 1;
        if (stack.size() < needed)
        {
            ReportVisibleIf(kVisibleIfErrorMode, "not enough operands during RPN evaluation.");
            return true;
        }
        if (needed == 1)
        {
            const VisibleIfToken operand = stack.back();
            stack.pop_back();
            stack.push_back(code == 12 ? NumberToken(-VisibleIfToNumber(operand)) : code == 13 ? NumberToken(VisibleIfToNumber(operand)) : BooleanToken(!VisibleIfToBoolean(operand)));
            continue;
        }
        // The right operand was pushed last and comes off first. Swapping the two would turn 8 - 3
        // into 3 - 8.
        const VisibleIfToken right = stack.back();
        stack.pop_back();
        const VisibleIfToken left = stack.back();
        stack.pop_back();
        // Both sides are already evaluated here, so neither "||" nor "&&" skips work on its right
        // side.
        if (code == 0)
        {
            stack.push_back(BooleanToken(VisibleIfToBoolean(left) || VisibleIfToBoolean(right)));
            continue;
        }
        if (code == 1)
        {
            stack.push_back(BooleanToken(VisibleIfToBoolean(left) && VisibleIfToBoolean(right)));
            continue;
        }
        // From here on both sides are compared or combined as floats, with no tolerance in the
        // equality tests.
        const float a = VisibleIfToNumber(left);
        const float b = VisibleIfToNumber(right);
        switch (code)
        {
        case 2: stack.push_back(BooleanToken(a == b)); break;
        case 3: stack.push_back(BooleanToken(a != b)); break;
        case 4: stack.push_back(BooleanToken(a > b)); break;
        case 5: stack.push_back(BooleanToken(a >= b)); break;
        case 6: stack.push_back(BooleanToken(a < b)); break;
        case 7: stack.push_back(BooleanToken(a <= b)); break;
        case 8: stack.push_back(NumberToken(a + b)); break;
        case 9: stack.push_back(NumberToken(a - b)); break;
        case 10: stack.push_back(NumberToken(a * b)); break;
        default: stack.push_back(NumberToken(a / b)); break;
        }
    }
    if (stack.empty())
    {
        ReportVisibleIf(kVisibleIfErrorMode, "empty stack at the end of RPN evaluation.");
        return true;
    }
    // One value must remain. "1 2" has no operator to join its operands and ends here.
    if (stack.size() > 1)
    {
        ReportVisibleIf(kVisibleIfErrorMode, "too many operands left in the stack at the end of RPN evaluation.");
        return true;
    }
    return VisibleIfToBoolean(stack.back());
}

// Answers true for an unknown input, after a warning, and for one without an expression. The text
// is parsed anew on each call, so the tokens' input pointers do not outlive it.
bool ProceduralMaterial::IsInputVisible(const EngineString& name) const
{
    const SubstanceInput* input = FindInput(name.c_str());
    if (input == nullptr)
    {
        char buffer[1024];
        std::snprintf(buffer, sizeof(buffer), "ProceduralMaterial %s does not have an input named or labeled '%s'.", GetName(), name.c_str());
        LogMessage(buffer, 0, "", 0, kVisibleIfWarningMode);
        return true;
    }
    if (input->visibleIf.empty())
        return true;
    const std::vector<VisibleIfToken> postfix = ParseVisibleIf(input->visibleIf.c_str(), *this);
    // Checked here because EvaluateVisibleIf would log an empty stack as an error.
    if (postfix.empty())
        return true;
    return EvaluateVisibleIf(postfix);
}
