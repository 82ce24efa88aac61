/*
 * Checks the JSON forms of object references, RectOffset, Gradient and AnimationCurve.
 * WrittenAsMember and ReadAsMember wrap a value in AsMember, which passes it as the member "v" to
 * TransferJSONWrite or TransferJSONRead. The tests compare the written text, then read partial,
 * older or ill-fitting text into existing values to show which fields are kept, reset or clamped.
 */
#include "Runtime/math/Gradient.h"
#include "Runtime/math/RectOffset.h"
#include "Runtime/serialization/json/JSONTransfer.h"
#include "Runtime/Mono/serialization/json/JsonEngineTypes.h"
#include "Runtime/serialization/tests/SerializationTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The value as the member "v" of the root, through its JSON form.
template<typename T>
struct AsMember
{
    // A reference, so that reading changes the caller's own object and not a copy.
    T& value;
    static const char* GetTypeString() { return "Value"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Only the branch that fits the transfer type is compiled, so the read function is never
        // instantiated with a writer or the other way round.
        if constexpr (TransferFunction::IsReading())
            TransferJSONRead(value, transfer);
        else
            TransferJSONWrite(value, transfer);
    }
};

template<typename T>
std::string WrittenAsMember(T& value)
{
    JSONWriteTransfer transfer;
    AsMember<T> member{value};
    transfer.Transfer(member, "v");
    EngineString text;
    transfer.OutputToString(text);
    return text.c_str();
}

template<typename T>
void ReadAsMember(const std::string& text, T& value)
{
    JSONReadTransfer transfer(text.c_str(), 0, kMemTempAlloc);
    // A fatal assertion leaves only this helper, which must return void for that reason. The
    // calling test goes on with its value unread.
    ASSERT_EQ(transfer.GetParseResult().code, 0) << text;
    AsMember<T> member{value};
    transfer.Transfer(member, "v");
}

TEST(JSONEngineTypes, ReferencesAndOffsets)
{
    PPtr<Object> reference(-1234);
    EXPECT_EQ(WrittenAsMember(reference), "{\"v\":{\"instanceID\":-1234}}");
    // A missing instanceID resets the reference to 0, unlike the offsets below, which keep what
    // the text does not name.
    ReadAsMember("{\"v\":{}}", reference);
    EXPECT_EQ(reference.GetInstanceID(), 0);
    // A number given as a string is converted, so "77" reads as 77.
    ReadAsMember("{\"v\":{\"instanceID\":\"77\"}}", reference);
    EXPECT_EQ(reference.GetInstanceID(), 77);

    RectOffset offsets{1, -2, 3, 4};
    EXPECT_EQ(WrittenAsMember(offsets), "{\"v\":{\"m_Left\":1,\"m_Right\":-2,\"m_Top\":3,\"m_Bottom\":4}}");
    // Members are found by name, so their order does not matter. 2.9 is cut to 2, and the absent
    // right offset keeps its -2.
    ReadAsMember("{\"v\":{\"m_Top\":30,\"m_Left\":2.9}}", offsets);
    EXPECT_EQ(offsets.left, 2);
    EXPECT_EQ(offsets.right, -2);
    EXPECT_EQ(offsets.top, 30);
}

TEST(JSONEngineTypes, GradientsRoundTripWithEveryKey)
{
    Gradient gradient;
    for (int i = 0; i < Gradient::kMaxKeys; ++i)
    {
        // Color, color time and alpha time change with the index, so a mixed-up key would show.
        // The largest time is 14000, which fits into uint16_t.
        gradient.GetKey(i) = ColorRGBA(0.1f * float(i), 0.5f, 1.0f - 0.1f * float(i), 0.25f);
        gradient.SetColorTime(i, uint16_t(1000 * i));
        gradient.SetAlphaTime(i, uint16_t(2000 * i));
    }
    // The counts are lower than the number of keys, yet all keys are written and read: the text
    // must still hold ctime7 with 7000.
    gradient.SetColorKeyCount(3);
    gradient.SetAlphaKeyCount(2);
    gradient.SetMode(Gradient::kModeFixed);
    const std::string text = WrittenAsMember(gradient);
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(text.rfind("{\"v\":{\"serializedVersion\":\"2\",\"key0\":{\"r\":0.0,\"g\":0.5,\"b\":1.0,\"a\":0.25},", 0), 0u) << text;
    EXPECT_NE(text.find("\"ctime7\":7000,\"atime0\":0,"), std::string::npos);
    EXPECT_NE(text.find("\"m_Mode\":1,\"m_NumColorKeys\":3,\"m_NumAlphaKeys\":2}}"), std::string::npos);

    Gradient copy;
    ReadAsMember(text, copy);
    for (int i = 0; i < Gradient::kMaxKeys; ++i)
    {
        EXPECT_EQ(copy.GetKey(i), gradient.GetKey(i)) << i;
        EXPECT_EQ(copy.GetColorTime(i), gradient.GetColorTime(i));
        EXPECT_EQ(copy.GetAlphaTime(i), gradient.GetAlphaTime(i));
    }
    EXPECT_EQ(copy.GetColorKeyCount(), 3);
    EXPECT_EQ(copy.GetAlphaKeyCount(), 2);
    EXPECT_EQ(copy.GetMode(), Gradient::kModeFixed);
}

