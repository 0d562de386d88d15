// The example model's executable with a process root of the tests' own published before the
// start-up (until the executable publishes its own): the root's registry loads the plug-ins of
// the folder "Services" beside the program, or below VORN_TEST_MODULE_PATH when it is set.
#include <cstdlib>

#include "infrastructure/GlobalRoot.h"
#include "model/tarn_1_sm/tarn_1_sm_run.h"
#include "platform/base/Path.h"
#include "tests/infrastructure/services_root.h"

int main(int argc, char** argv) {
  if (const char* modulePath = std::getenv("VORN_TEST_MODULE_PATH")) Path::setModulePath(Path(modulePath));
  Vorn::SharedPtr<BaseGlobalRoot> root = BaseGlobalRoot::initializeAs<TypedGlobalRoot<VornTest::ServicesRoot>>();
  const int status = tarn_1_sm_main(argc, argv);
  root = Vorn::SharedPtr<BaseGlobalRoot>();
  return status;
}
