#pragma once

#include <cstdint>
#include <vector>

class ProceduralMaterial;
struct SubstanceInput;

// One token of an input's visibility expression.
struct VisibleIfToken
{
    enum Kind : int32_t
    {
        kBoolean = 0,
        kNumber = 1,
        kInput = 2,
        kOperator = 3,
    };
    int32_t kind = kBoolean;
    // Operators: 0 "||", 1 "&&", 2 "==", 3 "!=", 4 ">", 5 ">=", 6 "<", 7 "<=", 8 "+",
    // 9 "-", 10 "*", 11 "/", 12 prefix "-", 13 prefix "+", 14 "!", 15 "(" or "[",
    // 16 ")" or "]". Input references: the component, 17 (whole value or x) to 20 (w).
    int32_t code = 0;
    bool boolean = false;
    float number = 0.0f;
    // Into the material's input list; valid while the list is unchanged.
    const SubstanceInput* input = nullptr;
};

// The expression's tokens in postfix order, inputs looked up (name, then label) in the
// material; empty when nothing usable was read or the parentheses do not match. Errors
// are logged; the tokens read before an error are kept.
std::vector<VisibleIfToken> ParseVisibleIf(const char* expression, const ProceduralMaterial& material);

// Evaluates a postfix sequence against the inputs' current values; every failure logs
// and answers true.
bool EvaluateVisibleIf(const std::vector<VisibleIfToken>& postfix);
