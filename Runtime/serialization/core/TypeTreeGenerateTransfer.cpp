/*
 * Turns one run of a transfer function into a tree that describes its fields. BeginTransfer adds a
 * node under m_Current and steps into it; EndTransfer steps back out and adds the child's byte
 * size and alignment mark to the parent, so sizes build up from the leaves. Begins and ends must
 * therefore nest exactly. The array methods use the same pair, and Align marks a child that has
 * already ended.
 */
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"

TypeTreeGenerateTransfer::TypeTreeGenerateTransfer(TypeTree& tree, uint32_t flags, const void* objectStart, int32_t objectSize)
    : m_Flags(flags), m_UserData(nullptr), m_Reserved(0), m_Tree(&tree), m_ObjectStart(static_cast<const char*>(objectStart)),
      m_ObjectSize(objectSize), m_SecondStart(nullptr), m_SecondSize(0), m_Index(0)
{
}

void TypeTreeGenerateTransfer::SetSecondDataRange(const void* start, int32_t size)
{
    m_SecondStart = static_cast<const char*>(start);
    m_SecondSize = size;
}

void TypeTreeGenerateTransfer::BeginTransfer(const char* name, const char* typeName, const void* data, uint32_t metaFlags)
{
    TypeTreeIterator node;
    if (m_Current)
    {
        const uint32_t inherited = m_Current->m_MetaFlag;
        node = m_Tree->AddChild(m_Current);
        // The cleared flag speaks of a node's own children. The parent may already have it from an
        // earlier field, and inheriting it would mark this node as padded inside.
        node->m_MetaFlag = (metaFlags | inherited) & ~uint32_t(kAnyChildUsesAlignBytesFlag);
    }
    else
    {
        node = m_Tree->Root();
        node->m_MetaFlag = metaFlags;
    }
    m_Tree->SetTypeName(node, typeName);
    m_Tree->SetName(node, name);
    node->m_ByteSize = 0;

    // A field given -1 does not advance m_Index, so the fields after it are numbered as if it were
    // absent.
    if ((node->m_MetaFlag & kIgnoreInMetaFiles) != 0 && (m_Flags & kTransferNoFieldIndexForIgnoredFields) != 0)
        node->m_Index = -1;
    else
        node->m_Index = m_Index++;

    // With an object at 1000 of size 64, data at 1016 gets offset 16. Data 8 bytes into the second
    // range gets 0x80000008.
    if (m_ObjectStart != nullptr && data != nullptr)
    {
        const char* address = static_cast<const char*>(data);
        const int32_t d = int32_t(reinterpret_cast<intptr_t>(address) - reinterpret_cast<intptr_t>(m_ObjectStart));
        const int32_t e = int32_t(reinterpret_cast<intptr_t>(address) - reinterpret_cast<intptr_t>(m_SecondStart));
        if (d >= 0 && d < m_ObjectSize)
            m_Tree->SetByteOffset(node, uint32_t(d));
        else if (m_SecondStart != nullptr && e >= 0 && e < m_SecondSize)
            m_Tree->SetByteOffset(node, uint32_t(e) | 0x80000000u);
    }
    m_Current = node;
}

void TypeTreeGenerateTransfer::EndTransfer()
{
    TypeTreeIterator ended = m_Current;
    m_Current = ended.Parent();
    if (!m_Current)
        return;
    TypeTreeNode& parent = m_Current.GetNode();
    const TypeTreeNode& child = ended.GetNode();
    // -1 means varying and sticks: 4 + 8 gives 12, but one child of -1 makes the parent -1.
    // Padding is not counted, so the flag below has to travel up too.
    parent.m_ByteSize = parent.m_ByteSize != -1 && child.m_ByteSize != -1 ? parent.m_ByteSize + child.m_ByteSize : -1;
    if ((child.m_MetaFlag & kAnyChildUsesAlignBytesFlag) != 0)
        parent.m_MetaFlag |= kAnyChildUsesAlignBytesFlag;
}

void TypeTreeGenerateTransfer::BeginArrayTransfer(const char* name, const char* typeName, const void* sizeField, uint32_t metaFlags)
{
    BeginTransfer(name, typeName, sizeField, metaFlags);
    m_Current->m_IsArray = 1;
    BeginTransfer(CommonString::Size(), CommonString::Int(), sizeField, 0);
    m_Current->m_ByteSize = 4;
    EndTransfer();
}

void TypeTreeGenerateTransfer::EndArrayTransfer()
{
    // Replaces the sum of the count and one element, which says nothing about the real length;
    // EndTransfer then carries the -1 to the enclosing nodes.
    m_Current->m_ByteSize = -1;
    EndTransfer();
}

void TypeTreeGenerateTransfer::Align()
{
    if (!m_Current)
        return;
    TypeTreeIterator child = m_Current.FirstChild();
    if (!child)
        return;
    child.LastSibling()->m_MetaFlag |= kAlignBytesFlag;
    m_Current->m_MetaFlag |= kAnyChildUsesAlignBytesFlag;
}

void TypeTreeGenerateTransfer::TransferTypeless(uint32_t* count, const char* name, uint32_t metaFlags)
{
    (void)count;
    BeginTransfer(name, CommonString::TypelessData(), nullptr, metaFlags);
    m_Current->m_IsArray = 1;
    BeginTransfer(CommonString::Size(), CommonString::Int(), nullptr, 0);
    m_Current->m_ByteSize = 4;
    EndTransfer();
    BeginTransfer(CommonString::Data(), CommonString::UInt8(), nullptr, metaFlags);
    m_Current->m_ByteSize = 1;
    EndTransfer();
    m_Current->m_ByteSize = -1;
    EndTransfer();
    // The block has ended by now, so the flag lands on the block itself and not on its data node.
    Align();
}

void TypeTreeGenerateTransfer::TransferStreamingInfo(StreamingInfo& info, const char* name, uint32_t metaFlags)
{
    (void)metaFlags;
    BeginTransfer(name, "StreamingInfo", &info, 0);
    Transfer(info.offset, "offset");
    Transfer(info.size, CommonString::Size());
    Transfer(info.path, "path");
    EndTransfer();
}
