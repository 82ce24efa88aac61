#include "platform/linux/ProxySettings.h"

#include <cstdlib>
#include <cstring>

namespace
{
const char* ProxyVariableFor(const char* url)
{
    const char* upper = nullptr;
    const char* lower = nullptr;
    if (strncmp(url, "http://", 7) == 0)
    {
        upper = "HTTP_PROXY";
        lower = "http_proxy";
    }
    else if (strncmp(url, "https://", 8) == 0)
    {
        upper = "HTTPS_PROXY";
        lower = "https_proxy";
    }
    else
        return nullptr;
    const char* value = getenv(upper);
    return value != nullptr ? value : getenv(lower);
}
} // namespace

bool GetPlatformProxyForUrl(const char* url, EngineString& address, EngineString& credentials)
{
    if (url == nullptr)
        return false;
    const char* value = ProxyVariableFor(url);
    if (value == nullptr)
        return false;
    const char* scheme = strstr(value, "://");
    if (scheme == nullptr)
        return false;
    const char* hostStart = scheme + 3;
    const char* at = strchr(hostStart, '@');
    if (at == nullptr)
    {
        address.assign(value);
        credentials.assign("", 0);
        return true;
    }
    address.assign(value, size_t(hostStart - value));
    address.append(at + 1);
    credentials.assign(hostStart, size_t(at - hostStart));
    return true;
}
