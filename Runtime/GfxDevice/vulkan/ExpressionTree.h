#pragma once

#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

// The trees that GPU programs' small expression texts parse into, and how they
// compute. Values are tiny vectors of bool, int or float; every node is created
// through an ExpressionParseContext, which owns it, and evaluates against an
// ExpressionEnvironment that the caller fills with the current values of the names.
// Evaluation never allocates and never fails: odd inputs have plain results
// (conversions between the three types, the left operand when no operation applies).
// One tree is evaluated by one thread at a time (assignments write the environment,
// a swizzle may cache its type).

// Mixed operations work in the larger of the two codes.
enum ExpressionBaseType : int32_t
{
    kExpressionNone = 0,
    kExpressionBool = 1,
    kExpressionInt = 2,
    kExpressionFloat = 3,
};

// Up to four components: one byte each (0 or 1) for Bool, a 32-bit int or float
// otherwise. Components past the count read as zero in values this language makes.
struct ExpressionValue
{
    uint8_t data[16];
    ExpressionBaseType type;
    uint64_t count;

    bool GetBool(size_t i) const { return data[i] != 0; }
    int32_t GetInt(size_t i) const;
    float GetFloat(size_t i) const;
    void SetBool(size_t i, bool value) { data[i] = value ? 1 : 0; }
    void SetInt(size_t i, int32_t value);
    void SetFloat(size_t i, float value);

    // A value of the type and count with all 16 bytes cleared.
    static ExpressionValue Make(ExpressionBaseType type, uint64_t count);
    static ExpressionValue MakeBool(bool value);
    static ExpressionValue MakeInt(int32_t value);
    static ExpressionValue MakeFloat(float value);
};
static_assert(sizeof(ExpressionValue) == 32, "expression values are 32-byte records");

enum ExpressionOp : int32_t
{
    kExpressionOpAnd = 0,
    kExpressionOpOr = 1,
    kExpressionOpEqual = 2,
    kExpressionOpNotEqual = 3,
    kExpressionOpLess = 4,
    kExpressionOpLessEqual = 5,
    kExpressionOpGreater = 6,
    kExpressionOpGreaterEqual = 7,
    kExpressionOpNot = 8,
    kExpressionOpNegate = 9,
    kExpressionOpAdd = 10,
    kExpressionOpSubtract = 11,
    kExpressionOpMultiply = 12,
    kExpressionOpDivide = 13,
};

// Names of variables and functions, shared by every text parsed against it: a
// name's position is its index into the environment. Case-sensitive.
class ExpressionNameTable
{
public:
    explicit ExpressionNameTable(MemoryLabel label = kMemUtility)
        : m_Names(label)
    {
    }

    // The index of the name, or -1.
    int32_t FindName(const char* name, size_t length) const;
    int32_t FindName(const char* name) const;
    // The index found, or the index of a copy appended now.
    int32_t FindOrAddName(const char* name, size_t length);

    size_t size() const { return m_Names.size(); }
    const EngineString& operator[](size_t index) const { return m_Names[index]; }

private:
    dynamic_array<EngineString> m_Names;
};

// A callable the caller binds to a name. Arguments past those given are None values
// of count 1.
class ExpressionFunction
{
public:
    virtual ~ExpressionFunction() = default;
    virtual ExpressionValue Invoke(const ExpressionValue& a, const ExpressionValue& b, const ExpressionValue& c, const ExpressionValue& d) = 0;
};

// What an evaluation reads and writes. Both arrays need an entry for every name of
// the table the texts were parsed against: evaluation indexes them unchecked.
struct ExpressionEnvironment
{
    dynamic_array<ExpressionValue> values{kMemUtility};
    dynamic_array<ExpressionFunction*> functions{kMemUtility};

    // One cleared entry per name: None values of count 0, no functions.
    void Resize(size_t nameCount);
};

class ExpressionNode;
class ValueNode;
class ProgramNode;

// Owns every node of one text; nodes register here when they are constructed and are
// destroyed, in creation order, with the context (DestroyExpressionNodes).
struct ExpressionParseContext
{
    explicit ExpressionParseContext(MemoryLabel label)
        : memoryLabel(label), nodes(label)
    {
    }

    MemoryLabel memoryLabel;
    dynamic_array<ExpressionNode*> nodes;
    ProgramNode* root = nullptr;
    ExpressionNameTable* nameTable = nullptr;
    EngineString* errorLog = nullptr; // null: messages are dropped
    bool hasTypeError = false;
};

