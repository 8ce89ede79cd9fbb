// Simulated devices for the entries that decode with a driver's model: one per model identifier, opened
// on first use and kept (link and driver) until the process ends. One thread at a time.
#pragma once

#include <string>

namespace quindral {
class TQuindral;
}

namespace quindral::fuzz {

// The driver of a simulated device of model id (a row of the model table).
TQuindral& SimulatedDriver(const std::string& id);

} // namespace quindral::fuzz
