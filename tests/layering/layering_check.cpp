/*
 * Parses the layering table into areas and judges include lines and link edges against it. parse
 * reads the rows first, then resolves bases and known exceptions, and ends with close, which works
 * out what each area reaches; include and link answer from that. checkIncludes walks the source
 * tree and checkLinks reads a graph, both asking the Table for verdicts. An exception that lets
 * something through is marked used in the Table itself, so unusedExceptions tells something only
 * after the checks have run on the same object.
 */
#include "tests/layering/layering_check.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace VornLayering {

namespace {

// Splits at runs of whitespace, so blank text gives an empty list: that is how a row such as
// "low:" ends up with no bases.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// Strips the carriage return as well, which getline can leave on a line that ends in CRLF. Blank
// text returns early, because npos must not reach the length sum below.
std::string trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// "a/b/" and "./a/b" name the folder "a/b".
std::string cleanFolder(const std::string& folder) {
  // Works on the text alone, without touching the disk. It also folds "low/../top" to "top", but
  // keeps a trailing slash, which the loop then strips.
  std::string clean = fs::path(folder).lexically_normal().generic_string();
  while (!clean.empty() && clean.back() == '/') clean.pop_back();
  return clean == "." ? "" : clean;
}

// Strictly inside: a folder is not within itself, so callers test equality too. The check for the
// slash keeps "lower/a.h" out of "low", and the size test comes first so that the index stays in
// range.
bool isWithin(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool isSource(const fs::path& path) {
  static const std::set<std::string> kinds = {".h", ".hh", ".hpp", ".inc", ".inl", ".c", ".cc", ".cpp", ".cxx"};
  return kinds.count(path.extension().string()) != 0;
}

}  // namespace

// An unreadable table is reported here, since parsing its empty text would yield a table without
// areas and without a complaint.
Table Table::read(const std::string& path, const std::string& root, std::vector<std::string>* problems) {
  std::ifstream in(path);
  if (!in) {
    problems->push_back(path + ": cannot be read");
    return Table();
  }
  return parse(readFile(path), root, problems);
}

// Mistakes do not stop the parse: each adds a line to problems and the rest of the table is still
// read, so one run can name several. The caller has to look at problems before it relies on the
// result.
Table Table::parse(const std::string& text, const std::string& root, std::vector<std::string>* problems) {
  Table table;
  struct Pending {
    int line;
    std::vector<std::string> bases;
  };
  // Runs parallel to mAreas: both grow together at the end of a row, so pending[i] holds the
  // unresolved bases of mAreas[i]. They wait here because a row may stand on an area that is
  // listed further down.
  std::vector<Pending> pending;
  struct PendingException {
    int line;
    std::string from;
    std::string to;
  };
  std::vector<PendingException> exceptions;
  std::set<std::string> rowFolders;
  auto complain = [&](int line, const std::string& what) {
    problems->push_back("layering table line " + std::to_string(line) + ": " + what);
  };

  std::istringstream in(text);
  int lineNumber = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNumber;
    // Without a '#' find gives npos and substr takes the whole line. A line that holds nothing but
    // a comment is skipped after it was counted, so reported numbers match the file.
    line = trimmed(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos) {
      complain(lineNumber, "no ':' in \"" + line + "\"");
      continue;
    }
    std::string head = trimmed(line.substr(0, colon));
    std::string rest = line.substr(colon + 1);
    if (head == "outside") {
      for (const auto& folder : words(rest)) table.mOutside.push_back(cleanFolder(folder));
    } else if (head == "known") {
      std::vector<std::string> parts = words(rest);
      // The arrow has to stand apart: "low -> top" is three words, while "low->top" is one and is
      // refused.
      if (parts.size() != 3 || parts[1] != "->") {
        complain(lineNumber, "a known exception reads \"known: area -> area\"");
        continue;
      }
      exceptions.push_back({lineNumber, cleanFolder(parts[0]), cleanFolder(parts[2])});
    } else {
      Area area;
      for (const auto& folder : words(head)) area.folders.push_back(cleanFolder(folder));
      // Happens for a line such as ": low". Skipping it guarantees that an area has at least one
      // folder, which areaName relies on when it takes the first.
      if (area.folders.empty()) {
        complain(lineNumber, "a row names no folder");
        continue;
      }
      for (const auto& folder : area.folders) {
        // A repeated folder is caught across rows and within one. The row is kept in spite of the
        // complaint, so bases that name it still resolve.
        if (!rowFolders.insert(folder).second) {
          complain(lineNumber, "folder " + folder + " has two rows");
        } else if (!fs::is_directory(fs::path(root) / folder)) {
          complain(lineNumber, "folder " + folder + " does not exist");
        }
      }
      table.mAreas.push_back(area);
      pending.push_back({lineNumber, words(rest)});
    }
  }

