#pragma once

#include "Runtime/utilities/dynamic_array_fwd.h"

#include <cstdint>

class EngineString;

// Conversions between the engine's UTF-8 text, UTF-16 code units and 32-bit code
// points. Decoding accepts only well-formed UTF-8 (no overlong forms, no encoded
// surrogates, nothing above U+10FFFF). Beyond that, note:
//  - decoding into UTF-16 writes every code point above U+FFFF as the single unit
//    U+FFFD (no surrogate pairs are produced);
//  - encoding UTF-16 combines surrogate pairs and writes unpaired surrogates on their
//    own as three-byte sequences (strict mode rejects them, except a high surrogate as
//    the very last unit);
//  - encoding 32-bit values writes up to U+1FFFFF in four bytes and anything larger as
//    U+FFFD, without a surrogate check.
//
// Output areas are sized once from the input length: one UTF-16 unit or code point per
// UTF-8 byte, four UTF-8 bytes per unit or code point. No function logs.

enum UTFConversionResult
{
    UTFConversion_Ok = 0,
    // The input ends inside a sequence.
    UTFConversion_SourceExhausted = 1,
    // The output area is full.
    UTFConversion_TargetExhausted = 2,
    // An ill-formed sequence.
    UTFConversion_SourceIllegal = 3,
};

enum UTFConversionFlags
{
    UTFConversion_Strict = 0,
    UTFConversion_Lenient = 1,
};

// Cursor forms: on return both cursors stand where the conversion stopped; on
// UTFConversion_SourceExhausted and UTFConversion_SourceIllegal the source cursor is on
// the lead byte (or unit) of the sequence that stopped it.

// The target end is not consulted: give the target one unit per source byte. The flag
// changes nothing (code points above U+FFFF become U+FFFD in either mode).
UTFConversionResult DecodeUTF8IntoUTF16(const uint8_t*& source, const uint8_t* sourceEnd, uint16_t*& target, uint16_t* targetEnd, UTFConversionFlags flags);
// Neither the target end nor the flag is consulted: give the target one code point per
// source byte.
UTFConversionResult DecodeUTF8IntoUTF32(const uint8_t*& source, const uint8_t* sourceEnd, uint32_t*& target, uint32_t* targetEnd, UTFConversionFlags flags);
// Stops with UTFConversion_TargetExhausted, the cursors before the unit, when its
// sequence does not fit. Strict mode stops with UTFConversion_SourceIllegal at a lone
// low surrogate and at a high surrogate not followed by a low one.
UTFConversionResult EncodeUTF16IntoUTF8(const uint16_t*& source, const uint16_t* sourceEnd, uint8_t*& target, uint8_t* targetEnd, UTFConversionFlags flags);
// As above for 32-bit values; the flag changes nothing.
UTFConversionResult EncodeUTF32IntoUTF8(const uint32_t*& source, const uint32_t* sourceEnd, uint8_t*& target, uint8_t* targetEnd, UTFConversionFlags flags);

// Buffer and array forms decode leniently. A sequence cut off at the end of the input
// is dropped and the output before it kept; ill-formed input gives false and an empty
// result.

// output holds byteCount units.
bool UTF8ToUTF16Buffer(const char* text, int32_t byteCount, uint16_t* output, int32_t& outputCount);
// The array is sized to byteCount units, then to the units produced.
bool UTF8ToUTF16Array(const char* text, int32_t byteCount, dynamic_array<uint16_t>& output);
bool UTF8ToUTF16Array(const EngineString& text, dynamic_array<uint16_t>& output);

// output holds 4 x count bytes. Always true.
bool UTF16ToUTF8Buffer(const uint16_t* units, int32_t count, char* output, int32_t& outputByteCount);
// The string is sized to 4 x count bytes, then to the bytes produced; it stays
// terminated and keeps its label. Always true.
bool UTF16ToUTF8String(const uint16_t* units, int32_t count, EngineString& output);
bool UTF16ToUTF8String(const dynamic_array<uint16_t>& units, EngineString& output);

// output holds byteCount code points.
bool UTF8ToUTF32Buffer(const char* text, int32_t byteCount, uint32_t* output, int32_t& outputCount);
bool UTF8ToUTF32Array(const EngineString& text, dynamic_array<uint32_t>& output);

// output holds 4 x count bytes. Always true.
bool UTF32ToUTF8Buffer(const uint32_t* values, int32_t count, char* output, int32_t& outputByteCount);
bool UTF32ToUTF8String(const uint32_t* values, int32_t count, EngineString& output);

// A looser check than decoding: lead bytes 110xxxxx, 1110xxxx and 11110xxx start two-,
// three- and four-byte sequences whose trailing bytes must be 10xxxxxx and whose value
// must not be overlong. Encoded surrogates and four-byte values above U+10FFFF pass.
// An empty text is well-formed.
bool IsWellFormedUTF8Text(const char* text, int32_t byteCount);
