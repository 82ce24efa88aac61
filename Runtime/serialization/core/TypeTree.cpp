#include "Runtime/serialization/core/TypeTree.h"

#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CommonStringTable.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

namespace
{
TypeTreeNode MakeNode(uint8_t depth)
{
    TypeTreeNode node;
    node.m_Version = 1;
    node.m_Depth = depth;
    node.m_IsArray = 0;
    node.m_TypeNameOffset = 0;
    node.m_FieldNameOffset = 0;
    node.m_ByteSize = -1;
    node.m_Index = -1;
    node.m_MetaFlag = 0;
    return node;
}

const char* ResolveName(const TypeTree& tree, uint32_t offset)
{
    if ((offset & kCommonStringOffsetBit) != 0)
        return CommonStringTable + (offset & ~kCommonStringOffsetBit);
    return tree.m_StringBuffer.data() + offset;
}

uint16_t Swap16(uint16_t v)
{
    return uint16_t((v >> 8) | (v << 8));
}

uint32_t Swap32(uint32_t v)
{
    return __builtin_bswap32(v);
}

void SwapNode(TypeTreeNode& node)
{
    node.m_Version = int16_t(Swap16(uint16_t(node.m_Version)));
    node.m_TypeNameOffset = Swap32(node.m_TypeNameOffset);
    node.m_FieldNameOffset = Swap32(node.m_FieldNameOffset);
    node.m_ByteSize = int32_t(Swap32(uint32_t(node.m_ByteSize)));
    node.m_Index = int32_t(Swap32(uint32_t(node.m_Index)));
    node.m_MetaFlag = Swap32(node.m_MetaFlag);
}

bool IsValidNameOffset(const TypeTree& tree, uint32_t offset)
{
    if ((offset & kCommonStringOffsetBit) != 0)
        return (offset & ~kCommonStringOffsetBit) < kCommonStringTableSize; // the block ends with a NUL
    const size_t size = tree.m_StringBuffer.size();
    return offset < size && memchr(tree.m_StringBuffer.data() + offset, 0, size - offset) != nullptr;
}

void AppendNodeLine(EngineString& out, const TypeTreeIterator& node, int indentation)
{
    const TypeTreeNode& n = node.GetNode();
    out.append(size_t(indentation), '\t');
    out += node.GetName();
    out += " Type:";
    out += node.GetTypeName();
    out += FormatString(" ByteSize:%d MetaFlag:%u", n.m_ByteSize, n.m_MetaFlag);
    if (n.m_IsArray != 0)
        out += " IsArray";
    out += FormatString(" (node index: %d)\n", int(node.GetPosition()));
}

bool TypeTreeEqualImpl(TypeTreeIterator a, TypeTreeIterator b, bool compareIndices)
{
    const TypeTreeNode& na = a.GetNode();
    const TypeTreeNode& nb = b.GetNode();
    if (na.m_ByteSize != nb.m_ByteSize || na.m_Version != nb.m_Version)
        return false;
    if (compareIndices && na.m_Index != nb.m_Index)
        return false;
    if (!TypeTreeNamesEqual(a.GetName(), b.GetName()) || !TypeTreeNamesEqual(a.GetTypeName(), b.GetTypeName()))
        return false;
    if (((na.m_MetaFlag ^ nb.m_MetaFlag) & kTransferMetaFlagAlignBytes) != 0)
        return false;
    TypeTreeIterator childB = b.FirstChild();
    for (TypeTreeIterator childA = a.FirstChild(); childA; childA = childA.NextSibling())
    {
        if (!childB || !TypeTreeEqualImpl(childA, childB, compareIndices))
            return false;
        childB = childB.NextSibling();
    }
    return !childB;
}
}

// TypeTreeIterator -------------------------------------------------------------------

TypeTreeNode& TypeTreeIterator::GetNode() const
{
    return m_Tree->m_Nodes[m_Position];
}

const char* TypeTreeIterator::GetTypeName() const
{
    return ResolveName(*m_Tree, GetNode().m_TypeNameOffset);
}

const char* TypeTreeIterator::GetName() const
{
    return ResolveName(*m_Tree, GetNode().m_FieldNameOffset);
}

