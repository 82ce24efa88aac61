/*
 * Steps small scenes, mostly a ball against a static ground, and checks which collision and
 * trigger messages reach the recorders on the objects. The recorders write into one shared list,
 * and TakeMessages copies and empties it, so a check sees what arrived since the last take.
 * Several tests therefore take once and discard the result before the action they are about. The
 * manager's pair count, ignore query and touching query show what state is left once the messages
 * are out.
 */
#include "Modules/physics2d/tests/Physics2DComponentTestSupport.h"

#include "Modules/physics2d/Collider2D.h"
#include "Runtime/memory/MemoryManager.h"

#include <algorithm>

namespace
{
class CollisionMessageTest : public Physics2DComponentTest
{
protected:
    // Copies the shared list before clearing it. A test that skips a take finds the messages of
    // earlier steps in its next counts.
    std::vector<std::string> TakeMessages()
    {
        std::vector<std::string> messages = Recorded2DMessages();
        Recorded2DMessages().clear();
        return messages;
    }
    // Compares whole strings made of the recorder's label, the message and the other object's
    // name, as in "B OnCollisionEnter2D ground". Where 0 is expected, a misspelt text would pass
    // unnoticed.
    static int CountOf(const std::vector<std::string>& messages, const std::string& text)
    {
        return int(std::count(messages.begin(), messages.end(), text));
    }
};

TEST_F(CollisionMessageTest, EnterStayAndExitFollowTheContact)
{
    GameObject* ball = MakeBall("ball", Vector3f(0, 0.5f, 0));
    GameObject* ground = MakeGround("ground", Vector2f(20, 1), Vector3f(0, -0.01f, 0));
    AddRecorder(ball, "B");
    AddRecorder(ground, "G");
    StepTimes(1);
    std::vector<std::string> messages = TakeMessages();
    EXPECT_EQ(1, CountOf(messages, "B OnCollisionEnter2D ground"));
    EXPECT_EQ(1, CountOf(messages, "G OnCollisionEnter2D ball"));
    // The contact persists into the second step, so each side now hears Stay.
    StepTimes(1);
    messages = TakeMessages();
    EXPECT_EQ(1, CountOf(messages, "B OnCollisionStay2D ground"));
    EXPECT_EQ(1, CountOf(messages, "G OnCollisionStay2D ball"));
    // Moved away, the pair exits after the next step, once for each side.
    ball->GetTransformPtr()->SetPosition(Vector3f(0, 10, 0));
    StepTimes(1);
    messages = TakeMessages();
    EXPECT_EQ(1, CountOf(messages, "B OnCollisionExit2D ground"));
    EXPECT_EQ(1, CountOf(messages, "G OnCollisionExit2D ball"));
    StepTimes(1);
    // An exit is sent once: the following step is silent and the pair's record is gone.
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(0u, Manager().GetPairCount());
}

TEST_F(CollisionMessageTest, SleepingPairsGetNoStay)
{
    GameObject* ball = MakeBall("ball", Vector3f(0, 0.5f, 0));
    MakeGround("ground", Vector2f(20, 1), Vector3f(0, -0.01f, 0));
    AddRecorder(ball, "B");
    StepTimes(2);
    ball->QueryComponent<Rigidbody2D>()->Sleep();
    // Drops the messages of the two steps, so that what follows comes from the delivery below
    // alone.
    TakeMessages();
    // The delivery is run by hand and not through a step, so no simulation comes between putting
    // the ball to sleep and the check. The pair is still there, but gives no Stay.
    Manager().ProcessCollisionCallbacks(nullptr, true);
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(CollisionMessageTest, DeliveryOrderIsColliderThenItsRigidbodyForEachSide)
{
    // A rigid body with its collider on a child: the child hears, then the body's
    // GameObject; the static ground has no rigid body.
    GameObject* body = MakeObject("body", Vector3f(0, 0.5f, 0));
    Add<Rigidbody2D>(body);
    GameObject* child = MakeObject("child", Vector3f(0, 0.5f, 0), body);
    Add<CircleCollider2D>(child);
    GameObject* ground = MakeGround("ground", Vector2f(20, 1), Vector3f(0, -0.01f, 0));
    // The body's GameObject has no collider of its own; it hears the collision through its child's
    // collider.
    AddRecorder(body, "RA");
    AddRecorder(child, "A");
    AddRecorder(ground, "G");
    StepTimes(1);
    const std::vector<std::string> messages = TakeMessages();
    ASSERT_EQ(3u, messages.size());
    // The side whose collider has the lower instance ID is served first. With the child at 10 and
    // the ground at 12 the order is A, RA, G; with the IDs swapped it is G, A, RA. The ground is
    // told the name of the child that holds the collider, not that of the body.
    const bool childFirst = child->QueryComponent<Collider2D>()->GetInstanceID() < ground->QueryComponent<Collider2D>()->GetInstanceID();
    const std::vector<std::string> expected = childFirst
        ? std::vector<std::string>{"A OnCollisionEnter2D ground", "RA OnCollisionEnter2D ground", "G OnCollisionEnter2D child"}
        : std::vector<std::string>{"G OnCollisionEnter2D child", "A OnCollisionEnter2D ground", "RA OnCollisionEnter2D ground"};
    EXPECT_EQ(expected, messages);
}

TEST_F(CollisionMessageTest, ACollisionRecordNamesItsReceiverAndTheSecondBodysRelativeVelocity)
{
    GameObject* ball = MakeBall("ball", Vector3f(0, 0.52f, 0));
    ball->QueryComponent<Rigidbody2D>()->SetVelocity(Vector2f(1, -3));
    MakeGround("ground", Vector2f(20, 1));
    AddRecorder(ball, "B");
    StepTimes(1);
    // The ball alone has a recorder, so the single enter leaves a single record.
    ASSERT_EQ(1u, Recorded2DCollisions().size());
    const ColliderPairRecord& record = Recorded2DCollisions()[0];
    EXPECT_EQ(ball->QueryComponent<Collider2D>(), record.receiver);
    ASSERT_FALSE(record.contacts.empty());
    const Vector2f v = record.contacts[0].relativeVelocities[0];
    // The record's velocity is the second body's minus the first's.
    const bool ballIsFirst = record.firstCollider == ball->QueryComponent<Collider2D>();
    // The ball falls at 3 and the ground stands still. With the ball first the result is 0 - (-3)
    // = 3; with the ball second it is -3 - 0 = -3. The tolerance leaves room for what the step
    // itself adds to the speed.
    EXPECT_NEAR(ballIsFirst ? 3.0f : -3.0f, v.y, 0.5f);
    EXPECT_NE(0.0f, v.y);
}

TEST_F(CollisionMessageTest, DisablingDeliversTheExitAtOnceOnlyWithCallbacksOnDisable)
{
    for (bool onDisable : {true, false})
    {
        SCOPED_TRACE(onDisable);
        Settings().SetCallbacksOnDisable(onDisable);
        GameObject* ball = MakeBall("ball", Vector3f(0, 0.5f, 0));
        GameObject* ground = MakeGround("ground", Vector2f(20, 1), Vector3f(0, -0.01f, 0));
        AddRecorder(ball, "B");
        AddRecorder(ground, "G");
        StepTimes(2);
        TakeMessages();
        ball->QueryComponent<Collider2D>()->SetEnabled(false);
        // Taken before any further step, so an exit found here was delivered from within
        // SetEnabled.
        std::vector<std::string> messages = TakeMessages();
        EXPECT_EQ(onDisable ? 1 : 0, CountOf(messages, "B OnCollisionExit2D ground"));
        EXPECT_EQ(onDisable ? 1 : 0, CountOf(messages, "G OnCollisionExit2D ball"));
        // With the setting on, the exit is already out and must not come a second time. With it
        // off, the pair has waited for this step to deliver it.
        StepTimes(1);
        messages = TakeMessages();
        EXPECT_EQ(onDisable ? 0 : 1, CountOf(messages, "G OnCollisionExit2D ball"));
        // Both objects go, so the next round starts with a new pair and new recorders.
        DestroyNow(ball);
        DestroyNow(ground);
    }
}

TEST_F(CollisionMessageTest, DeactivatingDeliversNoExit)
{
    GameObject* ball = MakeBall("ball", Vector3f(0, 0.5f, 0));
    GameObject* ground = MakeGround("ground", Vector2f(20, 1), Vector3f(0, -0.01f, 0));
    AddRecorder(ground, "G");
    StepTimes(2);
    TakeMessages();
    // Deactivating the GameObject differs from disabling its collider: the pair is removed without
    // an exit, and the next step does not make up for it.
    ball->SetActive(false);
    StepTimes(1);
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(0u, Manager().GetPairCount());
}

// Messages raised while a delivery runs are not delivered: a collider disabled from
// inside "OnCollisionEnter2D" with callbacks on disable hands its exits over during
// the delivery, where they are dropped, and its pair records are gone, so no later
// step delivers them either.
TEST_F(CollisionMessageTest, AnExitRaisedDuringADeliveryIsDropped)
{
    Settings().SetCallbacksOnDisable(true);
    GameObject* ball = MakeBall("ball", Vector3f(0, 0.5f, 0));
    GameObject* ground = MakeGround("ground", Vector2f(20, 1), Vector3f(0, -0.01f, 0));
    MessageRecorder2D* recorder = AddRecorder(ball, "B");
    AddRecorder(ground, "G");
    // The callback captures nothing, so the collider to disable travels in the recorder's
    // userData.
    recorder->userData = ball->QueryComponent<Collider2D>();
    recorder->onMessage = [](MessageRecorder2D& self, const char* message, void*) {
        if (std::string(message) == "OnCollisionEnter2D")
            static_cast<Collider2D*>(self.userData)->SetEnabled(false);
    };
    StepTimes(1);
    std::vector<std::string> messages = TakeMessages();
    EXPECT_EQ(1, CountOf(messages, "B OnCollisionEnter2D ground"));
    // The other side still hears its enter, even if the ball's callback ran first and disabled the
    // collider.
    EXPECT_EQ(1, CountOf(messages, "G OnCollisionEnter2D ball"));
    EXPECT_EQ(0, CountOf(messages, "B OnCollisionExit2D ground"));
    EXPECT_EQ(0, CountOf(messages, "G OnCollisionExit2D ball"));
    EXPECT_EQ(0u, Manager().GetPairCount());
    StepTimes(2);
    EXPECT_TRUE(TakeMessages().empty());
}

// The pair records, their index, the ignored pairs, the collider interest counts
// and the step's callback lists are blocks under the module's label, none from the
// general heap.
TEST_F(CollisionMessageTest, PairBookkeepingAllocatesUnderTheModulesLabel)
{
    GameObject* ball = MakeBall("ball", Vector3f(0, 0.5f, 0));
    GameObject* ground = MakeGround("ground", Vector2f(20, 1), Vector3f(0, -0.01f, 0));
    Collider2D* ballCollider = ball->QueryComponent<Collider2D>();
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    // Counting starts after the scene is built, so making the objects does not weigh in.
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    StepTimes(2);
    // Kept in a variable and checked later, so that no test macro runs while allocations are
    // counted.
    const size_t pairs = Manager().GetPairCount();
    Manager().IgnoreCollision(ballCollider, ground->QueryComponent<Collider2D>(), true);
    StepTimes(1);
    // Disabling and enabling again takes the live pair through removal and the collider through
    // its return, so those paths are counted too.
    ballCollider->SetEnabled(false);
    ballCollider->SetEnabled(true);
    memory.SetLabelCounting(false);
    EXPECT_EQ(1u, pairs);
    // A count above zero shows that the counting worked; without it the zero below would prove
    // nothing.
    EXPECT_LT(0u, memory.GetLabelAllocationCount(kMemPhysics2D));
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete));
}

