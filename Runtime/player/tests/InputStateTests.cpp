#include "Runtime/utilities/TimeSinceStartup.h"
#include "Runtime/input/InputManager.h"
#include "platform/linux/input/VirtualJoystickList.h"
#include "Runtime/player/tests/PlayerTestSupport.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// --- Virtual joysticks ------------------------------------------------------------

double s_JoystickClock = 0.0;
int s_PlatformJoysticks = 2;
int s_PlatformNameQueries = 0;

double JoystickTestClock()
{
    return s_JoystickClock;
}

void TestPlatformJoystickNames(dynamic_array<EngineString>& names)
{
    ++s_PlatformNameQueries;
    names.clear();
    for (int i = 0; i < s_PlatformJoysticks; ++i)
        names.push_back(EngineString("pad"));
}

class VirtualJoystickTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_JoystickClock = 100.0;
        s_PlatformJoysticks = 2;
        s_PlatformNameQueries = 0;
        SetStartupClockReading(JoystickTestClock);
        GetTimeSinceStartup(); // origin at 100
        SetPlatformJoystickNamesFunction(TestPlatformJoystickNames);
    }
    void TearDown() override
    {
        SetPlatformJoystickNamesFunction(nullptr);
        SetStartupClockReading(nullptr);
    }
    VirtualJoystickList list{kMemInput};
};

TEST_F(VirtualJoystickTest, DevicesFollowThePlatformJoysticks)
{
    EXPECT_EQ(-1, list.Find("left hand"));
    EXPECT_EQ(0, s_PlatformNameQueries) << "a name never added does not refresh";
    EXPECT_EQ(-1, list.GetOrAdd(nullptr));
    EXPECT_EQ(-1, list.Find(nullptr));
    EXPECT_EQ(2, list.GetOrAdd("left hand"));
    EXPECT_EQ(3, list.GetOrAdd("right hand"));
    EXPECT_EQ(2, list.GetOrAdd("left hand"));
    EXPECT_EQ(3, list.Find("right hand"));
    EXPECT_EQ(1, s_PlatformNameQueries);

    list.SetConnected("left hand", false);
    dynamic_array<EngineString> names;
    names.push_back(EngineString("stale"));
    list.AppendNames(names);
    ASSERT_EQ(2u, names.size());
    EXPECT_STREQ("", names[0].c_str());
    EXPECT_STREQ("right hand", names[1].c_str());

    // A third platform joystick shows after the one-second refresh.
    s_PlatformJoysticks = 3;
    s_JoystickClock = 101.0;
    EXPECT_EQ(2, list.GetOrAdd("left hand"));
    s_JoystickClock = 101.0001;
    EXPECT_EQ(3, list.GetOrAdd("left hand"));
    EXPECT_EQ(4, list.Find("right hand"));
}

TEST(VirtualJoystickListTest, TheProcessListExists)
{
    ASSERT_NE(nullptr, GetVirtualJoystickList());
    EXPECT_EQ(-1, FindVirtualJoystick("never added to the process list"));
    EXPECT_EQ(-1, GetOrAddVirtualJoystick(nullptr));
}

// --- Snapshots --------------------------------------------------------------------

