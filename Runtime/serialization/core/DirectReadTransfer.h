#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/serialization/core/CachedReader.h"
#include "Runtime/serialization/core/SerializeTraits.h"
#include "Runtime/serialization/core/TransferFlags.h"

#include <cstdint>
#include <type_traits>

// Reads the packed binary stream that DirectWriteTransfer wrote, trusting that the
// stored layout is the running code's layout. The swapping form (constructed with
// swapBytes) reads a stream of the other byte order: every 2-, 4- and 8-byte value,
// count and length is byte-reversed on its way in.
//
// Counts and lengths are bounded by the bytes left in the readable range (see
// CachedReader::CheckArraySize): a container whose stored count cannot fit is left
// empty, and the reader reports and flags the read as past the end, so the caller's
// byte-count check reports a mismatch as well. Nothing is allocated beyond what the
// stream can hold.
//
// Usage: construct, bind GetCachedReader() with CachedReader::InitRead, call the
// object's VirtualTransfer, finish with CachedReader::End. One thread, one object.
class DirectReadTransfer
{
public:
    DirectReadTransfer(uint32_t flags, MemoryLabel label, bool swapBytes = false)
        : m_Flags(flags), m_UserData(nullptr), m_MemoryLabel(label), m_SwapBytes(swapBytes)
    {
    }

    CachedReader& GetCachedReader() { return m_Reader; }
    uint32_t GetFlags() const { return m_Flags; }
    bool NeedsInstanceIDRemapping() const { return (m_Flags & kReadWriteFromSerializedFile) != 0; }
    bool IsSwappingBytes() const { return m_SwapBytes; }
    void* GetUserData() const { return m_UserData; }
    void SetUserData(void* data) { m_UserData = data; }
    MemoryLabel GetMemoryLabel() const { return m_MemoryLabel; }

    static constexpr bool IsReading() { return true; }
    static constexpr bool IsWriting() { return false; }
    static constexpr bool IsGeneratingTypeTree() { return false; }
    static constexpr bool IsSafeReading() { return false; }

    // The direct back ends read exactly what the same code wrote.
    void SetVersion(int) {}
    bool IsCurrentVersion() const { return true; }
    bool IsVersion(int) const { return false; }
    bool IsVersionAtMost(int) const { return false; }
    bool DidReadLastField() const { return true; }

    template<typename T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0)
    {
        (void)name;
        (void)metaFlags;
        SerializeTraits<T>::Transfer(data, *this);
    }

    template<typename T>
    void TransferBasicData(T& data)
    {
        if constexpr (std::is_same_v<T, bool>)
        {
            // Any stored byte but 0 is true: a bool never holds another value.
            uint8_t byte = 0;
            m_Reader.Read(byte);
            data = byte != 0;
            return;
        }
        m_Reader.Read(data);
        if (m_SwapBytes)
            SwapEndianBytes(data);
    }

    void ReadBytes(void* data, size_t size) { m_Reader.Read(data, size); }
    void Align() { m_Reader.Align4(); }

    // The bounded count read of containers: an SInt32 count, accepted when count
    // elements of at least elementBytes each fit in the bytes left; otherwise 0 after
    // the out-of-bounds report. Transfer code that reads its own counts uses this.
    int32_t ReadArraySize(size_t elementBytes)
    {
        int32_t count = 0;
        TransferBasicData(count);
        return m_Reader.CheckArraySize(count, elementBytes) ? count : 0;
    }

    template<typename Container>
    void TransferSTLStyleArray(Container& data, uint32_t metaFlags = 0)
    {
        (void)metaFlags;
        typedef typename SerializeTraits<Container>::value_type Element;
        const int32_t count = ReadArraySize(MinimumSerializedSize<Element>());
        if constexpr (SerializeTraits<Element>::kIsBasicType && requires { data.data(); })
        {
            SerializeTraits<Container>::ResizeInitialized(data, size_t(count));
            if (count != 0)
            {
                m_Reader.Read(data.data(), size_t(count) * sizeof(Element));
                if constexpr (std::is_same_v<Element, bool>)
                {
                    // As single bools: any stored byte but 0 is true, set through
                    // the bytes so that no other value is ever loaded as a bool.
                    uint8_t* bytes = reinterpret_cast<uint8_t*>(data.data());
                    for (int32_t i = 0; i < count; ++i)
                        bytes[i] = bytes[i] != 0 ? 1 : 0;
                }
                if (m_SwapBytes && sizeof(Element) > 1)
                    for (Element& element : data)
                        SwapEndianBytes(element);
            }
        }
        else
        {
            SerializeTraits<Container>::ResizeInitialized(data, size_t(count));
            for (auto& element : data)
                SerializeTraits<Element>::Transfer(element, *this);
        }
    }

    // Maps and sets: count, then each element into a temporary that is inserted.
    template<typename Container>
    void TransferSTLStyleMap(Container& data, uint32_t metaFlags = 0)
    {
        (void)metaFlags;
        typedef typename SerializeTraits<Container>::value_type Element;
        const int32_t count = ReadArraySize(MinimumSerializedSize<Element>());
        data.clear();
        for (int32_t i = 0; i < count; ++i)
        {
            Element element;
            SerializeTraits<Element>::Transfer(element, *this);
            SerializeTraits<Container>::Insert(data, element);
        }
    }

    // A byte block: the UInt32 count, bounded by the bytes left (0 otherwise).
    void TransferTypeless(uint32_t* count, const char* name, uint32_t metaFlags = 0);
    // count bytes into data (skipped when data is null), then Align (also for 0).
    void TransferTypelessData(uint32_t count, void* data, uint32_t metaFlags = 0);
    void TransferStreamingInfo(StreamingInfo& info, const char* name, uint32_t metaFlags = 0);

private:
    uint32_t m_Flags;
    void* m_UserData;
    MemoryLabel m_MemoryLabel;
    bool m_SwapBytes;
    CachedReader m_Reader;
};
