#pragma once

// The number of processors currently online as the operating system reports it;
// 1 when the system reports 0 or less.
int GetProcessorCount();
