/*
 * Converts text between UTF-8, UTF-16 and 32-bit code points, and offers a separate check of UTF-8
 * text. The cursor functions do the work: both decoders loop over DecodeOne, and both encoders get
 * a size from EncodedLength before WriteUTF8 fills it. The buffer functions wrap them with counts
 * in place of end pointers, and the array and string functions wrap those, sizing the container
 * for the worst case and then shrinking it. IsWellFormedUTF8Text has its own scan and shares only
 * CountOf with the rest.
 */
#include "Runtime/utilities/UTF8.h"

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

namespace
{
// Trailing bytes that follow each lead byte. 4 and 5 belong to lead bytes that are
// never well-formed today.
constexpr uint8_t kTrailingBytesForUTF8[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5,
};

// Subtracted after accumulating six bits per byte: removes the lead-byte prefix and
// the 10 marks of the trailing bytes in one step.
constexpr uint32_t kOffsetsFromUTF8[6] = {0x00000000u, 0x00003080u, 0x000E2080u, 0x03C82080u, 0xFA082080u, 0x82082080u};

// Prefix of the first byte by sequence length.
constexpr uint8_t kFirstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

constexpr uint32_t kReplacementCharacter = 0xFFFD;
constexpr uint32_t kHighSurrogateStart = 0xD800;
constexpr uint32_t kHighSurrogateEnd = 0xDBFF;
constexpr uint32_t kLowSurrogateStart = 0xDC00;
constexpr uint32_t kLowSurrogateEnd = 0xDFFF;

// Whether the length bytes at source form one well-formed UTF-8 sequence: the second
// byte's range depends on the lead byte so that overlong forms, encoded surrogates and
// values above U+10FFFF are refused.
bool IsLegalUTF8(const uint8_t* source, int length)
{
    const uint8_t lead = source[0];
    // The cases run from the last byte back to the lead, each falling through to the next. Lengths
    // 5 and 6, which the table yields for leads from 0xF8 up, end in default.
    switch (length)
    {
        case 4:
            if (source[3] < 0x80 || source[3] > 0xBF)
                return false;
            [[fallthrough]];
        case 3:
            if (source[2] < 0x80 || source[2] > 0xBF)
                return false;
            [[fallthrough]];
        case 2:
        {
            const uint8_t second = source[1];
            if (second > 0xBF)
                return false;
            switch (lead)
            {
                case 0xE0: if (second < 0xA0) return false; break;
                case 0xED: if (second > 0x9F) return false; break;
                case 0xF0: if (second < 0x90) return false; break;
                case 0xF4: if (second > 0x8F) return false; break;
                default: if (second < 0x80) return false; break;
            }
            [[fallthrough]];
        }
        case 1:
            // A stray trailing byte, 0x80 to 0xBF, has 0 in the table, so it arrives with length 1
            // and is refused here. So are 0xC0 and 0xC1, which could only start overlong forms.
            if (lead >= 0x80 && lead < 0xC2)
                return false;
            return lead <= 0xF4;
        default:
            return false;
    }
}

// Decodes one well-formed sequence; the shared part of both decoders. Returns false
// with the cursor on the lead byte when the input stops.
bool DecodeOne(const uint8_t*& source, const uint8_t* sourceEnd, uint32_t& codePoint, UTFConversionResult& result)
{
    const int trailing = kTrailingBytesForUTF8[*source];
    // Must come before the legality check, which reads trailing + 1 bytes. With only 0xE2 0x82
    // left, trailing is 2 and 2 <= 2 stops the decoder. A sequence cut off at the end therefore
    // counts as exhausted whatever its present bytes are.
    if (sourceEnd - source <= trailing)
    {
        result = UTFConversion_SourceExhausted;
        return false;
    }
    if (!IsLegalUTF8(source, trailing + 1))
    {
        result = UTFConversion_SourceIllegal;
        return false;
    }
    // The bytes are added whole, marks included. For 0xE2 0x82 0xAC the sum is 0xE412C, and
    // subtracting 0xE2080 gives U+20AC. The source moves only from here on, so both failures above
    // leave it on the lead byte.
    uint32_t value = 0;
    for (int i = 0; i < trailing; ++i)
    {
        value += *source++;
        value <<= 6;
    }
    value += *source++;
    codePoint = value - kOffsetsFromUTF8[trailing];
    return true;
}

// Bytes of the UTF-8 form of a value; values that need more than four bytes are
// replaced by U+FFFD by the caller first.
int EncodedLength(uint32_t codePoint)
{
    if (codePoint < 0x80)
        return 1;
    if (codePoint < 0x800)
        return 2;
    // Surrogate values fall into this range, which is why unpaired ones come out as three bytes.
    if (codePoint < 0x10000)
        return 3;
    return 4;
}

void WriteUTF8(uint8_t* target, uint32_t codePoint, int length)
{
    // Fills from the last byte backwards, six bits at a time, until the rest of the value fits
    // beside the mark in the first byte. U+20AC with length 3 writes 0xAC, then 0x82, then 0x02 |
    // 0xE0 = 0xE2. With length 1 the loop is skipped and the mark is 0.
    for (int i = length - 1; i > 0; --i)
    {
        target[i] = uint8_t((codePoint & 0x3F) | 0x80);
        codePoint >>= 6;
    }
    target[0] = uint8_t(codePoint | kFirstByteMark[length]);
}

size_t CountOf(int32_t count)
{
    // A negative count is taken as 0; converted directly to size_t it would become a huge length.
    return count > 0 ? size_t(count) : 0;
}
}

