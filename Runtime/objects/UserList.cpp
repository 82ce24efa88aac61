/*
 * Keeps both ends of every link in step while links are made, dropped and used for messages.
 * Adding stores each side's position with the other. Removing fills the gap with the last entry
 * and corrects the position that entry's peer holds.
 */
#include "Runtime/objects/UserList.h"

#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDescriptor.h"

#include <algorithm>

UserList* UserListNode::Clear()
{
    UserList* list = target;
    // RemoveAt changes the list's side only, so the node's own fields are reset below.
    if (list != nullptr)
        list->RemoveAt(index);
    target = nullptr;
    index = -1;
    return list;
}

void UserList::RemoveAt(int32_t position)
{
    const int32_t last = int32_t(entries.size()) - 1;
    if (position != last)
    {
        // With 4 entries, removing 1 moves entry 3 to 1, so its peer must now record 1.
        UserListEntry moved = entries[size_t(last)];
        entries[size_t(position)] = moved;
        if (moved.index == -1)
            static_cast<UserListNode*>(moved.peer)->index = position;
        else
            static_cast<UserList*>(moved.peer)->entries[size_t(moved.index)].index = position;
    }
    entries.resize_uninitialized(size_t(last));
}

void UserList::AddUser(UserList& other)
{
    // Both sizes are read before they grow: sizes 2 and 5 give {other, 5} here and {this, 2}
    // there.
    const int32_t mine = int32_t(entries.size());
    entries.push_back(UserListEntry{&other, int32_t(other.entries.size())});
    other.entries.push_back(UserListEntry{this, mine});
}

void UserList::AddNode(UserListNode& node)
{
    // Unlinking first matters when the node is already in this list, since that shortens it before
    // the index is taken.
    node.Clear();
    node.target = this;
    node.index = int32_t(entries.size());
    entries.push_back(UserListEntry{&node, -1});
}

void UserList::Clear()
{
    // Entries stay in place until the loop ends, so positions held by peers remain valid.
    for (const UserListEntry& entry : entries)
    {
        if (entry.index == -1)
        {
            UserListNode* node = static_cast<UserListNode*>(entry.peer);
            node->target = nullptr;
            node->index = -1;
        }
        else
            static_cast<UserList*>(entry.peer)->RemoveAt(entry.index);
    }
    entries.Deallocate();
}

Object* UserList::PeerOwner(const UserListEntry& entry)
{
    if (entry.index == -1)
        return static_cast<UserListNode*>(entry.peer)->owner;
    return static_cast<UserList*>(entry.peer)->owner;
}

void UserList::SendMessage(const MessageDescriptor& message)
{
    MessageData data;
    SendMessage(message, data);
}

void UserList::SendMessage(const MessageDescriptor& message, MessageData& data)
{
    int32_t position = int32_t(entries.size()) - 1;
    while (position >= 0)
    {
        // The owner itself handles the message; a GameObject owner does not
        // pass it on to its components.
        if (Object* peerOwner = PeerOwner(entries[size_t(position)]))
            SendMessageToObject(*peerOwner, message, data);
        // A handler may shrink the list: at position 5 with 2 entries left, min(2, 5) - 1
        // continues at 1.
        position = std::min(int32_t(entries.size()), position) - 1;
    }
}
