#pragma once

// The fixtures' walking humanoid avatar.

#include "tools/quarn-fixture/HumanoidFixture.h"