UTFConversionResult DecodeUTF8IntoUTF16(const uint8_t*& source, const uint8_t* sourceEnd, uint16_t*& target, uint16_t* /*targetEnd*/, UTFConversionFlags /*flags*/)
{
    UTFConversionResult result = UTFConversion_Ok;
    while (source < sourceEnd)
    {
        uint32_t codePoint;
        // DecodeOne has set result by now; what was written before the stop remains, and target
        // marks its end.
        if (!DecodeOne(source, sourceEnd, codePoint, result))
            break;
        // Surrogates and values above U+10FFFF are ill-formed and never get here.
        *target++ = uint16_t(codePoint <= 0xFFFF ? codePoint : kReplacementCharacter);
    }
    return result;
}

UTFConversionResult DecodeUTF8IntoUTF32(const uint8_t*& source, const uint8_t* sourceEnd, uint32_t*& target, uint32_t* /*targetEnd*/, UTFConversionFlags /*flags*/)
{
    UTFConversionResult result = UTFConversion_Ok;
    while (source < sourceEnd)
    {
        uint32_t codePoint;
        if (!DecodeOne(source, sourceEnd, codePoint, result))
            break;
        *target++ = codePoint;
    }
    return result;
}

UTFConversionResult EncodeUTF16IntoUTF8(const uint16_t*& source, const uint16_t* sourceEnd, uint8_t*& target, uint8_t* targetEnd, UTFConversionFlags flags)
{
    UTFConversionResult result = UTFConversion_Ok;
    while (source < sourceEnd)
    {
        // Kept so that the stops below can put the cursor back, as source may by then have passed
        // one unit or two.
        const uint16_t* unitStart = source;
        uint32_t codePoint = *source++;
        if (codePoint >= kHighSurrogateStart && codePoint <= kHighSurrogateEnd)
        {
            // A high surrogate as the last unit is written on its own in either mode.
            if (source < sourceEnd)
            {
                // Only peeked at: source passes it once it proves to be a low surrogate. Otherwise
                // lenient mode writes the high surrogate alone, and the next round reads this unit
                // afresh.
                const uint32_t low = *source;
                if (low >= kLowSurrogateStart && low <= kLowSurrogateEnd)
                {
                    // For 0xD83D 0xDE00: 0x3D << 10 is 0xF400, plus 0x200 is 0xF600, plus 0x10000
                    // is U+1F600.
                    codePoint = ((codePoint - kHighSurrogateStart) << 10) + (low - kLowSurrogateStart) + 0x10000;
                    ++source;
                }
                else if (flags == UTFConversion_Strict)
                {
                    source = unitStart;
                    result = UTFConversion_SourceIllegal;
                    break;
                }
            }
        }
        else if (flags == UTFConversion_Strict && codePoint >= kLowSurrogateStart && codePoint <= kLowSurrogateEnd)
        {
            source = unitStart;
            result = UTFConversion_SourceIllegal;
            break;
        }

        const int length = EncodedLength(codePoint);
        // Tested for the whole sequence before a byte is written, so the output never ends in a
        // partial sequence.
        if (targetEnd - target < length)
        {
            source = unitStart;
            result = UTFConversion_TargetExhausted;
            break;
        }
        WriteUTF8(target, codePoint, length);
        target += length;
    }
    return result;
}