TEST_F(CollisionMessageTest, IgnoredPairsStopCollidingUntilDeactivation)
{
    GameObject* ball = MakeBall("ball", Vector3f(0, 0.5f, 0));
    GameObject* ground = MakeGround("ground", Vector2f(20, 1), Vector3f(0, -0.01f, 0));
    Collider2D* a = ball->QueryComponent<Collider2D>();
    Collider2D* b = ground->QueryComponent<Collider2D>();
    Manager().IgnoreCollision(a, b, true);
    // The pair is asked for in the opposite order from the one it was set in, since ignoring holds
    // both ways. A collider is not ignored against itself, and a null collider gives false.
    EXPECT_TRUE(Manager().GetIgnoreCollision(b, a));
    EXPECT_FALSE(Manager().GetIgnoreCollision(a, a));
    EXPECT_FALSE(Manager().GetIgnoreCollision(a, nullptr));
    StepTimes(20);
    EXPECT_LT(ball->GetTransformPtr()->GetPosition().y, 0.0f) << "the ball falls through";
    // Deactivating one of the two forgets the ignored pair; it is not kept for a later activation.
    ball->SetActive(false);
    EXPECT_FALSE(Manager().GetIgnoreCollision(a, b));
}

// Un-ignoring a pair judges both colliders' contacts again even when the pair was
// never ignored: here it applies a layer mask that was changed without a refilter.
TEST_F(CollisionMessageTest, UnignoringAPairRefiltersBothCollidersEvenWhenItWasNotIgnored)
{
    GameObject* ball = MakeBall("ball", Vector3f(0, 0.5f, 0));
    GameObject* ground = MakeGround("ground", Vector2f(20, 1), Vector3f(0, -0.01f, 0));
    ball->SetLayer(1);
    Collider2D* a = ball->QueryComponent<Collider2D>();
    Collider2D* b = ground->QueryComponent<Collider2D>();
    StepTimes(5);
    ASSERT_TRUE(Manager().IsTouching(a, b));
    // Each mask loses the bit of the other layer: layer 0 gets 0xFFFFFFFD and layer 1 gets
    // 0xFFFFFFFE.
    Settings().SetLayerCollisionMask(0, ~(1u << 1));
    Settings().SetLayerCollisionMask(1, ~(1u << 0));
    StepTimes(5);
    const bool touchingWithTheNewMask = Manager().IsTouching(a, b);
    // The pair was never ignored, so the call changes no ignore state; the refilter is its whole
    // effect here.
    Manager().IgnoreCollision(a, b, false);
    StepTimes(1);
    const bool touchingAfterward = Manager().IsTouching(a, b);
    // The full masks return before the results are checked. The one ASSERT stands before the masks
    // change, so an early return cannot leave them altered.
    Settings().SetLayerCollisionMask(0, 0xFFFFFFFFu);
    Settings().SetLayerCollisionMask(1, 0xFFFFFFFFu);
    EXPECT_TRUE(touchingWithTheNewMask) << "the new mask alone keeps the contact";
    EXPECT_FALSE(touchingAfterward);
    EXPECT_FALSE(Manager().GetIgnoreCollision(a, b));
}

