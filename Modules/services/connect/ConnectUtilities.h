#pragma once

#include <cstdint>
#include <ctime>

class AdvertisingIdentifierListener;

// The clocks the connected services stamp their events and sessions with, the random
// identifier of sessions and transactions, and small platform questions. Any thread.

double GetSecondsSinceStartup();
double GetMillisecondsSinceStartup();
double GetMicrosecondsSinceStartup();

// Milliseconds since 1970-01-01 UTC: one wall-clock sample taken at the first call,
// advanced by the start-up clock from then on (so it never jumps with the system time).
uint64_t GetEpochMilliseconds();

// UTC read as local time minus local time, in milliseconds: -3600000 one hour east of
// UTC. A negative offset reads as its two's complement. The UTC form is read as local
// standard time (it carries no daylight-saving flag), so while daylight saving is in
// effect the offset is the zone's standard one: the value the service expects.
uint32_t GetLocalTimeOffsetMilliseconds();
// The same at a given moment (GetLocalTimeOffsetMilliseconds asks at the current time).
uint32_t GetLocalTimeOffsetMillisecondsAt(time_t moment);

// A session or transaction id: the high half is the low half with bit 31 cleared, so
// the id is never negative as a signed number.
uint64_t GenerateSessionId();
// The same from a given seed (GenerateSessionId seeds from the time of day).
uint64_t GenerateSessionIdFromSeed(uint32_t seed);

bool IsRuntimePlatform11();
int32_t GetRuntimePlatformCode();

// Hands the listener to the advertising identifier provider.
void RequestAdvertisingIdentifier(AdvertisingIdentifierListener* listener);