UTFConversionResult EncodeUTF32IntoUTF8(const uint32_t*& source, const uint32_t* sourceEnd, uint8_t*& target, uint8_t* targetEnd, UTFConversionFlags /*flags*/)
{
    UTFConversionResult result = UTFConversion_Ok;
    while (source < sourceEnd)
    {
        uint32_t codePoint = *source;
        // Four bytes carry 21 bits of value, hence the limit of 0x1FFFFF.
        if (codePoint > 0x1FFFFF)
            codePoint = kReplacementCharacter;
        const int length = EncodedLength(codePoint);
        if (targetEnd - target < length)
        {
            result = UTFConversion_TargetExhausted;
            break;
        }
        WriteUTF8(target, codePoint, length);
        target += length;
        // Moves on only after the bytes are written, so a full target leaves source on the
        // unwritten value without a rewind.
        ++source;
    }
    return result;
}

bool UTF8ToUTF16Buffer(const char* text, int32_t byteCount, uint16_t* output, int32_t& outputCount)
{
    const size_t count = CountOf(byteCount);
    const uint8_t* source = reinterpret_cast<const uint8_t*>(text);
    uint16_t* target = output;
    const UTFConversionResult result = DecodeUTF8IntoUTF16(source, source + count, target, output + count, UTFConversion_Lenient);
    // Running out of input is not a failure here. After an ill-formed sequence the earlier units
    // are still in output, but the count of 0 disowns them.
    if (result == UTFConversion_SourceIllegal)
    {
        outputCount = 0;
        return false;
    }
    outputCount = int32_t(target - output);
    return true;
}

bool UTF8ToUTF16Array(const char* text, int32_t byteCount, dynamic_array<uint16_t>& output)
{
    // Plain ASCII needs the full size; longer sequences need less, so 0xC3 0xA9 gets room for two
    // units and ends with one.
    output.resize_uninitialized(CountOf(byteCount));
    int32_t produced = 0;
    const bool ok = UTF8ToUTF16Buffer(text, byteCount, output.data(), produced);
    output.resize_uninitialized(size_t(produced));
    return ok;
}

bool UTF8ToUTF16Array(const EngineString& text, dynamic_array<uint16_t>& output)
{
    return UTF8ToUTF16Array(text.c_str(), int32_t(text.size()), output);
}

bool UTF16ToUTF8Buffer(const uint16_t* units, int32_t count, char* output, int32_t& outputByteCount)
{
    const size_t unitCount = CountOf(count);
    const uint16_t* source = units;
    uint8_t* target = reinterpret_cast<uint8_t*>(output);
    // The result can be ignored: lenient mode refuses no unit, and a lone unit takes at most three
    // bytes and a pair four for its two units, so the space cannot run out.
    EncodeUTF16IntoUTF8(source, units + unitCount, target, target + 4 * unitCount, UTFConversion_Lenient);
    outputByteCount = int32_t(target - reinterpret_cast<uint8_t*>(output));
    return true;
}

