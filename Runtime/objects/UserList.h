#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class MessageDescriptor;
class Object;
class UserList;
struct MessageData;

// Two-way links between objects that use each other: each side can find the other, a
// link is removed from both sides at once, and a message sent through a list reaches
// the owner of every linked peer. Every link is stored on both sides: for lists A and
// B, A's entry i = {B, j} and B's entry j = {A, i}; for a node N in A, A's entry
// i = {N, -1} and N = {A, i}. Removal moves the last entry into the gap, so order is
// not kept. Main thread only.
struct UserListNode
{
    explicit UserListNode(Object* nodeOwner) : owner(nodeOwner) {}
    ~UserListNode() { Clear(); }
    UserListNode(const UserListNode&) = delete;
    UserListNode& operator=(const UserListNode&) = delete;

    // Removes the link; returns the list it was in, or null.
    UserList* Clear();
    bool IsLinked() const { return target != nullptr; }

    Object* owner;
    UserList* target = nullptr;
    int32_t index = -1;
};

struct UserListEntry
{
    // A UserList when index >= 0, a UserListNode when index is -1. Both start with
    // their owner.
    void* peer;
    int32_t index;
};

class UserList
{
public:
    explicit UserList(Object* listOwner) : owner(listOwner) {}
    ~UserList() { Clear(); }
    UserList(const UserList&) = delete;
    UserList& operator=(const UserList&) = delete;

    void AddUser(UserList& other);
    // Moves the node's link here.
    void AddNode(UserListNode& node);
    void Clear();
    void Reserve(size_t capacity) { entries.reserve(capacity); }
    // Delivers the message to each peer's owner, last entry first.
    void SendMessage(const MessageDescriptor& message);
    void SendMessage(const MessageDescriptor& message, MessageData& data);
    // Removes the entry at the position from this list only (the peer's record of it
    // must be dealt with by the caller).
    void RemoveAt(int32_t position);
    size_t size() const { return entries.size(); }
    const UserListEntry& operator[](size_t index) const { return entries[index]; }
    Object* GetOwner() const { return owner; }
    static Object* PeerOwner(const UserListEntry& entry);

private:
    Object* owner;
    dynamic_array<UserListEntry> entries;
};
