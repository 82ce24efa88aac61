// Drives the WheelCollider script calls; each method answers what it saw as one line
// for the native test to compare.
using System;
using System.Collections.Generic;
using QuarnEngine;
using Object = QuarnEngine.Object;

namespace QuarnTests
{
    public static class VehiclesProbe
    {
        static string F(float value)
        {
            return float.IsNaN(value) ? "NaN" : ((int)Math.Round(value * 1000.0)).ToString();
        }

        // A wheel without a body: zero answers, no exception.
        public static string NoBody()
        {
            GameObject go = new GameObject("Lonely");
            WheelCollider wheel = go.AddComponent<WheelCollider>();
            wheel.motorTorque = 5.0f;
            string line = F(wheel.rpm) + " " + F(wheel.motorTorque) + " " + F(wheel.sprungMass) + " " + wheel.isGrounded;
            Object.DestroyImmediate(go);
            return line;
        }

        // Records and clamps through the calls.
        public static string Properties()
        {
            GameObject go = new GameObject("Car");
            go.AddComponent<Rigidbody>().mass = 100.0f;
            WheelCollider wheel = go.AddComponent<WheelCollider>();
            wheel.steerAngle = 400.0f;
            wheel.radius = -1.0f;
            JointSpring spring = wheel.suspensionSpring;
            spring.targetPosition = 1.5f;
            wheel.suspensionSpring = spring;
            wheel.center = new Vector3(0.0f, 0.25f, 0.5f);
            WheelFrictionCurve curve = wheel.forwardFriction;
            curve.stiffness = 2.0f;
            wheel.forwardFriction = curve;
            wheel.mass = float.NaN;
            wheel.ConfigureVehicleSubsteps(10.0f, 4, 2);
            string line = F(wheel.steerAngle) + " " + F(wheel.radius) + " " + F(wheel.suspensionSpring.targetPosition) + " " +
                          F(wheel.suspensionSpring.spring) + " " + F(wheel.center.y) + " " + F(wheel.center.z) + " " +
                          F(wheel.forwardFriction.stiffness) + " " + F(wheel.forwardFriction.extremumSlip) + " " +
                          F(wheel.sidewaysFriction.asymptoteValue) + " " + F(wheel.mass) + " " + F(wheel.sprungMass) + " " +
                          F(wheel.suspensionDistance) + " " + F(wheel.wheelDampingRate) + " " + F(wheel.forceAppPointDistance);
            Object.DestroyImmediate(go);
            return line;
        }

        // A car on a floor: the ground hit names the floor's collider, the pose is the
        // wheel's centre.
        public static string GroundHit()
        {
            GameObject floor = new GameObject("Floor");
            floor.AddComponent<BoxCollider>().size = new Vector3(50.0f, 1.0f, 50.0f);
            floor.transform.position = new Vector3(0.0f, -0.5f, 0.0f);
            GameObject car = new GameObject("Car");
            car.transform.position = new Vector3(0.0f, 0.65f, 0.0f);
            car.AddComponent<Rigidbody>().mass = 1000.0f;
            List<WheelCollider> wheels = new List<WheelCollider>();
            foreach (Vector3 at in new Vector3[] { new Vector3(-1, 0, 1), new Vector3(1, 0, 1), new Vector3(-1, 0, -1), new Vector3(1, 0, -1) })
            {
                GameObject child = new GameObject("Wheel");
                child.transform.parent = car.transform;
                child.transform.localPosition = at;
                wheels.Add(child.AddComponent<WheelCollider>());
            }
            WheelHit before;
            bool early = wheels[0].GetGroundHit(out before);
            Physics.autoSimulation = false;
            for (int i = 0; i < 50; ++i)
                Physics.Simulate(0.02f);
            Physics.autoSimulation = true;
            WheelHit hit;
            bool grounded = wheels[0].GetGroundHit(out hit);
            Vector3 position = Vector3.zero;
            Quaternion rotation = Quaternion.identity;
            wheels[0].GetWorldPose(out position, out rotation);
            string line = early + " " + grounded + " " + (hit.collider == floor.GetComponent<BoxCollider>()) + " " + F(hit.point.y) + " " +
                          (hit.force > 2000.0f) + " " + wheels[0].isGrounded + " " + F(position.y) + " " + F(wheels[0].sprungMass);
            Object.DestroyImmediate(car);
            Object.DestroyImmediate(floor);
            return line;
        }

        // A terrain collider's data through its property; a destroyed collider raises.
        public static string TerrainData()
        {
            GameObject go = new GameObject("Terrain");
            TerrainCollider collider = go.AddComponent<TerrainCollider>();
            TerrainData data = new TerrainData();
            string line = (collider.terrainData == null) + " ";
            collider.terrainData = data;
            line += (collider.terrainData == data) + " ";
            collider.terrainData = null;
            line += (collider.terrainData == null) + " ";
            Object.DestroyImmediate(collider);
            try
            {
                collider.terrainData = data;
                line += "no exception";
            }
            catch (NullReferenceException)
            {
                line += "NullReferenceException";
            }
            Object.DestroyImmediate(go);
            Object.DestroyImmediate(data);
            return line;
        }

        // Every call on a destroyed wheel raises NullReferenceException.
        public static string Destroyed()
        {
            GameObject go = new GameObject("Gone");
            go.AddComponent<Rigidbody>();
            WheelCollider wheel = go.AddComponent<WheelCollider>();
            Object.DestroyImmediate(wheel);
            WheelHit hit;
            Vector3 position;
            Quaternion rotation;
            Action[] calls = {
                () => { var v = wheel.center; }, () => wheel.center = Vector3.zero, () => { var v = wheel.radius; }, () => wheel.radius = 1,
                () => { var v = wheel.suspensionDistance; }, () => wheel.suspensionDistance = 1, () => { var v = wheel.suspensionSpring; },
                () => wheel.suspensionSpring = new JointSpring(), () => { var v = wheel.forceAppPointDistance; }, () => wheel.forceAppPointDistance = 1,
                () => { var v = wheel.mass; }, () => wheel.mass = 1, () => { var v = wheel.wheelDampingRate; }, () => wheel.wheelDampingRate = 1,
                () => { var v = wheel.forwardFriction; }, () => wheel.forwardFriction = new WheelFrictionCurve(), () => { var v = wheel.sidewaysFriction; },
                () => wheel.sidewaysFriction = new WheelFrictionCurve(), () => { var v = wheel.motorTorque; }, () => wheel.motorTorque = 1,
                () => { var v = wheel.brakeTorque; }, () => wheel.brakeTorque = 1, () => { var v = wheel.steerAngle; }, () => wheel.steerAngle = 1,
                () => { var v = wheel.isGrounded; }, () => wheel.ConfigureVehicleSubsteps(1, 1, 1), () => { var v = wheel.sprungMass; },
                () => wheel.GetGroundHit(out hit), () => wheel.GetWorldPose(out position, out rotation), () => { var v = wheel.rpm; },
            };
            int raised = 0;
            foreach (Action call in calls)
            {
                try
                {
                    call();
                }
                catch (NullReferenceException)
                {
                    ++raised;
                }
            }
            Object.DestroyImmediate(go);
            return raised + " of " + calls.Length;
        }
    }
}