bool UTF16ToUTF8String(const uint16_t* units, int32_t count, EngineString& output)
{
    // Resized before data() is taken, since growing may move the storage.
    output.resize(4 * CountOf(count));
    int32_t produced = 0;
    UTF16ToUTF8Buffer(units, count, output.data(), produced);
    output.resize(size_t(produced));
    return true;
}

bool UTF16ToUTF8String(const dynamic_array<uint16_t>& units, EngineString& output)
{
    return UTF16ToUTF8String(units.data(), int32_t(units.size()), output);
}

bool UTF8ToUTF32Buffer(const char* text, int32_t byteCount, uint32_t* output, int32_t& outputCount)
{
    const size_t count = CountOf(byteCount);
    const uint8_t* source = reinterpret_cast<const uint8_t*>(text);
    uint32_t* target = output;
    // Code points above U+FFFF are kept whole here, unlike in the UTF-16 decoder.
    const UTFConversionResult result = DecodeUTF8IntoUTF32(source, source + count, target, output + count, UTFConversion_Lenient);
    if (result == UTFConversion_SourceIllegal)
    {
        outputCount = 0;
        return false;
    }
    outputCount = int32_t(target - output);
    return true;
}

bool UTF8ToUTF32Array(const EngineString& text, dynamic_array<uint32_t>& output)
{
    output.resize_uninitialized(text.size());
    int32_t produced = 0;
    const bool ok = UTF8ToUTF32Buffer(text.c_str(), int32_t(text.size()), output.data(), produced);
    output.resize_uninitialized(size_t(produced));
    return ok;
}

bool UTF32ToUTF8Buffer(const uint32_t* values, int32_t count, char* output, int32_t& outputByteCount)
{
    const size_t valueCount = CountOf(count);
    const uint32_t* source = values;
    uint8_t* target = reinterpret_cast<uint8_t*>(output);
    // No value takes more than four bytes once oversized ones are replaced, so the target cannot
    // fill up early.
    EncodeUTF32IntoUTF8(source, values + valueCount, target, target + 4 * valueCount, UTFConversion_Lenient);
    outputByteCount = int32_t(target - reinterpret_cast<uint8_t*>(output));
    return true;
}

bool UTF32ToUTF8String(const uint32_t* values, int32_t count, EngineString& output)
{
    output.resize(4 * CountOf(count));
    int32_t produced = 0;
    UTF32ToUTF8Buffer(values, count, output.data(), produced);
    output.resize(size_t(produced));
    return true;
}

bool IsWellFormedUTF8Text(const char* text, int32_t byteCount)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
    const size_t count = CountOf(byteCount);
    size_t i = 0;
    while (i < count)
    {
        const uint8_t lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        size_t length;
        uint32_t value;
        uint32_t minimum;
        // The mask isolates the length prefix: 0xC3 & 0xE0 is 0xC0, so two bytes follow this
        // pattern and 0x03 starts the value. minimum is the smallest value that needs the chosen
        // length.
        if ((lead & 0xE0) == 0xC0)
        {
            length = 2;
            value = lead & 0x1F;
            minimum = 0x80;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            length = 3;
            value = lead & 0x0F;
            minimum = 0x800;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            length = 4;
            value = lead & 0x07;
            minimum = 0x10000;
        }
        else
        {
            // Either a trailing byte without a lead or a byte from 0xF8 up.
            return false;
        }
        // i is below count, so the subtraction cannot wrap. A sequence cut off at the end fails
        // the text here, while the buffer decoders drop it and succeed.
        if (count - i < length)
            return false;
        for (size_t k = 1; k < length; ++k)
        {
            const uint8_t trailing = bytes[i + k];
            if ((trailing & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (trailing & 0x3F);
        }
        // 0xC1 0xBF gives 0x7F, which is below 0x80 and would have fitted in one byte.
        if (value < minimum)
            return false;
        i += length;
    }
    return true;
}
