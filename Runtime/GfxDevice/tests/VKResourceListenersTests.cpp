/*
 * Drives VKResourceListeners with fake handles and compares the text each listener appends to a
 * shared log. Since the log is one vector, its order shows both who was called and in what
 * sequence. The tests cover filtering by mask, the order left by a removal, duplicate entries and
 * the single process-wide registry.
 */
#include "Runtime/GfxDevice/vulkan/VKResourceListeners.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Writes "<name> <kind> <argument>" for each event it hears.
class RecordingListener : public VKResourceListener
{
public:
    // The name pointer and the log reference are kept, not copied, so both must outlive the
    // listener. The tests declare the log first for this reason.
    RecordingListener(const char* name, uint32_t mask, std::vector<std::string>& log)
        : VKResourceListener(mask), m_Name(name), m_Log(log)
    {
    }
    void OnHandleDestroyed(uint64_t handle) override { Write(0, handle); }
    void OnBufferDestroyed(VkBuffer buffer) override { Write(1, VKHandleValue(buffer)); }
    void OnShaderBufferDestroyed(VkBuffer buffer) override { Write(2, VKHandleValue(buffer)); }
    void OnImageDestroyed(VkImage image) override { Write(3, VKHandleValue(image)); }
    void OnImageViewDestroyed(VkImageView view) override { Write(4, VKHandleValue(view)); }
    // Recycling carries no handle, so the line has no third part: argument 105 from
    // NotifyEveryKind leaves just "L 5".
    void OnRecycle() override { m_Log.push_back(std::string(m_Name) + " 5"); }
    void OnBufferViewDestroyed(VkBufferView view) override { Write(6, VKHandleValue(view)); }

private:
    void Write(int kind, uint64_t argument)
    {
        m_Log.push_back(std::string(m_Name) + " " + std::to_string(kind) + " " + std::to_string(argument));
    }

    const char* m_Name;
    std::vector<std::string>& m_Log;
};

// Adding 100 to the kind ties each argument to its callback, so a misrouted event shows up as a
// mismatched pair such as "2 103".
void NotifyEveryKind(VKResourceListeners& listeners)
{
    for (int kind = 0; kind < kVKEventKindCount; ++kind)
        listeners.Notify(VKResourceEvent(kind), 100 + kind);
}

TEST(VKResourceListeners, ListenersHearOnlyTheirKinds)
{
    // Bit n of the mask selects kind n: 0x54 is 16 + 4 + 64, bits 2, 4 and 6. Mask 0 must
    // subscribe to nothing.
    const struct
    {
        uint32_t mask;
        std::vector<std::string> heard;
    } cases[] = {
        {0x54, {"L 2 102", "L 4 104", "L 6 106"}},
        {0x21, {"L 0 100", "L 5"}},
        {0x0A, {"L 1 101", "L 3 103"}},
        {0, {}},
    };
    for (const auto& test : cases)
    {
        VKResourceListeners listeners;
        std::vector<std::string> log;
        RecordingListener listener("L", test.mask, log);
        listeners.Add(&listener, test.mask);
        NotifyEveryKind(listeners);
        EXPECT_EQ(test.heard, log) << test.mask;
        listeners.Remove(&listener);
        log.clear();
        NotifyEveryKind(listeners);
        EXPECT_TRUE(log.empty()) << test.mask;
    }
}

TEST(VKResourceListeners, RemovalMovesTheLastListenerIntoTheGap)
{
    VKResourceListeners listeners;
    std::vector<std::string> log;
    RecordingListener a("A", 0x02, log), b("B", 0x02, log), c("C", 0x02, log);
    for (RecordingListener* listener : {&a, &b, &c})
        listeners.Add(listener, 0x02);
    listeners.Remove(&a);
    listeners.Notify(kVKEventBuffer, 7);
    // The last entry fills the freed slot: A, B, C becomes C, B, so C is now called before B.
    // Callers can't rely on the order of adding once something was removed.
    EXPECT_EQ((std::vector<std::string>{"C 1 7", "B 1 7"}), log);
    // A listener no longer listed leaves the lists as they are.
    listeners.Remove(&a);
    EXPECT_EQ(2u, listeners.GetListenerCount(kVKEventBuffer));
}

TEST(VKResourceListeners, AListenerAddedTwiceHearsTwice)
{
    VKResourceListeners listeners;
    std::vector<std::string> log;
    RecordingListener a("A", 0x20, log);
    listeners.Add(&a, 0x20);
    listeners.Add(&a, 0x20);
    listeners.Notify(kVKEventRecycle);
    EXPECT_EQ((std::vector<std::string>{"A 5", "A 5"}), log);
    // 0x20 is bit 5 alone, so neither Add may touch the list of another kind.
    EXPECT_EQ(0u, listeners.GetListenerCount(kVKEventBuffer));
}

TEST(VKResourceListeners, TheProcessRegistryIsOne)
{
    EXPECT_EQ(&GetVKResourceListeners(), &GetVKResourceListeners());
}
}
