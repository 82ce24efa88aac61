#pragma once

#include "Modules/networking/NetworkViewID.h"
#include "Runtime/utilities/EngineString.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct Quaternionf;
struct Vector3f;

namespace networking
{
class BitStream;

// One code path that writes a state on the sender and reads it back on the receiver.
// Full mode writes every value. Delta mode compares each value with the copy the
// previous state recorded, sends a one-bit flag and the value only when it changed,
// and records this state for the next comparison (floats within their maximum change
// count as unchanged, so the reference stays the last value sent). A bool is always
// its one bit. Reads past the stream's end clear IsOk and keep the previous value.
class StatePacker
{
public:
    StatePacker(BitStream& stream, bool reading);
    StatePacker(BitStream& stream, std::vector<uint8_t>* newState, const uint8_t* previousState, int32_t previousSize,
                bool reading);

    bool IsReading() const { return m_Reading; }
    bool IsWriting() const { return !m_Reading; }
    bool HasChanged() const { return m_Changed; }
    bool IsOk() const { return m_Ok; }

    void Serialize(bool& value);
    void Serialize(char& value);
    void Serialize(int16_t& value);
    void Serialize(int32_t& value);
    void Serialize(float& value, float maximumDelta);
    void Serialize(Vector3f& value, float maximumDelta);
    void Serialize(Quaternionf& value, float maximumDelta);
    void Serialize(NetworkViewID& value);
    void Serialize(EngineString& value);
    // A block whose length both sides know: 'length' bytes are sent and read; a delta
    // read that finds no change gives the recorded block, its length in 'length'
    // (at most the capacity the caller gave in it).
    void Serialize(uint8_t* data, int32_t& length);

private:
    template<class T, class Equal, class Write, class Read>
    void SerializeDelta(T& value, Equal equal, Write write, Read read);
    template<class T>
    T ReadPrevious();
    void ReadPreviousBlock(std::vector<uint8_t>& block);
    void Record(const void* data, size_t size);
    // Writes count floats of a delta state that all stand within maximumDelta of the
    // previous state; false, writing nothing, when one moved or this is no delta write.
    bool WriteUnchangedFloats(const float* values, size_t count, float maximumDelta);
    void RecordBlock(const uint8_t* data, int32_t length);
    bool IsDelta() const { return m_NewState != nullptr; }

    BitStream& m_Stream;
    int32_t m_PreviousPosition = 0;
    const uint8_t* m_Previous = nullptr;
    int32_t m_PreviousSize = 0;
    std::vector<uint8_t>* m_NewState = nullptr;
    int32_t m_NewPosition = 0;
    bool m_Changed = false;
    bool m_Reading;
    bool m_Ok = true;
};
} // namespace networking