TEST(JSONEngineTypes, GradientVersionsAndKeyCounts)
{
    // The same numbers mean different things by version. Version 1 stores channels from 0 to 255,
    // so 128 becomes 128/255; version 2 stores the floats themselves, so 128 stays 128.
    const char* key0 = "\"key0\":{\"r\":255,\"g\":0,\"b\":128,\"a\":255}";
    Gradient old;
    ReadAsMember(std::string("{\"v\":{\"serializedVersion\":\"1\",") + key0 + "}}", old);
    EXPECT_EQ(old.GetKey(0), ColorRGBA(1.0f, 0.0f, 128.0f / 255.0f, 1.0f));
    Gradient current;
    ReadAsMember(std::string("{\"v\":{\"serializedVersion\":\"2\",") + key0 + "}}", current);
    EXPECT_EQ(current.GetKey(0), ColorRGBA(255.0f, 0.0f, 128.0f, 255.0f));

    Gradient few;
    // Counts below two are raised to two, here from 1 and from 0.
    ReadAsMember("{\"v\":{\"m_NumColorKeys\":1,\"m_NumAlphaKeys\":0}}", few);
    EXPECT_EQ(few.GetColorKeyCount(), 2);
    EXPECT_EQ(few.GetAlphaKeyCount(), 2);
    // No count may name keys beyond the eight the gradient holds.
    Gradient many;
    ReadAsMember("{\"v\":{\"m_NumColorKeys\":200,\"m_NumAlphaKeys\":9}}", many);
    EXPECT_EQ(many.GetColorKeyCount(), Gradient::kMaxKeys);
    EXPECT_EQ(many.GetAlphaKeyCount(), Gradient::kMaxKeys);
}

TEST(JSONEngineTypes, CurvesWriteVersionedKeysAndReadEveryForm)
{
    AnimationCurve curve;
    curve.AddKey(AnimationCurve::Keyframe(0.0f, 1.0f, 0.5f, -0.5f));
    curve.AddKey(AnimationCurve::Keyframe(1.0f, 2.0f));
    curve.AddKey(AnimationCurve::Keyframe(2.0f, 3.0f));
    // Only the first key has slopes and only the pre-infinity mode is set. The zero slopes and the
    // post-infinity value 2 in the expected text are therefore defaults.
    curve.SetPreInfinityInternal(kCurveWrapRepeat);
    const std::string text = WrittenAsMember(curve);
    EXPECT_EQ(text,
        "{\"v\":{\"serializedVersion\":\"2\",\"m_Curve\":["
        "{\"serializedVersion\":\"2\",\"time\":0.0,\"value\":1.0,\"inSlope\":0.5,\"outSlope\":-0.5},"
        "{\"serializedVersion\":\"2\",\"time\":1.0,\"value\":2.0,\"inSlope\":0.0,\"outSlope\":0.0},"
        "{\"serializedVersion\":\"2\",\"time\":2.0,\"value\":3.0,\"inSlope\":0.0,\"outSlope\":0.0}],"
        "\"m_PreInfinity\":1,\"m_PostInfinity\":2,\"m_RotationOrder\":" + std::to_string(int(curve.GetRotationOrder())) + "}}");

    AnimationCurve copy;
    ReadAsMember(text, copy);
    ASSERT_EQ(copy.GetKeyCount(), 3);
    EXPECT_EQ(copy.GetKey(0).outSlope, -0.5f);
    EXPECT_EQ(copy.GetPreInfinityInternal(), kCurveWrapRepeat);
    // A time between two keys brings the slopes into the result too, not just the stored key
    // values.
    EXPECT_EQ(copy.Evaluate(0.5f), curve.Evaluate(0.5f));

    // The capture must exist before the read that is expected to log.
    SerializationLogCapture log;
    // A number in place of the key array is reported once and leaves the three keys alone. Reading
    // goes on after it, so m_PostInfinity still takes effect.
    ReadAsMember("{\"v\":{\"m_Curve\":5,\"m_PostInfinity\":0}}", copy);
    EXPECT_EQ(log.CountExact("Unexpected node type."), 1);
    EXPECT_EQ(copy.GetKeyCount(), 3);
    EXPECT_EQ(copy.GetPostInfinityInternal(), kCurveWrapPingPong);

    // More elements than keys: the new keys start at zero; a non-object keeps its key.
    AnimationCurve grown;
    grown.AddKey(AnimationCurve::Keyframe(5.0f, 6.0f));
    // The element 7 is no object, so the first key keeps its time of 5. The second element creates
    // a key with value 4 and time 0.
    ReadAsMember("{\"v\":{\"m_Curve\":[7,{\"value\":4}]}}", grown);
    ASSERT_EQ(grown.GetKeyCount(), 2);
    EXPECT_EQ(grown.GetKey(0).time, 5.0f);
    EXPECT_EQ(grown.GetKey(1).time, 0.0f);
    EXPECT_EQ(grown.GetKey(1).value, 4.0f);

    // Null empties the curve, whereas the number 5 above left its keys in place.
    ReadAsMember("{\"v\":{\"m_Curve\":null}}", grown);
    EXPECT_EQ(grown.GetKeyCount(), 0);
}
} // namespace
