#include "platform/linux/ProxySettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
const char* const kVariables[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy"};

// Sets exactly the given variables for the test's duration.
struct ProxyEnvironment
{
    explicit ProxyEnvironment(const char* const values[4])
    {
        for (int i = 0; i < 4; ++i)
        {
            const char* old = getenv(kVariables[i]);
            had[i] = old != nullptr;
            saved[i] = old != nullptr ? old : "";
            if (values[i] != nullptr)
                setenv(kVariables[i], values[i], 1);
            else
                unsetenv(kVariables[i]);
        }
    }
    ~ProxyEnvironment()
    {
        for (int i = 0; i < 4; ++i)
        {
            if (had[i])
                setenv(kVariables[i], saved[i].c_str(), 1);
            else
                unsetenv(kVariables[i]);
        }
    }
    bool had[4];
    std::string saved[4];
};
} // namespace

TEST(PlatformProxy, TheSchemesVariableGivesAddressAndCredentials)
{
    struct Case
    {
        const char* values[4]; // HTTP_PROXY, http_proxy, HTTPS_PROXY, https_proxy
        const char* url;
        bool found;
        const char* address;
        const char* credentials;
    };
    const Case cases[] = {
        {{"http://proxy:3128", nullptr, nullptr, nullptr}, "http://a/", true, "http://proxy:3128", ""},
        {{nullptr, "http://lower:1", nullptr, nullptr}, "http://a/", true, "http://lower:1", ""},
        {{"http://upper:1", "http://lower:1", nullptr, nullptr}, "http://a/", true, "http://upper:1", ""},
        {{"http://u:p@proxy:3128", nullptr, nullptr, nullptr}, "http://a/", true, "http://proxy:3128", "u:p"},
        {{"http://proxy:3128", nullptr, nullptr, nullptr}, "https://a/", false, "", ""},
        {{nullptr, nullptr, nullptr, "http://secure:2"}, "https://a/", true, "http://secure:2", ""},
        {{"proxy:3128", nullptr, nullptr, nullptr}, "http://a/", false, "", ""},
        {{"http://proxy:3128", nullptr, nullptr, nullptr}, "HTTP://a/", false, "", ""},
        {{"http://proxy:3128", nullptr, nullptr, nullptr}, "file:///a", false, "", ""},
        {{nullptr, nullptr, nullptr, nullptr}, "http://a/", false, "", ""},
    };
    for (const Case& c : cases)
    {
        ProxyEnvironment environment(c.values);
        EngineString address;
        EngineString credentials;
        EXPECT_EQ(c.found, GetPlatformProxyForUrl(c.url, address, credentials)) << c.url << " " << (c.values[0] ? c.values[0] : "");
        if (c.found)
        {
            EXPECT_STREQ(c.address, address.c_str());
            EXPECT_STREQ(c.credentials, credentials.c_str());
        }
    }
}
