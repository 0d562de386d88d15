/*
 * Answers the interrupt-board hooks with zero or no action.
 */
#include "rtcore/irq_boards.h"

int RegisterIrqBoard() { return 0; }
int FindIrqBoard() { return 0; }
void DisplayIrqConflict() {}
