#include "External/TextureCompressors/Crunch/inc/crn_decomp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace crnd
{
namespace
{
const char kCrunchSourcePath[] = "External/TextureCompressors/Crunch/inc/crn_decomp";
const uint32_t kCrunchReportLine = 2011;
const uint32_t kCrunchContextTag = 0x1EF9CABD;
const size_t kCrunchMaxAllocation = 0x7FFF0000;

crnd_realloc_func g_CrunchRealloc = crnd_default_realloc;

const char* const kCrunchFormatNames[kCrunchFormatCount] = {
    "DXT1", "DXT3", "DXT5", "CCxY", "xGxR", "xGBR", "AGBR", "A2XY", "ATI2", "ATI1", "ETC1", "ETC2", "ET2A"};

bool IsEtcFormat(uint32_t format)
{
    return format == kCrunchFormatETC1 || format == kCrunchFormatETC2 || format == kCrunchFormatETC2A;
}

uint32_t ReadBE(const uint8_t* p, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | p[i];
    return value;
}

// A growable array of the decoder's memory: a failed growth sets the flag and
// leaves the array as it was.
template<typename T>
struct CrunchArray
{
    T* data;
    uint32_t size;
    uint32_t capacity;
    bool failed;

    bool Resize(uint32_t newSize)
    {
        if (newSize > capacity)
        {
            if ((reinterpret_cast<uintptr_t>(data) & 7) != 0)
            {
                crnd_report("crnd_realloc: bad ptr");
                failed = true;
                return false;
            }
            uint64_t wanted = newSize;
            if (newSize == size + 1)
            {
                wanted = 1;
                while (wanted < newSize)
                    wanted <<= 1;
            }
            const uint64_t bytes = wanted * sizeof(T);
            if (bytes > kCrunchMaxAllocation)
            {
                crnd_report("crnd_malloc: size too big");
                failed = true;
                return false;
            }
            size_t actual = 0;
            void* grown = g_CrunchRealloc(data, size_t(bytes), &actual, true);
            if (grown == nullptr)
            {
                failed = true;
                return false;
            }
            data = static_cast<T*>(grown);
            if (actual < bytes)
            {
                capacity = uint32_t(actual / sizeof(T));
                failed = true;
                return false;
            }
            capacity = actual > bytes ? uint32_t(actual / sizeof(T)) : uint32_t(wanted);
        }
        if (newSize > size)
            std::memset(static_cast<void*>(data + size), 0, (newSize - size) * sizeof(T));
        size = newSize;
        return true;
    }

    void Release()
    {
        crnd_free(data);
        data = nullptr;
        size = capacity = 0;
    }
};

// A transmitted canonical prefix code and its decoding tables.
struct PrefixCodeModel
{
    CrunchArray<uint8_t> codeSizes;
    // Per code length 1 to 16 (17: a sentinel no code reaches): the largest code of
    // that length plus one, left-aligned to 16 bits, and the offset that turns a
    // code of that length into a position in sortedSymbols.
    uint32_t maxCodes[18];
    int32_t valPtrs[18];
    uint32_t minCodeSize;
    uint32_t maxCodeSize;
    uint32_t tableBits;
    uint32_t usedSymbols;
    CrunchArray<uint16_t> sortedSymbols;
    // Indexed by the next tableBits bits: symbol | code length << 16, 0xFFFFFFFF
    // where no code of at most tableBits bits starts.
    CrunchArray<uint32_t> lookup;

    bool Empty() const { return codeSizes.size == 0; }

    void Release()
    {
        codeSizes.Release();
        sortedSymbols.Release();
        lookup.Release();
    }

    bool BuildTables()
    {
        const uint32_t n = codeSizes.size;
        uint32_t counts[17] = {};
        for (uint32_t i = 0; i < n; ++i)
            ++counts[codeSizes.data[i]];
        counts[0] = 0;
        usedSymbols = 0;
        for (int len = 1; len <= 16; ++len)
            usedSymbols += counts[len];

        uint32_t offsets[17] = {};
        minCodeSize = 32;
        maxCodeSize = 0;
        uint32_t code = 0;
        uint32_t position = 0;
        uint32_t firstCodes[17] = {};
        for (uint32_t len = 1; len <= 16; ++len)
        {
            firstCodes[len] = code;
            offsets[len] = position;
            if (counts[len] != 0)
            {
                if (len < minCodeSize)
                    minCodeSize = len;
                maxCodeSize = len;
            }
            const uint64_t last = uint64_t(code) + counts[len];
            // Left-aligned end of this length's codes; an over-subscribed code may
            // pass 16 bits, which only makes later lengths unreachable.
            maxCodes[len] = counts[len] == 0 ? 0 : uint32_t(std::min<uint64_t>(last << (16 - len), 0x10000));
            valPtrs[len] = int32_t(position) - int32_t(code);
            position += counts[len];
            code = uint32_t((last << 1) & 0x1FFFF);
        }
        maxCodes[17] = 0xFFFFFFFF;
        valPtrs[17] = 0;
        if (minCodeSize == 32)
            minCodeSize = 0;

        uint32_t room = usedSymbols;
        if ((room & (room - 1)) != 0)
        {
            uint32_t pow2 = 1;
            while (pow2 < room)
                pow2 <<= 1;
            room = pow2 < n ? pow2 : n;
        }
        if (!sortedSymbols.Resize(room > sortedSymbols.size ? room : sortedSymbols.size))
            return false;
        for (uint32_t i = 0; i < n; ++i)
        {
            const uint32_t len = codeSizes.data[i];
            if (len != 0)
                sortedSymbols.data[offsets[len]++] = uint16_t(i);
        }

        uint32_t log2 = 0;
        while ((1u << log2) < n)
            ++log2;
        tableBits = 1 + log2 < 11 ? 1 + log2 : 11;
        const uint32_t entries = 1u << tableBits;
        if (!lookup.Resize(entries > lookup.size ? entries : lookup.size))
            return false;
        std::memset(lookup.data, 0xFF, entries * sizeof(uint32_t));
        uint32_t nextCodes[17];
        std::memcpy(nextCodes, firstCodes, sizeof(nextCodes));
        for (uint32_t i = 0; i < n; ++i)
        {
            const uint32_t len = codeSizes.data[i];
            if (len == 0)
                continue;
            const uint32_t c = nextCodes[len]++;
            if (len > tableBits || c >= (1u << len))
                continue;
            const uint32_t first = c << (tableBits - len);
            const uint32_t span = 1u << (tableBits - len);
            for (uint32_t j = 0; j < span; ++j)
                lookup.data[first + j] = i | (len << 16);
        }
        return true;
    }
};

// Reads one section most-significant bit first; past the end it reads zero bits.
// The buffer holds up to 64 bits, left-aligned; bits below the valid ones are either
// zero or the stream's own next bits, so that refills may overlap.
struct CrunchBitReader
{
    const uint8_t* next;
    const uint8_t* end;
    uint64_t buffer;
    uint32_t validBits;

    bool Start(const uint8_t* start, uint32_t size)
    {
        if (size == 0)
            return false;
        next = start;
        end = start + size;
        buffer = 0;
        validBits = 0;
        return true;
    }

    // At least 49 bits valid afterwards.
    void Refill()
    {
        if (end - next >= 8)
        {
            uint64_t word;
            std::memcpy(&word, next, 8);
            word = __builtin_bswap64(word);
            buffer |= word >> validBits;
            const uint32_t bytes = (63 - validBits) >> 3;
            next += bytes;
            validBits += 8 * bytes;
            return;
        }
        while (validBits <= 56)
        {
            const uint64_t byte = next < end ? *next++ : 0;
            buffer |= byte << (56 - validBits);
            validBits += 8;
        }
    }

    uint32_t GetBits(uint32_t n)
    {
        if (validBits < n)
            Refill();
        const uint32_t result = uint32_t(buffer >> (64 - n));
        buffer <<= n;
        validBits -= n;
        return result;
    }

    // The model must not be empty.
    uint32_t DecodeSymbol(const PrefixCodeModel& model)
    {
        if (validBits < 16)
            Refill();
        const uint32_t k = uint32_t(buffer >> 48);
        const uint32_t entry = model.lookup.data[k >> (16 - model.tableBits)];
        uint32_t symbol;
        uint32_t length;
        if (entry != 0xFFFFFFFF)
        {
            symbol = entry & 0xFFFF;
            length = entry >> 16;
        }
        else
        {
            length = 1;
            while (k >= model.maxCodes[length])
                ++length;
            const int64_t position = int64_t(model.valPtrs[length]) + int64_t(k >> (16 - (length < 16 ? length : 16)));
            if (length > 16 || position < 0 || uint64_t(position) >= model.usedSymbols)
                return 0;
            symbol = model.sortedSymbols.data[position];
        }
        buffer <<= length;
        validBits -= length;
        return symbol;
    }

    bool ReceiveModel(PrefixCodeModel& model)
    {
        const uint32_t n = GetBits(14);
        if (n == 0)
        {
            model.codeSizes.Resize(0);
            return true;
        }
        const uint32_t m = GetBits(5);
        if (m < 1 || m > 21)
            return false;
        static const uint8_t kOrder[21] = {17, 18, 19, 20, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15, 16};
        PrefixCodeModel lengthCode = {};
        if (!lengthCode.codeSizes.Resize(21))
        {
            lengthCode.Release();
            return false;
        }
        for (uint32_t i = 0; i < m; ++i)
            lengthCode.codeSizes.data[kOrder[i]] = uint8_t(GetBits(3));
        bool ok = lengthCode.BuildTables() && model.codeSizes.Resize(n);
        uint32_t position = 0;
        while (ok && position < n)
        {
            const uint32_t symbol = DecodeSymbol(lengthCode);
            uint32_t run = 1;
            uint32_t value = symbol;
            if (symbol <= 16)
                ;
            else if (symbol == 17 || symbol == 18)
            {
                run = symbol == 17 ? GetBits(3) + 3 : GetBits(7) + 11;
                value = 0;
            }
            else if (symbol == 19 || symbol == 20)
            {
                run = symbol == 19 ? GetBits(2) + 3 : GetBits(6) + 7;
                if (position == 0 || model.codeSizes.data[position - 1] == 0)
                {
                    ok = false;
                    break;
                }
                value = model.codeSizes.data[position - 1];
            }
            else
            {
                ok = false;
                break;
            }
            if (run > n - position)
            {
                ok = false;
                break;
            }
            std::memset(model.codeSizes.data + position, int(value), run);
            position += run;
        }
        lengthCode.Release();
        return ok && model.BuildTables();
    }
};

struct CrunchBlockColumn
{
    uint16_t reference;
    uint16_t colorIndex;
    uint16_t alphaIndex0;
    uint16_t alphaIndex1;
};
} // namespace

struct CrunchDecodeContext
{
    uint32_t tag;
    const uint8_t* data;
    uint32_t dataSize;
    CrunchHeaderView header;
    CrunchBitReader bitReader;
    PrefixCodeModel referenceModel;
    PrefixCodeModel colorEndpointDeltaModel;
    PrefixCodeModel alphaEndpointDeltaModel;
    PrefixCodeModel colorSelectorModel;
    PrefixCodeModel alphaSelectorModel;
    CrunchArray<uint32_t> colorEndpoints;
    CrunchArray<uint32_t> colorSelectors;
    CrunchArray<uint16_t> alphaEndpoints;
    CrunchArray<uint16_t> alphaSelectors;
    CrunchArray<CrunchBlockColumn> blockColumns;
};

const char* crnd_get_format_name(uint32_t format)
{
    return format < kCrunchFormatCount ? kCrunchFormatNames[format] : "";
}

uint32_t crnd_get_bytes_per_block(uint32_t format)
{
    return (format == kCrunchFormatDXT1 || format == kCrunchFormatDXT5A || format == kCrunchFormatETC1 || format == kCrunchFormatETC2)
        ? 8
        : 16;
}

bool CrunchHeaderValid(const void* data, uint32_t size)
{
    if (data == nullptr || size < kCrunchMinHeaderSize)
        return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    return p[0] == 0x48 && p[1] == 0x78 && ReadBE(p + 2, 2) > 73 && ReadBE(p + 6, 4) <= size;
}

CrunchHeaderView ReadCrunchHeader(const void* data)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    auto section = [p](int at) {
        return CrunchSectionRange{ReadBE(p + at, 3), ReadBE(p + at + 3, 3), ReadBE(p + at + 6, 2)};
    };
    CrunchHeaderView header;
    header.headerSize = ReadBE(p + 2, 2);
    header.dataSize = ReadBE(p + 6, 4);
    header.width = ReadBE(p + 12, 2);
    header.height = ReadBE(p + 14, 2);
    header.levels = p[16];
    header.faces = p[17];
    header.format = p[18];
    header.userData0 = ReadBE(p + 25, 4);
    header.userData1 = ReadBE(p + 29, 4);
    header.colorEndpoints = section(33);
    header.colorSelectors = section(41);
    header.alphaEndpoints = section(49);
    header.alphaSelectors = section(57);
    header.tablesSize = ReadBE(p + 65, 2);
    header.tablesOffset = ReadBE(p + 67, 3);
    return header;
}

