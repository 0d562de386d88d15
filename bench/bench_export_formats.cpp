// The export formats: the XML of the serialization benchmarks' tree beside pugixml (a document
// built from the plain structs, then saved to a string) and tinyxml2 (XMLPrinter over the same
// structs), in one run; and the HTML page of an object with 1000 fields. Every element and
// attribute our XML holds is given to the libraries too. Before timing, pugixml reads our XML
// back and must find the values of the structs.
#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>
#include <pugixml.hpp>
#include <sstream>
#include <string>

#include "bench/serialization_tree.h"
#include "framework/serialization/Serializer.h"
#include "platform/base/Stream.h"

namespace {

using VornBench::BenchNode;
using VornBench::PlainNode;
using VornBench::Tree;

// Built on the first call and then shared, so the three XML writers work from the same 10000
// nodes.
const Tree& tree() {
  static Tree nodes(10000);
  return nodes;
}

// Only the first node is handed to the serializer. The others have to be reached from it, which
// readsBack proves by comparing the number of objects found with the number of plain structs.
String ours(const Tree& nodes, Serializer::Format::Type format) {
  Serializer serializer;
  serializer.setFormat(format);
  // pugixml and tinyxml2 end their lines with a bare line feed, so our text is set to do the same
  // and the byte counts stay comparable.
  serializer.setNewLine(Serializer::NewLine::LINUX);
  String out;
  // The stream writes into out through a pointer. As out is declared first, it is destroyed after
  // the stream.
  StringStream stream(&out, 8 << 20);
  const BenchNode* top = nodes.nodes.front().get();
  (void)serializer.save(Instance(top, top->getDescriptor()), &stream, nullptr);
  return out;
}

// ---- the libraries, writing what our document holds ----

void addLink(pugi::xml_node parent, const char* name, const std::string& target) {
  parent.append_child(name).append_attribute("link").set_value(target.c_str());
}

// Builds the whole tree in memory first and only then turns it into text, so a caller's time
// covers both parts as well as freeing the document.
std::string pugixmlDocument(const Tree& nodes) {
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version").set_value("1.0");
  pugi::xml_node objects = document.append_child("objects");
  for (const PlainNode& p : nodes.plain) {
    pugi::xml_node node = objects.append_child("BenchNode");
    node.append_attribute("alpha").set_value(p.alpha);
    node.append_attribute("beta").set_value(p.beta);
    node.append_attribute("delta").set_value(p.delta);
    node.append_attribute("epsilon").set_value(p.epsilon.c_str());
    // The cast selects the 64-bit unsigned overload whatever type gamma has on the platform;
    // readsBack reads it with the matching as_ullong.
    node.append_attribute("gamma").set_value(static_cast<unsigned long long>(p.gamma));
    // The plain struct is not asked for this flag, nor for locked and versioned: they are written
    // as constant false so that the library has the same attributes to format as our serializer.
    node.append_attribute("copyOnWrite").set_value(false);
    node.append_attribute("locked").set_value(false);
    node.append_attribute("name").set_value(p.name.c_str());
    node.append_attribute("versioned").set_value(false);
    // A reference is a child element whose link attribute carries the target's text, not an
    // attribute of the node itself.
    addLink(node, "next", p.next);
    pugi::xml_node values = node.append_child("values");
    for (int v : p.values) values.append_child("item").append_attribute("value").set_value(v);
    // The history and parent links are empty for each node, yet they are written because our
    // document holds these elements too.
    addLink(node, "history", "");
    addLink(node, "parent", "");
  }
  std::ostringstream out;
  document.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
  return out.str();
}

void printLink(tinyxml2::XMLPrinter& printer, const char* name, const char* target) {
  printer.OpenElement(name);
  printer.PushAttribute("link", target);
  printer.CloseElement();
}

// The printer keeps no tree: text is produced as the calls come. The order of calls is therefore
// the order of the document, and an element's attributes must be pushed before its first child is
// opened.
std::string tinyxml2Printer(const Tree& nodes) {
  tinyxml2::XMLPrinter printer;
  // The printer adds the enclosing question marks and brackets itself, so only the inner text is
  // passed.
  printer.PushDeclaration("xml version=\"1.0\"");
  printer.OpenElement("objects");
  for (const PlainNode& p : nodes.plain) {
    printer.OpenElement("BenchNode");
    printer.PushAttribute("alpha", p.alpha);
    printer.PushAttribute("beta", p.beta);
    printer.PushAttribute("delta", p.delta);
    printer.PushAttribute("epsilon", p.epsilon.c_str());
    printer.PushAttribute("gamma", static_cast<uint64_t>(p.gamma));
    printer.PushAttribute("copyOnWrite", false);
    printer.PushAttribute("locked", false);
    printer.PushAttribute("name", p.name.c_str());
    printer.PushAttribute("versioned", false);
    printLink(printer, "next", p.next.c_str());
    printer.OpenElement("values");
    for (int v : p.values) {
      printer.OpenElement("item");
      printer.PushAttribute("value", v);
      printer.CloseElement();
    }
    printer.CloseElement();
    printLink(printer, "history", "");
    printLink(printer, "parent", "");
    printer.CloseElement();
  }
  printer.CloseElement();
  // CStrSize counts the terminating null, which must not become part of the string: a text of 5
  // characters reports 6.
  return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
}

// ---- our document read back ----

bool readsBack(const Tree& nodes) {
  const String text = ours(nodes, Serializer::Format::XML);
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(text.get(), static_cast<size_t>(text.getCount()));
  if (!parsed) {
    std::fprintf(stderr, "pugixml refuses our XML: %s at %td\n", parsed.description(), parsed.offset);
    return false;
  }
  // Objects are matched by position, so the document must list them in the order of nodes.plain.
  size_t i = 0;
  for (pugi::xml_node node : document.child("objects").children("BenchNode")) {
    // A surplus object ends the check here, before the index could run past the last struct.
    if (i >= nodes.plain.size()) return false;
    const PlainNode& p = nodes.plain[i++];
    int k = 0;
    bool valuesMatch = true;
    for (pugi::xml_node item : node.child("values").children("item")) {
      // The k < 8 test comes before the read of p.values[k], so a ninth item makes the match false
      // without reading beyond the eight values. A list of only 7 leaves valuesMatch true and is
      // caught by k == 8 below.
      valuesMatch = valuesMatch && k < 8 && item.attribute("value").as_int() == p.values[k];
      ++k;
    }
    // Beta is compared for exact equality, so our text must carry enough digits to give the same
    // double again. The constant flags and the history and parent links are not compared.
    const bool match = node.attribute("alpha").as_int() == p.alpha && node.attribute("beta").as_double() == p.beta &&
                       node.attribute("delta").as_bool() == p.delta && p.epsilon == node.attribute("epsilon").value() &&
                       node.attribute("gamma").as_ullong() == p.gamma && p.name == node.attribute("name").value() &&
                       p.next == node.child("next").attribute("link").value() && valuesMatch && k == 8;
    if (!match) {
      // The index was already advanced when the struct was fetched, hence i - 1.
      std::fprintf(stderr, "object %zu differs\n", i - 1);
      return false;
    }
  }
  // Too few objects would pass the loop unnoticed; this comparison catches a document that ends
  // early.
  if (i != nodes.plain.size()) {
    std::fprintf(stderr, "pugixml finds %zu objects of %zu\n", i, nodes.plain.size());
    return false;
  }
  return true;
}

void BM_OursXml(benchmark::State& state) {
  // The library may call this function several times while it looks for an iteration count; the
  // static makes the check run once. A failed check aborts the program, so no timing is reported
  // for a wrong document.
  static const bool checked = readsBack(tree());
  if (!checked) std::abort();
  size_t bytes = 0;
  for (auto _ : state) {
    String text = ours(tree(), Serializer::Format::XML);
    bytes = static_cast<size_t>(text.getCount());
    benchmark::DoNotOptimize(text.get());
  }
  // The tree does not change between iterations, so the size of the last text stands for each of
  // them.
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_OursXml)->Unit(benchmark::kMillisecond);

// The document and its string are also released inside the loop, as our own text is in BM_OursXml,
// so freeing memory counts for both.
void BM_PugixmlBuildAndSave(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = pugixmlDocument(tree());
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PugixmlBuildAndSave)->Unit(benchmark::kMillisecond);

void BM_Tinyxml2Printer(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = tinyxml2Printer(tree());
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Tinyxml2Printer)->Unit(benchmark::kMillisecond);

// ---- the HTML page of an object with 1000 fields ----

constexpr int kWideFields = 1000;

class Wide : public Object {
 public:
  explicit Wide(const String& wideName) : Object(wideName) {
    for (int i = 0; i < kWideFields / 2; ++i) {
      // The numbers run from 0 to 1497 in steps of 3, and the texts from "text 0" to "text 499".
      numbers[i] = i * 3;
      char text[24];
      std::snprintf(text, sizeof text, "text %d", i);
      texts[i] = text;
    }
  }
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  // Half numbers (text boxes of 8), half texts (text boxes of 64).
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Wide>::get("Wide", &Object::getClassDescriptor, [](Descriptor& d) {
      // The field's place comes as a pointer whose value is used as an offset. Turned into an
      // integer, it lets each array element be registered as a field of its own: number i lies i *
      // sizeof(I32) bytes after the first.
      const Integer numbersAt = static_cast<Integer>(reinterpret_cast<std::intptr_t>(VORN_FIELD_PLACE(Wide, numbers)));
      const Integer textsAt = static_cast<Integer>(reinterpret_cast<std::intptr_t>(VORN_FIELD_PLACE(Wide, texts)));
      for (int i = 0; i < kWideFields / 2; ++i) {
        char name[16];
        // Four digits with leading zeros make the alphabetical order of the names equal to the
        // order of the indexes, n0000 to n0499.
        std::snprintf(name, sizeof name, "n%04d", i);
        d.addFieldOfType(String(name), DescriptorHelper<I32>::getDescriptor(),
                         numbersAt + i * static_cast<Integer>(sizeof(I32)));
        std::snprintf(name, sizeof name, "t%04d", i);
        d.addFieldOfType(String(name), DescriptorHelper<String>::getDescriptor(),
                         textsAt + i * static_cast<Integer>(sizeof(String)));
      }
    });
  }
  // Both arrays hold half of kWideFields, so the constant must stay even for the field total to be
  // exact.
  I32 numbers[kWideFields / 2];
  String texts[kWideFields / 2];
};

void BM_HtmlPageOf1000Fields(benchmark::State& state) {
  // The object is filled once, outside the timed loop; an iteration pays only for the serializer,
  // the stream and the page.
  static Wide wide(String("root/wide"));
  size_t bytes = 0;
  for (auto _ : state) {
    Serializer serializer;
    serializer.setFormat(Serializer::Format::HTML);
    String out;
    StringStream stream(&out, 1 << 20);
    (void)serializer.save(Instance(&wide, wide.getDescriptor()), &stream, nullptr);
    bytes = static_cast<size_t>(out.getCount());
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_HtmlPageOf1000Fields)->Unit(benchmark::kMillisecond);

}  // namespace
