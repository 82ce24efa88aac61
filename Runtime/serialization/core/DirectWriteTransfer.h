#pragma once

#include "Runtime/serialization/core/CachedWriter.h"
#include "Runtime/serialization/core/SerializeTraits.h"
#include "Runtime/serialization/core/TransferFlags.h"

#include <cstdint>

// Writes an object's fields as a packed binary stream through a CachedWriter: values
// back to back in the machine's byte order (little-endian), zero padding only where
// Align is called. The swapping form (constructed with swapBytes) writes the other
// byte order: every 2-, 4- and 8-byte value, count and length is byte-reversed.
//
// Usage: construct, CachedWriter::InitWrite on GetCachedWriter(), the object's
// VirtualTransfer, CachedWriter::FinishWriting. One thread, one stream.
class DirectWriteTransfer
{
public:
    // The target selection and option are kept for the transfer functions; nothing
    // in the back end reads them (in-memory serialization passes -2, 0 and 0).
    explicit DirectWriteTransfer(uint32_t flags, int32_t targetSelection0 = -2, int32_t targetSelection1 = 0, int32_t option = 0,
        bool swapBytes = false)
        : m_Flags(flags), m_UserData(nullptr), m_Reserved(0), m_TargetSelection{targetSelection0, targetSelection1}, m_Option(option),
          m_SwapBytes(swapBytes)
    {
    }

    CachedWriter& GetCachedWriter() { return m_Writer; }
    uint32_t GetFlags() const { return m_Flags; }
    bool NeedsInstanceIDRemapping() const { return (m_Flags & kReadWriteFromSerializedFile) != 0; }
    bool IsSwappingBytes() const { return m_SwapBytes; }
    void* GetUserData() const { return m_UserData; }
    // The 32-bit value the back ends carry after the user data; writing leaves it 0.
    uint32_t GetReservedValue() const { return m_Reserved; }
    void SetUserData(void* data) { m_UserData = data; }
    int32_t GetTargetSelection(int index) const { return m_TargetSelection[index]; }
    int32_t GetOption() const { return m_Option; }

    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return true; }
    static constexpr bool IsGeneratingTypeTree() { return false; }
    static constexpr bool IsSafeReading() { return false; }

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
    void TransferBasicData(const T& data)
    {
        if (m_SwapBytes)
        {
            T swapped = data;
            SwapEndianBytes(swapped);
            m_Writer.Write(swapped);
        }
        else
            m_Writer.Write(data);
    }

    void WriteBytes(const void* data, size_t size) { m_Writer.Write(data, size); }
    void Align() { m_Writer.Align4(); }

    template<typename Container>
    void TransferSTLStyleArray(Container& data, uint32_t metaFlags = 0)
    {
        (void)metaFlags;
        typedef typename SerializeTraits<Container>::value_type Element;
        const int32_t count = int32_t(data.size());
        TransferBasicData(count);
        if constexpr (SerializeTraits<Element>::kIsBasicType && requires { data.data(); })
        {
            if (!m_SwapBytes || sizeof(Element) == 1)
            {
                if (count != 0)
                    m_Writer.Write(data.data(), size_t(count) * sizeof(Element));
                return;
            }
        }
        for (auto& element : data)
            SerializeTraits<Element>::Transfer(const_cast<Element&>(element), *this);
    }

    template<typename Container>
    void TransferSTLStyleMap(Container& data, uint32_t metaFlags = 0)
    {
        (void)metaFlags;
        typedef typename SerializeTraits<Container>::value_type Element;
        const int32_t count = int32_t(data.size());
        TransferBasicData(count);
        for (const auto& stored : data)
        {
            Element element = stored;
            SerializeTraits<Element>::Transfer(element, *this);
        }
    }

    void TransferTypeless(uint32_t* count, const char* name, uint32_t metaFlags = 0);
    // The bytes, then Align.
    void TransferTypelessData(uint32_t count, const void* data, uint32_t metaFlags = 0);
    void TransferStreamingInfo(StreamingInfo& info, const char* name, uint32_t metaFlags = 0);

private:
    uint32_t m_Flags;
    void* m_UserData;
    uint32_t m_Reserved;
    CachedWriter m_Writer;
    int32_t m_TargetSelection[2];
    int32_t m_Option;
    bool m_SwapBytes;
};
