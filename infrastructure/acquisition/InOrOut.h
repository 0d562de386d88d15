// Vorn::InOrOut::Type: the direction of data seen from the process. INPUT comes from an
// exchanger (or a source) into the process, OUTPUT goes from the process to it; an exchanger
// is asked for its own data point with the opposite direction.
#pragma once

namespace Vorn {
namespace InOrOut {
enum Type { INPUT = 0, OUTPUT = 1 };
// The direction as reflected methods pass it: 0 INPUT, 1 OUTPUT.
typedef int ParameterType;
}  // namespace InOrOut
}  // namespace Vorn
