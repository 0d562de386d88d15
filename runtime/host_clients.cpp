// The binding of the six host-request clients: the run time's system commands (0) and parameter
// requests (1), and the host services' snapshots, probe control, return signals and blobs (2 to 5).
#include "hostlink/host_clients.h"
#include "hostlink/host_request.h"
#include "runtime/host_request_handlers.h"

uint8_t VornRecvMainCtrlData[1];

void VornHostRequest_SetBuffers() {
  sysData = {VORN_CLIENT_SYSTEM, VornSystemCtrl_Recv, VornRecvMainCtrlData};
  paramData = {VORN_CLIENT_PARAMETERS, VornParameter_Recv, pVornRecvParameterData};
  snapData = {VORN_CLIENT_SNAPSHOT, VornSnapshot_Recv, VornRecvSnapshotData};
  probeData = {VORN_CLIENT_PROBE, VornProbeCtrl_Recv, probeCtrlParam};
  sigData = {VORN_CLIENT_SIGNALS, VornReturnSignals_Recv, &VornRecvSimulinkData};
  blobsData = {VORN_CLIENT_BLOBS, VornBlobs_Recv, pVornRecvBlobsData};
  handlerDataList[VORN_CLIENT_SYSTEM] = &sysData;
  handlerDataList[VORN_CLIENT_PARAMETERS] = &paramData;
  handlerDataList[VORN_CLIENT_SNAPSHOT] = &snapData;
  handlerDataList[VORN_CLIENT_PROBE] = &probeData;
  handlerDataList[VORN_CLIENT_SIGNALS] = &sigData;
  handlerDataList[VORN_CLIENT_BLOBS] = &blobsData;
}
