// QuarnEngine.WheelCollider and QuarnEngine.Cloth from scripts, through the vehicles and
// cloth modules' assemblies under the test runtime.
#include "Modules/cloth-vehicles/ClothModule.h"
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
// Names the assembly twice over: it is handed to the mono manager for loading, and the class and
// method lookups search it, so the probes are found in the file that was loaded.
constexpr const char* kVehiclesProbeAssembly = "VehiclesProbe.dll";

// A function-local static, built on first use and kept for the whole process. It is filled once,
// while the runtime is set up, and later tests only read it.
std::vector<std::string>& CallNames()
{
    static std::vector<std::string> s_Names;
    return s_Names;
}

// Registration observer that appends the name and drops the pointer, so the position in the list
// is the order of registration.
void RecordCallName(const char* name, const void*)
{
    CallNames().push_back(name);
}

std::vector<std::string>& ClothCallNames()
{
    static std::vector<std::string> s_Names;
    return s_Names;
}

void RecordClothCallName(const char* name, const void*)
{
    ClothCallNames().push_back(name);
}

// Sets the script runtime up once per process and remembers the outcome: 0 is not tried, 1 is
// loaded, 2 is failed. Later calls return the stored answer without registering or loading
// anything again, which keeps the recorded name lists free of duplicates.
bool EnsureVehiclesScriptRuntime()
{
    static int s_State = 0;
    if (s_State != 0)
        return s_State == 1;
    // Marked as failed before any work, so an early return leaves that state behind and the next
    // test fails fast instead of repeating a half-done setup.
    s_State = 2;
    if (!EnsureTestRuntime())
        return false;
    RegisterAllInternalCalls();
    RegisterPhysicsInternalCalls();
    // The observer is swapped around each registration so that wheel and cloth names land in
    // separate lists. It is cleared before the terrain bindings, whose names would otherwise be
    // counted among the 58 cloth calls.
    scripting::SetInternalCallRegistrationObserver(RecordCallName);
    RegisterWheelColliderBindings();
    scripting::SetInternalCallRegistrationObserver(RecordClothCallName);
    RegisterClothInternalCalls();
    scripting::SetInternalCallRegistrationObserver(nullptr);
    RegisterTerrainDataBindings();
    RegisterTerrainColliderBindings();
    // The assemblies are given by bare file name, so the test data folder is made current while
    // they load. The call hands back the previous folder, which is restored before the result is
    // checked, so failure and success both leave it as it was.
    const EngineString gameFolder = VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    MonoManager* manager = MakeTestMonoManager(
        {"QuarnEngine.PhysicsModule.dll", "QuarnEngine.TerrainModule.dll", "QuarnEngine.VehiclesModule.dll", "QuarnEngine.TerrainPhysicsModule.dll",
            "QuarnEngine.ClothModule.dll"},
        kVehiclesProbeAssembly);
    // The order matters: a null manager stops the chain before it is used, and the class is looked
    // up only after a reload that returned 0.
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

// Runs one probe method by name and returns its answer as text. A managed exception that escapes
// the probe becomes the word "exception", so the comparison in the test fails with a readable
// message.
std::string Probe(const char* method, const char* probeClass = "VehiclesProbe")
{
    ManagedMethodCall call;
    call.ConstructForMethod(scripting::FindMethodByNames(kVehiclesProbeAssembly, "QuarnTests", probeClass, method));
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    return exception != nullptr ? "exception" : result.c_str();
}

class VehiclesScriptTest : public ::testing::Test
{
protected:
    // Runs for each test, unlike the script runtime, which is set up once. The previous physics
    // interface is kept so that TearDown can put it back after the vehicles module is gone.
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
    // The sizes are asserted first because the loop indexes the recorded list by the expected one;
    // a short list would be read past its end.
    ASSERT_EQ(std::size(expected), CallNames().size());
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(std::string("QuarnEngine.WheelCollider::") + expected[i], CallNames()[i]);
}

TEST_F(VehiclesScriptTest, ScriptsReadZerosOffAWheelWithoutABodyAndTheClampsOfALiveOne)
{
    ASSERT_TRUE(EnsureVehiclesScriptRuntime());
    // Opened before both probes, so the zero count at the end covers the wheel without a body as
    // well as the live one.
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
    // The total is the number of registered wheel calls, so a call added to the binding table
    // needs a line in the probe and a new total here.
    EXPECT_EQ("30 of 30", Probe("Destroyed"));
}

TEST_F(VehiclesScriptTest, ScriptsSetAndReadATerrainCollidersData)
{
    ASSERT_TRUE(EnsureVehiclesScriptRuntime());
    EXPECT_EQ("True True True NullReferenceException", Probe("TerrainData"));
}

TEST_F(VehiclesScriptTest, TheFiftyEightClothCallsAreRegisteredInTheirOrder)
{
    ASSERT_TRUE(EnsureVehiclesScriptRuntime());
    // Must hold before front, back and index 50 are used, since these are undefined on a shorter
    // or empty list. Index 50 is the fifty-first call.
    ASSERT_EQ(58u, ClothCallNames().size());
    EXPECT_EQ("QuarnEngine.Cloth::get_sleepThreshold", ClothCallNames().front());
    EXPECT_EQ("QuarnEngine.Cloth::INTERNAL_CALL_ClearTransformMotion", ClothCallNames()[50]);
    EXPECT_EQ("QuarnEngine.Cloth::SetSelfAndInterCollisionIndicesMono", ClothCallNames().back());
}

TEST_F(VehiclesScriptTest, ScriptsSetAndReadClothParametersThroughTheClamps)
{
    ASSERT_TRUE(EnsureVehiclesScriptRuntime());
    // Stiffness 2 → 1, damping −1 → 0, selfCollision stays false, 0.5 turns continuous
    // collision on.
    EXPECT_EQ("1000 0 250 False 1000 True 0 2000 4000 False False 120000 100 True", Probe("Properties", "ClothProbe"));
}

TEST_F(VehiclesScriptTest, ClothArraysCopyTheParticlesCoefficientsAndColliders)
{
    ASSERT_TRUE(EnsureVehiclesScriptRuntime());
    // Captures the refusal of the three coefficients; the count of 1 below shows that the accepted
    // arrays in the same probe log no such message.
    LogCapture log;
    // Four welded particles; three coefficients for four vertices are refused; a
    // destroyed or null collider reads back as null; null arrays raise with their message
    // and keep the lists.
    EXPECT_EQ("4 4 4 1000 3402823 0 250 3 True True True 2 True True True "
              "NullReferenceException(capsuleColliders array is null) NullReferenceException(sphereColliders array is null) 3 2",
        Probe("Arrays", "ClothProbe"));
    EXPECT_EQ(1, log.Count("Number of coefficients must match number of vertices!"));
}

TEST_F(VehiclesScriptTest, ClothListCallsFillListsInPlaceAndRefuseNullLists)
{
    ASSERT_TRUE(EnsureVehiclesScriptRuntime());
    // The weights getter keeps the count and replaces a short array; the indices getter
    // copies in place and keeps the count; the self-collision getter sets it; a shorter
    // list overwrites the front only; a null list raises instead of crashing.
    EXPECT_EQ("0 3 3 1: 0 16 2: 3 2 2: 1 2 NullReferenceException(list) NullReferenceException(list) NullReferenceException(list)",
        Probe("Lists", "ClothProbe"));
}

TEST_F(VehiclesScriptTest, EveryCallOnADestroyedClothRaisesNullReference)
{
    ASSERT_TRUE(EnsureVehiclesScriptRuntime());
    EXPECT_EQ("58 of 58", Probe("Destroyed", "ClothProbe"));
}
