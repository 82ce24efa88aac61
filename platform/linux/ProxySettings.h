#pragma once

#include "Runtime/utilities/EngineString.h"

// The proxy the environment names for a URL: HTTP_PROXY (else http_proxy) for
// "http://" URLs, HTTPS_PROXY (else https_proxy) for "https://" ones. The address is
// the value without its "user:password@" part, which becomes the credentials (empty
// without one). False for other URLs, when no variable is set, or for a value without
// "://". Any thread; reads the environment each time.
bool GetPlatformProxyForUrl(const char* url, EngineString& address, EngineString& credentials);
