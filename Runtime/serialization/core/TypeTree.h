#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

// Meta flag bits that the type-tree code itself reads.
enum : uint32_t
{
    kTransferMetaFlagAlignBytes = 0x4000,
    kTransferMetaFlagAnyChildUsesAlignBytes = 0x8000,
};

// One field of a serialized layout. The same 24-byte record is the on-disk node of
// the blob encoding of stored type trees.
struct TypeTreeNode
{
    // Version of the field's layout; 1 unless the transfer code sets another.
    int16_t m_Version;
    // Nesting level: the root is 0.
    uint8_t m_Depth;
    // 1 for the array node of a container or string and for "TypelessData".
    uint8_t m_IsArray;
    // Bit 31 set: offset into the common string block; clear: into the tree's buffer.
    uint32_t m_TypeNameOffset;
    uint32_t m_FieldNameOffset;
    // Bytes of the field's data when fixed, -1 when the size varies.
    int32_t m_ByteSize;
    // Running number of the field in transfer order, -1 for none.
    int32_t m_Index;
    uint32_t m_MetaFlag;
};
static_assert(sizeof(TypeTreeNode) == 24, "type tree nodes are 24-byte records");

constexpr uint32_t kCommonStringOffsetBit = 0x80000000u;
constexpr uint32_t kNoByteOffset = 0xFFFFFFFFu;

class TypeTree;

// A (tree, node position) pair; an iterator without a tree designates no node. The
// navigation steps answer none for none; no operation checks the position.
class TypeTreeIterator
{
public:
    TypeTreeIterator() : m_Tree(nullptr), m_Position(0) {}
    TypeTreeIterator(const TypeTree* tree, size_t position) : m_Tree(const_cast<TypeTree*>(tree)), m_Position(position) {}

    bool IsNull() const { return m_Tree == nullptr; }
    explicit operator bool() const { return m_Tree != nullptr; }
    bool operator==(const TypeTreeIterator& other) const { return m_Tree == other.m_Tree && m_Position == other.m_Position; }
    bool operator!=(const TypeTreeIterator& other) const { return !(*this == other); }

    TypeTree* GetTree() const { return m_Tree; }
    size_t GetPosition() const { return m_Position; }
    TypeTreeNode& GetNode() const;
    TypeTreeNode* operator->() const { return &GetNode(); }

    const char* GetTypeName() const;
    const char* GetName() const;
    uint32_t GetByteOffset() const;

    // The next node when it is one level deeper.
    TypeTreeIterator FirstChild() const;
    // The first later node not deeper than this one, when it is at the same depth.
    TypeTreeIterator NextSibling() const;
    // The nearest earlier node one level shallower; none for the root.
    TypeTreeIterator Parent() const;
    // The last node reached by following NextSibling from this one.
    TypeTreeIterator LastSibling() const;
    int ChildCount() const;
    // For a container (field -> "Array" -> "size", "data"): the "data" node.
    TypeTreeIterator ArrayElement() const;
    // Appends this node's line at the indentation and each child's at one more.
    void DebugDump(EngineString& out, int indentation) const;

private:
    TypeTree* m_Tree;
    size_t m_Position;
};

// The serialized layout of one type: one node per field in transfer order
// (depth-first pre-order, the root first), names that are not common strings in
// the tree's own buffer (each stored once), and optional byte offsets of the fields
// in the object. A tree owns its three arrays, which all use the tree's label; it is
// built by one thread and only read once complete.
class TypeTree
{
public:
    // One root node: version 1, depth 0, names at offset 0, size -1, index -1.
    explicit TypeTree(MemoryLabel label = kMemTypeTree);
    TypeTree(const TypeTree& other) = default;
    TypeTree& operator=(const TypeTree& other) = default;

    // Back to the content of a freshly constructed tree (the label is kept).
    void Reset();

    TypeTreeIterator Root() const { return TypeTreeIterator(this, 0); }
    size_t GetNodeCount() const { return m_Nodes.size(); }
    MemoryLabel GetMemoryLabel() const { return m_Nodes.get_memory_label(); }

    // Appends a node one level below the parent at the end of the node array.
    TypeTreeIterator AddChild(TypeTreeIterator parent);
    TypeTreeNode& AddChildNode(size_t parentPosition);
    void SetTypeName(TypeTreeIterator node, const char* name);
    void SetName(TypeTreeIterator node, const char* name);
    // Grows the offsets to the node's position (new entries kNoByteOffset) and sets it.
    void SetByteOffset(TypeTreeIterator node, uint32_t offset);
    // The source's names (stored again in this tree), size, index, array flag,
    // version and meta flags; the target keeps its depth.
    void CopyNode(TypeTreeIterator target, TypeTreeIterator source);
    void CopySubtree(TypeTreeIterator target, TypeTreeIterator source);
    // Renumbers m_Index in pre-order from counter and recomputes the sizes of nodes
    // with children (-1 for arrays and anything variable).
    void RecomputeIndicesAndByteSizes(TypeTreeIterator node, int& counter);

    // The blob encoding: node count and buffer size (UInt32 each), the 24-byte nodes,
    // the buffer. Reading fails (false, nothing resized) when the declared sizes run
    // past end; it also fails when the tree breaks the structural rules below.
    bool ReadFromBlob(const uint8_t*& cursor, const uint8_t* end, bool swap);
    void WriteToBlob(dynamic_array<uint8_t>& out, bool swap) const;

    // The rules a tree read from a file must keep so that walking it stays inside
    // its arrays: at least one node; the root at depth 0 and every later node at a
    // depth from 1 to one more than its predecessor's; every name offset pointing at
    // a NUL-terminated name inside the buffer or the common string block.
    bool IsStructurallyValid() const;

    // Writes the tree to the player log.
    void DebugPrint() const;

    dynamic_array<TypeTreeNode> m_Nodes;
    dynamic_array<char> m_StringBuffer;
    dynamic_array<uint32_t> m_ByteOffsets;
};

// The offset under which a name is stored: its common-string offset with bit 31 set,
// else the position of an equal name in the buffer, else the name appended.
void StoreTypeTreeString(uint32_t& offset, dynamic_array<char>& buffer, const char* name);

// Field and type name comparison of the type-tree code: by address when both lie in
// the common string block, else strcmp when both are non-null, else by address.
bool TypeTreeNamesEqual(const char* a, const char* b);

// The child found by a "."-separated path of field names; the first child matching a
// component decides.
TypeTreeIterator FindTypeTreeChildByPath(TypeTreeIterator node, const char* path);

// Whether stored data of layout a can be read as layout b: sizes, versions, names,
// the alignment flag and all children equal (indices, array flags, other meta flags
// and byte offsets are not compared).
bool TypeTreeEqual(TypeTreeIterator a, TypeTreeIterator b);
// As TypeTreeEqual, with m_Index compared as well.
bool TypeTreeEqualWithIndices(TypeTreeIterator a, TypeTreeIterator b);

// "GameObject" for "PPtr<GameObject>"; empty for a script reference, "PPtr<" alone
// and any other type name.
EngineString ExtractPPtrClassName(TypeTreeIterator node);
// The script class of "PPtr<$Class>"; empty otherwise.
EngineString ExtractScriptPPtrClassName(TypeTreeIterator node);
