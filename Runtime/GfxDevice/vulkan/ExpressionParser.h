#pragma once

#include <cstddef>
#include <cstdint>

struct ExpressionParseContext;

// The scanner and parser of expression texts, driven by ExpressionProgram::Parse.
// Each parse has its own scanner and parser stacks; nothing is shared between
// parses but the immutable parse tables, so texts may be parsed on several threads.

// Token codes the scanner returns; 0 is the end of the text.
enum ExpressionToken : int32_t
{
    kExpressionTokenEnd = 0,
    kExpressionTokenUndefined = 257, // a text the language has no token for (an identifier of 128 characters or more)
    kExpressionTokenFloat = 258,
    kExpressionTokenBoolean,
    kExpressionTokenInteger,
    kExpressionTokenIdentifier,
    kExpressionTokenSwizzle,
    kExpressionTokenComma,
    kExpressionTokenSemicolon,
    kExpressionTokenAssignment,
    kExpressionTokenAnd,
    kExpressionTokenOr,
    kExpressionTokenEquals,
    kExpressionTokenNotEquals,
    kExpressionTokenLess,
    kExpressionTokenLessEqual,
    kExpressionTokenGreater,
    kExpressionTokenGreaterEqual,
    kExpressionTokenPlus,
    kExpressionTokenMinus,
    kExpressionTokenMul,
    kExpressionTokenDiv,
    kExpressionTokenNot,
    kExpressionTokenNegate, // only names the precedence of unary minus
    kExpressionTokenLeft,
    kExpressionTokenRight,
    kExpressionTokenReturn,
    kExpressionTokenFloatCast,
    kExpressionTokenIntCast,
    kExpressionTokenBoolCast,
};

// What a token carries: its number, or the identifier's or swizzle's text
// (terminated).
union ExpressionTokenValue
{
    float floatValue;
    bool boolValue;
    int32_t intValue;
    char text[128];
};

struct ExpressionScanner;

// Scans a copy of exactly length bytes (no terminator needed). Null, after a message
// on standard error, when the scanner's memory cannot be had.
ExpressionScanner* CreateExpressionScanner(const char* source, size_t length);
void DestroyExpressionScanner(ExpressionScanner* scanner);
// The next token, skipping blanks and comments; characters the language does not
// know are written to standard output and skipped.
int32_t ScanExpressionToken(ExpressionScanner& scanner, ExpressionTokenValue& value);

// Parses the scanner's text into nodes of the context: 0 when the text was accepted
// (the context's root is set), 1 after a syntax error or an ambiguity, 2 when the
// parser's stack would pass 10,000 entries. Messages go to the context's error log.
int RunExpressionParser(ExpressionScanner& scanner, ExpressionParseContext& context);

// The name of a grammar symbol as messages spell it ("INTEGER", "$end").
const char* GetExpressionTokenName(int32_t token);
