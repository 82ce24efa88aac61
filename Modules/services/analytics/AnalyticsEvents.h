#pragma once

#include "Modules/web/cloud/ServiceEvent.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

// An in-app purchase the game reports ("transaction", dispatch flags 1); its id is
// drawn when the event is made.
class TransactionEvent : public ServiceEvent
{
public:
    TransactionEvent(const EngineString& productId, double amount, const EngineString& currency);
    void Serialize(JSONWriteTransfer& writer) override;

    EngineString productId;
    double amount;
    EngineString currency;
    uint64_t transactionId;
    bool storeServiceUsed = false;
    EngineString receiptData;
    EngineString signature;
};

// One of the user's details ("userInfo", dispatch flags 2): only what is set is written.
class UserInfoEvent : public ServiceEvent
{
public:
    UserInfoEvent() : ServiceEvent("userInfo", 2) {}
    void Serialize(JSONWriteTransfer& writer) override;

    EngineString customUserId;
    EngineString sex;
    int32_t birthYear = 0;
};

// "M" for 0, "F" for 1, "U" for anything else.
const char* GetUserGenderText(int32_t gender);
