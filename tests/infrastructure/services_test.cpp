// The service registry over real plug-in libraries loaded from a scratch "Services" folder.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "framework/serialization/Serializer.h"
#include "platform/base/Stream.h"
#include "tests/infrastructure/registry_fixture.h"
#include "tests/support/fresh_process.h"

namespace {

using VornTest::counter;

class ServicesTest : public VornTest::RegistryFixture {};

TEST_F(ServicesTest, AFolderYieldsExactlyItsLibrariesAndAPathReachesTheService) {
  const std::string library = install(VORN_PLUGIN_GOOD, "libParameters.so");
  std::ofstream(mServicesFolder + "/notes.txt") << "not a library";
  std::filesystem::create_directory(mServicesFolder + "/libFolder.so");

  Services* registry = makeRegistry();
  ASSERT_EQ(registry->load(), STATUS_SUCCESS);
  EXPECT_TRUE(mLog.contains("Loading services from \"" + mServicesFolder + "\""));
  EXPECT_EQ(mLog.count("  Plugin \"Parameters\": services informations retrieved"), 1u);

  ASSERT_EQ(registry->plugins.getCount(), 1);
  const Plugin* plugin = registry->plugins.getIterator(0)->get();
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->getName().getFullName(), "root/services/Parameters");
  EXPECT_EQ(plugin->innerName, "Parameters");
  EXPECT_EQ(plugin->version, "1.2");
  EXPECT_TRUE(plugin->transient);
  EXPECT_EQ(plugin->libPath, Path(library.c_str()));
  EXPECT_EQ(plugin->libFileTime, DateTime::getFileModificationTime(Path(library.c_str())));
  EXPECT_TRUE(registry->isUpToDate(plugin));

  Service* service = registry->getService("Parameters/ParametersService");
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->getName().getFullName(), "root/services/Parameters/ParametersService");
  EXPECT_EQ(service->getParent(), plugin);
  EXPECT_TRUE(service->notPersistent);
  EXPECT_EQ(counter(service, "initialized"), 1);
  // The tree holds it by name, as remote readers find it.
  EXPECT_EQ(mTree.getObject(Name("root/services/Parameters/ParametersService")), service);
  // Parts after the second are ignored.
  EXPECT_EQ(registry->getService("Parameters/ParametersService/more"), service);
}

TEST_F(ServicesTest, PathsWithoutAServiceOrWithAnUnknownPartGiveNull) {
  install(VORN_PLUGIN_GOOD, "libParameters.so");
  Services* registry = makeRegistry();
  ASSERT_EQ(registry->load(), STATUS_SUCCESS);
  mLog.clear();

  EXPECT_EQ(registry->getService("Parameters"), nullptr);
  EXPECT_EQ(registry->getService("Parameters/"), nullptr);
  EXPECT_EQ(registry->getService(""), nullptr);
  EXPECT_FALSE(mLog.contains("not found"));
  EXPECT_EQ(registry->getService("Parameters/Undeclared"), nullptr);
  EXPECT_FALSE(mLog.contains("not found"));
  EXPECT_EQ(registry->getService("Unknown/ParametersService"), nullptr);
  EXPECT_TRUE(mLog.contains("Service Unknown/ParametersService not found"));
  // A plug-in name that only begins like one that exists.
  EXPECT_EQ(registry->getService("Param/ParametersService"), nullptr);
  EXPECT_EQ(registry->getService("ParametersX/ParametersService"), nullptr);
}

TEST_F(ServicesTest, RequestsShareOneInstanceAndFoundIsLoggedOncePerDeclaration) {
  install(VORN_PLUGIN_GOOD, "libParameters.so");
  Services* registry = makeRegistry();
  ASSERT_EQ(registry->load(), STATUS_SUCCESS);

  Service* first = registry->getService("Parameters/ParametersService");
  EXPECT_EQ(registry->getService("Parameters/ParametersService"), first);
  EXPECT_EQ(counter(first, "initialized"), 1);
  EXPECT_EQ(mLog.count("Service Parameters/ParametersService found"), 1u);

  // A creation that fails: null now and later, not tried again, and still logged found once.
  EXPECT_EQ(registry->getService("Parameters/Flaky"), nullptr);
  EXPECT_EQ(registry->getService("Parameters/Flaky"), nullptr);
  EXPECT_EQ(mLog.count("Service Parameters/Flaky found"), 1u);
  EXPECT_TRUE(registry->plugins.getIterator(0)->get()->getServiceInfo("Flaky")->getActivated());
}

