#include "rtcore/node_map.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "rtcore/command_line.h"
#include "rtcore/print.h"
#include "os/vorn_comm_util.h"

namespace {

constexpr const char* kHostMap = "nODE_mAP_lOG_nAME";
constexpr const char* kSubsysMap = "nODE_mAP_lOG_sUBsYSnAME";
constexpr const char* kExeMap = "nODE_mAP_lOG_eXEnAME";
constexpr const char* kAddressMap = "nODE_mAP_nAME_iPaDDR";
constexpr const char* kRouteMap = "nODE_mAP_nAME_vIAnAME";

// One buffer for the host-name, route and address lookups, one each for the others.
char gHostBuffer[VORN_NAME_BUFFER_SIZE];
char gSubsysBuffer[VORN_NAME_BUFFER_SIZE];
char gExeBuffer[VORN_NAME_BUFFER_SIZE];

struct Token {
  const char* text;
  size_t length;
};

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Walks "number name number name ..." lists.
class NodePairs {
 public:
  explicit NodePairs(const char* text) : mAt(text) {}

  // The next pair with a node in 1..64; false at the end of the list.
  bool next(int* node, Token* name, bool warnDropped = false) {
    for (;;) {
      if (mAt == nullptr) return false;
      char* end = nullptr;
      const long value = std::strtol(mAt, &end, 10);
      if (end == mAt || value == 0) {
        mAt = nullptr;
        return false;
      }
      mAt = end;
      *name = readName();
      if (value >= 1 && value <= VORN_MAX_LOGICAL_NODE) {
        *node = static_cast<int>(value);
        return true;
      }
      if (warnDropped) {
        VORN_WARNING(VORN_LEVEL_ALWAYS, "%s: logical node %ld is outside 1 to %d and is ignored", kHostMap, value,
                     VORN_MAX_LOGICAL_NODE);
      }
    }
  }

 private:
  Token readName() {
    while (*mAt != '\0' && isBlank(*mAt)) ++mAt;
    const char* start = mAt;
    while (*mAt != '\0' && !isBlank(*mAt)) ++mAt;
    return {start, static_cast<size_t>(mAt - start)};
  }

  const char* mAt;
};

// Walks the white-space separated tokens of a text.
class Tokens {
 public:
  explicit Tokens(const char* text) : mAt(text) {}

  bool next(Token* token) {
    while (*mAt != '\0' && isBlank(*mAt)) ++mAt;
    const char* start = mAt;
    while (*mAt != '\0' && !isBlank(*mAt)) ++mAt;
    *token = {start, static_cast<size_t>(mAt - start)};
    return token->length > 0;
  }

 private:
  const char* mAt;
};

bool sameToken(const Token& a, const Token& b) {
  return a.length == b.length && std::memcmp(a.text, b.text, a.length) == 0;
}

char* copyToken(const Token& token, char* buffer) {
  const size_t length = token.length < VORN_NAME_BUFFER_SIZE - 1 ? token.length : VORN_NAME_BUFFER_SIZE - 1;
  std::memcpy(buffer, token.text, length);
  buffer[length] = '\0';
  return buffer;
}

bool findNodeName(const char* variable, int node, Token* name) {
  const char* text = std::getenv(variable);
  if (text == nullptr) return false;
  NodePairs pairs(text);
  int listed = 0;
  while (pairs.next(&listed, name)) {
    if (listed == node) return true;
  }
  return false;
}

char* lookupNodeName(const char* variable, int node, char* buffer) {
  Token name;
  return findNodeName(variable, node, &name) ? copyToken(name, buffer) : nullptr;
}

// The value paired with the node's host in a host-keyed list.
bool findHostValue(const char* variable, int node, Token* value) {
  Token host;
  if (!findNodeName(kHostMap, node, &host)) return false;
  const char* text = std::getenv(variable);
  if (text == nullptr) return false;
  Tokens tokens(text);
  Token key;
  while (tokens.next(&key)) {
    if (!tokens.next(value)) value->length = 0;
    if (sameToken(key, host)) return true;
  }
  return false;
}

struct HostCount {
  bool found;
  int before;  // entries with a smaller node on the same host
  int same;    // other entries on the same host
  int listed;  // entries written into the list
};

HostCount countSameHost(int node, int* list) {
  HostCount count = {false, 0, 0, 0};
  Token host;
  if (!findNodeName(kHostMap, node, &host)) return count;
  count.found = true;
  NodePairs pairs(std::getenv(kHostMap));
  int listed = 0;
  Token name;
  while (pairs.next(&listed, &name)) {
    if (!sameToken(name, host)) continue;
    if (list != nullptr && count.listed < VORN_NODE_LIST_MAX) list[count.listed++] = listed;
    if (listed < node) ++count.before;
    if (listed != node) ++count.same;
  }
  return count;
}

// The first occurrence of marker (not at the very start of name) that follows "_" and at least
// one digit; *cut receives the position of that "_". Null when none counts.
const char* findSubsystemMarker(const char* name, const char* marker, const char** cut) {
  if (name[0] == '\0') return nullptr;  // name + 1 would lie past the text
  for (const char* at = std::strstr(name + 1, marker); at != nullptr; at = std::strstr(at + 1, marker)) {
    const char* digits = at;
    while (digits > name && std::isdigit(static_cast<unsigned char>(digits[-1]))) --digits;
    if (digits < at && digits > name && digits[-1] == '_') {
      *cut = digits - 1;
      return at;
    }
  }
  return nullptr;
}

}  // namespace

