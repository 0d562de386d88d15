// JSON read by a parser we did not write: Python's json module reads each document (a version
// header list is unwrapped) and prints it back with sorted keys, one line per document.
#pragma once

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace VornTest {

inline std::vector<std::string> readJsonWithPython(const std::vector<std::string>& documents) {
  TempDir dir;
  std::vector<std::string> argv = {"/usr/bin/python3", dir.file("read.py")};
  std::ofstream(argv[1]) << "import json,sys\n"
                            "for name in sys.argv[1:]:\n"
                            "  d = json.load(open(name))\n"
                            "  if isinstance(d, list):\n"
                            "    assert len(d) == 2 and d[0] == {'version': 1}, d\n"
                            "    d = d[1]\n"
                            "  print(json.dumps(d, sort_keys=True))\n";
  for (size_t i = 0; i < documents.size(); ++i) {
    argv.push_back(dir.file("doc" + std::to_string(i) + ".json"));
    std::ofstream(argv.back()) << documents[i];
  }
  ChildProcess python(argv);
  const int status = python.wait(std::chrono::seconds(60));
  EXPECT_EQ(status, 0) << python.output();
  std::vector<std::string> lines;
  std::istringstream output(python.output());
  for (std::string line; std::getline(output, line);) lines.push_back(line);
  return lines;
}

}  // namespace VornTest
