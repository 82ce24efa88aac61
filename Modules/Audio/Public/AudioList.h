#pragma once

// The audio layer's intrusive lists: circular, doubly linked, with a head node. A
// node lives in its owner and knows it; an unlinked node has null links. Walks take
// the next node before handling the current one, so the current one may leave.
template<class T>
struct AudioListNode
{
    AudioListNode* prev = nullptr;
    AudioListNode* next = nullptr;
    T* owner = nullptr;

    explicit AudioListNode(T* o = nullptr) : owner(o) {}
    AudioListNode(const AudioListNode&) = delete;
    AudioListNode& operator=(const AudioListNode&) = delete;
    ~AudioListNode() { Unlink(); }

    bool IsLinked() const { return next != nullptr; }
    void Unlink()
    {
        if (next == nullptr)
            return;
        prev->next = next;
        next->prev = prev;
        prev = next = nullptr;
    }
};

template<class T>
class AudioList
{
public:
    AudioList() { m_Head.prev = m_Head.next = &m_Head; }
    AudioList(const AudioList&) = delete;
    AudioList& operator=(const AudioList&) = delete;
    ~AudioList() { Clear(); }

    bool Empty() const { return m_Head.next == &m_Head; }
    // Unlinks the node from wherever it is and appends it.
    void PushBack(AudioListNode<T>& node)
    {
        node.Unlink();
        node.prev = m_Head.prev;
        node.next = &m_Head;
        m_Head.prev->next = &node;
        m_Head.prev = &node;
    }
    // Unlinks the node from wherever it is and puts it first.
    void PushFront(AudioListNode<T>& node)
    {
        node.Unlink();
        node.next = m_Head.next;
        node.prev = &m_Head;
        m_Head.next->prev = &node;
        m_Head.next = &node;
    }
    // Unlinks every node (their owners stay).
    void Clear()
    {
        while (!Empty())
            m_Head.next->Unlink();
    }
    AudioListNode<T>* First() { return m_Head.next != &m_Head ? m_Head.next : nullptr; }
    AudioListNode<T>* Next(AudioListNode<T>* node) { return node->next != &m_Head ? node->next : nullptr; }
    int Count() const
    {
        int count = 0;
        for (const AudioListNode<T>* n = m_Head.next; n != &m_Head; n = n->next)
            ++count;
        return count;
    }
    // Calls f(owner) for every node, first to last; f may unlink the current node.
    template<class F>
    void ForEach(F&& f)
    {
        for (AudioListNode<T>* n = First(); n != nullptr;)
        {
            AudioListNode<T>* next = Next(n);
            f(n->owner);
            n = next;
        }
    }

private:
    AudioListNode<T> m_Head;
};
