// The object of the HTML page tests: one field of every kind of row, with names that sort in
// the order the rows are checked (a page writes the plain values first, then the structured
// members, each in name order).
#pragma once

#include <string>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/ValueDescriptors.h"
#include "framework/serialization/Serializer.h"
#include "platform/base/DateTime.h"
#include "tests/framework/serialization_fixtures.h"

namespace VornTest {

// A structure with a value and a list, nested in a field and held as list items.
struct Inner {
  I32 x = 0;
  List<I32> values;
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Inner>::get("Inner", nullptr, [](Descriptor& d) {
      d.addField("x", VORN_FIELD_PLACE(Inner, x));
      d.addField("values", VORN_FIELD_PLACE(Inner, values));
    });
  }
};

typedef HashSet<ObjectsInternal::ObjectLink, HashSetTraits<ObjectsInternal::ObjectLink>> EntrySet;

class Gauge : public Object {
 public:
  explicit Gauge(const String& gaugeName) : Object(gaugeName) {}
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Gauge>::get("Gauge", &Object::getClassDescriptor, [](Descriptor& d) {
      d.addField("a_count", VORN_FIELD_PLACE(Gauge, count));
      d.addField("b_label", VORN_FIELD_PLACE(Gauge, label));
      d.addField("c_shade", VORN_FIELD_PLACE(Gauge, shade));
      d.addField("d_when", VORN_FIELD_PLACE(Gauge, when));
      d.addField("e_flag", VORN_FIELD_PLACE(Gauge, flag));
      d.addField("f_name", VORN_FIELD_PLACE(Gauge, reference));
      d.addField("g_path", VORN_FIELD_PLACE(Gauge, path));
      d.addField("h_target", VORN_FIELD_PLACE(Gauge, target));
      d.addField("i_type", VORN_FIELD_PLACE(Gauge, type));
      d.addField("j_numbers", VORN_FIELD_PLACE(Gauge, numbers));
      d.addField("k_more", VORN_FIELD_PLACE(Gauge, more));
      d.addField("l", VORN_FIELD_PLACE(Gauge, items));
      d.addField("m_sub", VORN_FIELD_PLACE(Gauge, sub));
      d.addField("n_links", VORN_FIELD_PLACE(Gauge, links));
      d.addField("o_entries", VORN_FIELD_PLACE(Gauge, entries));
    });
  }

  I32 count = 5;
  String label;
  Shade shade;
  DateTime when;
  Boolean flag = true;
  Name reference;
  Path path;
  Link<Gauge> target;
  Link<Descriptor> type;
  List<I32> numbers;
  List<I32> more;
  List<Inner> items;
  Inner sub;
  List<Link<Gauge>> links;
  EntrySet entries;
};

// The page of an object as the HTTP API writes it.
inline std::string pageOf(const Object& object, Status* status = nullptr) {
  Serializer serializer;
  serializer.setFormat(Serializer::Format::HTML);
  return saved(serializer, Instance(&object, object.getDescriptor()), nullptr, status);
}

}  // namespace VornTest
