// The exchanger factory registry and its plug-ins, in a program that exports its symbols (as the
// executable does) with the test driver built into "Drivers" beside it; and the registration of
// all data types in a process where nothing has made the numeric types yet.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "exchange/SyncExchangerManager.h"
#include "exchange/connections/ConnectionFactory.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/System.h"
#include "numeric/Vector.h"
#include "tests/support/test_support.h"

namespace {

class BuiltInExchanger : public Vorn::SyncExchanger {
 public:
  using Vorn::SyncExchanger::SyncExchanger;
};

}  // namespace

// A start-up key of this program, registered as the exchange core's own keys are.
int BuiltInExchanger_Registration = registerSyncExchangerFactory<SyncExchangerFactory<BuiltInExchanger>>("builtin");

namespace {

std::vector<std::string> gLoads;

void noteLoad(const Path& library) { gLoads.emplace_back(library.get(), static_cast<size_t>(library.getCount())); }

Vorn::ExchangerId idOf(const std::vector<const char*>& items) {
  Vorn::ExchangerId id;
  for (const char* item : items) id.pushBackItem(String(item));
  return id;
}

// Whether factory makes the test driver's exchangers.
bool makesDriverExchangers(SyncExchangerAbstractFactory* factory, const Vorn::ExchangerId& id) {
  if (factory == nullptr) return false;
  Vorn::SyncExchanger* const exchanger = factory->create(nullptr, id);
  if (exchanger == nullptr) return false;
  const bool driver = exchanger->getDataPoint(String("x"), Vorn::InOrOut::INPUT).numDataPoint == 42 &&
                      exchanger->id.getCount() == id.getCount();
  delete exchanger;
  return driver;
}

// A module folder of the test's own, with a "Drivers" folder in it; the program's own module
// path and the load observer are restored afterwards.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    gLoads.clear();
    SyncExchangerPlugins::setLoadObserver(&noteLoad);
    mDrivers = mModule.file("Drivers");
    std::filesystem::create_directory(mDrivers);
    ::chmod(mDrivers.c_str(), 0755);
  }
  void TearDown() override {
    SyncExchangerPlugins::setLoadObserver(nullptr);
    Path own;
    if (Posix::getProcessModulePath(own) == STATUS_SUCCESS) Path::setModulePath(own);
  }

  void useTestModule() { Path::setModulePath(Path(mModule.path().c_str())); }

  // Places a copy of the library at Drivers/lib<key>.so with mode.
  void place(const char* library, const std::string& key, mode_t mode = 0644) {
    const std::string target = mDrivers + "/lib" + key + ".so";
    std::filesystem::copy_file(library, target, std::filesystem::copy_options::overwrite_existing);
    ::chmod(target.c_str(), mode);
  }

  VornTest::TempDir mModule;
  std::string mDrivers;
};

// The driver built beside the program resolves on its first request, which loads it once; later
// requests find it without loading.
TEST_F(Registry, TheDriverBesideTheProgramLoadsOnItsFirstRequest) {
  const Vorn::ExchangerId id = idOf({"testdriver", "unit", "7"});
  SyncExchangerAbstractFactory* const factory = SyncExchangerManager::getSyncExchangerFactory(id);
  EXPECT_TRUE(makesDriverExchangers(factory, id));
  ASSERT_EQ(gLoads.size(), 1u);
  EXPECT_NE(gLoads[0].find("/Drivers/libtestdriver.so"), std::string::npos) << gLoads[0];
  EXPECT_EQ(SyncExchangerManager::getSyncExchangerFactory(id), factory);
  EXPECT_EQ(gLoads.size(), 1u);
  EXPECT_NE(SyncExchangerManager::smFactories()->findItem(String("testdriver")),
            SyncExchangerManager::smFactories()->getEnd());
}