uint32_t TypeTreeIterator::GetByteOffset() const
{
    return m_Position < m_Tree->m_ByteOffsets.size() ? m_Tree->m_ByteOffsets[m_Position] : kNoByteOffset;
}

TypeTreeIterator TypeTreeIterator::FirstChild() const
{
    if (m_Tree == nullptr)
        return TypeTreeIterator();
    const size_t next = m_Position + 1;
    if (next < m_Tree->m_Nodes.size() && m_Tree->m_Nodes[next].m_Depth == GetNode().m_Depth + 1)
        return TypeTreeIterator(m_Tree, next);
    return TypeTreeIterator();
}

TypeTreeIterator TypeTreeIterator::NextSibling() const
{
    if (m_Tree == nullptr)
        return TypeTreeIterator();
    const dynamic_array<TypeTreeNode>& nodes = m_Tree->m_Nodes;
    const uint8_t depth = nodes[m_Position].m_Depth;
    for (size_t i = m_Position + 1; i < nodes.size(); ++i)
    {
        if (nodes[i].m_Depth > depth)
            continue;
        if (nodes[i].m_Depth == depth)
            return TypeTreeIterator(m_Tree, i);
        break;
    }
    return TypeTreeIterator();
}

TypeTreeIterator TypeTreeIterator::Parent() const
{
    if (m_Tree == nullptr)
        return TypeTreeIterator();
    const dynamic_array<TypeTreeNode>& nodes = m_Tree->m_Nodes;
    const uint8_t depth = nodes[m_Position].m_Depth;
    if (depth == 0)
        return TypeTreeIterator();
    for (size_t i = m_Position; i-- > 0;)
        if (nodes[i].m_Depth == depth - 1)
            return TypeTreeIterator(m_Tree, i);
    return TypeTreeIterator();
}

TypeTreeIterator TypeTreeIterator::LastSibling() const
{
    TypeTreeIterator last = *this;
    for (TypeTreeIterator next = NextSibling(); next; next = next.NextSibling())
        last = next;
    return last;
}

int TypeTreeIterator::ChildCount() const
{
    int count = 0;
    for (TypeTreeIterator child = FirstChild(); child; child = child.NextSibling())
        ++count;
    return count;
}

TypeTreeIterator TypeTreeIterator::ArrayElement() const
{
    TypeTreeIterator array = FirstChild();
    if (!array)
        return array;
    TypeTreeIterator size = array.FirstChild();
    if (!size)
        return size;
    return size.NextSibling();
}

void TypeTreeIterator::DebugDump(EngineString& out, int indentation) const
{
    AppendNodeLine(out, *this, indentation);
    for (TypeTreeIterator child = FirstChild(); child; child = child.NextSibling())
        child.DebugDump(out, indentation + 1);
}

// TypeTree ---------------------------------------------------------------------------

TypeTree::TypeTree(MemoryLabel label)
    : m_Nodes(label), m_StringBuffer(label), m_ByteOffsets(label)
{
    m_Nodes.reserve(1);
    m_Nodes.push_back(MakeNode(0));
}

void TypeTree::Reset()
{
    m_Nodes.clear();
    m_Nodes.push_back(MakeNode(0));
    m_StringBuffer.clear();
    m_ByteOffsets.clear();
}

TypeTreeNode& TypeTree::AddChildNode(size_t parentPosition)
{
    const uint8_t depth = uint8_t(m_Nodes[parentPosition].m_Depth + 1);
    m_Nodes.push_back(MakeNode(depth));
    return m_Nodes.back();
}

TypeTreeIterator TypeTree::AddChild(TypeTreeIterator parent)
{
    AddChildNode(parent.GetPosition());
    return TypeTreeIterator(this, m_Nodes.size() - 1);
}

void TypeTree::SetTypeName(TypeTreeIterator node, const char* name)
{
    StoreTypeTreeString(m_Nodes[node.GetPosition()].m_TypeNameOffset, m_StringBuffer, name);
}

void TypeTree::SetName(TypeTreeIterator node, const char* name)
{
    StoreTypeTreeString(m_Nodes[node.GetPosition()].m_FieldNameOffset, m_StringBuffer, name);
}

