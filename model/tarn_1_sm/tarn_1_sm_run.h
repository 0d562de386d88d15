// The run sequence of the example model's executable, called by its main with the command line
// unchanged: 0 after a complete run or a block initialisation error; a failed start-up exits the
// process with status 1.
#pragma once

int tarn_1_sm_main(int argc, char** argv);