TEST_F(CollisionMessageTest, TriggersHearTriggerMessagesWithTheOtherCollider)
{
    GameObject* ball = MakeBall("ball", Vector3f(0, 0.5f, 0));
    GameObject* zone = MakeGround("zone", Vector2f(20, 1), Vector3f(0, -0.01f, 0));
    // The trigger flag is on the ground's collider, while the recorder is on the ball: the side
    // that is not a trigger hears the message as well.
    zone->QueryComponent<Collider2D>()->SetIsTrigger(true);
    AddRecorder(ball, "B");
    StepTimes(1);
    const std::vector<std::string> messages = TakeMessages();
    EXPECT_EQ(1, CountOf(messages, "B OnTriggerEnter2D zone"));
}

TEST_F(CollisionMessageTest, KinematicAgainstStaticNeedsFullKinematicContacts)
{
    for (bool full : {false, true})
    {
        SCOPED_TRACE(full);
        GameObject* box = MakeBall("box", Vector3f(0, 0.5f, 0));
        Rigidbody2D* body = box->QueryComponent<Rigidbody2D>();
        body->SetBodyType(kRigidbody2DKinematic);
        body->SetUseFullKinematicContacts(full);
        GameObject* ground = MakeGround("ground", Vector2f(20, 1), Vector3f(0, -0.01f, 0));
        AddRecorder(box, "K");
        StepTimes(1);
        // Without full contacts a kinematic body makes no collision with a static one and 0 enters
        // arrive; with them, 1.
        EXPECT_EQ(full ? 1 : 0, CountOf(TakeMessages(), "K OnCollisionEnter2D ground"));
        DestroyNow(box);
        DestroyNow(ground);
        // One more step and a take flush whatever the destroyed objects left, so that the second
        // round starts with an empty list.
        StepTimes(1);
        TakeMessages();
    }
}

TEST_F(CollisionMessageTest, ResizingARestingBoxGivesNoExitOrEnter)
{
    GameObject* crate = MakeObject("crate", Vector3f(0, 1.0f, 0));
    Add<Rigidbody2D>(crate);
    BoxCollider2D* box = Add<BoxCollider2D>(crate);
    MakeGround("ground", Vector2f(20, 1));
    AddRecorder(crate, "C");
    // Enough steps for the crate to settle; its enter and stays are then thrown away.
    StepTimes(40);
    TakeMessages();
    // The size changes while the crate is in contact. If the old pair were dropped and a new one
    // found, an exit and an enter would show up in the next step, so both counts must stay 0.
    box->SetSize(Vector2f(1.5f, 1.0f));
    StepTimes(1);
    const std::vector<std::string> messages = TakeMessages();
    EXPECT_EQ(0, CountOf(messages, "C OnCollisionExit2D ground"));
    EXPECT_EQ(0, CountOf(messages, "C OnCollisionEnter2D ground"));
}
} // namespace