uint32_t CrunchLevelOffset(const void* data, uint32_t level)
{
    return ReadBE(static_cast<const uint8_t*>(data) + 70 + 4 * level, 4);
}

bool crnd_read_texture_info(const void* data, uint32_t size, CrunchTextureInfo* info)
{
    if (info == nullptr || info->structSize != sizeof(CrunchTextureInfo) || !CrunchHeaderValid(data, size))
        return false;
    const CrunchHeaderView header = ReadCrunchHeader(data);
    info->width = header.width;
    info->height = header.height;
    info->levels = header.levels;
    info->faces = header.faces;
    info->bytesPerBlock = crnd_get_bytes_per_block(header.format);
    info->userData0 = header.userData0;
    info->userData1 = header.userData1;
    info->format = header.format;
    return true;
}

void* crnd_default_realloc(void* ptr, size_t size, size_t* actualSize, bool movable)
{
    void* result = nullptr;
    size_t actual = 0;
    if (ptr == nullptr)
    {
        result = std::malloc(size);
        actual = result != nullptr ? size : 0;
    }
    else if (size == 0)
    {
        std::free(ptr);
    }
    else if (movable)
    {
        result = std::realloc(ptr, size);
        actual = result != nullptr ? size : 0;
    }
    if (actualSize != nullptr)
        *actualSize = actual;
    return result;
}

