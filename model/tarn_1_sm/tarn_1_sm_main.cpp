// Entry of the target executable of the example model.
#include "model/tarn_1_sm/tarn_1_sm_run.h"

int main(int argc, char** argv) { return tarn_1_sm_main(argc, argv); }
