// What the injection tests and the fault layer linked into the programs
// (fault_shim.cpp) agree on.
#pragma once

namespace fault_layer {

// The plan of the fault to inject (see fault_shim.cpp), and the file the layer
// appends what it did to.
inline constexpr const char* kPlanVariable = "DIRECTORY_INJECT";
inline constexpr const char* kLogVariable = "DIRECTORY_INJECT_LOG";

// The exit code of a process whose power was lost, and the line logged then.
inline constexpr int kPowerLossExit = 86;
inline constexpr const char* kPowerLostAtSync = "power lost at a sync\n";
inline constexpr const char* kPowerLostAtTheEnd = "power lost at the end\n";

}  // namespace fault_layer