std::vector<uint8_t> WriteInputState(InputManager& input)
{
    dynamic_array<uint8_t> bytes;
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(&cache);
    input.WriteState(transfer);
    transfer.GetCachedWriter().FinishWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

struct ReadResult
{
    size_t consumed;
    bool corrupt;
};

ReadResult ReadInputState(InputManager& input, const std::vector<uint8_t>& stream)
{
    dynamic_array<uint8_t> bytes;
    bytes.assign(stream.data(), stream.data() + stream.size());
    ByteArrayCacheReader cache(bytes);
    DirectReadTransfer transfer(0, kMemTempAlloc);
    transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
    input.ReadState(transfer);
    const bool corrupt = transfer.GetCachedReader().IsOutOfBounds();
    return ReadResult{transfer.GetCachedReader().End(), corrupt};
}

void PutInt(std::vector<uint8_t>& stream, size_t offset, int32_t value)
{
    memcpy(stream.data() + offset, &value, sizeof(value));
}

int32_t GetInt(const std::vector<uint8_t>& stream, size_t offset)
{
    int32_t value;
    memcpy(&value, stream.data() + offset, sizeof(value));
    return value;
}

bool SameAxes(const InputManager& a, const InputManager& b)
{
    if (a.m_Axes.size() != b.m_Axes.size())
        return false;
    for (size_t i = 0; i < a.m_Axes.size(); ++i)
    {
        const InputAxis& x = a.m_Axes[i];
        const InputAxis& y = b.m_Axes[i];
        if (!(x.m_Name == y.m_Name) || x.GetNameHash() != y.GetNameHash() || !(x.descriptiveName == y.descriptiveName) ||
            x.m_PositiveKey != y.m_PositiveKey || x.m_NegativeKey != y.m_NegativeKey || x.m_AltPositiveKey != y.m_AltPositiveKey ||
            x.m_AltNegativeKey != y.m_AltNegativeKey || x.gravity != y.gravity || x.dead != y.dead || x.sensitivity != y.sensitivity ||
            x.snap != y.snap || x.invert != y.invert || x.type != y.type || x.axis != y.axis || x.joyNum != y.joyNum)
            return false;
    }
    return true;
}

bool SameState(const InputManager& a, const InputManager& b)
{
    if (!SameAxes(a, b) || !(a.m_CurrentKeyState == b.m_CurrentKeyState) || !(a.m_ThisFrameKeyDown == b.m_ThisFrameKeyDown) ||
        !(a.m_ThisFrameKeyUp == b.m_ThisFrameKeyUp) || a.m_JoystickAxes.size() != b.m_JoystickAxes.size())
        return false;
    for (size_t row = 0; row < a.m_JoystickAxes.size(); ++row)
    {
        if (a.m_JoystickAxes[row].size() != b.m_JoystickAxes[row].size())
            return false;
        for (size_t column = 0; column < a.m_JoystickAxes[row].size(); ++column)
            if (a.m_JoystickAxes[row][column] != b.m_JoystickAxes[row][column])
                return false;
    }
    return a.m_MouseDelta.x == b.m_MouseDelta.x && a.m_MouseDelta.y == b.m_MouseDelta.y &&
           a.m_MouseScrollDelta.y == b.m_MouseScrollDelta.y && a.m_MousePosition.x == b.m_MousePosition.x &&
           a.m_MousePosition.y == b.m_MousePosition.y && a.m_SnapshotReserved[1] == b.m_SnapshotReserved[1];
}

class InputStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writer = NewPlayerTestObject<InputManager>();
        reader = NewPlayerTestObject<InputManager>();
    }
    void TearDown() override
    {
        DeleteObject(writer);
        DeleteObject(reader);
    }
    // Where the first key set's bit count lies in a snapshot of the writer.
    size_t KeySetOffset(const std::vector<uint8_t>& stream) const
    {
        size_t rowsEnd = stream.size() - 3 * (8 + KeyBitSet::kWordCount * 4) - 32;
        return rowsEnd;
    }
    InputManager* writer = nullptr;
    InputManager* reader = nullptr;
};

TEST_F(InputStateTest, ADefaultManagerRoundTripsExactly)
{
    ASSERT_EQ(18u, writer->m_Axes.size());
    const std::vector<uint8_t> stream = WriteInputState(*writer);
    reader->m_Axes.clear();
    reader->m_JoystickAxes.clear();
    const ReadResult result = ReadInputState(*reader, stream);
    EXPECT_FALSE(result.corrupt);
    EXPECT_EQ(stream.size(), result.consumed);
    EXPECT_TRUE(SameState(*writer, *reader));
    ASSERT_EQ(17u, reader->m_JoystickAxes.size());
    EXPECT_EQ(28u, reader->m_JoystickAxes[16].size());
    EXPECT_EQ(670u, reader->m_CurrentKeyState.GetBitCount());
    EXPECT_EQ(84, GetInt(stream, KeySetOffset(stream) + 4));
    EXPECT_EQ(18, GetInt(stream, 0));
}

TEST_F(InputStateTest, StateAxesAndRowsComeOverButValuesDoNot)
{
    writer->m_Axes[0].m_Value = 0.75f;
    writer->m_Axes[0].SetName("Renamed");
    writer->m_Axes.emplace_back("Extra").SetKeyAxis(97, 98, 0, 0);
    writer->SetKeyState(97, true);
    writer->SetKeyState(669, true);
    writer->SetJoystickAxis(3, 27, -0.5f);
    writer->m_MousePosition = Vector2f(12.5f, 7.0f);
    writer->m_MouseScrollDelta = Vector2f(0.0f, -3.0f);
    writer->m_SnapshotReserved[1] = 9;
    writer->m_JoystickAxes.resize_initialized(16, dynamic_array<float>(kMemInput), true);

    reader->m_Axes[1].m_Value = 0.25f;
    const ReadResult result = ReadInputState(*reader, WriteInputState(*writer));
    EXPECT_FALSE(result.corrupt);
    EXPECT_TRUE(SameState(*writer, *reader));
    EXPECT_EQ(16u, reader->m_JoystickAxes.size());
    EXPECT_EQ(-0.5f, reader->GetJoystickAxis(3, 27));
    EXPECT_TRUE(reader->GetKey(669));
    EXPECT_EQ(0.25f, reader->m_Axes[1].GetValue()) << "values stay the reader's";
    EXPECT_EQ(0.0f, reader->m_Axes[0].GetValue());
    EXPECT_EQ(writer->m_Axes[0].GetNameHash(), reader->m_Axes[0].GetNameHash());
    EXPECT_EQ(19u, reader->m_Axes.size());
    EXPECT_EQ(98, reader->m_Axes[18].m_PositiveKey);
}

