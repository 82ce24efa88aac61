/*
 * Holds the project-wide switches and addresses of the connected services and hooks the module
 * into the engine. One manager object embeds five service blocks and keeps a list of pointers to
 * them, so construction, reset and destruction can walk them uniformly while serialization names
 * each block in a fixed order. The free accessors find the manager in its slot and hand out
 * addresses inside it, so a block pointer lives only as long as the manager. Registering the
 * module adds the type, then the callbacks for bindings, start-up and clean-up; start-up creates
 * the player session before the connect client, and clean-up reverses that.
 */
#include "Modules/services/connect/ConnectSettings.h"

#include "Modules/services/connect/ConnectBindings.h"
#include "Modules/services/connect/ConnectModule.h"
#include "Modules/services/connect/ConnectClient.h"
#include "Modules/services/connect/PlayerSession.h"

#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

TypeRecord QuarnConnectSettings::s_TypeRecord;

namespace
{
// The switches the analytics and the ads blocks store first, in this order, and their
// values after Reset.
template<class TransferFunction>
void TransferServiceSwitches(TransferFunction& transfer, bool& enabled, bool& initializeOnStartup, bool& testMode)
{
    transfer.Transfer(enabled, "m_Enabled");
    transfer.Transfer(initializeOnStartup, "m_InitializeOnStartup");
    transfer.Transfer(testMode, "m_TestMode");
    // The padding after the three switches is part of the stored layout; without it whatever
    // follows would be read from a different position in a binary stream.
    transfer.Align();
}

// All three parameters are bool references, so swapped arguments still compile; keep the order of
// the call sites. The values match the member initializers, which makes a reset block equal to a
// new one in these fields.
void ResetServiceSwitches(bool& enabled, bool& initializeOnStartup, bool& testMode)
{
    enabled = false;
    initializeOnStartup = true;
    testMode = false;
}
} // namespace

// The two URLs are stored before the switch, although the class declares the switch first; the
// stored order is the one that counts.
template<class TransferFunction>
void CrashReportingSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_EventUrl, "m_EventUrl");
    transfer.Transfer(m_NativeEventUrl, "m_NativeEventUrl");
    transfer.Transfer(m_Enabled, "m_Enabled");
    transfer.Align();
}

// The template body is visible only in this source file, so the forms other files link against
// have to be instantiated here. The same holds for each block below.
QUARN_INSTANTIATE_TRANSFERS(CrashReportingSettings);

template<class TransferFunction>
void QuarnPurchasingSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Enabled, "m_Enabled");
    transfer.Transfer(m_TestMode, "m_TestMode");
    transfer.Align();
}

QUARN_INSTANTIATE_TRANSFERS(QuarnPurchasingSettings);

template<class TransferFunction>
void QuarnAnalyticsSettings::Transfer(TransferFunction& transfer)
{
    TransferServiceSwitches(transfer, m_Enabled, m_InitializeOnStartup, m_TestMode);
    transfer.Transfer(m_TestEventUrl, "m_TestEventUrl");
    transfer.Transfer(m_TestConfigUrl, "m_TestConfigUrl");
    transfer.Align();
}

QUARN_INSTANTIATE_TRANSFERS(QuarnAnalyticsSettings);

// Touches the switches only: both test URLs keep their values across a reset.
void QuarnAnalyticsSettings::Reset()
{
    ResetServiceSwitches(m_Enabled, m_InitializeOnStartup, m_TestMode);
}

template<class TransferFunction>
void QuarnAdsSettings::Transfer(TransferFunction& transfer)
{
    TransferServiceSwitches(transfer, m_Enabled, m_InitializeOnStartup, m_TestMode);
    transfer.Transfer(m_GameId, "m_GameId");
}

QUARN_INSTANTIATE_TRANSFERS(QuarnAdsSettings);

// Unlike the analytics block, which keeps its strings, this one also empties its game id.
void QuarnAdsSettings::Reset()
{
    ResetServiceSwitches(m_Enabled, m_InitializeOnStartup, m_TestMode);
    m_GameId.clear();
}

template<class TransferFunction>
void PerformanceReportingSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Enabled, "m_Enabled");
    transfer.Align();
}

QUARN_INSTANTIATE_TRANSFERS(PerformanceReportingSettings);

// Lists the embedded blocks and tells each one who owns it. The list holds plain pointers to
// members of this object, so it owns nothing and must never be used to delete a block.
QuarnConnectSettings::QuarnConnectSettings(MemoryLabel label, CreationMode mode)
    : GlobalGameManager(label, mode), m_Blocks(kMemDynamicArray)
{
    // The same order as the member declarations and the stored blocks. A new block has to be added
    // here too, or it gets no owner, no reset and no destruction notice.
    ConnectSettingsBlock* const blocks[] = {&m_CrashReporting, &m_Purchasing, &m_Analytics, &m_Ads, &m_PerformanceReporting};
    for (ConnectSettingsBlock* block : blocks)
    {
        m_Blocks.push_back(block);
        block->SetOwner(this);
    }
}