TEST_F(ServicesTest, ManyPluginsAreFoundByTheirNames) {
  const char* names[] = {"libZeta.so", "libAlpha.so", "libMid.so", "libA.so", "libAlphaBeta.so"};
  for (const char* name : names) install(VORN_PLUGIN_GOOD, name);
  Services* registry = makeRegistry();
  ASSERT_EQ(registry->load(), STATUS_SUCCESS);
  ASSERT_EQ(registry->plugins.getCount(), 5);
  for (const char* plugin : {"Zeta", "Alpha", "Mid", "A", "AlphaBeta"}) {
    Service* service = registry->getService(String::format("%0/ParametersService", plugin));
    ASSERT_NE(service, nullptr) << plugin;
    EXPECT_EQ(service->getParent()->getName().getShortName(), plugin);
  }
}

TEST_F(ServicesTest, AnUnnamedRegistryFindsItsPlugins) {
  install(VORN_PLUGIN_GOOD, "libParameters.so");
  Services registry;
  ASSERT_EQ(registry.load(), STATUS_SUCCESS);
  Service* service = registry.getService("Parameters/ParametersService");
  ASSERT_NE(service, nullptr);
  // Without a root nothing owns them: released here.
  Object* plugin = registry.plugins.getIterator(0)->get();
  delete service;
  delete plugin;
}

TEST_F(ServicesTest, AutorunServicesStartWithLoadAndPreloadMakesEveryServiceUninitialised) {
  install(VORN_PLUGIN_AUTORUN, "libAuto.so");
  Services* checked = makeRegistry("checked");
  ASSERT_EQ(checked->initialize(true), STATUS_SUCCESS);
  Plugin* plugin = checked->plugins.getIterator(0)->get();
  EXPECT_EQ(plugin->getServiceInfo("Auto")->getInstance(), nullptr);
  EXPECT_FALSE(plugin->getServiceInfo("Auto")->getActivated());

  Services* loaded = makeRegistry("loaded");
  ASSERT_EQ(loaded->initialize(false), STATUS_SUCCESS);
  plugin = loaded->plugins.getIterator(0)->get();
  EXPECT_EQ(counter(plugin->getServiceInfo("Auto")->getInstance(), "initialized"), 1);
  EXPECT_EQ(plugin->getServiceInfo("Manual")->getInstance(), nullptr);

  Services* preloaded = makeRegistry("preloaded");
  ASSERT_EQ(preloaded->preload(), STATUS_SUCCESS);
  plugin = preloaded->plugins.getIterator(0)->get();
  for (const char* name : {"Auto", "Manual"}) {
    EXPECT_EQ(counter(plugin->getServiceInfo(name)->getInstance(), "initialized"), 0) << name;
  }
  // A preloaded instance is handed out as it is.
  EXPECT_EQ(preloaded->getService("Auto/Manual"), plugin->getServiceInfo("Manual")->getInstance());
}

TEST_F(ServicesTest, AnotherInitializeKeepsThePluginsItFound) {
  install(VORN_PLUGIN_AUTORUN, "libAuto.so");
  Services* registry = makeRegistry();
  ASSERT_EQ(registry->load(), STATUS_SUCCESS);
  const Plugin* plugin = registry->plugins.getIterator(0)->get();
  Service* automatic = registry->getService("Auto/Auto");
  ASSERT_EQ(registry->load(), STATUS_SUCCESS);
  ASSERT_EQ(registry->plugins.getCount(), 1);
  EXPECT_EQ(registry->plugins.getIterator(0)->get(), plugin);
  EXPECT_EQ(registry->getService("Auto/Auto"), automatic);
  EXPECT_EQ(counter(automatic, "initialized"), 1);
}

