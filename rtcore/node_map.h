// The node map: where the subsystems of the model run, as the launcher describes it in the
// environment. Pair lists of white-space separated tokens:
//   nODE_mAP_lOG_nAME        logical node, host name
//   nODE_mAP_lOG_sUBsYSnAME  logical node, subsystem name
//   nODE_mAP_lOG_eXEnAME     logical node, executable name
//   nODE_mAP_nAME_iPaDDR     host name, dotted IPv4 address
//   nODE_mAP_nAME_vIAnAME    host name, route name
// A list ends at the first node number that reads as 0 or at a token that is not a number.
// Logical nodes are 1 to 64 (they index 65-entry tables): an entry outside that range is
// dropped. Host names compare whole ("rt1" is not "rt10"). Returned names live in a static
// buffer of the lookup that its next call overwrites (the host-name, route and address lookups
// share one): copy a name that must survive another lookup.
#pragma once

#include <cstdint>

inline constexpr int VORN_NODE_LIST_MAX = 64;
inline constexpr int VORN_NAME_BUFFER_SIZE = 4096;

struct VornLogicalNodeList {
  int node[VORN_NODE_LIST_MAX];  // in list order, 0 after the last
  int reserved;                  // always 0 (ends a full list)
  int unset;                     // 1 when nODE_mAP_lOG_nAME is not set
};

// The logical nodes of the model (entries outside 1..64, and beyond the 64th, dropped with a warning).
VornLogicalNodeList GetAllLogicalNodesOfModel();
int VnGetNumSubSys();           // at least 1
int VnGetRealTimeLogNodeMax();  // at least 2

char* GetHostNameFromLogNode(int node);
char* GetSubSysNameFromLogNode(int node);
int GetLogNodeFromSubSysName(const char* name);  // first subsystem name beginning with name, ignoring case; 0 none
char* GetExeNameFromLogNode(int node);
char* GetIpAddrFromLogNode(int node);
uint32_t GetBinIpAddrFromLogNode(int node);  // network byte order, 0 when not found
char* GetViaNameFromLogNode(int node);

int VornAllSubsysLocal();
int IsBossOfMachine(int node);  // the lowest node of its computer
int NthAssignedToPhysNode(int node);
int NumSubsysAssignedToSamePhysNode(int node);
// The nodes on this node's computer (itself included) into list (room for 64), and their count;
// 0 when list is null or the node is not in the map.
int GetLogicalNodeListAssignedToSamePhysNode(int node, int* list);
int GetUhpSettingForLogicalNode(int node);

// "tarn_1_sm_model" -> "sm_model" (marker "_sm_" for the master, "_ss_" for a slave); null when
// the name has no marker preceded by "_" and digits. out holds 4096 characters.
char* FindSubSysName(const char* modelName, int master, char* out);
// Lower-cases modelName in place and writes the name before its subsystem part ("tarn") into
// out (4096 characters); out is left unchanged when the name has no subsystem part.
void FindOriginalModelName(char* modelName, char* out);

// "k/g1/g2..." sets flags[g] for each group; 0, 11 for an empty text, 7 for a group outside 0..count-1.
int GetActiveGroups(const char* text, int count, uint8_t* flags);

char* strlwr(char* text);
char* strupr(char* text);
char* itoa(int value, char* buffer, int base);  // bases 10 and 16; "???" for any other
int IsValidVnName(const char* name);

// String helpers of the same module.
const char* FindSeparator(const char* text);  // the first ',' not escaped by a backslash, or null
void UnEscape(char* destination, const char* source, int count);
int readLine(void* file, char* buffer, int size);  // file is a FILE*; the length, or -1 when size < 1

// Names of the sections and keys of the platform's model configuration, by target type
// (2 Windows NT, 3 QNX, 4 RedHawk, 5 RedHawk 64-bit, 6 Linux; QNX for other values).
enum VornConfigName : int {
  VORN_CFG_COMPILATION,
  VORN_CFG_ENV_VARS,
  VORN_CFG_USER_ENV_VARS,
  VORN_CFG_USER_ENV_VARS_TARGET,
  VORN_CFG_NODE_MAPPING,
  VORN_CFG_DRIVE_MAPPING,
  VORN_CFG_EXTRA_GET_FILES_COMP,
  VORN_CFG_EXTRA_GET_FILES_LOAD,
  VORN_CFG_EXTRA_GET_FILES_SAVE,
  VORN_CFG_EXTRA_PUT_FILES_COMP,
  VORN_CFG_EXTRA_PUT_FILES_LOAD,
  VORN_CFG_EXTRA_PUT_FILES_SAVE,
  VORN_CFG_EXTRA_FILES,
  VORN_CFG_EXTRA_TARGET_FILES,
  VORN_CFG_TMF,
  VORN_CFG_TLC,
  VORN_CFG_DEV_ENV_NODE,
  VORN_CFG_USE_GLOBAL_SETTINGS,
  VORN_CFG_ROOT_KEY,
  VORN_CFG_MATRIXX_ROOT,
  VORN_CFG_MATLAB_ROOT,
  VORN_CFG_BIN_PATH,
  VORN_CFG_DEFAULT_ROOT,
};
const char* VnGetConfigName(VornConfigName name, int targetType);
