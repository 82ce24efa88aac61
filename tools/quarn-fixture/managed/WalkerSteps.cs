// The nav scene's walker: at Start it sends its agent to (10, 0, 0); every quarter
// second of game time it logs "walker at <x> <z>", once its path is known "walker path
// <length>" (the corners' polyline), and once the path is done with less than 0.05 to go
// and the agent at rest "walker arrived <x> <y> <z>". With the gap's carving obstacle (--nav-obstacle) it logs
// "gap carved" once nothing walkable is left within 0.2 of (0, 0, 6), and "walker on
// link" the first time its agent is on an off-mesh link. A walker still on its way after
// a minute of game time logs "walker gave up" once (the cases wait on game time, not on
// the clock).
using System;
using System.Globalization;
using QuarnEngine;
using QuarnEngine.AI;

namespace Game
{
    public class WalkerSteps : MonoBehaviour
    {
        NavMeshAgent m_Agent;
        float m_NextLog;
        bool m_PathLogged;
        bool m_Arrived;
        bool m_GapCarved;
        bool m_OnLink;
        bool m_GaveUp;

        static string F(float value) { return value.ToString("0.000", CultureInfo.InvariantCulture); }

        void Start()
        {
            m_Agent = GetComponent<NavMeshAgent>();
            if (m_Agent == null || !m_Agent.SetDestination(new Vector3(10, 0, 0)))
                Debug.Log("walker has no destination");
        }

        void Update()
        {
            if (m_Agent == null)
                return;
            Vector3 at = transform.position;
            NavMeshHit hit;
            if (!m_GapCarved && !NavMesh.SamplePosition(new Vector3(0, 0, 6), out hit, 0.2f, NavMesh.AllAreas))
            {
                m_GapCarved = true;
                Debug.Log("gap carved");
            }
            if (!m_OnLink && m_Agent.isOnOffMeshLink)
            {
                m_OnLink = true;
                Debug.Log("walker on link");
            }
            if (Time.time >= m_NextLog)
            {
                m_NextLog += 0.25f;
                Debug.Log("walker at " + F(at.x) + " " + F(at.z));
            }
            if (!m_PathLogged && !m_Agent.pathPending && m_Agent.hasPath)
            {
                m_PathLogged = true;
                Vector3[] corners = m_Agent.path.corners;
                float length = 0;
                for (int i = 1; i < corners.Length; ++i)
                    length += (corners[i] - corners[i - 1]).magnitude;
                Debug.Log("walker path " + F(length) + " corners " + corners.Length);
            }
            // Arrived once the path is done and the agent has come to rest: a long frame
            // can carry it past its first point within reach.
            if (!m_Arrived && m_PathLogged && !m_Agent.pathPending && m_Agent.remainingDistance < 0.05f &&
                m_Agent.velocity.sqrMagnitude < 0.0025f)
            {
                m_Arrived = true;
                Debug.Log("walker arrived " + F(at.x) + " " + F(at.y) + " " + F(at.z));
            }
            if (!m_Arrived && !m_GaveUp && Time.time > 60.0f)
            {
                m_GaveUp = true;
                Debug.Log("walker gave up at " + F(at.x) + " " + F(at.z));
            }
        }
    }
}
