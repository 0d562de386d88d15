// Helpers for death tests of assertions: the report goes through the platform log, which
// writes to standard output; death tests read standard error, so the dying statement runs with
// a sink that writes there.
#pragma once

#include <string>

namespace VornTest {

// Runs statement with the platform log sent to standard error.
void runReportingToStderr(void (*statement)());

// A death-test pattern matching the assertion report of an expression, special characters escaped.
std::string assertionPattern(const std::string& expression);

}  // namespace VornTest
