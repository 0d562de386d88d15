// Interrupt-board hooks of the drivers, which the run time reports on at the start of its loop:
// nothing to track on this platform.
#pragma once

int RegisterIrqBoard();
int FindIrqBoard();
void DisplayIrqConflict();
