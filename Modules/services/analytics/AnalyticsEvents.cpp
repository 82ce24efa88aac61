/*
 * Writes purchases and user details to JSON, the base event's fields first and then the event's
 * own. Optional fields are left out while unset, so AnalyticsService fills just the members it has
 * before queueing an event.
 */
#include "Modules/services/analytics/AnalyticsEvents.h"

#include "Modules/services/connect/ConnectUtilities.h"
#include "Runtime/serialization/json/JSONTransfer.h"

TransactionEvent::TransactionEvent(const EngineString& productId, double amount, const EngineString& currency)
    : ServiceEvent("transaction", 1), productId(productId), amount(amount), currency(currency), transactionId(GenerateSessionId())
{
}

void TransactionEvent::Serialize(JSONWriteTransfer& writer)
{
    ServiceEvent::Serialize(writer);
    writer.Transfer(productId, "productid");
    writer.Transfer(amount, "amount");
    writer.Transfer(currency, "currency");
    writer.Transfer(transactionId, "transactionid");
    writer.Transfer(storeServiceUsed, "iap_service");
    // Either part alone is enough to open the receipt object; a purchase with neither, as from the
    // three-argument Transaction, gets no receipt member.
    if (receiptData.empty() && signature.empty())
        return;
    writer.TransferWith("receipt", 0, [&] {
        if (!receiptData.empty())
            writer.Transfer(receiptData, "data");
        if (!signature.empty())
            writer.Transfer(signature, "signature");
    });
}

void UserInfoEvent::Serialize(JSONWriteTransfer& writer)
{
    ServiceEvent::Serialize(writer);
    if (!customUserId.empty())
        writer.Transfer(customUserId, "custom_userid");
    if (!sex.empty())
        writer.Transfer(sex, "sex");
    // 0 stands for unset: SetUserBirthYear(0) queues an event without birth_year, while 1990 is
    // written as 1990.
    if (birthYear != 0)
    {
        uint32_t year = uint32_t(birthYear);
        writer.Transfer(year, "birth_year");
    }
}

const char* GetUserGenderText(int32_t gender)
{
    return gender == 0 ? "M" : gender == 1 ? "F" : "U";
}
