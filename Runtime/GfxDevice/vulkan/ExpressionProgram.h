#pragma once

#include "Runtime/GfxDevice/vulkan/ExpressionTree.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/EngineString.h"

// One expression text of a GPU program: parsed once against the program's name
// table, then evaluated whenever the program needs its current result.
//
// Use: construct one per text; Parse each against the same ExpressionNameTable (new
// names are appended in order of first appearance, known ones keep their index);
// size an ExpressionEnvironment to the table, store the known values and bind the
// functions at the names' indices; Evaluate each program (assignments one makes are
// seen by those evaluated after it with the same environment).
//
// A program whose parse failed evaluates to a None value of count 0 and reports the
// None type: callers that do not check Parse still get a plain answer. One thread at
// a time per program; programs sharing a name table are parsed one after another.
class ExpressionProgram
{
public:
    // Copies the text (a reference text stays a reference: its owner keeps it alive).
    // The parse context and every node are allocated under the label.
    ExpressionProgram(const EngineString& source, MemoryLabel label);
    ~ExpressionProgram();
    ExpressionProgram(const ExpressionProgram&) = delete;
    ExpressionProgram& operator=(const ExpressionProgram&) = delete;

    // True when the text parsed (type errors, which go to the log, do not fail it).
    // Syntax errors, ambiguities and an exhausted parser stack give false with their
    // message in the log; the log may be null. Call once.
    bool Parse(ExpressionNameTable& names, EngineString* errorLog);
    // The last statement's value.
    ExpressionValue Evaluate(ExpressionEnvironment& environment) const;
    // The static type of the last statement's node.
    ExpressionBaseType GetResultType() const;

    bool IsParsed() const { return m_Parsed; }
    bool HasTypeError() const { return m_Context->hasTypeError; }
    const ExpressionParseContext& GetContext() const { return *m_Context; }
    const EngineString& GetSource() const { return m_Source; }

private:
    MemoryLabel m_Label;
    EngineString m_Source;
    bool m_Parsed = false;
    ExpressionParseContext* m_Context;
};
