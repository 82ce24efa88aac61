#pragma once

// An intrusive doubly linked list node of the 2D module: rigid bodies by depth, the
// interpolation records, the breakable joints. A list is a sentinel node whose links
// point at itself when empty; nodes unlink themselves. Main thread only.
struct Physics2DListNode
{
    Physics2DListNode* prev = nullptr;
    Physics2DListNode* next = nullptr;
    // The object that holds the node.
    void* owner = nullptr;

    bool IsLinked() const { return prev != nullptr; }
    void Unlink()
    {
        if (prev == nullptr)
            return;
        prev->next = next;
        next->prev = prev;
        prev = next = nullptr;
    }
};

// The sentinel of one list, with the owner type of its nodes' containers.
class Physics2DList
{
public:
    Physics2DList() { m_Head.prev = m_Head.next = &m_Head; }
    Physics2DList(const Physics2DList&) = delete;
    Physics2DList& operator=(const Physics2DList&) = delete;

    bool IsEmpty() const { return m_Head.next == &m_Head; }
    Physics2DListNode* begin() { return m_Head.next; }
    Physics2DListNode* end() { return &m_Head; }
    // Unlinks the node first.
    void PushFront(Physics2DListNode& node) { node.Unlink(); Insert(node, m_Head, *m_Head.next); }
    void PushBack(Physics2DListNode& node) { node.Unlink(); Insert(node, *m_Head.prev, m_Head); }
    void UnlinkAll()
    {
        while (!IsEmpty())
            m_Head.next->Unlink();
    }

private:
    static void Insert(Physics2DListNode& node, Physics2DListNode& before, Physics2DListNode& after)
    {
        node.prev = &before;
        node.next = &after;
        before.next = &node;
        after.prev = &node;
    }
    Physics2DListNode m_Head;
};