void crnd_set_realloc_func(crnd_realloc_func func)
{
    g_CrunchRealloc = func != nullptr ? func : crnd_default_realloc;
}

void* crnd_malloc(size_t size, size_t* actualSize)
{
    size = size == 0 ? 4 : (size + 3) & ~size_t(3);
    if (actualSize != nullptr)
        *actualSize = 0;
    if (size > kCrunchMaxAllocation)
    {
        crnd_report("crnd_malloc: size too big");
        return nullptr;
    }
    size_t actual = 0;
    void* p = g_CrunchRealloc(nullptr, size, &actual, true);
    if (p == nullptr || actual < size)
    {
        crnd_report("crnd_malloc: out of memory");
        return nullptr;
    }
    if (actualSize != nullptr)
        *actualSize = actual;
    return p;
}

void crnd_free(void* ptr)
{
    if (ptr == nullptr)
        return;
    if ((reinterpret_cast<uintptr_t>(ptr) & 7) != 0)
    {
        crnd_report("crnd_free: bad ptr");
        return;
    }
    g_CrunchRealloc(ptr, 0, nullptr, true);
}

void crnd_report(const char* message)
{
    char text[512];
    std::snprintf(text, sizeof(text), "%s(%u): Assertion failure: \"%s\"\n", kCrunchSourcePath, kCrunchReportLine, message);
    std::fputs(text, stdout);
    std::fflush(stdout);
}