VornLogicalNodeList GetAllLogicalNodesOfModel() {
  VornLogicalNodeList list = {};
  const char* text = std::getenv(kHostMap);
  if (text == nullptr) {
    list.unset = 1;
    return list;
  }
  NodePairs pairs(text);
  int node = 0;
  int count = 0;
  Token name;
  while (pairs.next(&node, &name, true)) {
    if (count == VORN_NODE_LIST_MAX) {
      VORN_WARNING(VORN_LEVEL_ALWAYS, "%s: more than %d subsystems, logical node %d is ignored", kHostMap,
                   VORN_NODE_LIST_MAX, node);
      continue;
    }
    list.node[count++] = node;
  }
  return list;
}

int VnGetNumSubSys() {
  const VornLogicalNodeList list = GetAllLogicalNodesOfModel();
  int count = 0;
  while (count < VORN_NODE_LIST_MAX && list.node[count] != 0) ++count;
  return count > 0 ? count : 1;
}

int VnGetRealTimeLogNodeMax() {
  const VornLogicalNodeList list = GetAllLogicalNodesOfModel();
  int result = 2;
  for (int i = 1; i < VORN_NODE_LIST_MAX && list.node[i] != 0; ++i) {
    if (list.node[i] != 2) ++result;
  }
  return result;
}

char* GetHostNameFromLogNode(int node) { return lookupNodeName(kHostMap, node, gHostBuffer); }
char* GetSubSysNameFromLogNode(int node) { return lookupNodeName(kSubsysMap, node, gSubsysBuffer); }
char* GetExeNameFromLogNode(int node) { return lookupNodeName(kExeMap, node, gExeBuffer); }

int GetLogNodeFromSubSysName(const char* name) {
  const char* text = std::getenv(kSubsysMap);
  if (text == nullptr || name == nullptr) return 0;
  const size_t length = std::strlen(name);
  NodePairs pairs(text);
  int node = 0;
  Token listed;
  while (pairs.next(&node, &listed)) {
    if (listed.length >= length && strncasecmp(listed.text, name, length) == 0) return node;
  }
  return 0;
}

char* GetIpAddrFromLogNode(int node) {
  Token address;
  return findHostValue(kAddressMap, node, &address) ? copyToken(address, gHostBuffer) : nullptr;
}

uint32_t GetBinIpAddrFromLogNode(int node) {
  const char* address = GetIpAddrFromLogNode(node);
  return address != nullptr ? VnInetAddr(address) : 0;
}

char* GetViaNameFromLogNode(int node) {
  Token route;
  return findHostValue(kRouteMap, node, &route) ? copyToken(route, gHostBuffer) : nullptr;
}

int VornAllSubsysLocal() {
  const char* text = std::getenv(kHostMap);
  if (text == nullptr) return 1;
  NodePairs pairs(text);
  int node = 0;
  Token first;
  if (!pairs.next(&node, &first)) return 1;
  Token name;
  while (pairs.next(&node, &name)) {
    if (!sameToken(name, first)) return 0;
  }
  return 1;
}

int IsBossOfMachine(int node) {
  const HostCount count = countSameHost(node, nullptr);
  return count.found && count.before > 0 ? 0 : 1;
}

int NthAssignedToPhysNode(int node) { return countSameHost(node, nullptr).before; }

int NumSubsysAssignedToSamePhysNode(int node) { return 1 + countSameHost(node, nullptr).same; }