void TypeTree::SetByteOffset(TypeTreeIterator node, uint32_t offset)
{
    const size_t position = node.GetPosition();
    if (position >= m_ByteOffsets.size())
        m_ByteOffsets.resize_initialized(position + 1, kNoByteOffset);
    m_ByteOffsets[position] = offset;
}

void TypeTree::CopyNode(TypeTreeIterator target, TypeTreeIterator source)
{
    const TypeTreeNode from = source.GetNode();
    // Copies of local names first: storing may grow this tree's buffer, and source
    // may be this tree. Common names keep their offsets.
    uint32_t typeOffset = from.m_TypeNameOffset;
    uint32_t nameOffset = from.m_FieldNameOffset;
    if ((typeOffset & kCommonStringOffsetBit) == 0)
        StoreTypeTreeString(typeOffset, m_StringBuffer, EngineString(source.GetTypeName()).c_str());
    if ((nameOffset & kCommonStringOffsetBit) == 0)
        StoreTypeTreeString(nameOffset, m_StringBuffer, EngineString(source.GetName()).c_str());
    TypeTreeNode& to = m_Nodes[target.GetPosition()];
    to.m_TypeNameOffset = typeOffset;
    to.m_FieldNameOffset = nameOffset;
    to.m_ByteSize = from.m_ByteSize;
    to.m_Index = from.m_Index;
    to.m_IsArray = from.m_IsArray;
    to.m_Version = from.m_Version;
    to.m_MetaFlag = from.m_MetaFlag;
}

void TypeTree::CopySubtree(TypeTreeIterator target, TypeTreeIterator source)
{
    CopyNode(target, source);
    for (TypeTreeIterator child = source.FirstChild(); child; child = child.NextSibling())
        CopySubtree(AddChild(target), child);
}

void TypeTree::RecomputeIndicesAndByteSizes(TypeTreeIterator node, int& counter)
{
    TypeTreeNode* n = &m_Nodes[node.GetPosition()];
    n->m_Index = counter++;
    TypeTreeIterator child = node.FirstChild();
    if (!child)
        return;
    int32_t size = 0;
    bool varies = false;
    for (; child; child = child.NextSibling())
    {
        RecomputeIndicesAndByteSizes(child, counter);
        const int32_t childSize = child.GetNode().m_ByteSize;
        if (childSize == -1)
            varies = true;
        else if (!varies)
            size += childSize;
    }
    n = &m_Nodes[node.GetPosition()];
    n->m_ByteSize = n->m_IsArray == 1 || varies ? -1 : size;
}

bool TypeTree::ReadFromBlob(const uint8_t*& cursor, const uint8_t* end, bool swap)
{
    if (end - cursor < 8)
        return false;
    uint32_t count;
    uint32_t size;
    memcpy(&count, cursor, 4);
    memcpy(&size, cursor + 4, 4);
    if (swap)
    {
        count = Swap32(count);
        size = Swap32(size);
    }
    cursor += 8;
    const uint64_t needed = uint64_t(count) * sizeof(TypeTreeNode) + size;
    if (uint64_t(end - cursor) < needed)
        return false;
    m_Nodes.resize_uninitialized(count, true);
    m_StringBuffer.resize_uninitialized(size, true);
    // Either part may be empty (a tree whose names all come from the common string
    // table has no string buffer), and an empty array may have no storage at all.
    if (count != 0)
        memcpy(m_Nodes.data(), cursor, size_t(count) * sizeof(TypeTreeNode));
    cursor += size_t(count) * sizeof(TypeTreeNode);
    if (size != 0)
        memcpy(m_StringBuffer.data(), cursor, size);
    cursor += size;
    if (swap)
        for (TypeTreeNode& node : m_Nodes)
            SwapNode(node);
    return IsStructurallyValid();
}

void TypeTree::WriteToBlob(dynamic_array<uint8_t>& out, bool swap) const
{
    const size_t start = out.size();
    const size_t nodeBytes = m_Nodes.size() * sizeof(TypeTreeNode);
    out.resize_uninitialized(start + 8 + nodeBytes + m_StringBuffer.size());
    uint32_t count = uint32_t(m_Nodes.size());
    uint32_t size = uint32_t(m_StringBuffer.size());
    if (swap)
    {
        count = Swap32(count);
        size = Swap32(size);
    }
    uint8_t* cursor = out.data() + start;
    memcpy(cursor, &count, 4);
    memcpy(cursor + 4, &size, 4);
    cursor += 8;
    for (const TypeTreeNode& node : m_Nodes)
    {
        TypeTreeNode written = node;
        if (swap)
            SwapNode(written);
        memcpy(cursor, &written, sizeof(written));
        cursor += sizeof(written);
    }
    if (!m_StringBuffer.empty())
        memcpy(cursor, m_StringBuffer.data(), m_StringBuffer.size());
}