// The destructor body runs before the members are destroyed, so each block is still alive when it
// is told. A block reacting to this call must not rely on the owner beyond it.
QuarnConnectSettings::~QuarnConnectSettings()
{
    for (ConnectSettingsBlock* block : m_Blocks)
        block->OnOwnerDestroyed();
}

void QuarnConnectSettings::Reset()
{
    // The test URLs stay, as the blocks keep theirs.
    m_Enabled = false;
    m_TestMode = false;
    m_TestInitMode = 0;
    // Reset is virtual, so each block applies its own rule for what survives.
    for (ConnectSettingsBlock* block : m_Blocks)
        block->Reset();
}

// One function serves reading and writing, so the sequence of calls below is the stored format:
// reordering, adding or dropping a field changes how existing data is read.
template<class TransferFunction>
void QuarnConnectSettings::Transfer(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);
    // No references: the remapping pass has nothing to visit here.
    if constexpr (IsRemapTransfer<TransferFunction>())
        return;
    transfer.Transfer(m_Enabled, "m_Enabled");
    transfer.Transfer(m_TestMode, "m_TestMode");
    transfer.Align();
    transfer.Transfer(m_TestEventUrl, "m_TestEventUrl");
    transfer.Transfer(m_TestConfigUrl, "m_TestConfigUrl");
    transfer.Transfer(m_TestInitMode, "m_TestInitMode");
    transfer.Align();
    // The blocks are stored under their type names, not under the member names used for the plain
    // fields.
    transfer.Transfer(m_CrashReporting, "CrashReportingSettings");
    transfer.Transfer(m_Purchasing, "QuarnPurchasingSettings");
    transfer.Transfer(m_Analytics, "QuarnAnalyticsSettings");
    transfer.Transfer(m_Ads, "QuarnAdsSettings");
    transfer.Transfer(m_PerformanceReporting, "PerformanceReportingSettings");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(QuarnConnectSettings)

QUARN_INSTANTIATE_TRANSFERS(QuarnConnectSettings);

EngineString QuarnConnectSettings::GetUserId()
{
    // The id is fetched from the session on each call, so the answer can change once a session is
    // created or destroyed.
    PlayerSession* const session = GetPlayerSession();
    return session != nullptr ? session->GetCloudUserId() : EngineString();
}

QuarnConnectSettings* GetConnectSettings()
{
    return static_cast<QuarnConnectSettings*>(GetManagerContext().GetManager(kManagerQuarnConnectSettings));
}

QuarnConnectSettings* GetConnectSettingsOrNull()
{
    return static_cast<QuarnConnectSettings*>(GetManagerContext().GetManagerOrNull(kManagerQuarnConnectSettings));
}

// These five go through the manager reference before taking an address, so a missing manager
// cannot show up as a null block. Check GetConnectSettingsOrNull first where the manager may be
// absent.
CrashReportingSettings* GetCrashReportingSettings() { return &GetConnectSettings()->GetCrashReporting(); }
QuarnPurchasingSettings* GetPurchasingSettings() { return &GetConnectSettings()->GetPurchasing(); }
QuarnAnalyticsSettings* GetAnalyticsSettings() { return &GetConnectSettings()->GetAnalytics(); }
QuarnAdsSettings* GetAdsSettings() { return &GetConnectSettings()->GetAds(); }
PerformanceReportingSettings* GetPerformanceReportingSettings() { return &GetConnectSettings()->GetPerformanceReporting(); }

// The static record is built on the first call; its factory and module name are filled in before
// the registry receives it.
void RegisterQuarnConnectSettingsType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&QuarnConnectSettings::s_TypeRecord, &GlobalGameManager::s_TypeRecord,
        "QuarnConnectSettings", "", QuarnConnectSettings::kClassID, int32_t(sizeof(QuarnConnectSettings)), false, false);
    s_Info.factory = ProduceObjectOfClass<QuarnConnectSettings>;
    s_Info.module = "Core";
    TypeRegistry::RegisterType(s_Info);
}

namespace
{
// The session and the connect client exist from engine start-up to clean-up; the
// client follows the session, so it is made after it and destroyed before it.
void InitializeQuarnConnect()
{
    CreatePlayerSession();
    CreateConnectClient();
}

void CleanupQuarnConnect()
{
    DestroyConnectClient();
    DestroyPlayerSession();
}
} // namespace

void RegisterModule_QuarnConnect()
{
    // The type is added only when a registry exists and class 310 is not yet known. This guard
    // does not cover the callbacks below, which are registered on every call.
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(QuarnConnectSettings::kClassID) == nullptr)
        RegisterQuarnConnectSettingsType();
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterConnectBindings);
    callbacks.initialize.Register(InitializeQuarnConnect);
    callbacks.cleanup.Register(CleanupQuarnConnect);
}
