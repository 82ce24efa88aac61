// Wind zones: the registry's list follows enabling, and the summed wind of
// directional and spherical zones on a box.
#include "Modules/terrain/WindZone.h"
#include "Modules/terrain/tests/TerrainScriptRuntime.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/WindModuleInterface.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace
{
// Each zone made here joins the registry's global list, so TearDown destroys them all. A zone left
// over would add its wind to the sums of the next test.
struct WindZoneTest : ::testing::Test
{
    std::vector<GameObject*> made;

    void TearDown() override
    {
        for (GameObject* object : made)
            DestroyObjectImmediate(object);
    }
    // Mode 0 is a directional zone and 1 a spherical one. The other fields keep their defaults, on
    // which the expected forces rest. The reference belongs to the GameObject in made.
    WindZone& Zone(const Vector3f& position, int32_t mode = 0)
    {
        GameObject* object = CreateGameObjectWithComponents("Wind", "Transform", "WindZone", nullptr);
        made.push_back(object);
        object->QueryComponent<Transform>()->SetLocalPosition(position);
        WindZone& zone = *object->QueryComponent<WindZone>();
        zone.m_Mode = mode;
        return zone;
    }
    // The list is circular and its head is no zone but a marker: the walk ends on coming back to
    // it, and an empty list has a head whose next is itself.
    static int32_t ListLength()
    {
        int32_t count = 0;
        WindZoneListNode& head = WindZoneRegistry::GetList();
        for (WindZoneListNode* node = head.next; node != &head; node = node->next)
            ++count;
        return count;
    }
};

// Centre and half size, so the box spans -1 to 1 on each axis.
const AABB kOriginBox(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f));

TEST_F(WindZoneTest, NoZonesGiveNoWind)
{
    // The sums below are zero just when the list is empty, so a leftover zone stops the test here.
    ASSERT_EQ(0, ListLength());
    const Vector4f force = WindZoneRegistry::ComputeWindForceAt(kOriginBox, 3.0f);
    EXPECT_EQ(0.0f, force.x + force.y + force.z + force.w);
    const Vector3f wind = WindZoneRegistry::ComputeWind(kOriginBox, 0);
    EXPECT_EQ(0.0f, wind.x + wind.y + wind.z);
}

// An unrotated directional zone blows along +z and its position doesn't count: the zones at x = 5
// and x = -5 give the same force, and together 2 * 1.4995 = 2.999.
TEST_F(WindZoneTest, DirectionalZonesPulseAndAddUp)
{
    Zone(Vector3f(5.0f, 0.0f, 0.0f));
    Vector4f force = WindZoneRegistry::ComputeWindForceAt(kOriginBox, 0.0f);
    EXPECT_NEAR(0.0f, force.x, 1e-6f);
    EXPECT_NEAR(1.4995f, force.z, 1e-5f);
    EXPECT_NEAR(1.4995f, force.w, 1e-5f);
    Zone(Vector3f(-5.0f, 0.0f, 0.0f));
    force = WindZoneRegistry::ComputeWindForceAt(kOriginBox, 0.0f);
    EXPECT_NEAR(2.999f, force.z, 1e-5f);
    // The second argument picks the zones by mode: the two directional ones add up to 1 + 1 = 2,
    // and asking for spherical ones finds none.
    EXPECT_NEAR(2.0f, WindZoneRegistry::ComputeWind(kOriginBox, 0).z, 1e-6f);
    EXPECT_EQ(0.0f, WindZoneRegistry::ComputeWind(kOriginBox, 1).z);

    // A disabled zone leaves the list.
    made.back()->QueryComponent<WindZone>()->SetEnabled(false);
    EXPECT_EQ(1, ListLength());
}

TEST_F(WindZoneTest, TheWindModuleHandsOtherModulesTheActiveZonesInListOrder)
{
    const WindModuleInterface* wind = GetWindModule();
    ASSERT_NE(nullptr, wind) << "published while the module runs";
    EXPECT_EQ(0u, wind->GetWindZoneCount());
    WindZone& first = Zone(Vector3f(1.0f, 2.0f, 3.0f));
    first.m_WindMain = 4.0f;
    first.m_WindPulseFrequency = 0.5f;
    WindZone& second = Zone(Vector3f(-1.0f, 0.0f, 0.0f), 1);
    second.m_Radius = 7.0f;
    second.m_WindPulseMagnitude = 0.25f;
    second.m_WindTurbulence = 3.0f;
    // Enabled on creation and disabled at once, so it must be missing from the count and from the
    // descriptions.
    Zone(Vector3f(9.0f, 9.0f, 9.0f)).SetEnabled(false);
    ASSERT_EQ(2u, wind->GetWindZoneCount());
    WindZoneDescription out[3];
    // With room for one the call returns 1, the number written. With room for three it returns 2,
    // the number of active zones.
    EXPECT_EQ(1u, wind->GetWindZones(out, 1)) << "never past the room given";
    ASSERT_EQ(2u, wind->GetWindZones(out, 3));
    EXPECT_EQ(Vector3f(1.0f, 2.0f, 3.0f), out[0].localToWorld.GetPosition());
    EXPECT_EQ(0, out[0].mode);
    EXPECT_EQ(4.0f, out[0].windMain);
    EXPECT_EQ(0.5f, out[0].pulseFrequency);
    EXPECT_EQ(1, out[1].mode);
    EXPECT_EQ(7.0f, out[1].radius);
    EXPECT_EQ(0.25f, out[1].pulseMagnitude);
    EXPECT_EQ(3.0f, out[1].windTurbulence);
}