bool TypeTree::IsStructurallyValid() const
{
    if (m_Nodes.empty() || m_Nodes[0].m_Depth != 0)
        return false;
    for (size_t i = 0; i < m_Nodes.size(); ++i)
    {
        const TypeTreeNode& node = m_Nodes[i];
        if (i > 0 && (node.m_Depth == 0 || node.m_Depth > m_Nodes[i - 1].m_Depth + 1))
            return false;
        if (!IsValidNameOffset(*this, node.m_TypeNameOffset) || !IsValidNameOffset(*this, node.m_FieldNameOffset))
            return false;
    }
    return true;
}

void TypeTree::DebugPrint() const
{
    EngineString out;
    Root().DebugDump(out, 0);
    PrintToLog("%s\n", out.c_str());
}

// Free functions ---------------------------------------------------------------------

void StoreTypeTreeString(uint32_t& offset, dynamic_array<char>& buffer, const char* name)
{
    const char* common = FindCommonString(GetCommonStringTable(), name);
    if (common != nullptr)
    {
        offset = uint32_t(common - CommonStringTable) | kCommonStringOffsetBit;
        return;
    }
    const size_t length = strlen(name);
    for (size_t position = 0; position < buffer.size();)
    {
        const char* entry = buffer.data() + position;
        const size_t entryLength = strnlen(entry, buffer.size() - position);
        if (entryLength == length && memcmp(entry, name, length) == 0)
        {
            offset = uint32_t(position);
            return;
        }
        position += entryLength + 1;
    }
    offset = uint32_t(buffer.size());
    const size_t needed = buffer.size() + length + 1;
    if (needed > buffer.capacity())
        buffer.reserve(needed > buffer.capacity() * 2 ? needed : buffer.capacity() * 2);
    buffer.resize_uninitialized(needed);
    memcpy(buffer.data() + offset, name, length + 1);
}

bool TypeTreeNamesEqual(const char* a, const char* b)
{
    if (a != nullptr && b != nullptr)
    {
        if (IsCommonStringPointer(a) && IsCommonStringPointer(b))
            return a == b;
        return strcmp(a, b) == 0;
    }
    return a == b;
}

TypeTreeIterator FindTypeTreeChildByPath(TypeTreeIterator node, const char* path)
{
    const char* dot = strchr(path, '.');
    const size_t length = dot != nullptr ? size_t(dot - path) : strlen(path);
    for (TypeTreeIterator child = node.FirstChild(); child; child = child.NextSibling())
    {
        const char* name = child.GetName();
        if (strncmp(name, path, length) != 0 || name[length] != '\0')
            continue;
        if (dot != nullptr)
            return FindTypeTreeChildByPath(child, dot + 1);
        return child;
    }
    return TypeTreeIterator();
}

bool TypeTreeEqual(TypeTreeIterator a, TypeTreeIterator b)
{
    return TypeTreeEqualImpl(a, b, false);
}

bool TypeTreeEqualWithIndices(TypeTreeIterator a, TypeTreeIterator b)
{
    return TypeTreeEqualImpl(a, b, true);
}

EngineString ExtractPPtrClassName(TypeTreeIterator node)
{
    const char* name = node.GetTypeName();
    if (strncmp(name, "PPtr<", 5) != 0 || name[5] == '\0' || name[5] == '$')
        return EngineString(kMemString);
    const size_t length = strlen(name);
    return EngineString(name + 5, length - 6, kMemString);
}

EngineString ExtractScriptPPtrClassName(TypeTreeIterator node)
{
    const char* name = node.GetTypeName();
    if (strncmp(name, "PPtr<$", 6) != 0 || name[6] == '\0')
        return EngineString(kMemString);
    const size_t length = strlen(name);
    return EngineString(name + 6, length - 7, kMemString);
}
