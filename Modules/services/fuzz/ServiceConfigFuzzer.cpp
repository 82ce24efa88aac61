// libFuzzer target: bytes as a downloaded configuration document, dispatched by
// section to the connect section, the remote settings store, the analytics section and
// performance reporting's section, as the connect client does on its worker; and the same bytes as a stored "values"
// text, read into the persisted record and searched for an earlier run's user id. A
// record read from any text must save to a text that reads back to the same record.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (a persisted record and a session header saved by their writers, and
// configuration documents built with the JSON writer) instead of fuzzing.

#include "Modules/services/analytics/AnalyticsManager.h"
#include "Modules/services/connect/ConfigSectionRegistry.h"
#include "Modules/services/connect/ConnectConfig.h"
#include "Modules/services/connect/PersistedAppInfo.h"
#include "Modules/services/connect/RemoteSettingsStore.h"
#include "Modules/services/performance/PerformanceReportingManager.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/json/JSONTransfer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
void Fail(const char* what)
{
    std::fprintf(stderr, "service config fuzzer: %s\n", what);
    std::abort();
}

bool WriteWhole(const std::string& path, const EngineString& text)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool ok = std::fwrite(text.c_str(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && ok;
}

// A configuration document with every section the services read.
EngineString MakeConfigDocument(bool enabled, int32_t protocol)
{
    JSONWriteTransfer writer(0);
    writer.TransferWith("connect", 0, [&] {
        writer.Transfer(enabled, "enabled");
        writer.Transfer(protocol, "protocol_version");
        EngineString endpoint("https://collector.invalid/v1/events");
        writer.Transfer(endpoint, "events_end_point");
        writer.TransferWith("session", 0, [&] {
            int32_t resume = 1800;
            writer.Transfer(resume, "resume_timeout_in_sec");
            writer.TransferWith("grouping", 0, [&] {
                uint32_t group = 30;
                writer.Transfer(group, "max_num_in_group");
            });
        });
    });
    writer.TransferWith("prefs", 0, [&] {
        int32_t level = 3;
        writer.Transfer(level, "level");
        double speed = 1.5;
        writer.Transfer(speed, "speed");
        EngineString name("blue");
        writer.Transfer(name, "theme");
    });
    writer.TransferWith("performance", 0, [&] { writer.Transfer(enabled, "enabled"); });
    writer.TransferWith("analytics", 0, [&] {
        writer.Transfer(enabled, "enabled");
        writer.TransferWith("events", 0, [&] {
            writer.TransferWith("custom_event", 0, [&] {
                uint32_t limit = 100;
                writer.Transfer(limit, "max_event_per_hour");
            });
        });
    });
    EngineString text;
    writer.OutputToString(text);
    return text;
}

int WriteSeedCorpus(const std::string& folder)
{
    PersistedAnalyticsAppInfo record;
    record.configEtag = "\"v7\"";
    record.engineVer = "0.1.0";
    record.appVer = "1.2";
    record.appInfoHash = 123456789u;
    record.appInstalled = true;
    record.customEventTime = 1700000000000ull;
    record.customEventCount = 12;
    EngineString values;
    PersistedState::SaveToText(record, values);
    CommonHeaderFields header;
    header.appId = "local.0123456789abcdef0123456789abcdef";
    header.userId = "7798a74f9db49495aaf08ba8cce9057f";
    header.sessionId = 42;
    header.platform = "LinuxPlayer";
    EngineString wrapped;
    header.ToWrappedText("common", wrapped);
    bool ok = WriteWhole(folder + "/values.json", values);
    ok = WriteWhole(folder + "/header.json", wrapped) && ok;
    ok = WriteWhole(folder + "/config.json", MakeConfigDocument(true, 2)) && ok;
    ok = WriteWhole(folder + "/config-disabled.json", MakeConfigDocument(false, -1)) && ok;
    return ok ? 0 : 1;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartFuzzRuntime();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const EngineString text(reinterpret_cast<const char*>(data), size);

    ConfigSectionRegistry* const registry = ConfigSectionRegistry::Create();
    ConnectConfigHolder holder;
    holder.Register(*registry);
    RemoteSettingsStore store;
    store.Register(registry);
    AnalyticsService analytics(nullptr);
    registry->Register(EngineString("analytics"), &AnalyticsService::OnAnalyticsConfig, &analytics);
    PerformanceConfigHolder performance;
    performance.Register(*registry);
    registry->Dispatch(text);
    dynamic_array<EngineString> keys(kMemTempAlloc);
    store.GetKeys(keys);
    if (keys.size() != store.Count())
        Fail("the remote settings' keys and count differ");
    for (const EngineString& key : keys)
    {
        if (!store.HasKey(key))
            Fail("a listed remote setting is missing");
        store.GetString(key, EngineString());
    }
    analytics.GetConfig();
    registry->Unregister(EngineString("analytics"), reinterpret_cast<void*>(&AnalyticsService::OnAnalyticsConfig), &analytics);
    performance.Unregister(*registry);
    store.Unregister(registry);
    holder.Unregister(*registry);
    registry->Release();

    PersistedAnalyticsAppInfo record;
    if (PersistedState::LoadFromText(record, text))
    {
        EngineString saved;
        PersistedState::SaveToText(record, saved);
        PersistedAnalyticsAppInfo again;
        PersistedState::LoadFromText(again, saved);
        EngineString savedAgain;
        PersistedState::SaveToText(again, savedAgain);
        if (saved != savedAgain)
            Fail("a saved record does not read back to itself");
    }
    ExtractStoredUserId(text.c_str(), text.size());
    return 0;
}