// Appends the message and a newline to the context's error log, when it has one.
void ReportExpressionError(ExpressionParseContext& context, const char* message);
// Runs every node's destructor and frees it under the context's label, then empties
// the node list.
void DestroyExpressionNodes(ExpressionParseContext& context);

// Creates a node of the given class under the context's label (alignment 16); the
// node registers itself.
template<typename Node, typename... Args>
Node* NewExpressionNode(ExpressionParseContext& context, Args&&... args);

class ExpressionNode
{
public:
    explicit ExpressionNode(ExpressionParseContext& context);
    virtual ~ExpressionNode() = default;
    ExpressionNode(const ExpressionNode&) = delete;
    ExpressionNode& operator=(const ExpressionNode&) = delete;

    ExpressionParseContext& GetContext() const { return *m_Context; }

private:
    ExpressionParseContext* m_Context;
};

// A node with a value. The static type is None when only evaluation can tell
// (variables, calls, and what is built from them).
class ValueNode : public ExpressionNode
{
public:
    ValueNode(ExpressionParseContext& context, ExpressionBaseType type, uint64_t count)
        : ExpressionNode(context), m_Type(type), m_Count(count)
    {
    }
    virtual ExpressionValue Evaluate(ExpressionEnvironment& environment) = 0;

    ExpressionBaseType GetType() const { return m_Type; }
    uint64_t GetCount() const { return m_Count; }

protected:
    ExpressionBaseType m_Type;
    uint64_t m_Count;
};

// The statements of a text, in source order. The list's head is allocated under the
// context's label, its links by the global allocator.
struct ExpressionStatementLink
{
    ValueNode* statement;
    ExpressionStatementLink* next;
};
struct ExpressionStatementList
{
    ExpressionStatementLink* first = nullptr;
    ExpressionStatementLink* last = nullptr;
    MemoryLabel label;

    static ExpressionStatementList* Create(MemoryLabel label, ValueNode* statement);
    void Append(ValueNode* statement);
    // Frees the links and the head, never the statements.
    static void Destroy(ExpressionStatementList* list);
};

class ProgramNode : public ExpressionNode
{
public:
    ProgramNode(ExpressionParseContext& context, ExpressionStatementList* statements)
        : ExpressionNode(context), m_Statements(statements)
    {
    }
    ~ProgramNode() override;

    // Runs the statements in order; the last one's value (None, count 0, without any).
    ExpressionValue Evaluate(ExpressionEnvironment& environment) const;
    const ExpressionStatementList* GetStatements() const { return m_Statements; }
    const ValueNode* GetLastStatement() const { return m_Statements->last != nullptr ? m_Statements->last->statement : nullptr; }

private:
    ExpressionStatementList* m_Statements;
};

class ConstantNode : public ValueNode
{
public:
    ConstantNode(ExpressionParseContext& context, const ExpressionValue& value)
        : ValueNode(context, value.type, 1), m_Value(value)
    {
    }
    ExpressionValue Evaluate(ExpressionEnvironment&) override { return m_Value; }
    const ExpressionValue& GetValue() const { return m_Value; }

private:
    ExpressionValue m_Value;
};

class VariableNode : public ValueNode
{
public:
    // Finds or adds the name in the context's name table.
    VariableNode(ExpressionParseContext& context, const char* name, size_t length);
    ExpressionValue Evaluate(ExpressionEnvironment& environment) override { return environment.values[m_NameIndex]; }

    const EngineString& GetName() const { return m_Name; }
    int32_t GetNameIndex() const { return m_NameIndex; }

private:
    EngineString m_Name;
    int32_t m_NameIndex;
};

class FunctionCallNode : public ValueNode
{
public:
    // Arguments past those given are null.
    FunctionCallNode(ExpressionParseContext& context, VariableNode* name, ValueNode* a, ValueNode* b, ValueNode* c, ValueNode* d);
    ExpressionValue Evaluate(ExpressionEnvironment& environment) override;

    const VariableNode* GetFunctionName() const { return m_Name; }
    const ValueNode* GetArgument(int i) const { return m_Arguments[i]; }

private:
    VariableNode* m_Name;
    ValueNode* m_Arguments[4];
};

// Component selection: the indices (x 0, y 1, z 2, w 3) of one to four letters.
class SwizzleNode : public ExpressionNode
{
public:
    // letters: one to four of x, y, z, w.
    SwizzleNode(ExpressionParseContext& context, const char* letters);