  // Bases name areas by any of their folders, or single headers.
  for (size_t i = 0; i < pending.size(); ++i) {
    for (const auto& base : pending[i].bases) {
      std::string clean = cleanFolder(base);
      int area = -1;
      // A base has to equal a row's folder exactly. With a row for "low" alone, "low/part" is not
      // an area here, and as it is no regular file either, it is complained about.
      for (size_t a = 0; a < table.mAreas.size() && area == -1; ++a) {
        const auto& folders = table.mAreas[a].folders;
        if (std::find(folders.begin(), folders.end(), clean) != folders.end()) area = static_cast<int>(a);
      }
      if (area != -1) {
        table.mAreas[i].bases.push_back(area);
      } else if (fs::is_regular_file(fs::path(root) / clean) && table.areaOf(clean) != -1) {
        table.mAreas[i].headers.push_back(clean);
      } else {
        complain(pending[i].line, "base " + base + " is neither an area of the table nor a header of one");
      }
    }
  }
  // An end of an exception is an area (named by one of its folders) or one file of an area.
  auto end = [&](const std::string& name, int* area, std::string* file) {
    for (size_t a = 0; a < table.mAreas.size(); ++a) {
      const auto& folders = table.mAreas[a].folders;
      if (std::find(folders.begin(), folders.end(), name) != folders.end()) {
        *area = static_cast<int>(a);
        return true;
      }
    }
    if (!fs::is_regular_file(fs::path(root) / name)) return false;
    *area = table.areaOf(name);
    *file = name;
    return *area != -1;
  };
  for (const auto& exception : exceptions) {
    Exception entry{-1, -1, "", "", exception.line, false};
    // A bad end drops the whole exception, so nothing in mExceptions holds an area of -1.
    if (!end(exception.from, &entry.from, &entry.fromFile) || !end(exception.to, &entry.to, &entry.toFile)) {
      complain(exception.line, "a known exception names neither an area of the table nor a file of one");
      continue;
    }
    table.mExceptions.push_back(entry);
  }
  // Comes last: the closures are built from the bases and headers resolved above.
  table.close(problems);
  return table;
}

// Every area's closure, and a complaint for each cycle of the rows: an order that goes round
// is no order.
void Table::close(std::vector<std::string>* problems) {
  // For the cycle search a single header counts as standing on its area, although it does not open
  // the whole area to includes. areaOf cannot give -1 here, because parse accepted only headers
  // that lie in an area.
  auto stands = [this](int area) {
    std::vector<int> next = mAreas[area].bases;
    for (const auto& header : mAreas[area].headers) next.push_back(areaOf(header));
    return next;
  };
  // Open means the area is on the current path, so meeting it again closes a cycle; Done means
  // that all it stands on was followed, so it is not walked twice.
  enum Mark { Unseen, Open, Done };
  std::vector<Mark> mark(mAreas.size(), Unseen);
  std::vector<int> path;
  std::set<std::string> reported;
  std::function<void(int)> visit = [&](int area) {
    mark[area] = Open;
    path.push_back(area);
    for (int base : stands(area)) {
      if (mark[base] == Open) {
        std::string cycle;
        // Only the part of the path from the repeated area on belongs to the cycle. With the rows
        // a: b, b: c and c: a, the path is a, b, c when a comes up again, which gives "a -> b -> c
        // -> a".
        for (auto it = std::find(path.begin(), path.end(), base); it != path.end(); ++it) cycle += areaName(*it) + " -> ";
        cycle += areaName(base);
        if (reported.insert(cycle).second) problems->push_back("layering table: the rows go round: " + cycle);
      } else if (mark[base] == Unseen) {
        visit(base);
      }
    }
    path.pop_back();
    mark[area] = Done;
  };
  for (size_t a = 0; a < mAreas.size(); ++a) {
    if (mark[a] == Unseen) visit(static_cast<int>(a));
  }

  // The closure follows bases and not the areas of single headers. For top: mid and mid: low, top
  // gets both mid and low.
  for (size_t a = 0; a < mAreas.size(); ++a) {
    std::set<int> seen;
    std::vector<int> todo = mAreas[a].bases;
    while (!todo.empty()) {
      int next = todo.back();
      todo.pop_back();
      // Skipping areas already seen also ends the loop when the rows go round.
      if (!seen.insert(next).second) continue;
      todo.insert(todo.end(), mAreas[next].bases.begin(), mAreas[next].bases.end());
    }
    // An area in a cycle reaches itself; taking it out keeps its own headers from being added
    // twice below.
    seen.erase(static_cast<int>(a));
    mAreas[a].closure.assign(seen.begin(), seen.end());
    mAreas[a].reachableHeaders = mAreas[a].headers;
    // Headers named by a base are inherited: with engine: plug/entry.h and top: engine, top may
    // include plug/entry.h too.
    for (int base : seen) {
      mAreas[a].reachableHeaders.insert(mAreas[a].reachableHeaders.end(), mAreas[base].headers.begin(),
                                        mAreas[base].headers.end());
    }
  }
}

