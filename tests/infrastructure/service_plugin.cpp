// A service plug-in for the registry's tests. One source, built as several modules that differ
// by one compile definition each:
//   (none)                       declares Flaky, Main, MainFails, MainForever, MainIdle,
//                                ParametersService, Plain, Relay and RelayThread
//   PLUGIN_NO_INITIALIZE         exports no "initialize"
//   PLUGIN_INITIALIZE_FAILS      "initialize" answers -1
//   PLUGIN_NO_SERVICES_INFOS     exports no "getServicesInfos"
//   PLUGIN_NO_CREATE_INSTANCE    exports no "createInstance"
//   PLUGIN_CREATE_FAILS          "createInstance" answers -1
//   PLUGIN_DUPLICATE             declares ParametersService twice, the second with another
//                                description
//   PLUGIN_AUTORUN               declares Auto (autorun) and Manual
// It links no framework library: the framework comes from the executable that loads it. The
// counters of its services are reflected fields, so the tests read them by name.
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/services/Plugin.h"
#include "infrastructure/services/Services.h"

namespace {

// A service that counts its initialisations; Relay also requests another service from inside,
// RelayThread from a thread of its own that it waits for (at most 10 s).
class TestService : public Service {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  Status initialize() override {
    ++initialized;
    if (!relay && !relayThread) return STATUS_SUCCESS;
    const Object* const up = getParent();
    const Plugin* const plugin = up != nullptr ? up->getAs<Plugin>() : nullptr;
    const String target = String::format("%0/ParametersService", plugin != nullptr ? plugin->innerName : String());
    if (relay) {
      relayed = getService(target) != nullptr ? 1 : 0;
      return STATUS_SUCCESS;
    }
    auto reached = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = reached->get_future();
    std::thread helper([this, target, reached] { reached->set_value(getService(target) != nullptr); });
    if (answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
      relayed = answer.get() ? 1 : 0;
      helper.join();
    } else {
      relayed = 0;
      helper.detach();  // still blocked: it ends once the request can go on
    }
    return STATUS_SUCCESS;
  }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<TestService>::get("TestService", &Service::getClassDescriptor, [](Descriptor& d) {
      d.addField("initialized", VORN_FIELD_PLACE(TestService, initialized));
      d.addField("relayed", VORN_FIELD_PLACE(TestService, relayed));
    });
  }

  I32 initialized = 0;
  I32 relayed = -1;  // 1 when the relay reached its target, 0 when not
  bool relay = false;
  bool relayThread = false;
};

// A main execution that stops itself after three updates, or fails its second update.
class TestMain : public Vorn::MainExecution {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  Status initialize() override {
    ++initialized;
    return STATUS_SUCCESS;
  }
  Status update() override {
    ++updates;
    if (failOnSecond && updates == 2) return STATUS_FAILURE;
    if (stopAfter > 0 && updates >= stopAfter) stop();
    return STATUS_SUCCESS;
  }
  void uninitialize() override { ++uninitialized; }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<TestMain>::get("TestMain", &Vorn::MainExecution::getClassDescriptor, [](Descriptor& d) {
      d.addField("initialized", VORN_FIELD_PLACE(TestMain, initialized));
      d.addField("updates", VORN_FIELD_PLACE(TestMain, updates));
      d.addField("uninitialized", VORN_FIELD_PLACE(TestMain, uninitialized));
    });
  }

  I32 initialized = 0;
  I32 updates = 0;
  I32 uninitialized = 0;
  I32 stopAfter = 0;  // 0: runs until stopped from outside
  bool failOnSecond = false;
};

[[maybe_unused]] ServiceInfo declaration(const char* name, const char* description, bool autorun = false) {
  ServiceInfo info{String(name)};
  info.category = "Test";
  info.description = description;
  info.autorun = autorun;
  return info;
}

[[maybe_unused]] int gFlakyAttempts = 0;

}  // namespace

extern "C" {

#ifndef PLUGIN_NO_INITIALIZE
ApiStatus initialize(Plugin*) {
#ifdef PLUGIN_INITIALIZE_FAILS
  return ApiStatus(STATUS_FAILURE);
#else
  return ApiStatus(STATUS_SUCCESS);
#endif
}
#endif

#ifndef PLUGIN_NO_SERVICES_INFOS
ApiStatus getServicesInfos(Plugin* plugin) {
  plugin->setVersion("1.2");
#if defined(PLUGIN_AUTORUN)
  plugin->registerService(declaration("Manual", "made on request"));
  plugin->registerService(declaration("Auto", "made at start-up", true));
#else
  plugin->registerService(declaration("ParametersService", "first"));
#ifdef PLUGIN_DUPLICATE
  plugin->registerService(declaration("ParametersService", "second"));
#else
  plugin->registerService(declaration("Relay", "requests ParametersService when initialised"));
  plugin->registerService(declaration("RelayThread", "requests ParametersService from a thread it waits for"));
  plugin->registerService(declaration("Flaky", "cannot be made on the first attempt"));
  plugin->registerService(declaration("Main", "stops after three updates"));
  plugin->registerService(declaration("MainFails", "fails its second update"));
  plugin->registerService(declaration("MainIdle", "not running from the start"));
  plugin->registerService(declaration("MainForever", "runs until stopped from outside"));
  plugin->registerService(declaration("Plain", "a service that is no main execution"));
#endif
#endif
  return ApiStatus(STATUS_SUCCESS);
}
#endif

#ifndef PLUGIN_NO_CREATE_INSTANCE
ApiStatus createInstance(const String& name, Service** service) {
#ifdef PLUGIN_CREATE_FAILS
  (void)name;
  *service = nullptr;
  return ApiStatus(STATUS_FAILURE);
#else
  if (name == "Flaky" && gFlakyAttempts++ == 0) return ApiStatus(STATUS_FAILURE);
  if (name.beginsWith("Main")) {
    auto* main = new TestMain();
    if (name == "Main") main->stopAfter = 3;
    if (name == "MainFails") main->failOnSecond = true;
    if (name == "MainIdle") main->stop();
    *service = main;
    return ApiStatus(STATUS_SUCCESS);
  }
  auto* made = new TestService();
  made->relay = name == "Relay";
  made->relayThread = name == "RelayThread";
  *service = made;
  return ApiStatus(STATUS_SUCCESS);
#endif
}
#endif
}
