#include "Modules/video/playback/VideoMediaKind.h"

#include "Modules/video/playback/VideoMediaInfo.h"
#include "Runtime/utilities/StringUtilities.h"

#include <cstring>
#include <string>

namespace
{
std::string LowerAscii(std::string text)
{
    for (char& c : text)
        c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    return text;
}

// The text after the last "." of the last path component; empty without one.
std::string ExtensionOf(const char* path, bool cutQuery)
{
    const char* slash = std::strrchr(path, '/');
    const char* component = slash != nullptr ? slash + 1 : path;
    const char* dot = std::strrchr(component, '.');
    if (dot == nullptr)
        return std::string();
    std::string extension(dot + 1);
    if (cutQuery)
    {
        const size_t query = extension.rfind('?');
        if (query != std::string::npos)
            extension.resize(query);
    }
    return LowerAscii(extension);
}

} // namespace

int32_t GetVideoMediaFormat(const char* path)
{
    if (path == nullptr)
        return kVideoMediaFormatUndetermined;
    const std::string extension = ExtensionOf(path, true);
    static const char* const kPlatform[] = {"mov", "dv", "mp4", "m4v", "mpg", "mpeg"};
    for (const char* known : kPlatform)
    {
        if (extension == known)
            return kVideoMediaFormatPlatform;
    }
    if (extension == "ogv")
        return kVideoMediaFormatOgg;
    if (extension == "vp8" || extension == "webm" || extension == "resource")
        return kVideoMediaFormatWebM;
    if (!HasURLScheme(path) || LowerAscii(std::string(path, strnlen(path, 7))) == "file://")
        return kVideoMediaFormatUndetermined;
    // A network URL of unknown type is left to a platform framework.
    return kVideoMediaFormatPlatform;
}

bool CanPlayVideoMedia(const char* path)
{
    return GetVideoMediaFormat(path) == kVideoMediaFormatWebM;
}

bool IsKnownVideoMediaPath(const char* path)
{
    if (path == nullptr)
        return false;
    if (ExtensionOf(path, false) == "resource")
        return false;
    return GetVideoMediaFormat(path) != kVideoMediaFormatUndetermined;
}