int Table::areaOf(const std::string& path) const {
  std::string clean = cleanFolder(path);
  int best = -1;
  size_t bestLength = 0;
  for (size_t a = 0; a < mAreas.size(); ++a) {
    for (const auto& folder : mAreas[a].folders) {
      // The longest matching folder wins, whatever the order of the rows: "low/drivers/c.h" fits
      // "low" (3 characters) and "low/drivers" (11), and gets the latter. On a tie the earlier row
      // stays. The test for -1 lets a row for the root, whose folder is the empty string, match at
      // all.
      if ((clean == folder || isWithin(clean, folder)) && (best == -1 || folder.size() > bestLength)) {
        best = static_cast<int>(a);
        bestLength = folder.size();
      }
    }
  }
  return best;
}

std::string Table::areaName(int area) const {
  if (area < 0 || area >= static_cast<int>(mAreas.size())) return "(no area)";
  return mAreas[area].folders.front();
}

bool Table::isOutside(const std::string& path) const {
  std::string clean = cleanFolder(path);
  for (const auto& folder : mOutside) {
    if (clean == folder || isWithin(clean, folder)) return true;
  }
  return false;
}

// An end with a file name is compared by file alone, an end without one by area. The search stops
// at the first match, so a later exception that covers the same pair is not marked by it.
bool Table::excepted(int from, int to, const std::string& file, const std::string& header) {
  for (auto& exception : mExceptions) {
    bool fromMatches = exception.fromFile.empty() ? exception.from == from : exception.fromFile == file;
    bool toMatches = exception.toFile.empty() ? exception.to == to : exception.toFile == header;
    if (fromMatches && toMatches) {
      exception.used = true;
      return true;
    }
  }
  return false;
}

// Needs a valid `from`; `to` may be -1 for a header without a row, and that comes out Forbidden.
// The exceptions are asked last, so one is marked used only when the order itself does not allow
// the include.
Table::Verdict Table::include(int from, const std::string& file, const std::string& header) {
  int to = areaOf(header);
  if (from == to) return Verdict::Allowed;
  const Area& area = mAreas[from];
  if (std::find(area.closure.begin(), area.closure.end(), to) != area.closure.end()) return Verdict::Allowed;
  if (std::find(area.reachableHeaders.begin(), area.reachableHeaders.end(), cleanFolder(header)) !=
      area.reachableHeaders.end()) {
    return Verdict::Allowed;
  }
  return excepted(from, to, file, cleanFolder(header)) ? Verdict::Excepted : Verdict::Forbidden;
}

Table::Verdict Table::link(int from, int to) {
  if (from == to) return Verdict::Allowed;
  const Area& area = mAreas[from];
  if (std::find(area.closure.begin(), area.closure.end(), to) != area.closure.end()) return Verdict::Allowed;
  // Naming one header is enough for a link to its area: with "mid: low/entry.h", mid may link low,
  // while other headers of low stay closed to it.
  for (const auto& header : area.reachableHeaders) {
    if (areaOf(header) == to) return Verdict::Allowed;
  }
  // A file's exception does not cover its area's links; "" matches no file.
  return excepted(from, to, "", "") ? Verdict::Excepted : Verdict::Forbidden;
}

