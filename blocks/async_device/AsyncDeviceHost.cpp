#include "blocks/async_device/AsyncDeviceHost.h"

#include <cstdio>
#include <ctime>

#include "blocks/simulink/BlockRoot.h"
#include "framework/serialization/Loaders.h"
#include "infrastructure/Root.h"
#include "platform/base/LogFile.h"

namespace AsyncDeviceHost {

const char kBadParameterCount[] =
    "Bad number of arguments: expecting 2 arguments (sample_time - configuration vorn file).";
const char kBadArgument[] = "Bad argument.";
const char kNoDevice[] = "none";

namespace {

// The model keeps only the pointer: the text lives in the block's own errMsg.
void report(Simulink* simulink, String& errMsg, const String& message) {
  errMsg = message;
  simulink->setErrorStatus(errMsg.get());
}

}  // namespace

void initializeSizes(Simulink* simulink, const AsyncDeviceKind& kind, Link<AsyncBlock>& device, String& errMsg) {
  if (simulink->setParameterCount(2) == STATUS_FAILURE) {
    report(simulink, errMsg, String(kBadParameterCount));
    return;
  }
  simulink->setParameterNotTunable(1);
  const String fileName = simulink->getStringParameter(1);
  if (fileName.isEmpty()) {
    report(simulink, errMsg, String(kBadArgument));
    return;
  }
  if (fileName == kNoDevice) return;

  // The parameter comes from the model, and opening the file it names is the block's job: it is
  // always taken under the working directory, a leading '/' included.
  const Path folder = Posix::getCurrentFolder();
  const Path path = Path::join(folder, fileName);
  if (!FileSystem::fileExists(path)) {
    report(simulink, errMsg, String::format(kind.fileNotFound, path));
    return;
  }
  // What the block asks of the root: that the kind's service is there. Its plug-in is then loaded,
  // and with it the device classes the file may name; the handle keeps them until the device is
  // read and initialised.
  Vorn::SharedPtr<BaseGlobalRoot> handle;
  Root* const root = BlockRoot::rootForBlock(simulink, &handle, &errMsg);
  if (root == nullptr) return;
  if (root->getService<Service>(String(kind.serviceName)) == nullptr) {
    report(simulink, errMsg, String(kind.noService));
    return;
  }
  if (kind.logFilePrefix != nullptr) {
    // The log file is the plug-in's to use (it enables its sources for it); a file that cannot be
    // opened leaves the device without it, and the block goes on.
    (void)LogFile::registerFile(logFilePath(folder, kind.logFilePrefix, DateTime::getCurrent()),
                                File::Mode::APPEND);
  }

  const AsyncBlock* const loaded = ObjectLoader::loadFromFile<AsyncBlock, TextDecoder>(path);
  if (loaded == nullptr) {
    report(simulink, errMsg, String(kind.configurationFailed));
    return;
  }
  // Read without a root, the object is its own editable version, unless the file locked it as a
  // committed version (then it has none): such a device cannot be used.
  AsyncBlock* const target = static_cast<AsyncBlock*>(loaded->edit());
  if (target == nullptr) {
    delete loaded;
    report(simulink, errMsg, String(kind.configurationFailed));
    return;
  }
  target->initialize(simulink);
  device = target;
}

void initializeSampleTimes(Simulink* simulink) {
  const F64 period = simulink->getParameter(0);
  if (period > 0.0) {
    simulink->setSampleTime(0, period, 0.0);
  } else if (simulink->getInputPortCount() != 0) {
    simulink->setInheritedSampleTime();
  } else {
    simulink->setContinuousSampleTime();
  }
}

void updateEdited(Simulink* simulink, const Link<AsyncBlock>& device) {
  if (AsyncBlock* const target = device.edit()) target->update(simulink);
}

void terminate(Link<AsyncBlock>& device) {
  if (AsyncBlock* const target = writable(device)) target->stop();
  release(device);
}

void release(Link<AsyncBlock>& device) {
  // The block owns what it read: dropping only the link would leak the device's threads and
  // sockets.
  AsyncBlock* const owned = device.get();
  device.assign(nullptr);
  delete owned;
}

String fileDateText(const DateTime& when) {
  const time_t seconds = static_cast<time_t>(when.getSeconds());
  tm parts;
  gmtime_r(&seconds, &parts);
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%04d%02d%02d_%02d%02d%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                              parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return String(text, n > 0 ? n : 0);
}

Path logFilePath(const Path& folder, const char* prefix, const DateTime& when) {
  Path path(folder);
  path.append('/');
  path.append(prefix);
  path.append(fileDateText(when));
  path.append(".log");
  return path;
}

}  // namespace AsyncDeviceHost