TEST_F(WindZoneTest, SphericalZonesFallOffWithTheSquaredDistance)
{
    // The box's nearest face is 10 units from the zone: a = 1 - 100 / 400.
    Zone(Vector3f(-11.0f, 0.5f, 0.0f), 1);
    // The zone sits at y = 0.5, level with the box's target point (0, 0.5, 0), so its wind runs
    // purely along +x. Force x and w are then both 0.75 * 1.4995, about 1.1246.
    const Vector4f force = WindZoneRegistry::ComputeWindForceAt(kOriginBox, 0.0f);
    EXPECT_NEAR(0.75f * 1.4995f, force.x, 1e-4f);
    EXPECT_NEAR(0.75f * 1.4995f, force.w, 1e-4f);
    // ComputeWind leaves the distance factor out: it gives the full 1 where the force above is
    // scaled by 0.75.
    EXPECT_NEAR(1.0f, WindZoneRegistry::ComputeWind(kOriginBox, 1).x, 1e-5f);

    // Out of reach: nothing.
    made.back()->QueryComponent<Transform>()->SetLocalPosition(Vector3f(-40.0f, 0.0f, 0.0f));
    // From x = -40 the nearest face is 39 units away, beyond the radius of 20 whose square is the
    // 400 above.
    EXPECT_EQ(0.0f, WindZoneRegistry::ComputeWindForceAt(kOriginBox, 0.0f).w);
}

TEST_F(WindZoneTest, ASphericalZoneAtTheTargetPointIsSkipped)
{
    // The target point of the box is (0, 0.5, 0).
    Zone(Vector3f(0.0f, 0.5f, 0.0f), 1);
    const Vector4f force = WindZoneRegistry::ComputeWindForceAt(kOriginBox, 0.0f);
    // The direction from zone to target has length zero here, and normalising it would give NaN.
    // NaN survives addition, so one check on the sum covers all four components.
    EXPECT_FALSE(std::isnan(force.x + force.y + force.z + force.w));
    EXPECT_EQ(0.0f, force.w);
    const Vector3f wind = WindZoneRegistry::ComputeWind(kOriginBox, 1);
    EXPECT_FALSE(std::isnan(wind.x + wind.y + wind.z));
}

TEST_F(WindZoneTest, TheStoredFieldsRoundTrip)
{
    WindZone& zone = Zone(Vector3f(0.0f, 0.0f, 0.0f), 1);
    zone.m_Radius = 7.5f;
    zone.m_WindPulseFrequency = 0.25f;
    const std::vector<uint8_t> bytes = WriteDirect(zone);
    // Starts as a directional zone, so the mode 1 found afterwards must have come from the bytes.
    WindZone& other = Zone(Vector3f(0.0f, 0.0f, 0.0f));
    ReadDirect(other, bytes);
    EXPECT_EQ(1, other.m_Mode);
    EXPECT_EQ(7.5f, other.m_Radius);
    EXPECT_EQ(0.25f, other.m_WindPulseFrequency);
    // Writing the copy again and comparing bytes also covers the stored fields that aren't checked
    // one by one.
    EXPECT_EQ(bytes, WriteDirect(other));
}
// The module's twelve calls reach the zone's fields from scripts: each name once, each
// declared by the assembly; setters store unclamped values and NaN; a destroyed zone
// raises System.NullReferenceException.
TEST(WindZoneScriptCalls, TheTwelveCallsReadAndWriteTheFields)
{
    ASSERT_TRUE(EnsureTerrainScriptRuntime());
    std::set<std::string> registered;
    for (const std::string& name : TerrainCallNames())
    {
        if (name.rfind("QuarnEngine.WindZone::", 0) == 0)
        {
            // insert reports false for a name already in the set, which catches a call registered
            // twice. The set's size alone would hide it.
            EXPECT_TRUE(registered.insert(name).second) << name;
        }
    }
    EXPECT_EQ(12u, registered.size());
    const std::string declared = TerrainProbe("InternalCallNames");
    size_t start = 0;
    std::set<std::string> windDeclared;
    while (start < declared.size())
    {
        const size_t end = declared.find('\n', start);
        const std::string name = declared.substr(start, end - start);
        if (name.rfind("QuarnEngine.WindZone::", 0) == 0)
            windDeclared.insert(name);
        start = end + 1;
    }
    // Equality of the two sets works both ways: no call registered without a declaration, and none
    // declared without a registration.
    EXPECT_EQ(registered, windDeclared);

    EXPECT_EQ("0 2000 100 100 50 1 | 1 -450 25000 NaN 0 300 | NullReferenceException NullReferenceException", TerrainProbe("WindZoneFields"));
}
} // namespace