std::vector<std::string> Table::unusedExceptions() const {
  std::vector<std::string> unused;
  for (const auto& exception : mExceptions) {
    if (!exception.used) {
      std::string from = exception.fromFile.empty() ? areaName(exception.from) : exception.fromFile;
      std::string to = exception.toFile.empty() ? areaName(exception.to) : exception.toFile;
      unused.push_back("layering table line " + std::to_string(exception.line) + ": known exception " + from + " -> " +
                       to + " is no longer needed: remove it");
    }
  }
  return unused;
}

std::vector<std::string> checkIncludes(const std::string& root, Table& table) {
  // Anchored at the start of the line, so "// #include" does not match, while blanks around '#'
  // do. Group 1 is the opening mark, which later tells quotes from angle brackets, and group 2 is
  // the name.
  static const std::regex includeLine(R"(^\s*#\s*include\s*([<"])([^">]+)[">])");
  std::vector<std::string> problems;
  std::vector<std::string> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator(); ++it) {
    std::string relative = fs::relative(it->path(), root).generic_string();
    if (it->is_directory()) {
      // Hidden folders and build trees are not part of the source tree.
      bool buildTree = fs::exists(it->path() / "CMakeCache.txt");
      if (it->path().filename().string()[0] == '.' || buildTree || table.isOutside(relative)) {
        it.disable_recursion_pending();
      }
      continue;
    }
    if (it->is_regular_file() && isSource(it->path())) files.push_back(relative);
  }
  // Directory order is unspecified. Sorting keeps the report the same from run to run and settles
  // which file stands for a folder without a row.
  std::sort(files.begin(), files.end());

  std::set<std::string> folderless;
  for (const auto& file : files) {
    std::string folder = fs::path(file).parent_path().generic_string();
    int from = table.areaOf(folder);
    if (from == -1) {
      // One complaint per folder: fresh/b.cpp and fresh/c.cpp without a row for fresh give a
      // single line, which names fresh/b.cpp.
      if (folderless.insert(folder).second) {
        problems.push_back(file + ": folder " + (folder.empty() ? "." : folder) + " has no row in the layering table");
      }
      continue;
    }
    std::ifstream in(fs::path(root) / file);
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
      ++lineNumber;
      std::smatch match;
      if (!std::regex_search(line, match, includeLine)) continue;
      // A name is the tree's when it is found from the root (every target's include path) or,
      // in quotes, beside the including file; anything else is a system or package header.
      std::string name = match[2];
      std::string header;
      // The root is tried before the file's own folder, so a name found in both places counts as
      // the one from the root.
      if (fs::is_regular_file(fs::path(root) / name)) {
        header = fs::path(name).lexically_normal().generic_string();
      } else if (match[1] == "\"" && fs::is_regular_file(fs::path(root) / folder / name)) {
        // Normalised because the table is searched by text: "../top/b.h" in low/a.cpp becomes
        // "top/b.h" instead of a path that seems to lie in low.
        header = (fs::path(folder) / name).lexically_normal().generic_string();
      } else {
        continue;
      }
      if (header.rfind("../", 0) == 0) continue;  // outside the tree
      if (table.isOutside(header)) {
        problems.push_back(file + ":" + std::to_string(lineNumber) + ": #include " + std::string(match[1]) + name +
                           (match[1] == "\"" ? "\"" : ">") + ": non-test code includes test code");
        continue;
      }
      // An Excepted include passes silently, but the call has marked its exception as used.
      if (table.include(from, file, header) == Table::Verdict::Forbidden) {
        problems.push_back(file + ":" + std::to_string(lineNumber) + ": #include " + std::string(match[1]) + name +
                           (match[1] == "\"" ? "\"" : ">") + ": " + table.areaName(from) + " may not include " +
                           table.areaName(table.areaOf(header)) + " (scripts/layering.txt)");
      }
    }
  }
  return problems;
}

