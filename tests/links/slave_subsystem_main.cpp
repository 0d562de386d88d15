// The example model run as a slave subsystem of its model, for the tests and the demo of a
// distributed run: the run sequence of tarn_1_sm with the model record renamed to the slave
// subsystem "tarn_1_ss_model", so that the start-up accepts it with the master flag 0.
#include "model/tarn_1_sm/tarn_1_sm_run.h"

int main(int argc, char** argv) { return tarn_1_sm_main_as(argc, argv, "tarn_1_ss_model"); }
