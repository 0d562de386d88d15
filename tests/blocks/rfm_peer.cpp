// A second process on the simulated reflective memory: a model of one VnRfm block over the
// plug-in placed beside this program, stepped on request.
//
//   rfm_peer PARAMETER INPUTS OUTPUTS
//
// prints "ready" once the model is set up (or "failed MESSAGE" and exits 1); then each line
// "step N V1 V2 ..." sets the block's inputs, runs one step and prints "out N O1 O2 ..."; "end"
// (or the end of the input) terminates the model and prints "ended". It waits at most 30 s for
// a line and exits 3 then.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "os/vorn_fpu.h"
#include "tests/blocks/rfm_fixture.h"
#include "tests/blocks/test_model.h"

namespace {

bool readLine(std::string& line) {
  pollfd input{0, POLLIN, 0};
  if (::poll(&input, 1, 30000) <= 0) std::exit(3);
  return static_cast<bool>(std::getline(std::cin, line));
}

}  // namespace

int main(int argc, char** argv) {
  VornFpu_Init();
  if (argc != 4) {
    std::fprintf(stderr, "usage: rfm_peer PARAMETER INPUTS OUTPUTS\n");
    return 2;
  }
  const int inputs = std::atoi(argv[2]);
  const int outputs = std::atoi(argv[3]);
  Vorn::SharedPtr<BaseGlobalRoot> root = BaseGlobalRoot::initializeAs<TypedGlobalRoot<RfmTest::DriverRoot>>();
  int status = 0;
  {
    BlocksTest::TestModel model;
    VornTest::BlockRecord& block = model.add(RfmTest::vnRfm(argv[1], inputs, outputs));
    if (!model.initialize()) {
      std::printf("failed %s\n", model.errorStatus());
      std::fflush(stdout);
      status = 1;
    } else {
      std::printf("ready\n");
      std::fflush(stdout);
      std::string line;
      while (readLine(line) && line != "end") {
        std::istringstream words(line);
        std::string command;
        long round = 0;
        words >> command >> round;
        for (int i = 0; i < inputs; ++i) words >> block.input()[i];
        model.step();
        std::ostringstream out;
        out.precision(17);
        out << "out " << round;
        for (int i = 0; i < outputs; ++i) out << ' ' << block.output()[i];
        std::printf("%s\n", out.str().c_str());
        std::fflush(stdout);
      }
      model.terminate();
      std::printf("ended\n");
      std::fflush(stdout);
    }
  }
  root = nullptr;
  (void)BlockRoot::release();
  return status;
}
