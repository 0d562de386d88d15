// The plain entry points through which the real-time run time reaches the process's parameter
// service "Parameters/ParametersService": C linkage over opaque pointers, so the run time needs
// no type of the framework.
//
// Start-up calls getParameterService and then getParameterUpdateCallback once, on the thread
// that initialises the model, and keeps both. The model thread calls updateRealTimeParameters
// once per step, right before the model's outputs, with the step-end time in microseconds; that
// call is one indirect call: no lookup, lock, allocation or log.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The parameter service (the plug-in is loaded and the service made on the first call), or
// null without a process root or without the service; both cases are logged.
void* getParameterService(void);
// The address of the service's update delegate, read from its field "UpdateCallback"; null
// without a root, without the service or when the field cannot be read.
void* getParameterUpdateCallback(void);
// Calls the update delegate at callback with *time (microseconds). 0 whatever the delegate
// answers; -1 for a null callback or time (nothing is called).
int updateRealTimeParameters(void* callback, const unsigned long long* time);

#ifdef __cplusplus
}
#endif
