/*
 * Expression trees are built as nodes that register with a parse context, then evaluated
 * recursively against an environment of values and functions. Variable and call nodes turn their
 * names into indices while parsing, so evaluation reads the environment by position, and its
 * arrays must be sized to the name table first. Binary nodes and the EqualAs functions meet in one
 * component-wise routine, which converts operands to a common type through the ComponentAs
 * helpers. Static types serve error reporting at construction, while the types of the actual
 * values decide what evaluation computes. Nodes never delete their children: the context destroys
 * them all from one flat list.
 */
#include "Runtime/GfxDevice/vulkan/ExpressionTree.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// None shares the 4-byte size of Int and Float, so 16 bytes give 16 components for Bool and 4 for
// the other types.
size_t ElementSize(ExpressionBaseType type)
{
    return type == kExpressionBool ? 1 : 4;
}

// Components a value's 16 bytes hold.
size_t ComponentCapacity(ExpressionBaseType type)
{
    return 16 / ElementSize(type);
}

int32_t FloatToInt(float value)
{
    // NaN fails both comparisons.
    if (!(value >= -2147483648.0f && value < 2147483648.0f))
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Component i (kept inside the value's bytes) converted to the space.
bool ComponentAsBool(const ExpressionValue& value, size_t i)
{
    // Index 5 of a Float value reads component 3, which keeps the read inside data; the count is
    // not consulted here.
    i = std::min(i, ComponentCapacity(value.type) - 1);
    switch (value.type)
    {
        case kExpressionInt: return value.GetInt(i) != 0;
        case kExpressionFloat: return value.GetFloat(i) != 0.0f; // NaN is true
        default: return value.GetBool(i);
    }
}

int32_t ComponentAsInt(const ExpressionValue& value, size_t i)
{
    i = std::min(i, ComponentCapacity(value.type) - 1);
    switch (value.type)
    {
        case kExpressionBool: return value.GetBool(i) ? 1 : 0;
        case kExpressionFloat: return FloatToInt(value.GetFloat(i));
        default: return value.GetInt(i);
    }
}

float ComponentAsFloat(const ExpressionValue& value, size_t i)
{
    i = std::min(i, ComponentCapacity(value.type) - 1);
    switch (value.type)
    {
        case kExpressionBool: return value.GetBool(i) ? 1.0f : 0.0f;
        // Ints beyond 2^24 in magnitude may round: 16777217 becomes 16777216.0f.
        case kExpressionInt: return static_cast<float>(value.GetInt(i));
        default: return value.GetFloat(i);
    }
}

// Relies on the six comparison codes being contiguous, 2 to 7. An operator added to the enum
// between them would be treated as a comparison.
bool IsComparison(ExpressionOp op)
{
    return op >= kExpressionOpEqual && op <= kExpressionOpGreaterEqual;
}

// The default case stands for GreaterEqual, so callers test IsComparison first. With a NaN operand
// NotEqual is true and the other five are false.
template<typename T>
bool Compare(ExpressionOp op, T a, T b)
{
    switch (op)
    {
        case kExpressionOpEqual: return a == b;
        case kExpressionOpNotEqual: return a != b;
        case kExpressionOpLess: return a < b;
        case kExpressionOpLessEqual: return a <= b;
        case kExpressionOpGreater: return a > b;
        default: return a >= b;
    }
}

// Works on unsigned copies because signed overflow is undefined: INT32_MAX + 1 wraps to INT32_MIN.
// The default case is division, which truncates toward zero, so -7 / 2 is -3.
int32_t IntArithmetic(ExpressionOp op, int32_t a, int32_t b)
{
    const uint32_t ua = static_cast<uint32_t>(a);
    const uint32_t ub = static_cast<uint32_t>(b);
    switch (op)
    {
        case kExpressionOpAdd: return static_cast<int32_t>(ua + ub);
        case kExpressionOpSubtract: return static_cast<int32_t>(ua - ub);
        case kExpressionOpMultiply: return static_cast<int32_t>(ua * ub);
        default:
            // Division by zero and INT32_MIN / -1 have no 32-bit quotient: 0.
            if (b == 0 || (a == INT32_MIN && b == -1))
                return 0;
            return a / b;
    }
}

// Division needs no zero check as the integer version does: IEEE floats give an infinity, or NaN
// for 0 / 0.
float FloatArithmetic(ExpressionOp op, float a, float b)
{
    switch (op)
    {
        case kExpressionOpAdd: return a + b;
        case kExpressionOpSubtract: return a - b;
        case kExpressionOpMultiply: return a * b;
        default: return a / b;
    }
}

// The component-wise operation in the given space. resultType is Bool for
// comparisons and the logical operators, the space for arithmetic.
ExpressionValue ApplyBinary(ExpressionOp op, ExpressionBaseType space, ExpressionBaseType resultType, const ExpressionValue& a, const ExpressionValue& b, uint64_t n)
{
    // The result starts zeroed, so an empty left operand yields n components of zero or false.
    ExpressionValue result = ExpressionValue::Make(resultType, n);
    if (a.count == 0)
        return result;
    // Bounds the writes to the 16 data bytes. The result still reports n as its count, even when n
    // is above the capacity.
    const uint64_t limit = std::min<uint64_t>(n, ComponentCapacity(resultType));
    for (uint64_t i = 0; i < limit; ++i)
    {
        // The shorter operand repeats its last component: (1, 2, 3) + (10) reads b at index 0 each
        // time and gives (11, 12, 13). The zero test for b keeps count - 1 from wrapping around to
        // a huge index.
        const size_t ia = size_t(std::min<uint64_t>(i, a.count - 1));
        const size_t ib = b.count == 0 ? 0 : size_t(std::min<uint64_t>(i, b.count - 1));
        if (op == kExpressionOpAnd || op == kExpressionOpOr)
        {
            const bool x = ComponentAsBool(a, ia);
            const bool y = ComponentAsBool(b, ib);
            result.SetBool(i, op == kExpressionOpAnd ? (x && y) : (x || y));
        }
        else if (IsComparison(op))
        {
            bool value;
            // Bools compare as 0 and 1, so false is less than true.
            if (space == kExpressionBool)
                value = Compare<int>(op, ComponentAsBool(a, ia) ? 1 : 0, ComponentAsBool(b, ib) ? 1 : 0);
            else if (space == kExpressionInt)
                value = Compare(op, ComponentAsInt(a, ia), ComponentAsInt(b, ib));
            else
                value = Compare(op, ComponentAsFloat(a, ia), ComponentAsFloat(b, ib));
            result.SetBool(i, value);
        }
        else if (space == kExpressionInt)
            result.SetInt(i, IntArithmetic(op, ComponentAsInt(a, ia), ComponentAsInt(b, ib)));
        else
            result.SetFloat(i, FloatArithmetic(op, ComponentAsFloat(a, ia), ComponentAsFloat(b, ib)));
    }
    return result;
}

// Settles the type at run time from the actual values. When either side is None, as an unset
// variable is, the left value comes back unchanged, even for a comparison.
ExpressionValue EvaluateBinary(ExpressionOp op, const ExpressionValue& a, const ExpressionValue& b)
{
    if (a.type == kExpressionNone || b.type == kExpressionNone)
        return a;
    // Depends on the enum order Bool, Int, Float: Int 1 + Float 2.5 works in Float and gives 3.5.
    const ExpressionBaseType widest = std::max(a.type, b.type);
    const uint64_t n = std::max(a.count, b.count);
    if (op == kExpressionOpAnd || op == kExpressionOpOr)
        return ApplyBinary(op, kExpressionBool, kExpressionBool, a, b, n);
    if (IsComparison(op))
        return ApplyBinary(op, widest, kExpressionBool, a, b, n);
    // Arithmetic has no Bool form, so true + false returns the left operand, true.
    if (widest == kExpressionBool)
        return a;
    return ApplyBinary(op, widest, widest, a, b, n);
}
} // namespace

int32_t ExpressionValue::GetInt(size_t i) const
{
    // Copying through memcpy avoids the aliasing and alignment trouble of reading a byte array
    // through an int pointer. The index is unchecked and must be below 4; the same holds for the
    // other three accessors below.
    int32_t value;
    std::memcpy(&value, data + i * 4, 4);
    return value;
}

float ExpressionValue::GetFloat(size_t i) const
{
    float value;
    std::memcpy(&value, data + i * 4, 4);
    return value;
}

void ExpressionValue::SetInt(size_t i, int32_t value)
{
    std::memcpy(data + i * 4, &value, 4);
}

void ExpressionValue::SetFloat(size_t i, float value)
{
    std::memcpy(data + i * 4, &value, 4);
}

ExpressionValue ExpressionValue::Make(ExpressionBaseType type, uint64_t count)
{
    ExpressionValue value;
    std::memset(value.data, 0, sizeof(value.data));
    value.type = type;
    value.count = count;
    return value;
}

ExpressionValue ExpressionValue::MakeBool(bool b)
{
    ExpressionValue value = Make(kExpressionBool, 1);
    value.SetBool(0, b);
    return value;
}

ExpressionValue ExpressionValue::MakeInt(int32_t i)
{
    ExpressionValue value = Make(kExpressionInt, 1);
    value.SetInt(0, i);
    return value;
}

ExpressionValue ExpressionValue::MakeFloat(float f)
{
    ExpressionValue value = Make(kExpressionFloat, 1);
    value.SetFloat(0, f);
    return value;
}

// Linear search. The explicit length lets the name be a slice of a larger text with no terminator,
// and comparing sizes first keeps memcmp within both strings.
int32_t ExpressionNameTable::FindName(const char* name, size_t length) const
{
    for (size_t i = 0; i < m_Names.size(); ++i)
    {
        if (m_Names[i].size() == length && std::memcmp(m_Names[i].c_str(), name, length) == 0)
            return int32_t(i);
    }
    return -1;
}

int32_t ExpressionNameTable::FindName(const char* name) const
{
    return FindName(name, std::strlen(name));
}

// Names are only ever appended, so an index stored in a node stays valid as later texts add names.
int32_t ExpressionNameTable::FindOrAddName(const char* name, size_t length)
{
    const int32_t found = FindName(name, length);
    if (found >= 0)
        return found;
    m_Names.emplace_back(name, length, m_Names.get_memory_label());
    return int32_t(m_Names.size() - 1);
}

// Discards every current value and binding. Function pointers are dropped, not deleted, so they
// stay with whoever bound them. Parsing another text may add names, after which the arrays must be
// sized again.
void ExpressionEnvironment::Resize(size_t nameCount)
{
    values.clear();
    values.resize_initialized(nameCount, ExpressionValue::Make(kExpressionNone, 0));
    functions.clear();
    functions.resize_initialized(nameCount, nullptr);
}

// Only writes text; a caller that also wants the context marked as failed sets hasTypeError
// itself, as BinaryOpNode does.
void ReportExpressionError(ExpressionParseContext& context, const char* message)
{
    if (context.errorLog == nullptr)
        return;
    context.errorLog->append(message);
    context.errorLog->append("\n");
}

void DestroyExpressionNodes(ExpressionParseContext& context)
{
    // Nodes were built by placement new in labelled memory, so the destructor call and the free
    // are separate steps. Creation order is harmless because no node's destructor touches another
    // node.
    for (ExpressionNode* node : context.nodes)
    {
        node->~ExpressionNode();
        FreeWithLabel(node, context.memoryLabel);
    }
    context.nodes.clear();
    // The root was one of the nodes just freed. The name table is left alone, so indices in it
    // remain good for other texts.
    context.root = nullptr;
}

// Registration hands ownership to the context, which will free the node under its label, so nodes
// must come from NewExpressionNode and not from the stack. The stored pointer also means the
// context must stay at its address while nodes live.
ExpressionNode::ExpressionNode(ExpressionParseContext& context)
    : m_Context(&context)
{
    context.nodes.push_back(this);
}

ExpressionStatementList* ExpressionStatementList::Create(MemoryLabel label, ValueNode* statement)
{
    // The label is kept in the list because Destroy has no context to take it from.
    ExpressionStatementList* list = new (NewWithLabel(sizeof(ExpressionStatementList), label, 16)) ExpressionStatementList();
    list->label = label;
    list->Append(statement);
    return list;
}

// The last pointer makes appending constant time and keeps source order; both pointers are null
// only while the list is empty.
void ExpressionStatementList::Append(ValueNode* statement)
{
    ExpressionStatementLink* link = new ExpressionStatementLink{statement, nullptr};
    if (last != nullptr)
        last->next = link;
    else
        first = link;
    last = link;
}

void ExpressionStatementList::Destroy(ExpressionStatementList* list)
{
    if (list == nullptr)
        return;
    for (ExpressionStatementLink* link = list->first; link != nullptr;)
    {
        // The successor is read before the link holding it is deleted.
        ExpressionStatementLink* next = link->next;
        delete link;
        link = next;
    }
    // Copied out first, since the label lives inside the memory about to be released.
    const MemoryLabel label = list->label;
    list->~ExpressionStatementList();
    FreeWithLabel(list, label);
}

// The list is the one thing a program owns; the statements themselves are nodes in the context's
// list.
ProgramNode::~ProgramNode()
{
    ExpressionStatementList::Destroy(m_Statements);
}

ExpressionValue ProgramNode::Evaluate(ExpressionEnvironment& environment) const
{
    ExpressionValue result = ExpressionValue::Make(kExpressionNone, 0);
    for (const ExpressionStatementLink* link = m_Statements->first; link != nullptr; link = link->next)
        result = link->statement->Evaluate(environment);
    return result;
}

// Requires the context to have a name table. Merely mentioning a variable adds its name, so
// parsing can grow the table.
VariableNode::VariableNode(ExpressionParseContext& context, const char* name, size_t length)
    : ValueNode(context, kExpressionNone, 0), m_Name(name, length, kMemString), m_NameIndex(context.nameTable->FindOrAddName(name, length))
{
}

// The function's name is a VariableNode, so functions and variables share one index space: the
// same name can have both a value and a function at its index.
FunctionCallNode::FunctionCallNode(ExpressionParseContext& context, VariableNode* name, ValueNode* a, ValueNode* b, ValueNode* c, ValueNode* d)
    : ValueNode(context, kExpressionNone, 0), m_Name(name), m_Arguments{a, b, c, d}
{
}

ExpressionValue FunctionCallNode::Evaluate(ExpressionEnvironment& environment)
{
    ExpressionFunction* function = environment.functions[m_Name->GetNameIndex()];
    // An unbound function returns before its arguments are evaluated, so assignments inside them
    // do not take place.
    if (function == nullptr)
        return ExpressionValue::Make(kExpressionNone, 1);
    ExpressionValue arguments[4];
    // Arguments run in order from first to last, so an assignment in one is visible to those after
    // it.
    for (int i = 0; i < 4; ++i)
    {
        arguments[i] = ExpressionValue::Make(kExpressionNone, 1);
        if (m_Arguments[i] != nullptr)
            arguments[i] = m_Arguments[i]->Evaluate(environment);
    }
    return function->Invoke(arguments[0], arguments[1], arguments[2], arguments[3]);
}

// Reads at most four letters, and whatever is not x, y or z counts as w. For "zx" the indices are
// 2 and 0, the count is 2 and the highest index is 2.
SwizzleNode::SwizzleNode(ExpressionParseContext& context, const char* letters)
    : ExpressionNode(context), m_Indices{}, m_Count(0), m_HighestIndex(0)
{
    size_t length = 0;
    while (length < 4 && letters[length] != 0)
        ++length;
    m_Count = length;
    for (size_t i = 0; i < length; ++i)
    {
        const char c = letters[i];
        const uint8_t index = c == 'x' ? 0 : c == 'y' ? 1 : c == 'z' ? 2 : 3;
        m_Indices[i] = index;
        m_HighestIndex = std::max<uint64_t>(m_HighestIndex, index);
    }
}

ExpressionValue SwizzleExpressionNode::Evaluate(ExpressionEnvironment& environment)
{
    const ExpressionValue operand = m_Operand->Evaluate(environment);
    // Only the reported static type is cached. The result below follows the operand's type on each
    // run, and an operand that is still None leaves the type open for the next evaluation.
    if (m_Type == kExpressionNone)
    {
        m_Type = operand.type;
        m_Count = m_Swizzle->GetCount();
    }
    ExpressionValue result = ExpressionValue::Make(operand.type, m_Swizzle->GetCount());
    const size_t size = ElementSize(operand.type);
    // Indices are not checked against the operand's count. Taking y of a one-component value built
    // by Make copies the zero stored there; the last component is not repeated as in binary
    // operations.
    for (uint64_t i = 0; i < m_Swizzle->GetCount(); ++i)
        std::memcpy(result.data + i * size, operand.data + m_Swizzle->GetIndex(i) * size, size);
    return result;
}

AssignmentNode::AssignmentNode(ExpressionParseContext& context, VariableNode* target, ValueNode* value, SwizzleNode* swizzle)
    : ValueNode(context, value->GetType(), swizzle != nullptr ? swizzle->GetCount() : value->GetCount()), m_Target(target), m_Value(value), m_Swizzle(swizzle)
{
}

ExpressionValue AssignmentNode::Evaluate(ExpressionEnvironment& environment)
{
    // The value runs before the slot is looked up, so a nested assignment to the same variable has
    // already landed.
    const ExpressionValue value = m_Value->Evaluate(environment);
    ExpressionValue& slot = environment.values[m_Target->GetNameIndex()];
    if (m_Swizzle == nullptr)
    {
        // A plain assignment replaces type, count and bytes together, so a variable can change
        // type.
        slot = value;
        return slot;
    }
    if (slot.type == kExpressionNone)
        slot.type = value.type;
    const size_t size = ElementSize(value.type);
    // A slot of count 2 written through zx with (5, 6) has highest index 2, so it is cleared and
    // its count becomes 3. It ends as (6, 0, 5); the old y is gone. A slot that already has 3
    // components keeps its y.
    if (slot.count <= m_Swizzle->GetHighestIndex())
    {
        // The slot grows to the highest component written and starts again from zero:
        // only the components this write gives hold values.
        std::memset(slot.data, 0, sizeof(slot.data));
        slot.count = m_Swizzle->GetHighestIndex() + 1;
    }
    for (uint64_t i = 0; i < m_Swizzle->GetCount(); ++i)
    {
        const size_t from = std::min<size_t>(size_t(i), ComponentCapacity(value.type) - 1);
        std::memcpy(slot.data + m_Swizzle->GetIndex(i) * size, value.data + from * size, size);
    }
    return slot;
}

// Checks only what is known while parsing. Errors are recorded and the node is still built, so the
// caller has to look at hasTypeError. Int 1 + Float 2.0 is reported, yet would evaluate to 3.0.
BinaryOpNode::BinaryOpNode(ExpressionParseContext& context, ValueNode* left, ValueNode* right, ExpressionOp op)
    : ValueNode(context, kExpressionNone, std::max(left->GetCount(), right->GetCount())), m_Left(left), m_Right(right), m_Op(op)
{
    const ExpressionBaseType l = left->GetType();
    const ExpressionBaseType r = right->GetType();
    if (l != kExpressionNone && r != kExpressionNone && l != r)
    {
        ReportExpressionError(context, "Mismatching base types for binary op");
        context.hasTypeError = true;
    }
    // One known side stands in for an unknown one: a variable plus an Int constant is typed Int
    // here, though evaluation gives Float if the variable holds one.
    const ExpressionBaseType known = l != kExpressionNone ? l : r;
    if (op == kExpressionOpAnd || op == kExpressionOpOr)
    {
        // Tests the left type when it is known, so Bool && Int reports just the mismatch above,
        // while Int && Int reports just this message.
        if (known == kExpressionInt || known == kExpressionFloat)
        {
            ReportExpressionError(context, "Bin op AND requires boolean inputs"); // one text for && and ||
            context.hasTypeError = true;
        }
        m_Type = kExpressionBool;
    }
    else if (IsComparison(op))
        m_Type = kExpressionBool;
    else
        m_Type = known;
}

ExpressionValue BinaryOpNode::Evaluate(ExpressionEnvironment& environment)
{
    // Both sides are evaluated before the operator is looked at. And and Or do not short-circuit,
    // so an assignment on the right takes effect whatever the left gives.
    const ExpressionValue a = m_Left->Evaluate(environment);
    const ExpressionValue b = m_Right->Evaluate(environment);
    return EvaluateBinary(m_Op, a, b);
}

// Not has type Bool whatever its operand; Negate keeps the operand's type, which may still be
// None.
UnaryOpNode::UnaryOpNode(ExpressionParseContext& context, ValueNode* operand, ExpressionOp op)
    : ValueNode(context, op == kExpressionOpNot ? kExpressionBool : operand->GetType(), operand->GetCount()), m_Operand(operand), m_Op(op)
{
}

ExpressionValue UnaryOpNode::Evaluate(ExpressionEnvironment& environment)
{
    const ExpressionValue operand = m_Operand->Evaluate(environment);
    if (operand.type == kExpressionNone)
        return operand;
    // The count can exceed what 16 bytes hold, and the loops below write by index, so it is capped
    // here. The result keeps the original count.
    const uint64_t count = std::min<uint64_t>(operand.count, ComponentCapacity(operand.type));
    if (m_Op == kExpressionOpNot)
    {
        ExpressionValue result = ExpressionValue::Make(kExpressionBool, operand.count);
        for (uint64_t i = 0; i < count; ++i)
            result.SetBool(i, !ComponentAsBool(operand, size_t(i)));
        return result;
    }
    // Negation leaves a Bool as it is: -true is true.
    if (operand.type == kExpressionBool)
        return operand;
    // Ints are negated in unsigned arithmetic, so INT32_MIN wraps to itself without signed
    // overflow. Floats have the top bit of their fourth byte flipped, which is the sign on a
    // little-endian machine.
    ExpressionValue result = operand;
    for (uint64_t i = 0; i < count; ++i)
    {
        if (operand.type == kExpressionInt)
            result.SetInt(i, static_cast<int32_t>(0u - static_cast<uint32_t>(operand.GetInt(i))));
        else
            result.data[i * 4 + 3] ^= 0x80; // the sign bit: -0.0, and NaN keeps its payload
    }
    return result;
}

// Produces one component whatever the operand's count: (2.9, 7.0) cast to Int is 2. A None operand
// gives false or zero of the target type, so a cast turns an unset variable into a usable value.
ExpressionValue CastNode::Evaluate(ExpressionEnvironment& environment)
{
    const ExpressionValue operand = m_Operand->Evaluate(environment);
    ExpressionValue result = ExpressionValue::Make(m_Type, 1);
    if (operand.type == kExpressionNone)
        return result;
    if (m_Type == kExpressionBool)
        result.SetBool(0, ComponentAsBool(operand, 0));
    else if (m_Type == kExpressionInt)
        result.SetInt(0, ComponentAsInt(operand, 0));
    else
        result.SetFloat(0, ComponentAsFloat(operand, 0));
    return result;
}

// Skips the type choice of EvaluateBinary and forces Bool space, where 2 and 1 are equal because
// both are true. In this and the next two functions an empty left value yields all false.
ExpressionValue EqualAsBool(const ExpressionValue& left, const ExpressionValue& right, uint64_t count)
{
    return ApplyBinary(kExpressionOpEqual, kExpressionBool, kExpressionBool, left, right, count);
}

// Floats are truncated before comparing, so 1.9 equals 1 here but not in Float space.
ExpressionValue EqualAsInt(const ExpressionValue& left, const ExpressionValue& right, uint64_t count)
{
    return ApplyBinary(kExpressionOpEqual, kExpressionInt, kExpressionBool, left, right, count);
}

// Ints are rounded to float first, so 16777217 equals 16777216.0 here. NaN is unequal to
// everything, itself included.
ExpressionValue EqualAsFloat(const ExpressionValue& left, const ExpressionValue& right, uint64_t count)
{
    return ApplyBinary(kExpressionOpEqual, kExpressionFloat, kExpressionBool, left, right, count);
}
