#pragma once

// The synthetic T-pose humanoid and walk clip of the fixtures.

#include "tools/quarn-fixture/HumanoidFixture.h"