// Each faulty library beside a good one: its outcome and its log line; the good one unaffected.
TEST_F(ServicesTest, FaultyLibrariesAreSkippedOrLimitedWithTheirMessage) {
  struct Case {
    const char* module;
    const char* fileName;
    mode_t mode;
    bool plugin;       // a plug-in "Bad" results
    bool instance;     // "Bad/ParametersService" gets an instance
    const char* text;  // expected in the log
  };
  const std::string garbage = mModule.file("garbage.so");
  std::ofstream(garbage) << "not an ELF file";
  const Case cases[] = {
      {VORN_PLUGIN_NO_INITIALIZE, "libBad.so", 0755, false, false, "initialize method cannot be found"},
      {VORN_PLUGIN_INITIALIZE_FAILS, "libBad.so", 0755, false, false, "initialize fail"},
      {VORN_PLUGIN_NO_SERVICES_INFOS, "libBad.so", 0755, false, false, "getServicesInfos method cannot be found"},
      {VORN_PLUGIN_NO_CREATE_INSTANCE, "libBad.so", 0755, true, false, "Service Bad/ParametersService found"},
      {VORN_PLUGIN_CREATE_FAILS, "libBad.so", 0755, true, false, "Service Bad/ParametersService found"},
      {garbage.c_str(), "libBad.so", 0755, false, false, "cannot be loaded"},
      {VORN_PLUGIN_GOOD, "ab.so", 0755, false, false, "ab.so is skipped: its file name gives no plug-in name"},
      {VORN_PLUGIN_GOOD, "lib.so", 0755, false, false, "lib.so is skipped: its file name gives no plug-in name"},
      {VORN_PLUGIN_GOOD, "libBad.so", 0757, false, false, "libBad.so is skipped: it is writable by others"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " as " + c.fileName);
    // A module folder of its own: a library path loaded once stays loaded as it was.
    const std::string module = mModule.file("case" + std::to_string(&c - cases));
    mServicesFolder = module + "/Services";
    std::filesystem::create_directories(mServicesFolder);
    ::chmod(mServicesFolder.c_str(), 0755);
    Path::setModulePath(Path(module.c_str()));
    install(VORN_PLUGIN_GOOD, "libGood.so");
    install(c.module, c.fileName, c.mode);
    mLog.clear();

    Services* registry = makeRegistry(("services" + std::to_string(&c - cases)).c_str());
    ASSERT_EQ(registry->load(), STATUS_SUCCESS);
    EXPECT_EQ(registry->plugins.getCount(), c.plugin ? 2 : 1);
    EXPECT_EQ(registry->getService("Bad/ParametersService") != nullptr, c.instance);
    EXPECT_TRUE(mLog.contains(c.text)) << "log: " << ::testing::PrintToString(mLog.texts());
    EXPECT_NE(registry->getService("Good/ParametersService"), nullptr);
  }
}

TEST_F(ServicesTest, AFolderThatOthersMayWriteLoadsNothing) {
  install(VORN_PLUGIN_GOOD, "libParameters.so");
  ::chmod(mServicesFolder.c_str(), 0777);
  Services* registry = makeRegistry();
  ASSERT_EQ(registry->load(), STATUS_SUCCESS);
  EXPECT_EQ(registry->plugins.getCount(), 0);
  EXPECT_TRUE(mLog.contains("is writable by others: no plug-in is loaded from it"));
  EXPECT_EQ(registry->getService("Parameters/ParametersService"), nullptr);
}

TEST_F(ServicesTest, AMissingFolderGivesNoPluginAndStillSucceeds) {
  std::filesystem::remove_all(mServicesFolder);
  Services* registry = makeRegistry();
  ASSERT_EQ(registry->load(), STATUS_SUCCESS);
  EXPECT_EQ(registry->plugins.getCount(), 0);
  EXPECT_EQ(registry->getService("Parameters/ParametersService"), nullptr);
  EXPECT_TRUE(mLog.contains("Service Parameters/ParametersService not found"));
}

TEST_F(ServicesTest, ADuplicateDeclarationKeepsTheFirst) {
  install(VORN_PLUGIN_DUPLICATE, "libTwice.so");
  Services* registry = makeRegistry();
  ASSERT_EQ(registry->load(), STATUS_SUCCESS);
  Plugin* plugin = registry->plugins.getIterator(0)->get();
  ASSERT_EQ(plugin->services.getCount(), 1);
  EXPECT_EQ(plugin->getServiceInfo("ParametersService")->description, "first");
  EXPECT_EQ(plugin->getServiceInfo("Undeclared"), nullptr);
}

TEST_F(ServicesTest, ActivatedFalseThenTrueRetriesAFailedCreation) {
  install(VORN_PLUGIN_GOOD, "libParameters.so");
  Services* registry = makeRegistry();
  ASSERT_EQ(registry->load(), STATUS_SUCCESS);
  ServiceInfo* flaky = registry->plugins.getIterator(0)->get()->getServiceInfo("Flaky");
  ASSERT_EQ(registry->getService("Parameters/Flaky"), nullptr);
  // Activated already: true tries nothing.
  EXPECT_EQ(flaky->setActivated(true), STATUS_SUCCESS);
  EXPECT_EQ(flaky->getInstance(), nullptr);
  EXPECT_EQ(flaky->setActivated(false), STATUS_SUCCESS);
  EXPECT_FALSE(flaky->getActivated());
  EXPECT_EQ(flaky->setActivated(true), STATUS_SUCCESS);
  ASSERT_NE(flaky->getInstance(), nullptr);
  EXPECT_EQ(counter(flaky->getInstance(), "initialized"), 1);
  EXPECT_EQ(registry->getService("Parameters/Flaky"), flaky->getInstance());
}

