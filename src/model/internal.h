// Inner operations of the model module, for its own sources and its tests.
// Other modules include model/model.h and model/json.h only.
#pragma once

#include <string>

namespace model {

// Appends a double in its shortest round-trip form (Go's encoding: plain
// decimals between 1e-6 and 1e21, exponent form outside).
void AppendDouble(std::string& out, double v);

}  // namespace model