namespace
{
bool SectionInside(const CrunchDecodeContext& context, uint32_t offset, uint32_t size)
{
    return offset >= context.header.headerSize && uint64_t(offset) + size <= context.dataSize;
}

bool StartSection(CrunchDecodeContext& context, const CrunchSectionRange& section)
{
    return SectionInside(context, section.offset, section.size)
        && context.bitReader.Start(context.data + section.offset, section.size);
}

bool DecodeColorEndpoints(CrunchDecodeContext& context)
{
    const CrunchSectionRange& section = context.header.colorEndpoints;
    CrunchBitReader& bits = context.bitReader;
    const uint32_t n = section.count;
    if (!StartSection(context, section) || !context.colorEndpoints.Resize(n))
        return false;
    uint32_t* out = context.colorEndpoints.data;
    if (IsEtcFormat(context.header.format))
    {
        PrefixCodeModel m0 = {};
        bool ok = bits.ReceiveModel(m0) && !m0.Empty();
        uint32_t v = 0;
        for (uint32_t i = 0; ok && i < n; ++i)
        {
            const uint32_t s0 = bits.DecodeSymbol(m0);
            const uint32_t s1 = bits.DecodeSymbol(m0);
            const uint32_t s2 = bits.DecodeSymbol(m0);
            const uint32_t s3 = bits.DecodeSymbol(m0);
            v = (v + s0 + (s1 << 8) + (s2 << 16) + (s3 << 24)) & 0x1F1F1F1F;
            out[i] = v;
        }
        m0.Release();
        return ok;
    }
    PrefixCodeModel m0 = {};
    PrefixCodeModel m1 = {};
    bool ok = bits.ReceiveModel(m0) && bits.ReceiveModel(m1) && !m0.Empty() && !m1.Empty();
    uint32_t r0 = 0, g0 = 0, b0 = 0, r1 = 0, g1 = 0, b1 = 0;
    for (uint32_t i = 0; ok && i < n; ++i)
    {
        r0 = (r0 + bits.DecodeSymbol(m0)) & 31;
        g0 = (g0 + bits.DecodeSymbol(m1)) & 63;
        b0 = (b0 + bits.DecodeSymbol(m0)) & 31;
        r1 = (r1 + bits.DecodeSymbol(m0)) & 31;
        g1 = (g1 + bits.DecodeSymbol(m1)) & 63;
        b1 = (b1 + bits.DecodeSymbol(m0)) & 31;
        out[i] = b0 | g0 << 5 | r0 << 11 | b1 << 16 | g1 << 21 | r1 << 27;
    }
    m0.Release();
    m1.Release();
    return ok;
}

bool DecodeColorSelectors(CrunchDecodeContext& context)
{
    const CrunchSectionRange& section = context.header.colorSelectors;
    CrunchBitReader& bits = context.bitReader;
    const uint32_t n = section.count;
    const bool etc = IsEtcFormat(context.header.format);
    if (!StartSection(context, section) || !context.colorSelectors.Resize(etc ? 2 * n : n))
        return false;
    PrefixCodeModel model = {};
    bool ok = bits.ReceiveModel(model) && !model.Empty();
    uint32_t* out = context.colorSelectors.data;
    uint32_t s = 0;
    for (uint32_t i = 0; ok && i < n; ++i)
    {
        for (uint32_t j = 0; j < 8; ++j)
            s ^= bits.DecodeSymbol(model) << (4 * j);
        if (!etc)
        {
            out[i] = ((s ^ s << 1) & 0xAAAAAAAA) | ((s >> 1) & 0x55555555);
            continue;
        }
        const uint32_t t = (~s & 0xAAAAAAAA) | (~(s ^ s >> 1) & 0x55555555);
        uint32_t transposed = 0;
        uint32_t direct = 0;
        for (uint32_t y = 0; y < 4; ++y)
        {
            for (uint32_t x = 0; x < 4; ++x)
            {
                const uint32_t index = (t >> (2 * (4 * y + x))) & 3;
                const uint32_t pt = (4 * y + x + 8) & 15;
                const uint32_t pd = (4 * x + y + 8) & 15;
                transposed |= (index >> 1) << pt | (index & 1) << (16 + pt);
                direct |= (index >> 1) << pd | (index & 1) << (16 + pd);
            }
        }
        out[2 * i] = transposed;
        out[2 * i + 1] = direct;
    }
    model.Release();
    return ok;
}

bool DecodeAlphaEndpoints(CrunchDecodeContext& context)
{
    const CrunchSectionRange& section = context.header.alphaEndpoints;
    CrunchBitReader& bits = context.bitReader;
    const uint32_t n = section.count;
    if (!StartSection(context, section) || !context.alphaEndpoints.Resize(n))
        return false;
    PrefixCodeModel model = {};
    bool ok = bits.ReceiveModel(model) && !model.Empty();
    uint32_t a = 0, b = 0;
    for (uint32_t i = 0; ok && i < n; ++i)
    {
        a = (a + bits.DecodeSymbol(model)) & 255;
        b = (b + bits.DecodeSymbol(model)) & 255;
        context.alphaEndpoints.data[i] = uint16_t(a | b << 8);
    }
    model.Release();
    return ok;
}

bool DecodeAlphaSelectors(CrunchDecodeContext& context)
{
    const CrunchSectionRange& section = context.header.alphaSelectors;
    CrunchBitReader& bits = context.bitReader;
    const uint32_t n = section.count;
    const bool eac = context.header.format == kCrunchFormatETC2A;
    if (!StartSection(context, section) || !context.alphaSelectors.Resize(eac ? 6 * n : 3 * n))
        return false;
    PrefixCodeModel model = {};
    bool ok = bits.ReceiveModel(model) && !model.Empty();
    uint16_t* out = context.alphaSelectors.data;
    if (eac)
    {
        uint8_t running[8] = {};
        for (uint32_t sel = 0; ok && sel < n; ++sel)
        {
            uint8_t q[12] = {};
            uint32_t h = 0;
            for (uint32_t i = 0; i < 16; ++i)
            {
                if ((i & 1) == 0)
                {
                    running[i / 2] = uint8_t(running[i / 2] ^ bits.DecodeSymbol(model));
                    h = running[i / 2];
                }
                else
                {
                    h >>= 3;
                }
                const uint32_t v = h & 7;
                const uint32_t index = v < 4 ? v ^ 3 : v;
                const uint32_t x = i & 3;
                const uint32_t y = i >> 2;
                const uint32_t positions[2] = {3 * i, 48 + 3 * (4 * x + y)};
                for (uint32_t k : positions)
                {
                    for (uint32_t b = 0; b < 3; ++b)
                    {
                        const uint32_t bit = (index >> (2 - b)) & 1;
                        const uint32_t at = k + b;
                        q[at / 8] = uint8_t(q[at / 8] | bit << (7 - at % 8));
                    }
                }
            }
            for (uint32_t w = 0; w < 6; ++w)
                out[6 * sel + w] = uint16_t(q[2 * w] | q[2 * w + 1] << 8);
        }
        model.Release();
        return ok;
    }
    static const uint8_t kLinearToDxt5[8] = {0, 2, 3, 4, 5, 6, 7, 1};
    uint8_t pairs[64];
    for (uint32_t v = 0; v < 64; ++v)
        pairs[v] = uint8_t(kLinearToDxt5[v & 7] | kLinearToDxt5[v >> 3] << 3);
    uint32_t l0 = 0, l1 = 0;
    for (uint32_t sel = 0; ok && sel < n; ++sel)
    {
        uint32_t s0 = 0, s1 = 0;
        for (uint32_t j = 0; j < 24; j += 6)
        {
            l0 = (l0 ^ bits.DecodeSymbol(model) << j) & 0xFFFFFF;
            s0 |= uint32_t(pairs[(l0 >> j) & 63]) << j;
        }
        for (uint32_t j = 0; j < 24; j += 6)
        {
            l1 = (l1 ^ bits.DecodeSymbol(model) << j) & 0xFFFFFF;
            s1 |= uint32_t(pairs[(l1 >> j) & 63]) << j;
        }
        out[3 * sel] = uint16_t(s0);
        out[3 * sel + 1] = uint16_t((s0 >> 16) | (s1 << 8));
        out[3 * sel + 2] = uint16_t(s1 >> 8);
    }
    model.Release();
    return ok;
}

bool CreateContextTables(CrunchDecodeContext& context)
{
    const CrunchHeaderView& header = context.header;
    CrunchBitReader& bits = context.bitReader;
    if (header.tablesSize == 0 || !SectionInside(context, header.tablesOffset, header.tablesSize)
        || !bits.Start(context.data + header.tablesOffset, header.tablesSize))
        return false;
    const bool hasColor = header.colorEndpoints.count != 0;
    const bool hasAlpha = header.alphaEndpoints.count != 0;
    if (!hasColor && !hasAlpha)
        return false;
    if (!bits.ReceiveModel(context.referenceModel))
        return false;
    if (hasColor && !(bits.ReceiveModel(context.colorEndpointDeltaModel) && bits.ReceiveModel(context.colorSelectorModel)))
        return false;
    if (hasAlpha && !(bits.ReceiveModel(context.alphaEndpointDeltaModel) && bits.ReceiveModel(context.alphaSelectorModel)))
        return false;
    if (hasColor && !(DecodeColorEndpoints(context) && DecodeColorSelectors(context)))
        return false;
    if (hasAlpha && !(DecodeAlphaEndpoints(context) && DecodeAlphaSelectors(context)))
        return false;
    return true;
}

void StoreLE32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

void StoreLE16(uint8_t* p, uint16_t v)
{
    std::memcpy(p, &v, 2);
}

// Adds a coded delta to a running palette index, wrapping once; false when the
// result is still not below the palette size.
inline bool AddDelta(uint32_t& index, uint32_t delta, uint32_t paletteSize)
{
    index += delta;
    if (index >= paletteSize)
        index -= paletteSize;
    return index < paletteSize;
}

void WriteAlphaBlock(const CrunchDecodeContext& context, uint8_t* out, uint32_t endpoint, uint32_t selector)
{
    StoreLE16(out, context.alphaEndpoints.data[endpoint]);
    const uint16_t* words = context.alphaSelectors.data + 3 * selector;
    StoreLE16(out + 2, words[0]);
    StoreLE16(out + 4, words[1]);
    StoreLE16(out + 6, words[2]);
}

void WriteEtcColorBlock(uint8_t* out, uint32_t e0, uint32_t e1, uint32_t selectorBits, uint32_t flip)
{
    bool differential = true;
    for (uint32_t k = 0; k < 3; ++k)
    {
        const int32_t c0 = int32_t((e0 >> (8 * k)) & 0xFF);
        const int32_t c1 = int32_t((e1 >> (8 * k)) & 0xFF);
        if (c1 < c0 - 4 || c1 > c0 + 3)
            differential = false;
    }
    for (uint32_t k = 0; k < 3; ++k)
    {
        const uint32_t c0 = (e0 >> (8 * k)) & 0xFF;
        const uint32_t c1 = (e1 >> (8 * k)) & 0xFF;
        out[k] = differential ? uint8_t((c0 << 3) | ((c1 - c0) & 7)) : uint8_t(((c0 >> 1) << 4) | (c1 >> 1));
    }
    out[3] = uint8_t((e0 >> 24) << 5 | (e1 >> 24) << 2 | uint32_t(differential) << 1 | flip);
    StoreLE32(out + 4, selectorBits);
}

bool UnpackDxtLevel(CrunchDecodeContext& context, uint8_t** faces, uint32_t faceCount, uint32_t bx, uint32_t by, uint32_t pitch)
{
    const uint32_t format = context.header.format;
    const bool hasColor = format <= kCrunchFormatDXT5_AGBR;
    const bool hasAlpha0 = format >= kCrunchFormatDXT5;
    const bool hasAlpha1 = format == kCrunchFormatDXN_A2XY || format == kCrunchFormatDXN_ATI2;
    const uint32_t blockBytes = crnd_get_bytes_per_block(format);
    const uint32_t colorCount = context.colorEndpoints.size;
    const uint32_t colorSelectorCount = context.colorSelectors.size;
    const uint32_t alphaCount = context.alphaEndpoints.size;
    const uint32_t alphaSelectorCount = context.alphaSelectors.size / 3;
    if ((hasColor && (colorCount == 0 || colorSelectorCount == 0 || context.colorEndpointDeltaModel.Empty()
                         || context.colorSelectorModel.Empty()))
        || (hasAlpha0 && (alphaCount == 0 || alphaSelectorCount == 0 || context.alphaEndpointDeltaModel.Empty()
                             || context.alphaSelectorModel.Empty())))
        return false;

    CrunchBitReader& bits = context.bitReader;
    CrunchBlockColumn* columns = context.blockColumns.data;
    const uint32_t gridX = (bx + 1) & ~1u;
    const uint32_t gridY = (by + 1) & ~1u;
    uint32_t c = 0, a0 = 0, a1 = 0;
    for (uint32_t f = 0; f < faceCount; ++f)
    {
        for (uint32_t y = 0; y < gridY; ++y)
        {
            uint8_t* row = faces[f] + size_t(y) * pitch;
            uint32_t group = 0;
            for (uint32_t x = 0; x < gridX; ++x)
            {
                CrunchBlockColumn& column = columns[x];
                uint32_t reference;
                if ((y & 1) == 0)
                {
                    if ((x & 1) == 0)
                        group = bits.DecodeSymbol(context.referenceModel);
                    reference = group & 3;
                    column.reference = uint16_t((group >> 2) & 3);
                    group >>= 4;
                }
                else
                {
                    reference = column.reference;
                }
                if (reference == 0)
                {
                    if (hasColor && !AddDelta(c, bits.DecodeSymbol(context.colorEndpointDeltaModel), colorCount))
                        return false;
                    if (hasAlpha0 && !AddDelta(a0, bits.DecodeSymbol(context.alphaEndpointDeltaModel), alphaCount))
                        return false;
                    if (hasAlpha1 && !AddDelta(a1, bits.DecodeSymbol(context.alphaEndpointDeltaModel), alphaCount))
                        return false;
                    column.colorIndex = uint16_t(c);
                    column.alphaIndex0 = uint16_t(a0);
                    column.alphaIndex1 = uint16_t(a1);
                }
                else if (reference == 1)
                {
                    column.colorIndex = uint16_t(c);
                    column.alphaIndex0 = uint16_t(a0);
                    column.alphaIndex1 = uint16_t(a1);
                }
                else
                {
                    c = column.colorIndex;
                    a0 = column.alphaIndex0;
                    a1 = column.alphaIndex1;
                    // Column fields hold this context's own indices; checked all the same,
                    // as every index is before it addresses a palette.
                    if ((hasColor && c >= colorCount) || (hasAlpha0 && a0 >= alphaCount) || (hasAlpha1 && a1 >= alphaCount))
                        return false;
                }
                uint32_t colorSelector = 0, alphaSelector0 = 0, alphaSelector1 = 0;
                if (hasColor)
                    colorSelector = bits.DecodeSymbol(context.colorSelectorModel);
                if (hasAlpha0)
                    alphaSelector0 = bits.DecodeSymbol(context.alphaSelectorModel);
                if (hasAlpha1)
                    alphaSelector1 = bits.DecodeSymbol(context.alphaSelectorModel);
                if ((hasColor && colorSelector >= colorSelectorCount) || (hasAlpha0 && alphaSelector0 >= alphaSelectorCount)
                    || (hasAlpha1 && alphaSelector1 >= alphaSelectorCount))
                    return false;
                if (x >= bx || y >= by)
                    continue;
                uint8_t* out = row + size_t(x) * blockBytes;
                if (hasAlpha0)
                {
                    WriteAlphaBlock(context, out, a0, alphaSelector0);
                    out += 8;
                }
                if (hasAlpha1)
                    WriteAlphaBlock(context, out, a1, alphaSelector1);
                if (hasColor)
                {
                    StoreLE32(out, context.colorEndpoints.data[c]);
                    StoreLE32(out + 4, context.colorSelectors.data[colorSelector]);
                }
            }
        }
    }
    return true;
}

bool UnpackEtcLevel(CrunchDecodeContext& context, uint8_t** faces, uint32_t faceCount, uint32_t bx, uint32_t by, uint32_t pitch)
{
    const bool hasAlpha = context.header.format == kCrunchFormatETC2A;
    const uint32_t blockBytes = hasAlpha ? 16 : 8;
    const uint32_t colorCount = context.colorEndpoints.size;
    const uint32_t colorSelectorCount = context.colorSelectors.size / 2;
    const uint32_t alphaCount = context.alphaEndpoints.size;
    const uint32_t alphaSelectorCount = context.alphaSelectors.size / 6;
    if (colorCount == 0 || colorSelectorCount == 0 || context.colorEndpointDeltaModel.Empty() || context.colorSelectorModel.Empty()
        || (hasAlpha && (alphaCount == 0 || alphaSelectorCount == 0 || context.alphaEndpointDeltaModel.Empty()
                            || context.alphaSelectorModel.Empty())))
        return false;

    CrunchBitReader& bits = context.bitReader;
    CrunchBlockColumn* columns = context.blockColumns.data;
    const uint32_t gridX = (bx + 1) & ~1u;
    const uint32_t gridY = (by + 1) & ~1u;
    uint32_t c = 0, a0 = 0, dc = 0, da = 0;
    for (uint32_t f = 0; f < faceCount; ++f)
    {
        for (uint32_t y = 0; y < gridY; ++y)
        {
            uint8_t* row = faces[f] + size_t(y) * pitch;
            for (uint32_t x = 0; x < gridX; ++x)
            {
                CrunchBlockColumn& column = columns[2 * x];
                CrunchBlockColumn& diagonal = columns[2 * x + 1];
                uint32_t reference;
                if ((y & 1) == 0)
                {
                    const uint32_t group = bits.DecodeSymbol(context.referenceModel);
                    reference = (group & 3) | ((group >> 2) & 12);
                    column.reference = uint16_t(((group >> 2) & 3) | ((group >> 4) & 12));
                }
                else
                {
                    reference = column.reference;
                }
                const uint32_t source = reference & 3;
                const uint32_t second = reference >> 2;
                const uint32_t flip = (reference & 8) == 0 ? 1 : 0;
                if (source == 0)
                {
                    if (!AddDelta(c, bits.DecodeSymbol(context.colorEndpointDeltaModel), colorCount))
                        return false;
                    if (hasAlpha && !AddDelta(a0, bits.DecodeSymbol(context.alphaEndpointDeltaModel), alphaCount))
                        return false;
                }
                else if (source == 2)
                {
                    c = column.colorIndex;
                    a0 = column.alphaIndex0;
                }
                else if (source == 3)
                {
                    c = dc;
                    a0 = da;
                }
                column.colorIndex = uint16_t(c);
                column.alphaIndex0 = uint16_t(a0);
                if (c >= colorCount || (hasAlpha && a0 >= alphaCount))
                    return false;
                const uint32_t colorSelector = bits.DecodeSymbol(context.colorSelectorModel);
                const uint32_t alphaSelector = hasAlpha ? bits.DecodeSymbol(context.alphaSelectorModel) : 0;
                if (colorSelector >= colorSelectorCount || (hasAlpha && alphaSelector >= alphaSelectorCount))
                    return false;
                const uint32_t e0 = context.colorEndpoints.data[c];
                if (second != 0 && !AddDelta(c, bits.DecodeSymbol(context.colorEndpointDeltaModel), colorCount))
                    return false;
                const uint32_t e1 = context.colorEndpoints.data[c];
                dc = diagonal.colorIndex;
                diagonal.colorIndex = uint16_t(c);
                if (hasAlpha)
                {
                    da = diagonal.alphaIndex0;
                    diagonal.alphaIndex0 = uint16_t(a0);
                }
                if (x >= bx || y >= by)
                    continue;
                uint8_t* out = row + size_t(x) * blockBytes;
                if (hasAlpha)
                {
                    StoreLE16(out, context.alphaEndpoints.data[a0]);
                    const uint16_t* words = context.alphaSelectors.data + 6 * alphaSelector + (flip != 0 ? 3 : 0);
                    StoreLE16(out + 2, words[0]);
                    StoreLE16(out + 4, words[1]);
                    StoreLE16(out + 6, words[2]);
                    out += 8;
                }
                WriteEtcColorBlock(out, e0, e1, context.colorSelectors.data[2 * colorSelector + flip], flip);
            }
        }
    }
    return true;
}
} // namespace

