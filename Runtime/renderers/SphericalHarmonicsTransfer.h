/*
 * Lets the serialization code walk a spherical harmonic as one value made of separately named
 * floats, handing the coefficients to the transfer function in index order.
 */
#pragma once

#include "Runtime/math/SphericalHarmonics.h"
#include "Runtime/serialization/core/SerializeTraits.h"

// A spherical harmonic is stored as "SphericalHarmonicsL2": 27 floats "sh[ 0]" to
// "sh[26]", nine per colour channel.
template<>
struct SerializeTraits<SphericalHarmonicsL2>
{
    static const char* GetTypeString() { return "SphericalHarmonicsL2"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsContainer = false;
    template<class TransferFunction>
    static void Transfer(SphericalHarmonicsL2& data, TransferFunction& transfer)
    {
        // Indices below ten carry a space after the bracket; without it the transfer would be
        // given a different field name.
        static const char* const kNames[27] = {"sh[ 0]", "sh[ 1]", "sh[ 2]", "sh[ 3]", "sh[ 4]", "sh[ 5]", "sh[ 6]", "sh[ 7]", "sh[ 8]",
            "sh[ 9]", "sh[10]", "sh[11]", "sh[12]", "sh[13]", "sh[14]", "sh[15]", "sh[16]", "sh[17]", "sh[18]", "sh[19]", "sh[20]",
            "sh[21]", "sh[22]", "sh[23]", "sh[24]", "sh[25]", "sh[26]"};
        for (int i = 0; i < 27; ++i)
            transfer.Transfer(data[i], kNames[i]);
    }
};