// A key registered at start-up resolves to its factory without any load, even when a library
// of its name lies in "Drivers".
TEST_F(Registry, AStartUpKeyResolvesWithoutALoad) {
  place(VORN_TEST_DRIVER, "builtin");
  useTestModule();
  EXPECT_EQ(BuiltInExchanger_Registration, 0);
  SyncExchangerAbstractFactory* const factory = SyncExchangerManager::getSyncExchangerFactory(idOf({"builtin"}));
  ASSERT_NE(factory, nullptr);
  EXPECT_FALSE(makesDriverExchangers(factory, idOf({"builtin"})));
  EXPECT_TRUE(gLoads.empty());
}

// The keys the exchange core registers during static initialisation, found by key alone: this
// program names none of their classes, so a key the linker dropped shows here.
TEST_F(Registry, TheExchangeCoresStartUpKeysResolveWithoutALoad) {
  useTestModule();
  struct Case {
    std::vector<const char*> id;
    // The id the exchanger gives itself; none for an end that needs a manager and a peer (a
    // subsystem or slave end: made by the link-up tests).
    std::vector<const char*> own;
  };
  for (const Case& row : {Case{{"self", "item"}, {"self", "item"}},
                          Case{{"softwareclock", "uhp", "hardsync"}, {"__Clock__"}},
                          Case{{"subsystem", "item"}, {}}, Case{{"slave", "item"}, {}},
                          Case{{"slave_async", "item"}, {}}}) {
    const char* const key = row.id[0];
    SyncExchangerAbstractFactory* const factory = SyncExchangerManager::getSyncExchangerFactory(idOf({key}));
    ASSERT_NE(factory, nullptr) << key;
    if (row.own.empty()) {
      EXPECT_EQ(factory->create(nullptr, idOf(row.id)), nullptr) << key;
      continue;
    }
    Vorn::SyncExchanger* const made = factory->create(nullptr, idOf(row.id));
    ASSERT_NE(made, nullptr) << key;
    EXPECT_EQ(std::string(SyncExchangerManager::getUniqueID(made->id).get()),
              std::string(SyncExchangerManager::getUniqueID(idOf(row.own)).get()))
        << key;
    delete made;
  }
  EXPECT_TRUE(gLoads.empty());
}

// A key that nothing serves tries its library at every request: once each.
TEST_F(Registry, AnUnknownKeyTriesItsLibraryOncePerRequest) {
  useTestModule();
  for (int request = 1; request <= 3; ++request) {
    EXPECT_EQ(SyncExchangerManager::getSyncExchangerFactory(idOf({"absent_driver"})), nullptr);
    ASSERT_EQ(gLoads.size(), static_cast<size_t>(request));
    EXPECT_EQ(gLoads.back(), mModule.path() + "/Drivers/libabsent_driver.so");
  }
}

struct RefusalCase {
  const char* name;
  std::vector<const char*> id;
  // What lies in Drivers: the library placed as lib<key>.so (null: nothing), its mode, the
  // folder's mode.
  const char* library;
  mode_t libraryMode;
  mode_t folderMode;
  size_t loads;
  const char* warning;
};

class Refusals : public Registry, public ::testing::WithParamInterface<RefusalCase> {};