int GetLogicalNodeListAssignedToSamePhysNode(int node, int* list) {
  if (list == nullptr) return 0;
  if (std::getenv(kHostMap) == nullptr) {
    list[0] = node;
    return 1;
  }
  int found[VORN_NODE_LIST_MAX];
  const HostCount count = countSameHost(node, found);
  if (!count.found) return 0;
  std::memcpy(list, found, sizeof(int) * static_cast<size_t>(count.listed));
  return count.listed;
}

int GetUhpSettingForLogicalNode(int node) {
  const char* text = std::getenv("DISABLE_INT");
  if (text == nullptr) return 0;
  if (strcasecmp(text, "ON") == 0) return 1;
  Token exe;
  if (!findNodeName(kExeMap, node, &exe) || exe.length == 0) return 0;
  Tokens tokens(text);
  Token token;
  while (tokens.next(&token)) {
    if (token.length == exe.length && strncasecmp(token.text, exe.text, exe.length) == 0) return 1;
  }
  return 0;
}

char* FindSubSysName(const char* modelName, int master, char* out) {
  if (modelName == nullptr || out == nullptr) return nullptr;
  char name[VORN_NAME_BUFFER_SIZE];
  std::snprintf(name, sizeof name, "%s", modelName);
  const char* marker = master != 0 ? "_sm_" : "_ss_";
  const char* cut = nullptr;
  const char* at = findSubsystemMarker(name, marker, &cut);
  if (at == nullptr) return nullptr;
  std::snprintf(out, VORN_NAME_BUFFER_SIZE, "%s", at + 1);
  return out;
}

void FindOriginalModelName(char* modelName, char* out) {
  if (modelName == nullptr || out == nullptr) return;
  strlwr(modelName);
  char name[VORN_NAME_BUFFER_SIZE];
  std::snprintf(name, sizeof name, "%s", modelName);
  for (const char* marker : {"_sm_", "_ss_", "_sc_"}) {
    const char* cut = nullptr;
    if (findSubsystemMarker(name, marker, &cut) == nullptr) continue;
    const size_t length = static_cast<size_t>(cut - name);
    std::memcpy(out, name, length);
    out[length] = '\0';
    return;
  }
}

int GetActiveGroups(const char* text, int count, uint8_t* flags) {
  if (flags != nullptr && count > 0) std::memset(flags, 0, static_cast<size_t>(count));
  if (text == nullptr || text[0] == '\0') return 11;
  char* end = nullptr;
  long listed = std::strtol(text, &end, 10);
  const char* at = end;
  for (; listed > 0 && *at == '/'; --listed) {
    const long group = std::strtol(at + 1, &end, 10);
    if (end == at + 1) break;
    if (group < 0 || group >= count) return 7;
    if (flags != nullptr) flags[group] = 1;
    at = end;
  }
  return 0;
}