std::vector<std::string> checkLinks(const std::string& graphviz, const std::map<std::string, std::string>& targetFolders,
                                    Table& table) {
  // The raw strings need the re delimiter, because the patterns contain )" themselves. An id in
  // quotes followed by '[' is a node, by '->' an edge; a default block such as "node [" has no
  // quotes and matches neither.
  static const std::regex nodeLine(R"re(^\s*"([^"]+)"\s*\[\s*label\s*=\s*"([^"]*)")re");
  static const std::regex edgeLine(R"re(^\s*"([^"]+)"\s*->\s*"([^"]+)")re");
  std::vector<std::string> problems;
  std::map<std::string, std::string> labels;  // node id -> target name
  std::vector<std::pair<std::string, std::string>> edges;
  std::istringstream in(graphviz);
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    if (std::regex_search(line, match, edgeLine)) {
      edges.emplace_back(match[1], match[2]);
    } else if (std::regex_search(line, match, nodeLine)) {
      labels[match[1]] = match[2];
    }
  }

  // Only targets of the tree that stand in an area count; helpers defined at the root (the
  // warning set) and test code link freely.
  auto areaOfTarget = [&](const std::string& node) {
    auto label = labels.find(node);
    if (label == labels.end()) return -1;
    auto folder = targetFolders.find(label->second);
    if (folder == targetFolders.end() || folder->second.empty() || table.isOutside(folder->second)) return -1;
    return table.areaOf(folder->second);
  };

  std::map<std::string, std::vector<std::string>> graph;
  std::set<std::pair<std::string, std::string>> exceptedEdges;
  for (const auto& [from, to] : edges) {
    int fromArea = areaOfTarget(from);
    int toArea = areaOfTarget(to);
    if (fromArea == -1 || toArea == -1) continue;
    // Forbidden and excepted edges enter the graph too, so an upward link can be reported both by
    // itself and as part of a cycle.
    graph[from].push_back(to);
    auto verdict = table.link(fromArea, toArea);
    if (verdict == Table::Verdict::Excepted) exceptedEdges.insert({from, to});
    if (verdict == Table::Verdict::Forbidden) {
      problems.push_back("link: " + labels[from] + " (" + table.areaName(fromArea) + ") links " + labels[to] + " (" +
                         table.areaName(toArea) + "): " + table.areaName(fromArea) + " may not link " +
                         table.areaName(toArea) + " (scripts/layering.txt)");
    }
  }

  // Strongly connected groups (Tarjan): a group of more than one target, or a target that links
  // itself, is a cycle the linker would have to resolve. One that goes through a known
  // exception is left to it.
  std::map<std::string, int> index;
  // The smallest index that a node is known to reach through targets still on the stack. When it
  // stays equal to the node's own index, the node is the root of its group.
  std::map<std::string, int> low;
  std::set<std::string> onStack;
  std::vector<std::string> stack;
  int counter = 0;
  std::function<void(const std::string&)> connect = [&](const std::string& node) {
    index[node] = low[node] = counter++;
    stack.push_back(node);
    onStack.insert(node);
    // graph[node] may add an empty entry for a target that links nothing. Inserting into a
    // std::map leaves references to other entries valid, so this loop survives the recursion.
    for (const auto& next : graph[node]) {
      if (index.count(next) == 0) {
        connect(next);
        low[node] = std::min(low[node], low[next]);
      } else if (onStack.count(next) != 0) {
        // A visited target that has left the stack belongs to a finished group and cannot lead
        // back here, so it is ignored.
        low[node] = std::min(low[node], index[next]);
      }
    }
    if (low[node] != index[node]) return;
    std::vector<std::string> group;
    std::string member;
    // What lies above the root on the stack is its group. For two targets that link each other the
    // indices are 0 and 1 and both low values 0, so the second returns early and the first pops
    // both.
    do {
      member = stack.back();
      stack.pop_back();
      onStack.erase(member);
      group.push_back(member);
    } while (member != node);
    const auto& own = graph[node];
    bool selfLink = std::find(own.begin(), own.end(), node) != own.end();
    if (group.size() == 1 && !selfLink) return;
    std::set<std::string> members(group.begin(), group.end());
    // It takes one excepted edge with both ends in the group to silence the whole group.
    for (const auto& [from, to] : exceptedEdges) {
      if (members.count(from) != 0 && members.count(to) != 0) return;
    }
    std::vector<std::string> names;
    for (const auto& id : group) names.push_back(labels[id]);
    std::sort(names.begin(), names.end());
    std::string text = "link cycle:";
    for (const auto& name : names) text += " " + name;
    problems.push_back(text + " (each reaches the others; no target may link one that links it back)");
  };
  // The names are copied first because connect can add entries to graph while it runs.
  std::vector<std::string> nodes;
  for (const auto& entry : graph) nodes.push_back(entry.first);
  for (const auto& node : nodes) {
    if (index.count(node) == 0) connect(node);
  }
  return problems;
}

}  // namespace VornLayering
