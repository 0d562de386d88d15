// What the battery-simulator block and its driver "Pickering-41-752/Driver" share: the
// board-open record that openBoard takes, the six channels of a board, and the board error
// codes that stop a step. The record is process-local: the driver reads it during the call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "platform/base/BasicTypes.h"
#include "platform/base/Path.h"

namespace Pickering {

// The plain driver settings record that board-open records build on.
struct Settings {
  Path root;
};

struct PickeringSettings : Settings {
  I32 busid = 0;
  I32 slotid = 0;
};

// Channels of one board: the width of the set-point ports and the most a board list holds.
inline constexpr Integer kChannels = 6;

// A board reporting one of these makes no transfer and no update in that step.
inline constexpr U32 kStoppingCodes[] = {1, 2, 3, 12, 13, 14, 15, 16, 34, 44};
static_assert(std::size(kStoppingCodes) == 10);

constexpr bool isStoppingCode(U32 code) {
  return std::find(std::begin(kStoppingCodes), std::end(kStoppingCodes), code) != std::end(kStoppingCodes);
}

}  // namespace Pickering
