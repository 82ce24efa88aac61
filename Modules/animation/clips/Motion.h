#pragma once

#include "Runtime/math/Vector3.h"
#include "Runtime/objects/NamedObject.h"
#include "Runtime/objects/UserList.h"

class MessageDescriptor;
struct MessageData;

// The messages a motion's users receive: its content changed, it is going away, its
// events changed (the data is the clip).
extern MessageDescriptor kDidModifyMotion;
extern MessageDescriptor kDidDeleteMotion;
extern MessageDescriptor kDidChangeMotionEvents;

// The base of every asset a controller can play as a state's motion. It answers the
// queries controllers and scripts make without knowing the kind of motion, and keeps
// the list of the objects that use it, which hear of its changes and its deletion.
// Abstract: the registry produces nothing for it. Main thread only.
class Motion : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;

    Motion(MemoryLabel label, CreationMode mode);
    ~Motion() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Removes every link from both sides.
    void CleanupOnMainThread() override;

    virtual float GetAverageDuration() const = 0;
    virtual float GetAverageAngularSpeed() const = 0;
    virtual Vector3f GetAverageSpeed() const = 0;
    virtual float GetApparentSpeed() const = 0;
    virtual bool IsHumanMotion() const = 0;
    virtual bool IsLooping() const = 0;
    virtual bool IsLegacy() const = 0;
    // Links the user's list with this motion's; a user linked twice hears everything
    // twice.
    virtual void AddObjectUser(UserList& user) { user.AddUser(m_UserList); }
    void AddObjectUser(UserList& motionList, UserList& user) { user.AddUser(motionList); }

    // To every user, last link first.
    void NotifyObjectUsers(const MessageDescriptor& message) { m_UserList.SendMessage(message); }
    void NotifyObjectUsersWithData(const MessageDescriptor& message, MessageData& data) { m_UserList.SendMessage(message, data); }
    UserList& GetUserList() { return m_UserList; }

private:
    UserList m_UserList;
};

void RegisterMotionType();
