// The layering check: which area of the tree may include and link which, read from one table
// (scripts/layering.txt), and the include lines and link edges that break it.
//
// Table lines ('#' starts a comment):
//   folder [folder ...]: base ...    an area (one or more folders) and what it stands on; a base
//                                    is an area (named by one of its folders) or a single header
//   outside: folder ...              folders that are not checked (tests, benchmarks, helpers)
//   known: from -> to                a known exception, allowed until the order is mended: from
//                                    is an area or one file, to an area or one header
// A folder's sub-folders belong to its area unless they have a row of their own. An area may
// include its own files, those of its bases and of their bases in turn, and the single headers
// that it or its bases name; it may link the libraries of the same areas.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace VornLayering {

class Table {
 public:
  // Reads the table at path for the tree at root; what is wrong with it goes to problems.
  static Table read(const std::string& path, const std::string& root, std::vector<std::string>* problems);
  static Table parse(const std::string& text, const std::string& root, std::vector<std::string>* problems);

  // The area of a file or folder relative to the root, -1 when it has no row.
  int areaOf(const std::string& path) const;
  std::string areaName(int area) const;
  bool isOutside(const std::string& path) const;

  // Whether `file` (of area `from`) may include `header`, both relative to the root, or code of
  // area `from` link the libraries of area `to`. A known exception that allows it is marked used.
  enum class Verdict { Allowed, Excepted, Forbidden };
  Verdict include(int from, const std::string& file, const std::string& header);
  Verdict link(int from, int to);

  // The known exceptions that allowed nothing since the table was read.
  std::vector<std::string> unusedExceptions() const;

 private:
  struct Area {
    std::vector<std::string> folders;
    std::vector<int> bases;             // areas
    std::vector<std::string> headers;   // single headers
    std::vector<int> closure;           // every area it stands on, directly or not
    std::vector<std::string> reachableHeaders;
  };
  struct Exception {
    int from;
    int to;
    std::string fromFile;  // empty: the whole area
    std::string toFile;
    int line;
    bool used;
  };
  bool excepted(int from, int to, const std::string& file, const std::string& header);
  void close(std::vector<std::string>* problems);

  std::vector<Area> mAreas;
  std::vector<std::string> mOutside;
  std::vector<Exception> mExceptions;
};

// Every include line of the non-test code under root that the table forbids, as
// "file:line: #include "header": from-area may not include to-area", and every source file
// whose folder has no row.
std::vector<std::string> checkIncludes(const std::string& root, Table& table);

// The link edges of a "cmake --graphviz" graph that the table forbids, and the link cycles.
// targetFolders maps each target of the tree to the folder (relative to the root) that defines
// it; edges from or to other nodes (system libraries, link options) are not checked.
std::vector<std::string> checkLinks(const std::string& graphviz, const std::map<std::string, std::string>& targetFolders,
                                    Table& table);

}  // namespace VornLayering
