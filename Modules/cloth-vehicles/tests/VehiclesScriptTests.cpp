// QuarnEngine.WheelCollider from scripts, through the vehicles module's assembly under
// the test runtime.
#include "Modules/cloth-vehicles/TerrainPhysicsModule.h"
#include "Modules/cloth-vehicles/VehiclesModule.h"
#include "Modules/terrain/TerrainModule.h"
#include "Modules/physics/PhysicsModuleAccess.h"
#include "Modules/physics/bindings/PhysicsBindings.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
constexpr const char* kVehiclesProbeAssembly = "VehiclesProbe.dll";

std::vector<std::string>& CallNames()
{
    static std::vector<std::string> s_Names;
    return s_Names;
}

void RecordCallName(const char* name, const void*)
{
    CallNames().push_back(name);
}

bool EnsureVehiclesScriptRuntime()
{
    static int s_State = 0;
    if (s_State != 0)
        return s_State == 1;
    s_State = 2;
    if (!EnsureTestRuntime())
        return false;
    RegisterAllInternalCalls();
    RegisterPhysicsInternalCalls();
    scripting::SetInternalCallRegistrationObserver(RecordCallName);
    RegisterWheelColliderBindings();
    scripting::SetInternalCallRegistrationObserver(nullptr);
    RegisterTerrainDataBindings();
    RegisterTerrainColliderBindings();
    const EngineString gameFolder = VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    MonoManager* manager = MakeTestMonoManager(
        {"QuarnEngine.PhysicsModule.dll", "QuarnEngine.TerrainModule.dll", "QuarnEngine.VehiclesModule.dll", "QuarnEngine.TerrainPhysicsModule.dll"},
        kVehiclesProbeAssembly);
    const bool loaded = manager != nullptr && manager->ReloadAssembly() == 0 &&
                        scripting::FindClass(kVehiclesProbeAssembly, "QuarnTests", "VehiclesProbe") != nullptr;
    VirtualFileSystem::SetCurrentDirectory(gameFolder.c_str());
    if (!loaded)
    {
        ADD_FAILURE() << "the vehicles probe scripts did not load";
        return false;
    }
    s_State = 1;
    return true;
}

std::string Probe(const char* method)
{
    ManagedMethodCall call;
    call.ConstructForMethod(scripting::FindMethodByNames(kVehiclesProbeAssembly, "QuarnTests", "VehiclesProbe", method));
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    return exception != nullptr ? "exception" : result.c_str();
}

class VehiclesScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_PreviousPhysics = GetPhysicsModule();
        SetPhysicsModule(&physics::GetPhysicsModuleImplementation());
        CreateVehiclesModule();
    }
    void TearDown() override
    {
        DestroyVehiclesModule();
        SetPhysicsModule(m_PreviousPhysics);
    }
    PhysicsModuleInterface* m_PreviousPhysics = nullptr;
};
} // namespace

TEST_F(VehiclesScriptTest, TheThirtyCallsAreRegisteredInTheirOrder)
{
    ASSERT_TRUE(EnsureVehiclesScriptRuntime());
    const char* expected[] = {"INTERNAL_get_center", "INTERNAL_set_center", "get_radius", "set_radius", "get_suspensionDistance",
        "set_suspensionDistance", "INTERNAL_get_suspensionSpring", "INTERNAL_set_suspensionSpring", "get_forceAppPointDistance",
        "set_forceAppPointDistance", "get_mass", "set_mass", "get_wheelDampingRate", "set_wheelDampingRate", "INTERNAL_get_forwardFriction",
        "INTERNAL_set_forwardFriction", "INTERNAL_get_sidewaysFriction", "INTERNAL_set_sidewaysFriction", "get_motorTorque", "set_motorTorque",
        "get_brakeTorque", "set_brakeTorque", "get_steerAngle", "set_steerAngle", "get_isGrounded", "ConfigureVehicleSubsteps",
        "get_sprungMass", "GetGroundHit", "GetWorldPose", "get_rpm"};
    ASSERT_EQ(std::size(expected), CallNames().size());
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(std::string("QuarnEngine.WheelCollider::") + expected[i], CallNames()[i]);
}

TEST_F(VehiclesScriptTest, ScriptsReadZerosOffAWheelWithoutABodyAndTheClampsOfALiveOne)
{
    ASSERT_TRUE(EnsureVehiclesScriptRuntime());
    LogCapture log;
    EXPECT_EQ("0 0 0 False", Probe("NoBody"));
    // Steer 400 → 360, radius −1 → 0, targetPosition 1.5 → 1, a NaN mass refused.
    EXPECT_EQ("360000 0 1000 35000000 250 500 2000 400 750 20000 100000 300 250 0", Probe("Properties"));
    EXPECT_EQ(0, log.Count("Invalid configuration of vehicle substeps."));
}

TEST_F(VehiclesScriptTest, TheGroundHitGivesTheTouchedCollidersWrapper)
{
    ASSERT_TRUE(EnsureVehiclesScriptRuntime());
    EXPECT_EQ("False True True 0 True True 500 250000", Probe("GroundHit"));
}

TEST_F(VehiclesScriptTest, EveryCallOnADestroyedWheelRaisesNullReference)
{
    ASSERT_TRUE(EnsureVehiclesScriptRuntime());
    EXPECT_EQ("30 of 30", Probe("Destroyed"));
}

TEST_F(VehiclesScriptTest, ScriptsSetAndReadATerrainCollidersData)
{
    ASSERT_TRUE(EnsureVehiclesScriptRuntime());
    EXPECT_EQ("True True True NullReferenceException", Probe("TerrainData"));
}
