#pragma once

#include "Runtime/utilities/CommonStringTable.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/GUID.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// How each kind of value is transferred. Every back end offers
//     template<class T> void Transfer(T& data, const char* name, uint32_t metaFlags = 0);
// which names the field (for the tree back ends) and hands the value to
// SerializeTraits<T>::Transfer, which calls the back end's operation for its kind:
//   - basic values (the table below): TransferBasicData;
//   - containers (strings, dynamic_array; std containers in SerializeTraitsStl.h):
//     TransferSTLStyleArray, or TransferSTLStyleMap for maps;
//   - structures: the structure's own member template Transfer(TransferFunction&),
//     with its type name from a static GetTypeString().
// A structure may declare `static constexpr bool kTransferIgnoreTypeMismatch = true`
// (references, pairs) so that the safe reader reads a differently named stored type
// field by field, and `static constexpr size_t kMinimumSerializedSize` (at least 1
// otherwise), which bounds the element counts read for arrays of it.

// Names of the common strings, as pointers into the common block so that tree code
// compares them by address.
namespace CommonString
{
inline const char* At(size_t offset)
{
    return CommonStringTable + offset;
}
inline const char* Array() { return At(49); }
inline const char* Base() { return At(55); }
inline const char* Bool() { return At(76); }
inline const char* Char() { return At(81); }
inline const char* Data() { return At(106); }
inline const char* Double() { return At(117); }
inline const char* First() { return At(155); }
inline const char* Float() { return At(161); }
inline const char* Int() { return At(222); }
inline const char* Map() { return At(241); }
inline const char* Pair() { return At(543); }
inline const char* Second() { return At(778); }
inline const char* Set() { return At(785); }
inline const char* Size() { return At(795); }
inline const char* SInt16() { return At(800); }
inline const char* SInt64() { return At(814); }
inline const char* SInt8() { return At(821); }
inline const char* String() { return At(840); }
inline const char* TypelessData() { return At(894); }
inline const char* UInt16() { return At(907); }
inline const char* UInt64() { return At(921); }
inline const char* UInt8() { return At(928); }
inline const char* UnsignedInt() { return At(934); }
inline const char* Vector() { return At(981); }
inline const char* TypePointer() { return At(1051); }
}

