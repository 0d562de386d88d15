// Waits of the run that a test may shorten, so that it sees such a wait end without sitting
// through it: VORN_TEST_TIMEOUTS="name=ms[,name=ms...]" in the environment, read once per
// process. A run without it (every real one), a name it does not list, or a value that is no
// positive whole number of milliseconds gives the wait its own default.
#pragma once

// The named wait's time-out in milliseconds.
long long VornTestTimeout_Ms(const char* name, long long defaultMs);