TEST_F(ServicesTest, DeactivatingADeclarationPointedAtAnotherServiceDeletesOnlyItsOwn) {
  install(VORN_PLUGIN_GOOD, "libParameters.so");
  Services* registry = makeRegistry();
  ASSERT_EQ(registry->preload(), STATUS_SUCCESS);
  Plugin* plugin = registry->plugins.getIterator(0)->get();
  Service* handedOut = registry->getService("Parameters/ParametersService");
  ASSERT_NE(handedOut, nullptr);

  // As a "set" of the reflected link does: the never-requested Relay points at the other one.
  ServiceInfo* relay = plugin->getServiceInfo("Relay");
  relay->instance = handedOut;
  EXPECT_EQ(relay->setActivated(false), STATUS_SUCCESS);
  EXPECT_EQ(relay->getInstance(), nullptr);
  EXPECT_EQ(mTree.getObject(Name("root/services/Parameters/ParametersService")), handedOut);
  EXPECT_EQ(registry->getService("Parameters/ParametersService"), handedOut);
  // Still alive (preloaded, so never initialised); the address checker sees a deleted one.
  EXPECT_EQ(counter(handedOut, "initialized"), 0);
}

TEST_F(ServicesTest, DeactivatingAHandedOutServiceIsRefusedAndAnUnrequestedOneIsDeleted) {
  install(VORN_PLUGIN_GOOD, "libParameters.so");
  Services* registry = makeRegistry();
  ASSERT_EQ(registry->preload(), STATUS_SUCCESS);
  Plugin* plugin = registry->plugins.getIterator(0)->get();

  Service* handedOut = registry->getService("Parameters/ParametersService");
  ASSERT_NE(handedOut, nullptr);
  ServiceInfo* info = plugin->getServiceInfo("ParametersService");
  EXPECT_EQ(info->setActivated(false), STATUS_FAILURE);
  EXPECT_TRUE(mLog.contains("Service root/services/Parameters/ParametersService was handed out and stays activated"));
  EXPECT_TRUE(info->getActivated());
  EXPECT_EQ(info->getInstance(), handedOut);
  EXPECT_EQ(mTree.getObject(Name("root/services/Parameters/ParametersService")), handedOut);

  // Made by the preload, never requested: deleted, and every link to it reads empty.
  ServiceInfo* relay = plugin->getServiceInfo("Relay");
  const Link<Service> held(relay->getInstance());
  ASSERT_NE(held.get(), nullptr);
  EXPECT_EQ(relay->setActivated(false), STATUS_SUCCESS);
  EXPECT_FALSE(relay->getActivated());
  EXPECT_EQ(relay->getInstance(), nullptr);
  EXPECT_EQ(held.get(), nullptr);
  EXPECT_EQ(mTree.getObject(Name("root/services/Parameters/Relay")), nullptr);
  // And made again on request.
  EXPECT_NE(registry->getService("Parameters/Relay"), nullptr);
}

TEST_F(ServicesTest, UninitializeInstanceReleasesAndLeavesTheDeclarationIdle) {
  install(VORN_PLUGIN_GOOD, "libParameters.so");
  Services* registry = makeRegistry();
  ASSERT_EQ(registry->load(), STATUS_SUCCESS);
  ASSERT_NE(registry->getService("Parameters/ParametersService"), nullptr);
  ServiceInfo* info = registry->plugins.getIterator(0)->get()->getServiceInfo("ParametersService");
  info->uninitializeInstance();
  EXPECT_FALSE(info->getActivated());
  EXPECT_EQ(info->getInstance(), nullptr);
  Service* again = info->get(true);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again, info->getInstance());
  EXPECT_EQ(counter(info->getInstance(), "initialized"), 0);
}

TEST_F(ServicesTest, AServiceReachesAnotherFromInsideItsInitialisation) {
  install(VORN_PLUGIN_GOOD, "libParameters.so");
  Services* registry = makeRegistry();
  ASSERT_EQ(registry->load(), STATUS_SUCCESS);
  Service* relay = registry->getService("Parameters/Relay");
  ASSERT_NE(relay, nullptr);
  EXPECT_EQ(counter(relay, "relayed"), 1);
  EXPECT_EQ(relay->getService("Parameters/ParametersService"), registry->getService("Parameters/ParametersService"));
  // A service under no plug-in reaches nothing.
  Service alone;
  EXPECT_EQ(alone.getService("Parameters/ParametersService"), nullptr);
}