char* strlwr(char* text) {
  for (char* c = text; c != nullptr && *c != '\0'; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  return text;
}

char* strupr(char* text) {
  for (char* c = text; c != nullptr && *c != '\0'; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  return text;
}

char* itoa(int value, char* buffer, int base) {
  if (base == 10) {
    std::sprintf(buffer, "%d", value);
  } else if (base == 16) {
    std::sprintf(buffer, "%x", static_cast<unsigned int>(value));
  } else {
    std::strcpy(buffer, "???");
  }
  return buffer;
}

int IsValidVnName(const char* name) {
  if (name == nullptr || !std::isalpha(static_cast<unsigned char>(name[0]))) return 0;
  for (const char* c = name + 1; *c != '\0'; ++c) {
    if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_') return 0;
  }
  return 1;
}

const char* FindSeparator(const char* text) {
  for (const char* c = text; c != nullptr && *c != '\0'; ++c) {
    if (*c == '\\') {
      if (c[1] == '\0') return nullptr;
      ++c;
    } else if (*c == ',') {
      return c;
    }
  }
  return nullptr;
}

void UnEscape(char* destination, const char* source, int count) {
  int written = 0;
  for (int i = 0; i < count && source[i] != '\0'; ++i) {
    if (source[i] == '\\' && i + 1 < count && source[i + 1] != '\0') ++i;
    destination[written++] = source[i];
  }
  destination[written] = '\0';
}

int readLine(void* file, char* buffer, int size) {
  if (size <= 0 || file == nullptr) return -1;
  FILE* stream = static_cast<FILE*>(file);
  int length = 0;
  int c = 0;
  while (length < size - 1 && (c = std::fgetc(stream)) != EOF && c != '\n') buffer[length++] = static_cast<char>(c);
  buffer[length] = '\0';
  return length;
}

const char* VnGetConfigName(VornConfigName name, int targetType) {
  // Per-target names in the order NT, QNX, RedHawk, RedHawk 64-bit, Linux.
  int target = 1;
  switch (targetType) {
    case 2: target = 0; break;
    case 4: target = 2; break;
    case 5: target = 3; break;
    case 6: target = 4; break;
    default: target = 1; break;
  }
  static const char* const kUserEnvVars[] = {"UserEnvVars_NT", "UserEnvVars_QNXNTO", "UserEnvVars_REDHAWK",
                                             "UserEnvVars_REDHAWK64", "UserEnvVars_LINUX"};
  static const char* const kDriveMapping[] = {"DriveMapping_NT", "DriveMapping_QNXNTO", "DriveMapping_REDHAWK",
                                              "DriveMapping_REDHAWK64", "DriveMapping_LINUX"};
  static const char* const kGetSave[] = {"ExtraGetFiles_Save_NT", "ExtraGetFiles_Save_QNXNTO",
                                         "ExtraGetFiles_Save_REDHAWK", "ExtraGetFiles_Save_REDHAWK64",
                                         "ExtraGetFiles_Save_LINUX"};
  static const char* const kPutSave[] = {"ExtraPutFiles_Save_NT", "ExtraPutFiles_Save_QNXNTO",
                                         "ExtraPutFiles_Save_REDHAWK", "ExtraPutFiles_Save_REDHAWK64",
                                         "ExtraPutFiles_Save_LINUX"};
  static const char* const kExtraFiles[] = {"ExtraFiles_NT", "ExtraFiles_QNXNTO", "ExtraFiles_REDHAWK",
                                            "ExtraFiles_REDHAWK64", "ExtraFiles_LINUX"};
  static const char* const kTargetFiles[] = {"ExtraTargetFiles_NT", "ExtraTargetFiles_QNXNTO",
                                             "ExtraTargetFiles_REDHAWK", "ExtraTargetFiles_REDHAWK64",
                                             "ExtraTargetFiles_LINUX"};
  static const char* const kDevEnvNode[] = {"DevEnvNode_NT", "DevEnvNode_QNXNTO", "DevEnvNode_REDHAWK",
                                            "DevEnvNode_REDHAWK64", "DevEnvNode_LINUX"};
  static const char* const kGlobalSettings[] = {"Use_Global_Settings_NT", "Use_Global_Settings_QNXNTO",
                                                "Use_Global_Settings_REDHAWK", "Use_Global_Settings_REDHAWK",
                                                "Use_Global_Settings_LINUX"};
  const bool windows = target == 0;
  switch (name) {
    case VORN_CFG_COMPILATION: return "Compilation";
    case VORN_CFG_ENV_VARS: return "EnvVars";
    case VORN_CFG_USER_ENV_VARS: return "UserEnvVars";
    case VORN_CFG_USER_ENV_VARS_TARGET: return kUserEnvVars[target];
    case VORN_CFG_NODE_MAPPING: return "NodeMapping";
    case VORN_CFG_DRIVE_MAPPING: return kDriveMapping[target];
    case VORN_CFG_EXTRA_GET_FILES_COMP: return "ExtraGetFilesComp";
    case VORN_CFG_EXTRA_GET_FILES_LOAD: return "ExtraGetFilesLoad";
    case VORN_CFG_EXTRA_GET_FILES_SAVE: return kGetSave[target];
    case VORN_CFG_EXTRA_PUT_FILES_COMP: return "ExtraPutFilesComp";
    case VORN_CFG_EXTRA_PUT_FILES_LOAD: return "ExtraPutFilesLoad";
    case VORN_CFG_EXTRA_PUT_FILES_SAVE: return kPutSave[target];
    case VORN_CFG_EXTRA_FILES: return kExtraFiles[target];
    case VORN_CFG_EXTRA_TARGET_FILES: return kTargetFiles[target];
    case VORN_CFG_TMF: return "TMF";
    case VORN_CFG_TLC: return "TLC";
    case VORN_CFG_DEV_ENV_NODE: return kDevEnvNode[target];
    case VORN_CFG_USE_GLOBAL_SETTINGS: return kGlobalSettings[target];
    case VORN_CFG_ROOT_KEY: return "CORVANE_ROOT";
    case VORN_CFG_MATRIXX_ROOT: return "MATRIXX_ROOT";
    case VORN_CFG_MATLAB_ROOT: return "MATLAB_ROOT";
    case VORN_CFG_BIN_PATH: return windows ? "common\\bin\\" : "common/bin/";
    case VORN_CFG_DEFAULT_ROOT: return windows ? "C:\\Corvane\\Dravik\\" : "/usr/corvane/";
  }
  return "";
}
