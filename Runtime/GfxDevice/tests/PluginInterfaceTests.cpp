#include "Runtime/GfxDevice/PluginInterfaces.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
void NoRenderingEvent(int32_t, void*) {}
bool NoRenderingQuery(int32_t) { return false; }

size_t CountRenderingExtensionsOf(void* plugin)
{
    size_t count = 0;
    const RenderingExtensionEntry* entries = GetRenderingExtensions(count);
    return size_t(std::count_if(entries, entries + count, [plugin](const RenderingExtensionEntry& e) { return e.plugin == plugin; }));
}
} // namespace

TEST(PluginInterfaceRegistryTest, TheFirstInterfaceOfAKeyStaysAndBothLookupsAgree)
{
    PluginInterfaceRegistryTable* registry = GetPluginInterfaceRegistry();
    ASSERT_NE(nullptr, registry);
    int first = 0;
    int second = 0;
    int neighbour = 0;
    const PluginInterfaceGUID key = {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};
    // Keys order by the high half first: a key sharing only one half is another key.
    const PluginInterfaceGUID sameLow = {0x0123456789ABCDEEull, 0xFEDCBA9876543210ull};
    registry->AddInterface(&key, &first);
    registry->AddInterfaceByHalves(key.high, key.low, &second);
    registry->AddInterfaceByHalves(sameLow.high, sameLow.low, &neighbour);
    EXPECT_EQ(&first, registry->FindInterface(&key));
    EXPECT_EQ(&first, registry->FindInterfaceByHalves(key.high, key.low));
    EXPECT_EQ(&neighbour, registry->FindInterface(&sameLow));
    EXPECT_EQ(nullptr, registry->FindInterfaceByHalves(key.high, key.low + 1));
    EXPECT_EQ(nullptr, registry->FindInterfaceByHalves(key.low, key.high));
}

TEST(PluginInterfaceRegistryTest, ARenderingExtensionNeedsAtLeastOneEntry)
{
    int plugins[3];
    RegisterRenderingExtension(&plugins[0], nullptr, nullptr);
    RegisterRenderingExtension(&plugins[1], nullptr, NoRenderingQuery);
    RegisterRenderingExtension(&plugins[2], NoRenderingEvent, nullptr);
    EXPECT_EQ(0u, CountRenderingExtensionsOf(&plugins[0]));
    EXPECT_EQ(1u, CountRenderingExtensionsOf(&plugins[1]));
    EXPECT_EQ(1u, CountRenderingExtensionsOf(&plugins[2]));
    size_t count = 0;
    const RenderingExtensionEntry* entries = GetRenderingExtensions(count);
    ASSERT_GE(count, 2u);
    // Registration order is kept.
    EXPECT_EQ(&plugins[1], entries[count - 2].plugin);
    EXPECT_EQ(&plugins[2], entries[count - 1].plugin);
    EXPECT_EQ(NoRenderingQuery, entries[count - 2].query);
}
