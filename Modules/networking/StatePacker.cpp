/*
 * Writes values to a bit stream or reads them back, either whole or as differences from a previous
 * state. In delta mode a value is preceded by a changed flag and follows only when that is set,
 * except for a bool, which is its own single bit. Both directions also build a new state record
 * holding what the receiver ends up with, laid out so that it can serve as the previous state
 * later. Positions in both records advance with each call, so reader and writer must serialize the
 * same types in the same order. A failed read clears m_Ok, which later reads do not set again.
 */
#include "Modules/networking/StatePacker.h"

#include "Modules/networking/kit/BitStream.h"
#include "Modules/networking/kit/StringCompressor.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"

#include <cmath>
#include <cstring>
#include <string>

namespace networking
{
StatePacker::StatePacker(BitStream& stream, bool reading) : m_Stream(stream), m_Reading(reading)
{
}

// A null previous state counts as an empty one whatever size is given, so previous numbers read as
// zero. Both states are used in place and must outlive the packer.
StatePacker::StatePacker(BitStream& stream, std::vector<uint8_t>* newState, const uint8_t* previousState,
                         int32_t previousSize, bool reading)
    : m_Stream(stream), m_Previous(previousState), m_PreviousSize(previousState != nullptr ? previousSize : 0),
      m_NewState(newState), m_Reading(reading)
{
}

// A value the record does not hold whole comes back as T{}. The position advances regardless: with
// 6 bytes and position 4, an int32 gives 0 and moves to 8, so the fields after it read as missing
// too instead of picking up the last 2 bytes.
template<class T>
T StatePacker::ReadPrevious()
{
    T value{};
    if (m_PreviousPosition >= 0 && int64_t(m_PreviousPosition) + int64_t(sizeof(T)) <= m_PreviousSize)
        memcpy(&value, m_Previous + m_PreviousPosition, sizeof(T));
    m_PreviousPosition += int32_t(sizeof(T));
    return value;
}

// An int32 length, then that many bytes; anything the record does not hold whole is
// the empty block, and the position moves past what the length field claims only as
// far as the record reaches.
void StatePacker::ReadPreviousBlock(std::vector<uint8_t>& block)
{
    const int32_t length = ReadPrevious<int32_t>();
    block.clear();
    if (length <= 0)
        return;
    if (int64_t(m_PreviousPosition) + length > m_PreviousSize)
    {
        // With a record of 20 bytes, position 8 and a claimed length of 50, the position goes to
        // 20, so later values find nothing rather than being read out of this block's bytes.
        m_PreviousPosition = m_PreviousSize > m_PreviousPosition ? m_PreviousSize : m_PreviousPosition;
        return;
    }
    block.assign(m_Previous + m_PreviousPosition, m_Previous + m_PreviousPosition + length);
    m_PreviousPosition += length;
}

// Overwrites at the current position and grows the vector only when it is too short, so a vector
// passed in with old contents keeps its size if that suffices.
void StatePacker::Record(const void* data, size_t size)
{
    std::vector<uint8_t>& state = *m_NewState;
    if (state.size() < size_t(m_NewPosition) + size)
        state.resize(size_t(m_NewPosition) + size, 0);
    memcpy(state.data() + m_NewPosition, data, size);
    m_NewPosition += int32_t(size);
}

// The layout ReadPreviousBlock expects: an empty block is just a length of 0 in four bytes.
void StatePacker::RecordBlock(const uint8_t* data, int32_t length)
{
    Record(&length, sizeof(length));
    if (length > 0)
        Record(data, size_t(length));
}

template<class T, class Equal, class Write, class Read>
void StatePacker::SerializeDelta(T& value, Equal equal, Write write, Read read)
{
    if (!IsDelta())
    {
        // The read stands before m_Ok, so it still runs after an earlier failure and the stream
        // goes on in step.
        if (m_Reading)
            m_Ok = read(value) && m_Ok;
        else
        {
            write(value);
            m_Changed = true;
        }
        return;
    }
    const T previous = ReadPrevious<T>();
    if (!m_Reading)
    {
        const bool changed = !equal(value, previous);
        m_Stream.WriteBool(changed);
        if (changed)
        {
            write(value);
            m_Changed = true;
        }
        // An unchanged value records the previous one, not its own. With a tolerance of 0.1 and a
        // previous 1.0, 1.08 is not sent and 1.0 is recorded; a following 1.16 then differs by
        // 0.16 and is sent. Recording 1.08 would let small steps pile up unseen by the receiver.
        Record(changed ? &value : &previous, sizeof(T));
        return;
    }
    bool flag = false;
    if (!m_Stream.ReadBool(flag))
    {
        m_Ok = false;
        value = previous;
    }
    else if (flag)
    {
        if (!read(value))
        {
            m_Ok = false;
            value = previous;
        }
    }
    else
        value = previous;
    // After a failure this is the previous value, so the record stays complete and the following
    // fields keep their places.
    Record(&value, sizeof(T));
}

// A flag would cost as much as the value, so the bit is written either way and the previous value
// only decides m_Changed. The reader fetches it too, because its position has to move on by the
// recorded byte.
void StatePacker::Serialize(bool& value)
{
    if (IsDelta())
    {
        const uint8_t previous = ReadPrevious<uint8_t>();
        if (m_Reading)
        {
            if (!m_Stream.ReadBool(value))
                m_Ok = false;
        }
        else
        {
            m_Stream.WriteBool(value);
            if (value != (previous != 0))
                m_Changed = true;
        }
        const uint8_t recorded = value ? 1 : 0;
        Record(&recorded, 1);
        return;
    }
    if (m_Reading)
        m_Ok = m_Stream.ReadBool(value) && m_Ok;
    else
    {
        m_Stream.WriteBool(value);
        m_Changed = true;
    }
}

void StatePacker::Serialize(char& value)
{
    SerializeDelta(
        value, [](char a, char b) { return a == b; }, [this](char v) { m_Stream.WriteUInt8(uint8_t(v)); },
        [this](char& v) {
            uint8_t raw = 0;
            if (!m_Stream.ReadUInt8(raw))
                return false;
            v = char(raw);
            return true;
        });
}

// The casts keep the bit pattern: -2 travels as 65534 and comes back as -2.
void StatePacker::Serialize(int16_t& value)
{
    SerializeDelta(
        value, [](int16_t a, int16_t b) { return a == b; }, [this](int16_t v) { m_Stream.WriteUInt16(uint16_t(v)); },
        [this](int16_t& v) {
            uint16_t raw = 0;
            if (!m_Stream.ReadUInt16(raw))
                return false;
            v = int16_t(raw);
            return true;
        });
}

void StatePacker::Serialize(int32_t& value)
{
    SerializeDelta(
        value, [](int32_t a, int32_t b) { return a == b; }, [this](int32_t v) { m_Stream.WriteInt32(v); },
        [this](int32_t& v) { return m_Stream.ReadInt32(v); });
}

void StatePacker::Serialize(float& value, float maximumDelta)
{
    // The delta writer of floats, the bulk of every transform's state, without the
    // generic path's indirections; the same bits and record as SerializeDelta.
    if (IsDelta() && !m_Reading)
    {
        float previous = 0.0f;
        if (m_PreviousPosition >= 0 && int64_t(m_PreviousPosition) + 4 <= m_PreviousSize)
            memcpy(&previous, m_Previous + m_PreviousPosition, 4);
        m_PreviousPosition += 4;
        // Written as a negated <= so that NaN lands on the changed side. Two equal infinities
        // differ by NaN as well and are therefore sent each time.
        const bool changed = !(std::fabs(value - previous) <= maximumDelta);
        m_Stream.WriteBool(changed);
        if (changed)
        {
            m_Stream.WriteFloat(value);
            m_Changed = true;
        }
        std::vector<uint8_t>& state = *m_NewState;
        if (state.size() < size_t(m_NewPosition) + 4)
            state.resize(size_t(m_NewPosition) + 4, 0);
        memcpy(state.data() + m_NewPosition, changed ? &value : &previous, 4);
        m_NewPosition += 4;
        return;
    }
    // A NaN difference fails the comparison and so counts as a change.
    SerializeDelta(
        value, [maximumDelta](float a, float b) { return std::fabs(a - b) <= maximumDelta; },
        [this](float v) { m_Stream.WriteFloat(v); }, [this](float& v) { return m_Stream.ReadFloat(v); });
}

// Count must not exceed 4, the size of the local array. On false nothing has been written and no
// position moved, so the caller can start over component by component; that path also handles a
// record too short for all the values.
bool StatePacker::WriteUnchangedFloats(const float* values, size_t count, float maximumDelta)
{
    // Most observed values stand still between states: when every one of them is within
    // its delta of the previous state, their clear flags and recorded previous values go
    // in at once, the same bits and record the float writer gives one by one.
    const size_t size = count * sizeof(float);
    if (!IsDelta() || m_Reading || m_PreviousPosition < 0 || int64_t(m_PreviousPosition) + int64_t(size) > m_PreviousSize)
        return false;
    float previous[4];
    memcpy(previous, m_Previous + m_PreviousPosition, size);
    for (size_t i = 0; i < count; ++i)
        if (!(std::fabs(values[i] - previous[i]) <= maximumDelta))
            return false;
    m_PreviousPosition += int32_t(size);
    m_Stream.WriteZeroBits(count);
    Record(previous, size);
    return true;
}

// Each component has its own flag and tolerance check. If only x moved, y and z still cost one bit
// each, and the reader, for which the shortcut returns false, sees the same sequence either way.
void StatePacker::Serialize(Vector3f& value, float maximumDelta)
{
    const float values[3] = {value.x, value.y, value.z};
    if (WriteUnchangedFloats(values, 3, maximumDelta))
        return;
    Serialize(value.x, maximumDelta);
    Serialize(value.y, maximumDelta);
    Serialize(value.z, maximumDelta);
}

// Components are compared one by one, not as rotations: a quaternion and its negation turn alike
// but count as changed. The order x, y, z, w is fixed by the stream and the record.
void StatePacker::Serialize(Quaternionf& value, float maximumDelta)
{
    const float values[4] = {value.x, value.y, value.z, value.w};
    if (WriteUnchangedFloats(values, 4, maximumDelta))
        return;
    Serialize(value.x, maximumDelta);
    Serialize(value.y, maximumDelta);
    Serialize(value.z, maximumDelta);
    Serialize(value.w, maximumDelta);
}

// The stream carries the compact form, while the record holds the object's own bytes,
// sizeof(NetworkViewID) of them.
void StatePacker::Serialize(NetworkViewID& value)
{
    SerializeDelta(
        value, [](const NetworkViewID& a, const NetworkViewID& b) { return a == b; },
        [this](const NetworkViewID& v) { WriteCompactViewID(m_Stream, v); },
        [this](NetworkViewID& v) { return ReadCompactViewID(m_Stream, v); });
}

void StatePacker::Serialize(EngineString& value)
{
    auto write = [this](const EngineString& text) {
        StringCompressor::EncodeString(text.c_str(), text.size(), StringCompressor::kMaximumCharacters, m_Stream);
    };
    auto read = [this](EngineString& text) {
        // Decoding goes to a temporary, so a failed read outside delta mode leaves the caller's
        // text as it was.
        std::string decoded;
        if (!StringCompressor::DecodeString(decoded, StringCompressor::kMaximumCharacters, m_Stream))
            return false;
        text.assign(decoded.data(), decoded.size());
        return true;
    };
    if (!IsDelta())
    {
        if (m_Reading)
            m_Ok = read(value) && m_Ok;
        else
        {
            write(value);
            m_Changed = true;
        }
        return;
    }
    // Texts vary in length, so they are recorded as length and bytes instead of passing through
    // SerializeDelta. A missing record gives an empty text, against which an empty value counts as
    // unchanged.
    std::vector<uint8_t> previousBytes;
    ReadPreviousBlock(previousBytes);
    const EngineString previous(reinterpret_cast<const char*>(previousBytes.data()), previousBytes.size());
    if (!m_Reading)
    {
        // Sizes are compared first, then all bytes, so a difference behind an embedded zero byte
        // counts too.
        const bool changed = !(value.size() == previous.size() && memcmp(value.data(), previous.data(), value.size()) == 0);
        m_Stream.WriteBool(changed);
        if (changed)
        {
            write(value);
            m_Changed = true;
        }
        const EngineString& recorded = changed ? value : previous;
        RecordBlock(reinterpret_cast<const uint8_t*>(recorded.data()), int32_t(recorded.size()));
        return;
    }
    bool flag = false;
    if (!m_Stream.ReadBool(flag))
    {
        m_Ok = false;
        value = previous;
    }
    else if (!flag)
        value = previous;
    else if (!read(value))
    {
        m_Ok = false;
        value = previous;
    }
    RecordBlock(reinterpret_cast<const uint8_t*>(value.data()), int32_t(value.size()));
}

// The reader takes the byte count from the length passed in, so both ends have to pass the same
// one. In delta reading, length is also a result and may come back smaller.
void StatePacker::Serialize(uint8_t* data, int32_t& length)
{
    if (length < 0)
        length = 0;
    if (!IsDelta())
    {
        if (m_Reading)
            m_Ok = m_Stream.ReadBytes(data, size_t(length)) && m_Ok;
        else
        {
            m_Stream.WriteBytes(data, size_t(length));
            m_Changed = true;
        }
        return;
    }
    std::vector<uint8_t> previous;
    ReadPreviousBlock(previous);
    if (!m_Reading)
    {
        // Compared as texts are: up to the first zero byte.
        bool same = true;
        // Past its end either side reads as zero, so the loop stops at the latest after the longer
        // one. The three bytes 'a', 'b', 0 equal a previous 'a', 'b'. In that case the previous
        // bytes are recorded, since those are what the receiver keeps.
        for (int32_t i = 0;; ++i)
        {
            const uint8_t a = i < length ? data[i] : 0;
            const uint8_t b = size_t(i) < previous.size() ? previous[size_t(i)] : 0;
            if (a != b)
            {
                same = false;
                break;
            }
            if (a == 0)
                break;
        }
        m_Stream.WriteBool(!same);
        if (!same)
        {
            m_Stream.WriteBytes(data, size_t(length));
            m_Changed = true;
            RecordBlock(data, length);
        }
        else
            RecordBlock(previous.data(), int32_t(previous.size()));
        return;
    }
    bool flag = false;
    const bool hasFlag = m_Stream.ReadBool(flag);
    if (hasFlag && flag && m_Stream.ReadBytes(data, size_t(length)))
    {
        RecordBlock(data, length);
        return;
    }
    // A clear flag that was read properly is the normal unchanged case; a missing flag or missing
    // bytes are failures. All of them fall back to the previous bytes.
    if (!hasFlag || flag)
        m_Ok = false;
    // Copies no more than the caller's buffer takes: 5 previous bytes with length 8 set length to
    // 5, while 12 give 8. The record still gets all 12, as the writer's does for an unchanged
    // block.
    const int32_t recorded = int32_t(previous.size()) < length ? int32_t(previous.size()) : length;
    if (recorded > 0)
        memcpy(data, previous.data(), size_t(recorded));
    length = recorded;
    RecordBlock(previous.data(), int32_t(previous.size()));
}
} // namespace networking