CrunchDecodeContext* crnd_create_context(const void* data, uint32_t size)
{
    if (data == nullptr || size < 62)
        return nullptr;
    void* memory = crnd_malloc(sizeof(CrunchDecodeContext));
    if (memory == nullptr)
        return nullptr;
    std::memset(memory, 0, sizeof(CrunchDecodeContext));
    CrunchDecodeContext* context = static_cast<CrunchDecodeContext*>(memory);
    context->tag = kCrunchContextTag;
    context->data = static_cast<const uint8_t*>(data);
    context->dataSize = size;
    if (!CrunchHeaderValid(data, size))
    {
        crnd_destroy_context(context);
        return nullptr;
    }
    context->header = ReadCrunchHeader(data);
    if (!CreateContextTables(*context))
    {
        crnd_destroy_context(context);
        return nullptr;
    }
    return context;
}

bool crnd_unpack_level_data(CrunchDecodeContext* context, const void* levelData, uint32_t levelSize, void** destinations,
    uint32_t dstSize, uint32_t rowPitch, uint32_t level)
{
    if (context == nullptr || context->tag != kCrunchContextTag || levelData == nullptr || destinations == nullptr
        || level >= kCrunchMaxLevels)
        return false;
    const CrunchHeaderView& header = context->header;
    const uint32_t format = header.format;
    if (format == kCrunchFormatDXT3 || format >= kCrunchFormatCount)
        return false;
    const uint32_t w = header.width >> level != 0 ? header.width >> level : 1;
    const uint32_t h = header.height >> level != 0 ? header.height >> level : 1;
    const uint32_t bx = (w + 3) / 4;
    const uint32_t by = (h + 3) / 4;
    const uint32_t blockBytes = crnd_get_bytes_per_block(format);
    const uint32_t rowBytes = bx * blockBytes;
    if (rowPitch == 0)
        rowPitch = rowBytes;
    else if (rowPitch < rowBytes || (rowPitch & 3) != 0)
        return false;
    if (uint64_t(by) * rowPitch > dstSize || levelSize == 0)
        return false;
    for (uint32_t f = 0; f < header.faces; ++f)
    {
        if (destinations[f] == nullptr)
            return false;
    }
    if (!context->bitReader.Start(static_cast<const uint8_t*>(levelData), levelSize))
        return false;
    const bool etc = IsEtcFormat(format);
    const uint32_t gridX = (bx + 1) & ~1u;
    const uint32_t columnsNeeded = etc ? 2 * gridX : gridX;
    if (context->blockColumns.size < columnsNeeded && !context->blockColumns.Resize(columnsNeeded))
        return false;
    if (context->referenceModel.Empty())
        return false;
    uint8_t** faces = reinterpret_cast<uint8_t**>(destinations);
    return etc ? UnpackEtcLevel(*context, faces, header.faces, bx, by, rowPitch)
               : UnpackDxtLevel(*context, faces, header.faces, bx, by, rowPitch);
}

bool crnd_destroy_context(CrunchDecodeContext* context)
{
    if (context == nullptr || context->tag != kCrunchContextTag)
        return false;
    context->tag = 0;
    context->blockColumns.Release();
    context->colorEndpoints.Release();
    context->colorSelectors.Release();
    context->alphaEndpoints.Release();
    context->alphaSelectors.Release();
    context->referenceModel.Release();
    context->colorEndpointDeltaModel.Release();
    context->alphaEndpointDeltaModel.Release();
    context->colorSelectorModel.Release();
    context->alphaSelectorModel.Release();
    crnd_free(context);
    return true;
}
} // namespace crnd
