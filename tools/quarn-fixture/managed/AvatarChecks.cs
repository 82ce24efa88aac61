// The avatars sample (--avatars): builds a generic avatar for the cube and humanoid
// ones for Robot (whose transforms are named after the bones they play), once without
// Hips, reads a pose of the humanoid through a pose handler, asks the stored
// RobotAvatar and sets body part 13 of a mask, logging what each gives.
using System;
using System.Collections.Generic;
using QuarnEngine;

namespace Game
{
    public class AvatarChecks : MonoBehaviour
    {
        public GameObject cube;
        public GameObject robot;
        public Avatar robotAvatar;

        static HumanDescription Describe(Transform root, bool withHips)
        {
            var human = new List<HumanBone>();
            var skeleton = new List<SkeletonBone>();
            DescribeInto(root, "", withHips, human, skeleton);
            var description = new HumanDescription();
            description.human = human.ToArray();
            description.skeleton = skeleton.ToArray();
            description.upperArmTwist = 0.5f;
            description.lowerArmTwist = 0.5f;
            description.upperLegTwist = 0.5f;
            description.lowerLegTwist = 0.5f;
            description.armStretch = 0.05f;
            description.legStretch = 0.05f;
            return description;
        }

        static void DescribeInto(Transform t, string parent, bool withHips, List<HumanBone> human, List<SkeletonBone> skeleton)
        {
            var bone = new SkeletonBone();
            bone.name = t.name;
            bone.parentName = parent;
            bone.position = t.localPosition;
            bone.rotation = t.localRotation;
            bone.scale = t.localScale;
            skeleton.Add(bone);
            if (Array.IndexOf(HumanTrait.BoneName, t.name) >= 0 && (withHips || t.name != "Hips"))
            {
                var humanBone = new HumanBone();
                humanBone.boneName = t.name;
                humanBone.humanName = t.name;
                var limit = humanBone.limit;
                limit.useDefaultValues = true;
                humanBone.limit = limit;
                human.Add(humanBone);
            }
            for (int i = 0; i < t.childCount; ++i)
                DescribeInto(t.GetChild(i), t.name, withHips, human, skeleton);
        }

        void Start()
        {
            Avatar generic = AvatarBuilder.BuildGenericAvatar(cube, "");
            Debug.Log("generic avatar valid " + generic.isValid + " human " + generic.isHuman);
            Avatar humanoid = AvatarBuilder.BuildHumanAvatar(robot, Describe(robot.transform, true));
            Debug.Log("humanoid avatar valid " + humanoid.isValid + " human " + humanoid.isHuman);
            AvatarBuilder.BuildHumanAvatar(robot, Describe(robot.transform, false));
            var handler = new HumanPoseHandler(humanoid, robot.transform);
            var pose = new HumanPose();
            if (handler.GetHumanPose(ref pose))
                Debug.Log("pose muscles " + pose.muscles.Length);
            handler.Dispose();
            Debug.Log("stored avatar human " + (robotAvatar != null && robotAvatar.isHuman));
            var mask = new AvatarMask();
            mask.SetHumanoidBodyPartActive((AvatarMaskBodyPart)13, true);
            Debug.Log("avatar checks done");
        }
    }
}
