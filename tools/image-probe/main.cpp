// image-probe: decodes a PNG or JPG file (chosen by its first byte) the way texture
// loading does, bottom row first, and prints "WxH format=N crc32=XXXXXXXX" (the CRC-32
// of the pixel bytes as held); with --out it encodes the decoded image again by the
// output's extension (.png, .jpg or .exr). Bytes it cannot decode print "decode
// failed" and exit 1.
//   image-probe FILE [--format N] [--out OUT] [--quality Q] [--exr-flags F]
#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImageDecoder.h"
#include "Runtime/textures/ImageEncoders.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Returns the status so that a caller can write "return Usage();". 2 marks a bad command line, an
// unreadable input or an unknown output extension; a failed decode or encode gives 1.
int Usage()
{
    fprintf(stderr, "usage: image-probe FILE [--format N] [--out OUT] [--quality Q] [--exr-flags F]\n");
    return 2;
}

// Appends to bytes and does not clear it first. fread gives 0 both at the end and on an error, so
// ferror tells the two apart. An empty file counts as read and leaves bytes empty.
bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr)
        return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    const bool ok = ferror(file) == 0;
    fclose(file);
    return ok;
}

// The length test comes first: without it text.size() - n would wrap round for a text shorter than
// the suffix. Case counts, so "a.PNG" does not end with ".png".
bool EndsWith(const std::string& text, const char* suffix)
{
    const size_t n = strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The whole text must be a number: "12x" stops at the x and is refused, as is an empty text.
// strtol clamps an overflowing number to the ends of long, which the range test then refuses.
// value is overwritten even when the result is false.
bool ParseInt(const char* text, long minimum, long maximum, long& value)
{
    char* end = nullptr;
    value = strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= minimum && value <= maximum;
}
} // namespace

// The usage with every option, one line each (--help prints it).
const char kHelp[] =
    "usage: image-probe FILE [--format N] [--out OUT] [--quality Q] [--exr-flags F]\n"
    "Decodes a PNG or JPG file as texture loading does and prints \"WxH format=N crc32=XXXXXXXX\";\n"
    "\"decode failed\" (status 1) for bytes it cannot decode.\n"
    "  --format N                      decode into texture format N (1..2000)\n"
    "  --out OUT                       encode the decoded image again by OUT's extension\n"
    "                                  (.png, .jpg or .exr)\n"
    "  --quality Q                     the JPG quality (1..100, default 75)\n"
    "  --exr-flags F                   the EXR writer's flags (0..15)\n"
    "  --help                          this text\n";

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--help") == 0)
            return fputs(kHelp, stdout) < 0 ? 1 : 0;
    if (argc < 2)
        return Usage();
    const char* input = argv[1];
    // -1 means that no --format was given; ParseInt's minimum of 1 keeps the user from entering
    // it.
    long format = -1, quality = 75, exrFlags = 0;
    std::string output;
    for (int i = 2; i < argc; ++i)
    {
        const std::string option = argv[i];
        // Each option handled here takes a value, so a last argument standing alone is an error
        // whatever its name.
        if (i + 1 >= argc)
            return Usage();
        const char* value = argv[++i];
        if (option == "--format")
        {
            if (!ParseInt(value, 1, 2000, format))
                return Usage();
        }
        else if (option == "--quality")
        {
            if (!ParseInt(value, 1, 100, quality))
                return Usage();
        }
        else if (option == "--exr-flags")
        {
            if (!ParseInt(value, 0, 15, exrFlags))
                return Usage();
        }
        else if (option == "--out")
        {
            output = value;
        }
        else
        {
            return Usage();
        }
    }

    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(input, bytes))
    {
        fprintf(stderr, "cannot read %s\n", input);
        return 2;
    }
    // 0x89 is the first byte of the PNG signature. Any other first byte, and an empty file, goes
    // to the JPG decoder, which then has to report the failure.
    const bool isPNG = !bytes.empty() && bytes[0] == 0x89;
    std::unique_ptr<ImageDecoder> decoder;
    if (isPNG)
        decoder.reset(new PNGImageDecoder());
    else
        decoder.reset(new JPGImageDecoder());
    if (format < 0)
        format = isPNG ? 5 : 3;
    decoder->OpenMemory(bytes.data(), bytes.size());
    const uint32_t width = decoder->GetWidth(), height = decoder->GetHeight();
    const uint32_t bytesPerPixel = GetBytesPerPixel(TextureFormat(format));
    // The texture size limit keeps the pixel buffer within reason for any header.
    if (decoder->IsFailed() || bytesPerPixel == 0 || width > 16384 || height > 16384)
    {
        printf("decode failed\n");
        return 1;
    }
    Image image{int32_t(width), int32_t(height), TextureFormat(format)};
    // Without a pixel buffer there is nothing for ReadImage to fill, so this ends like a failed
    // decode.
    if (image.GetImageData() == nullptr)
    {
        printf("decode failed\n");
        return 1;
    }
    decoder->ReadImage(image.GetImageData(), image.GetRowBytes(), true, TextureFormat(format));
    // Asked a second time because a file with a good header can still fail while its pixels are
    // read.
    if (decoder->IsFailed())
    {
        printf("decode failed\n");
        return 1;
    }
    // Widened before multiplying: 16384 rows of 16384 pixels at 16 bytes make 4294967296 bytes,
    // one more than 32 bits can hold. crc32_z takes a size_t length for the same reason.
    const size_t size = size_t(image.GetRowBytes()) * height;
    const uLong crc = crc32_z(crc32(0, Z_NULL, 0), image.GetImageData(), size);
    printf("%ux%u format=%ld crc32=%08lX\n", width, height, format, crc);

    if (output.empty())
        return 0;
    dynamic_array<uint8_t> encoded;
    bool ok;
    // The extension is looked at only now, so an unknown one still prints the CRC line before
    // ending with 2. The quality reaches only the JPG encoder and the flags only the EXR one.
    if (EndsWith(output, ".png"))
        ok = ConvertImageToPNGBuffer(image, encoded);
    else if (EndsWith(output, ".jpg"))
        ok = ConvertImageToJPGBuffer(image, encoded, int32_t(quality));
    else if (EndsWith(output, ".exr"))
        ok = ConvertImageToEXRBuffer(image, encoded, uint32_t(exrFlags));
    else
    {
        fprintf(stderr, "unknown output extension: %s\n", output.c_str());
        return 2;
    }
    // The output is opened only after a successful encode, so a failed one leaves an existing file
    // as it was.
    FILE* file = ok ? fopen(output.c_str(), "wb") : nullptr;
    if (file == nullptr || fwrite(encoded.data(), 1, encoded.size(), file) != encoded.size())
    {
        if (file != nullptr)
            fclose(file);
        fprintf(stderr, "encode failed\n");
        return 1;
    }
    // Buffered bytes may reach the disk only in fclose, so its failure counts as a failed write.
    return fclose(file) == 0 ? 0 : 1;
}