// The registry is not held while a service initialises: a thread it waits for reaches another
// service.
TEST_F(ServicesTest, AServiceWaitingForAThreadThatRequestsAnotherIsNotBlocked) {
  install(VORN_PLUGIN_GOOD, "libParameters.so");
  Services* registry = makeRegistry();
  ASSERT_EQ(registry->load(), STATUS_SUCCESS);
  Service* relay = registry->getService("Parameters/RelayThread");
  ASSERT_NE(relay, nullptr);
  EXPECT_EQ(counter(relay, "relayed"), 1);
  EXPECT_EQ(counter(registry->getService("Parameters/ParametersService"), "initialized"), 1);
}

TEST_F(ServicesTest, ThePreviousListIsEmptyWithoutFileAndDecodedFromTextFormat) {
  Services* registry = makeRegistry();
  ASSERT_EQ(registry->initialize(true), STATUS_SUCCESS);
  EXPECT_EQ(registry->previousListPath, Path(mModule.file("services.vorn").c_str()));
  {
    std::unique_ptr<Services> previous(registry->getPreviousList());
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(previous->plugins.getCount(), 0);
  }

  // A registry of one plug-in with two declarations, written in the text object format.
  VornTest::TestTree source;
  Services* saved = source.createChildObject<Services>(Name("services"));
  Plugin* plugin = source.createChildObject<Plugin>(Name("services/Parameters"));
  plugin->setVersion("4.5");
  ServiceInfo info(String("ParametersService"));
  info.description = "the parameters";
  plugin->registerService(info);
  info.service = "Other";
  info.autorun = true;
  plugin->registerService(info);
  saved->plugins.insertItem(Link<Plugin>(plugin));
  {
    Serializer serializer;
    serializer.setFormat(Serializer::Format::TEXT);
    serializer.setLinkedObjects(Serializer::LinkedObjects::EXPORT_INLINE);
    FileStream file;
    ASSERT_EQ(file.open(registry->previousListPath, FileStream::WRITE), STATUS_SUCCESS);
    ASSERT_EQ(serializer.saveIntoStream(saved, &file, nullptr), STATUS_SUCCESS);
  }

  std::ifstream written(registry->previousListPath.get());
  const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  std::unique_ptr<Services> previous(registry->getPreviousList());
  ASSERT_NE(previous, nullptr) << text;
  ASSERT_EQ(previous->plugins.getCount(), 1) << text;
  const Plugin* read = previous->plugins.getIterator(0)->get();
  ASSERT_NE(read, nullptr) << text;
  EXPECT_EQ(read->version, "4.5");
  ASSERT_EQ(read->services.getCount(), 2);
  EXPECT_EQ(read->services.getIterator(0)->service, "Other");
  EXPECT_TRUE(read->services.getIterator(0)->autorun);
  EXPECT_EQ(read->services.getIterator(1)->description, "the parameters");
  delete read;
}

TEST(ServicesNames, ThePluginNameDropsThePrefixAndTheExtension) {
  struct Case {
    const char* path;
    Status status;
    const char* name;
  };
  const Case cases[] = {
      {"/opt/bin/Services/libParameters.so", STATUS_SUCCESS, "Parameters"},
      {"libA.so", STATUS_SUCCESS, "A"},
      {"/x/lib.so", STATUS_FAILURE, "unchanged"},
      {"ab.so", STATUS_FAILURE, "unchanged"},
      {"/x/.so", STATUS_FAILURE, "unchanged"},
  };
  for (const Case& c : cases) {
    String name("unchanged");
    EXPECT_EQ(Services::getPluginName(Path(c.path), name), c.status) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
  }
}

// The plug-in that the build places beside this program is found without any module path set
// (in a fresh process: other tests set one).
TEST(ServicesBesideTheProgram, TheDefaultModuleFolderHoldsThePlacedPlugins) {
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    Path program;
    ASSERT_EQ(Posix::getProcessModulePath(program), STATUS_SUCCESS);
    EXPECT_EQ(Path::getModulePath(), program);
    EXPECT_EQ(Services::getBaseFolder(), Path::join(program, "Services"));
    VornTest::TestTree tree;
    Services* registry = tree.createChildObject<Services>(Name("services"));
    ASSERT_EQ(registry->load(), STATUS_SUCCESS);
    EXPECT_NE(registry->getService("Placed/ParametersService"), nullptr);
  });
}

}  // namespace