// What gives no factory, and whether a library was tried at all.
TEST_P(Refusals, GiveNull) {
  const RefusalCase& c = GetParam();
  if (c.library != nullptr) place(c.library, c.id[0], c.libraryMode);
  ::chmod(mDrivers.c_str(), c.folderMode);
  useTestModule();
  const VornTest::LogCapture capture;
  EXPECT_EQ(SyncExchangerManager::getSyncExchangerFactory(idOf(c.id)), nullptr);
  EXPECT_EQ(gLoads.size(), c.loads);
  if (c.warning != nullptr) {
    EXPECT_EQ(capture.count(c.warning), 1u);
  } else {
    EXPECT_TRUE(capture.entries().empty()) << capture.texts().front();
  }
  ::chmod(mDrivers.c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(
    Registry, Refusals,
    ::testing::Values(
        RefusalCase{"LibraryRegistersNothing", {"silent_driver"}, VORN_TEST_DRIVER_NOTHING, 0644, 0755, 1, nullptr},
        RefusalCase{"MissingFile", {"missing_driver"}, nullptr, 0644, 0755, 1, nullptr},
        RefusalCase{"EmptyId", {}, nullptr, 0644, 0755, 0, nullptr},
        RefusalCase{"EmptyKey", {""}, nullptr, 0644, 0755, 0, nullptr},
        RefusalCase{"KeyWithSeparator", {"../testdriver"}, nullptr, 0644, 0755, 0, nullptr},
        RefusalCase{"KeyWithFolder", {"Drivers/testdriver"}, nullptr, 0644, 0755, 0, nullptr},
        RefusalCase{"KeyWithDot", {"test.driver"}, nullptr, 0644, 0755, 0, nullptr},
        RefusalCase{"FolderOthersMayWrite", {"open_folder"}, VORN_TEST_DRIVER, 0644, 0777, 0,
                    "Drivers folder"},
        RefusalCase{"LibraryOthersMayWrite", {"open_library"}, VORN_TEST_DRIVER, 0646, 0755, 0,
                    "is skipped: it is writable by others"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(Registry, TheSameLibraryServesAKeyOfItsFileName) {
  place(VORN_TEST_DRIVER, "copied_driver");
  useTestModule();
  const Vorn::ExchangerId id = idOf({"copied_driver"});
  EXPECT_TRUE(makesDriverExchangers(SyncExchangerManager::getSyncExchangerFactory(id), id));
  EXPECT_EQ(gLoads.size(), 1u);
}

// One "/" between the parts; an empty module path gives a path relative to the working folder.
TEST_F(Registry, ThePluginPathJoinsTheModulePathDriversAndTheKey) {
  const struct {
    const char* module;
    const char* expected;
  } rows[] = {{"/opt/model", "/opt/model/Drivers/libkey_1.so"},
              {"/opt/model/", "/opt/model/Drivers/libkey_1.so"},
              {"", "Drivers/libkey_1.so"}};
  for (const auto& row : rows) {
    Path::setModulePath(Path(row.module));
    EXPECT_STREQ(SyncExchangerPlugins::getPluginPath(String("key_1")).get(), row.expected) << row.module;
  }
}

// A key registered again keeps the later factory; the map stays sorted by key.
TEST(RegistryMap, ALaterRegistrationOfAKeyWins) {
  SyncExchangerFactory<BuiltInExchanger> first;
  SyncExchangerFactory<BuiltInExchanger> second;
  EXPECT_EQ(registerSyncExchangerFactory(String("twice"), &first), 0);
  EXPECT_EQ(registerSyncExchangerFactory(String("twice"), &second), 0);
  EXPECT_EQ(SyncExchangerManager::getSyncExchangerFactory(idOf({"twice"})), &second);
  const SyncExchangerFactoryList& map = *SyncExchangerManager::smFactories();
  for (Integer i = 1; i < map.getCount(); ++i) EXPECT_TRUE(map.getIterator(i - 1)->index < map.getIterator(i)->index);
  SyncExchangerManager::smFactories()->removeValue(String("twice"));
}

// The registry's lookup-or-insert: a missing key enters at its sorted place with a null factory.
TEST(RegistryMap, AMissingKeyEntersAtItsSortedPlaceWithANullFactory) {
  SyncExchangerFactoryList map;
  SyncExchangerAbstractFactory*& first = map[String("self")];
  EXPECT_EQ(first, nullptr);
  ASSERT_EQ(map.getCount(), 1);
  EXPECT_EQ(&map.getIterator(0)->value, &first);
  EXPECT_EQ(&map[String("self")], &first);
  EXPECT_EQ(map.getCount(), 1);
  map[String("alpha")];
  ASSERT_EQ(map.getCount(), 2);
  EXPECT_STREQ(map.getIterator(0)->index.get(), "alpha");
}

// What the static initialisation of the exchange core leaves, in a program that links the core
// whole as the executable does: the five keys once each, in ascending order, each with a
// factory of its own; a lookup of a known key inserts nothing.
TEST(RegistryMap, TheStartUpKeysArePresentOnceEachInOrderWithTheirOwnFactories) {
  SyncExchangerFactoryList& map = *SyncExchangerManager::smFactories();
  for (Integer i = 1; i < map.getCount(); ++i) EXPECT_TRUE(map.getIterator(i - 1)->index < map.getIterator(i)->index);
  const std::vector<std::string> keys = {"self", "slave", "slave_async", "softwareclock", "subsystem"};
  std::vector<std::string> seen;
  std::vector<const SyncExchangerAbstractFactory*> factories;
  for (auto p = map.getBegin(); p != map.getEnd(); ++p) {
    const std::string key(p->index.get());
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) continue;
    seen.push_back(key);
    EXPECT_NE(p->value, nullptr) << key;
    EXPECT_EQ(std::count(factories.begin(), factories.end(), p->value), 0) << key;
    factories.push_back(p->value);
  }
  EXPECT_EQ(seen, keys);
  const Integer count = map.getCount();
  for (const std::string& key : keys) {
    const SyncExchangerAbstractFactory* const before = map.findItem(String(key.c_str()))->value;
    EXPECT_EQ(map[String(key.c_str())], before) << key;
  }
  EXPECT_EQ(map.getCount(), count);
}

// Nothing in this program makes the vector types before the registration of all data types,
// which makes them, so that connection points find them by name.
TEST(DataTypes, TheRegistrationMakesTheVectorTypesByName) {
  EXPECT_EQ(System::initialize(), STATUS_SUCCESS);
  EXPECT_EQ(Descriptors::get(String("Vector<F64,3>")), nullptr);
  Vorn::ConnectionFactory::registerAllDataTypes();
  const Descriptor* const vector = Descriptors::get(String("Vector<F64,3>"));
  ASSERT_NE(vector, nullptr);
  EXPECT_EQ(vector, (DescriptorHelper<Vector<F64, 3>>::getDescriptor()));
  EXPECT_NE(Descriptors::get(String("Vorn::LargeArray<F64>")), nullptr);

  // Every vector, large-array and quantized type name, the two bases, and the classes of the six
  // quantized types' extra data.
  const char* const natives[] = {"Boolean", "I8", "U8", "I16", "U16", "I32", "U32", "S64", "U64", "F32", "F64"};
  const char* const policies[] = {"BinaryQuantizer::Unsigned::Fast",   "BinaryQuantizer::Unsigned::FastSaturated",
                                  "BinaryQuantizer::Unsigned::Accurate", "BinaryQuantizer::Signed::Fast",
                                  "BinaryQuantizer::Signed::FastSaturated", "BinaryQuantizer::Signed::Accurate"};
  std::vector<std::string> elements(std::begin(natives), std::end(natives));
  std::vector<std::string> names = {"BaseVector", "Vorn::BaseLargeArray"};
  for (const char* policy : policies) {
    const bool isUnsigned = std::string(policy).find("Unsigned") != std::string::npos;
    for (const char* word : {"U16", "I16"}) elements.push_back(std::string("TypedQuantizedValue<") + policy + "," + word + ">");
    names.push_back(std::string("TypedQuantizedValueExtraData<") + policy + "," + (isUnsigned ? "U16" : "I16") + ">");
  }
  for (const std::string& element : elements) {
    names.push_back(element);
    for (int n = 2; n <= 4; ++n) names.push_back("Vector<" + element + "," + std::to_string(n) + ">");
    names.push_back("Vorn::LargeArray<" + element + ">");
  }
  EXPECT_EQ(names.size(), 2u + 11u + 12u + 69u + 23u + 6u);
  for (const std::string& name : names) EXPECT_NE(Descriptors::get(String(name.c_str())), nullptr) << name;
}

}  // namespace