// A structure's type name: its GetTypeString().
template<typename T>
struct SerializeTraits
{
    static const char* GetTypeString() { return T::GetTypeString(); }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsContainer = false;
    template<class TransferFunction>
    static void Transfer(T& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
};

#define QUARN_SERIALIZE_BASIC_TYPE(Type, Name)                          \
    template<>                                                          \
    struct SerializeTraits<Type>                                        \
    {                                                                   \
        static const char* GetTypeString() { return CommonString::Name(); } \
        static constexpr bool kIsBasicType = true;                      \
        static constexpr bool kIsContainer = false;                     \
        template<class TransferFunction>                                \
        static void Transfer(Type& data, TransferFunction& transfer)    \
        {                                                               \
            transfer.TransferBasicData(data);                           \
        }                                                               \
    };

QUARN_SERIALIZE_BASIC_TYPE(bool, Bool)
QUARN_SERIALIZE_BASIC_TYPE(char, Char)
QUARN_SERIALIZE_BASIC_TYPE(int8_t, SInt8)
QUARN_SERIALIZE_BASIC_TYPE(uint8_t, UInt8)
QUARN_SERIALIZE_BASIC_TYPE(int16_t, SInt16)
QUARN_SERIALIZE_BASIC_TYPE(uint16_t, UInt16)
QUARN_SERIALIZE_BASIC_TYPE(int32_t, Int)
QUARN_SERIALIZE_BASIC_TYPE(uint32_t, UnsignedInt)
QUARN_SERIALIZE_BASIC_TYPE(int64_t, SInt64)
QUARN_SERIALIZE_BASIC_TYPE(uint64_t, UInt64)
QUARN_SERIALIZE_BASIC_TYPE(float, Float)
QUARN_SERIALIZE_BASIC_TYPE(double, Double)
#undef QUARN_SERIALIZE_BASIC_TYPE

// A GUID as the type "GUID" with its four words "data[0]" to "data[3]".
template<>
struct SerializeTraits<GUID>
{
    static const char* GetTypeString() { return "GUID"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsContainer = false;
    static constexpr size_t kMinimumSerializedSize = 16;
    template<class TransferFunction>
    static void Transfer(GUID& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.data[0], "data[0]");
        transfer.Transfer(data.data[1], "data[1]");
        transfer.Transfer(data.data[2], "data[2]");
        transfer.Transfer(data.data[3], "data[3]");
    }
};

// Strings: a container of characters, aligned after.
template<>
struct SerializeTraits<EngineString>
{
    typedef char value_type;
    static const char* GetTypeString() { return CommonString::String(); }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsContainer = true;
    static constexpr bool kAlignAfterContainer = true;
    template<class TransferFunction>
    static void Transfer(EngineString& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(data, kHideInEditorMaskForStrings);
        transfer.Align();
    }
    static void ResizeInitialized(EngineString& data, size_t size) { data.resize(size, '\0'); }
    static constexpr uint32_t kHideInEditorMaskForStrings = 0x1;
};

// Stored the same whatever the array's alignment.
template<typename T, size_t Align>
struct SerializeTraits<dynamic_array<T, Align>>
{
    typedef T value_type;
    static const char* GetTypeString() { return CommonString::Vector(); }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsContainer = true;
    template<class TransferFunction>
    static void Transfer(dynamic_array<T, Align>& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(data, 0);
    }
    static void ResizeInitialized(dynamic_array<T, Align>& data, size_t size)
    {
        // For bool elements the exact flag alone would also read as the new value.
        if constexpr (std::is_same_v<T, bool>)
            data.resize_initialized(size, false, true);
        else
            data.resize_initialized(size, true);
    }
};

// Whether the safe reader reads a differently named stored type field by field.
template<typename T>
constexpr bool TransferIgnoresTypeMismatch()
{
    if constexpr (requires { T::kTransferIgnoreTypeMismatch; })
        return T::kTransferIgnoreTypeMismatch;
    else
        return false;
}

// The fewest bytes one value of the type takes in a stream: what bounds the element
// counts a reader accepts.
template<typename T>
constexpr size_t MinimumSerializedSize()
{
    if constexpr (SerializeTraits<T>::kIsBasicType)
        return sizeof(T);
    else if constexpr (SerializeTraits<T>::kIsContainer)
        return 4;
    else if constexpr (requires { SerializeTraits<T>::kMinimumSerializedSize; })
        return SerializeTraits<T>::kMinimumSerializedSize;
    else if constexpr (requires { T::kMinimumSerializedSize; })
        return T::kMinimumSerializedSize > 0 ? T::kMinimumSerializedSize : 1;
    else
        return 1;
}

// Reverses the bytes of a value of 1, 2, 4 or 8 bytes.
template<typename T>
inline void SwapEndianBytes(T& value)
{
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8, "basic values only");
    if constexpr (sizeof(T) == 2)
    {
        uint16_t v;
        memcpy(&v, &value, 2);
        v = __builtin_bswap16(v);
        memcpy(&value, &v, 2);
    }
    else if constexpr (sizeof(T) == 4)
    {
        uint32_t v;
        memcpy(&v, &value, 4);
        v = __builtin_bswap32(v);
        memcpy(&value, &v, 4);
    }
    else if constexpr (sizeof(T) == 8)
    {
        uint64_t v;
        memcpy(&v, &value, 8);
        v = __builtin_bswap64(v);
        memcpy(&value, &v, 8);
    }
}

// The bytes that StreamingInfo names in a separate resource file.
struct StreamingInfo
{
    uint32_t offset = 0;
    uint32_t size = 0;
    EngineString path;
};