    uint8_t GetIndex(size_t i) const { return m_Indices[i]; }
    uint64_t GetCount() const { return m_Count; }
    uint64_t GetHighestIndex() const { return m_HighestIndex; }

private:
    uint8_t m_Indices[5];
    uint64_t m_Count;
    uint64_t m_HighestIndex;
};

class SwizzleExpressionNode : public ValueNode
{
public:
    SwizzleExpressionNode(ExpressionParseContext& context, ValueNode* operand, SwizzleNode* swizzle)
        : ValueNode(context, operand->GetType(), swizzle->GetCount()), m_Operand(operand), m_Swizzle(swizzle)
    {
    }
    // When its static type is None, the first evaluation fixes the type from the operand's.
    ExpressionValue Evaluate(ExpressionEnvironment& environment) override;

    const ValueNode* GetOperand() const { return m_Operand; }
    const SwizzleNode* GetSwizzle() const { return m_Swizzle; }

private:
    ValueNode* m_Operand;
    SwizzleNode* m_Swizzle;
};

class AssignmentNode : public ValueNode
{
public:
    // swizzle null: the whole slot is replaced.
    AssignmentNode(ExpressionParseContext& context, VariableNode* target, ValueNode* value, SwizzleNode* swizzle);
    ExpressionValue Evaluate(ExpressionEnvironment& environment) override;

    const VariableNode* GetTarget() const { return m_Target; }
    const ValueNode* GetValue() const { return m_Value; }
    const SwizzleNode* GetSwizzle() const { return m_Swizzle; }

private:
    VariableNode* m_Target;
    ValueNode* m_Value;
    SwizzleNode* m_Swizzle;
};

class BinaryOpNode : public ValueNode
{
public:
    // Runs the static type checks: mismatching known types, and And or Or over
    // numbers, are reported to the context and flagged, never refused.
    BinaryOpNode(ExpressionParseContext& context, ValueNode* left, ValueNode* right, ExpressionOp op);
    ExpressionValue Evaluate(ExpressionEnvironment& environment) override;

    const ValueNode* GetLeft() const { return m_Left; }
    const ValueNode* GetRight() const { return m_Right; }
    ExpressionOp GetOp() const { return m_Op; }

private:
    ValueNode* m_Left;
    ValueNode* m_Right;
    ExpressionOp m_Op;
};

class UnaryOpNode : public ValueNode
{
public:
    // op: Not or Negate.
    UnaryOpNode(ExpressionParseContext& context, ValueNode* operand, ExpressionOp op);
    ExpressionValue Evaluate(ExpressionEnvironment& environment) override;

    const ValueNode* GetOperand() const { return m_Operand; }
    ExpressionOp GetOp() const { return m_Op; }

private:
    ValueNode* m_Operand;
    ExpressionOp m_Op;
};

// The casts take the operand's first component.
class CastNode : public ValueNode
{
public:
    CastNode(ExpressionParseContext& context, ValueNode* operand, ExpressionBaseType type)
        : ValueNode(context, type, 1), m_Operand(operand)
    {
    }
    ExpressionValue Evaluate(ExpressionEnvironment& environment) override;
    const ValueNode* GetOperand() const { return m_Operand; }

private:
    ValueNode* m_Operand;
};

class BoolCastNode : public CastNode
{
public:
    BoolCastNode(ExpressionParseContext& context, ValueNode* operand)
        : CastNode(context, operand, kExpressionBool)
    {
    }
};

class IntCastNode : public CastNode
{
public:
    IntCastNode(ExpressionParseContext& context, ValueNode* operand)
        : CastNode(context, operand, kExpressionInt)
    {
    }
};

class FloatCastNode : public CastNode
{
public:
    FloatCastNode(ExpressionParseContext& context, ValueNode* operand)
        : CastNode(context, operand, kExpressionFloat)
    {
    }
};

// Component-wise equality of count components in Bool, Int or Float space, the way
// the Equal operator compares: both operands converted to the space, the shorter one
// repeating its last component. A Bool value of count components.
ExpressionValue EqualAsBool(const ExpressionValue& left, const ExpressionValue& right, uint64_t count);
ExpressionValue EqualAsInt(const ExpressionValue& left, const ExpressionValue& right, uint64_t count);
ExpressionValue EqualAsFloat(const ExpressionValue& left, const ExpressionValue& right, uint64_t count);

template<typename Node, typename... Args>
Node* NewExpressionNode(ExpressionParseContext& context, Args&&... args)
{
    void* memory = NewWithLabel(sizeof(Node), context.memoryLabel, 16);
    return new (memory) Node(context, static_cast<Args&&>(args)...);
}
