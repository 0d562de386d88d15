// The run sequence of the example model's executable, called by its main with the command line
// unchanged: 0 after a complete run or a block initialisation error; a failed start-up exits the
// process with status 1.
#pragma once

int tarn_1_sm_main(int argc, char** argv);

// The same run sequence with the model record renamed (model name and path) before the start-up
// sees it, as a slave subsystem of the model is run; a null name keeps the model's own.
int tarn_1_sm_main_as(int argc, char** argv, const char* modelName);
