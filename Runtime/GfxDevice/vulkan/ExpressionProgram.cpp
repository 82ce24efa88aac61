/*
 * Turns one expression text into a node tree held by a parse context, then answers value and type
 * queries from that tree's root.
 */
#include "Runtime/GfxDevice/vulkan/ExpressionProgram.h"

#include "Runtime/GfxDevice/vulkan/ExpressionParser.h"
#include "Runtime/memory/Allocation.h"

ExpressionProgram::ExpressionProgram(const EngineString& source, MemoryLabel label)
    : m_Label(label), m_Source(source)
{
    m_Context = new (NewWithLabel(sizeof(ExpressionParseContext), label, 16)) ExpressionParseContext(label);
}

ExpressionProgram::~ExpressionProgram()
{
    // Nodes go first, while the context that lists them is alive; placement new built the context,
    // so its destructor is called by hand before the memory is freed.
    DestroyExpressionNodes(*m_Context);
    m_Context->~ExpressionParseContext();
    FreeWithLabel(m_Context, m_Label);
}

bool ExpressionProgram::Parse(ExpressionNameTable& names, EngineString* errorLog)
{
    // Nodes left by a failed parse also block a retry; a refused call leaves m_Parsed unchanged.
    if (m_Parsed || !m_Context->nodes.empty())
        return false; // a second parse is not supported: the first one's nodes stay
    m_Context->nameTable = &names;
    m_Context->errorLog = errorLog;
    ExpressionScanner* scanner = CreateExpressionScanner(m_Source.data(), m_Source.size());
    if (scanner == nullptr)
        return false;
    const int result = RunExpressionParser(*scanner, *m_Context);
    DestroyExpressionScanner(scanner);
    // Evaluate and GetResultType dereference the root on this flag alone, so a null root must
    // count as failure.
    m_Parsed = result == 0 && m_Context->root != nullptr;
    return m_Parsed;
}

ExpressionValue ExpressionProgram::Evaluate(ExpressionEnvironment& environment) const
{
    if (!m_Parsed)
        return ExpressionValue::Make(kExpressionNone, 0);
    return m_Context->root->Evaluate(environment);
}

ExpressionBaseType ExpressionProgram::GetResultType() const
{
    if (!m_Parsed)
        return kExpressionNone;
    const ValueNode* last = m_Context->root->GetLastStatement();
    return last != nullptr ? last->GetType() : kExpressionNone;
}