TEST_F(InputStateTest, AnotherBitCountResizesTheSetWithTheHighBitsClear)
{
    std::vector<uint8_t> stream = WriteInputState(*writer);
    const size_t set = KeySetOffset(stream);
    // Replace the first set (670 bits, 84 bytes) by 40 bits in 8 bytes, all ones.
    std::vector<uint8_t> patched(stream.begin(), stream.begin() + long(set));
    patched.resize(set + 16, 0xFF);
    PutInt(patched, set, 40);
    PutInt(patched, set + 4, 8);
    patched.insert(patched.end(), stream.begin() + long(set + 8 + 84), stream.end());

    const ReadResult result = ReadInputState(*reader, patched);
    EXPECT_FALSE(result.corrupt);
    EXPECT_EQ(patched.size(), result.consumed);
    const KeyBitSet& keys = reader->m_CurrentKeyState;
    EXPECT_EQ(40u, keys.GetBitCount());
    ASSERT_EQ(2u, keys.GetWords().size());
    EXPECT_EQ(0xFFFFFFFFu, keys.GetWords()[0]);
    EXPECT_EQ(0xFFu, keys.GetWords()[1]);
    EXPECT_TRUE(reader->GetKey(39));
    EXPECT_FALSE(reader->GetKey(40));
    reader->SetKeyState(300, true);
    EXPECT_FALSE(reader->m_CurrentKeyState.Test(300)) << "a code beyond the set is never set";
    EXPECT_TRUE(reader->GetKeyDown(300));
}

TEST_F(InputStateTest, BadSnapshotsAreCorruptAndChangeNothing)
{
    writer->SetKeyState(32, true);
    writer->SetJoystickAxis(1, 1, 1.0f);
    writer->m_Axes[2].SetName("Changed");
    const std::vector<uint8_t> stream = WriteInputState(*writer);
    const size_t set = KeySetOffset(stream);
    const size_t rows = set - 17 * (4 + 28 * 4) - 4;
    ASSERT_EQ(17, GetInt(stream, rows));

    struct Case
    {
        const char* what;
        size_t offset;
        int32_t value;
    };
    const Case cases[] = {
        {"huge axis count", 0, 0x7FFFFFFF},
        {"negative axis count", 0, -5},
        {"huge row count", rows, 0x40000000},
        {"negative row count", rows, -1},
        {"huge value count", rows + 4, 0x7FFFFFF0},
        {"huge bit count", set, 0x7FFFFFFF},
        {"negative bit count", set, -670},
        {"huge byte count", set + 4, 0x7FFFFFFF},
        {"byte count past the set's words", set + 4, 88},
        {"negative byte count", set + 4, -4},
    };
    const InputManager* before = writer;
    (void)before;
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bad = stream;
        PutInt(bad, c.offset, c.value);
        PlayerLogCapture log;
        const ReadResult result = ReadInputState(*reader, bad);
        EXPECT_TRUE(result.corrupt) << c.what;
        EXPECT_TRUE(log.Contains("corrupted")) << c.what;
        EXPECT_FALSE(reader->GetKey(32)) << c.what;
        EXPECT_EQ(0.0f, reader->GetJoystickAxis(1, 1)) << c.what;
        EXPECT_EQ(17u, reader->m_JoystickAxes.size()) << c.what;
        EXPECT_EQ(18u, reader->m_Axes.size()) << c.what;
        EXPECT_STREQ("Vertical", reader->m_Axes[1].GetName().c_str()) << c.what;
        EXPECT_EQ(670u, reader->m_CurrentKeyState.GetBitCount()) << c.what;
    }
    // Cut anywhere: always corrupt, never changed.
    for (size_t length = 0; length < stream.size(); length += (length < 64 ? 1 : 37))
    {
        PlayerLogCapture log;
        const std::vector<uint8_t> cut(stream.begin(), stream.begin() + long(length));
        EXPECT_TRUE(ReadInputState(*reader, cut).corrupt) << length;
        EXPECT_FALSE(reader->GetKey(32)) << length;
        EXPECT_STREQ("Horizontal", reader->m_Axes[0].GetName().c_str()) << length;
        EXPECT_STRNE("Changed", reader->m_Axes[2].GetName().c_str()) << length;
    }
}
} // namespace
