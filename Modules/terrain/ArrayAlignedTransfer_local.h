#pragma once

#include "Runtime/serialization/core/SerializeTraits.h"

#include <cstdint>

// A stored "vector" whose stream is padded to four bytes right after its elements. In
// the type tree the align flag sits on the vector's "Array" node, as a string's does,
// and the vector node carries the flag of a child that aligns. The bytes are those of
// a vector followed by an alignment.
template<typename Container>
struct ArrayAligned
{
    Container& data;
};

template<typename Container>
struct SerializeTraits<ArrayAligned<Container>>
{
    typedef typename SerializeTraits<Container>::value_type value_type;
    static const char* GetTypeString() { return CommonString::Vector(); }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsContainer = true;
    template<class TransferFunction>
    static void Transfer(ArrayAligned<Container>& vector, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(vector.data, 0);
        transfer.Align();
    }
};

template<class TransferFunction, typename Container>
void TransferArrayAligned(TransferFunction& transfer, Container& data, const char* name, uint32_t metaFlags = 0)
{
    ArrayAligned<Container> aligned{data};
    transfer.Transfer(aligned, name, metaFlags);
}
