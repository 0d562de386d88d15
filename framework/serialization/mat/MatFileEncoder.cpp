/*
 * Builds a tree of MAT variables from header, field and footer calls and saves it when the top
 * object ends. Each open object or list is a frame: currentVariable is the innermost one, and
 * variables holds those around it. A header opens a frame without looking at its kind; the
 * footer's flags decide whether the contents become a list element, an array, a nested structure
 * or the saved top variable. Headers and footers must therefore pair up. At the end, close
 * compares the file on disk with the number of variables saved.
 */
#include "framework/serialization/mat/MatFileEncoder.h"

#include <cmath>
#include <limits>

#include "framework/collections/ListBasedDescriptor.h"
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/ValueDescriptors.h"
#include "platform/base/Check.h"
#include "platform/base/Log.h"
#include "platform/base/Name.h"
#include "platform/base/Values.h"

namespace {

const char* const kSource = "Common/Framework/MatFileEncoder";
const char* const kTypeClass = "type__class";

// A list whose items are structures written by their fields: it may stand at the top, as one
// structure of the list's class whose member "item" holds the items.
bool isListOfStructures(const Descriptor* type) {
  // The order matters: the cast below is meant only for an array that is no map. Items that are
  // links, enums or polymorphic do not count, even when their type has fields.
  if (!type->isArray() || type->isMapArray()) return false;
  const Descriptor* item = static_cast<const ListBasedDescriptor*>(type)->child;
  return item != nullptr && item->getHaveFields() && !item->isEnum() && !item->isLink() && !item->isPolymorphicItem();
}

void deleteAll(List<Matio::Variable*>& variables) {
  for (Integer i = 0; i < variables.getCount(); ++i) delete variables[i];
  variables.clear();
}

}  // namespace

// Each collector overrides the overload for its own kind of value and inherits the other, so a
// text in a list of numbers, or the reverse, ends in an assertion.
void MatFileEncoder::ListItemsBase::pushBackItem(const ::String&) { VORN_ASSERT(false, kSource); }

void MatFileEncoder::ListItemsBase::pushBackItem(double) { VORN_ASSERT(false, kSource); }

MatFileEncoder::Variable::~Variable() {
  deleteAll(fields);
  for (Integer i = 0; i < items.getCount(); ++i) deleteAll(items[i]);
  delete itemsList;
}

void MatFileEncoder::Variable::setListItemsType(ListItem::Type listType) {
  // The first plain value fixes the kind of the list and later calls change nothing. Unknown and
  // Structure make no collector.
  if (itemsList != nullptr) return;
  if (listType == ListItem::Double) itemsList = new F64ListItems();
  if (listType == ListItem::String) itemsList = new StringListItems();
}

MatFileEncoder::MatFileEncoder(const Path& path, Serializer::Indentation::Type indentation,
                               Serializer::NewLine::Type newLine)
    : Encoder(path, indentation, newLine),
      matFile(new Matio::File()),
      currentVariable(nullptr),
      failed(false),
      mPath(path) {
  if (matFile->open(path, Matio::FileModes::WRITE) != STATUS_SUCCESS) {
    Log::error("MAT file %0 cannot be created: the objects are not saved", ::String(path.get()));
    failed = true;
    // A null matFile tells the other methods that there is no file: the writing calls return at
    // once and close reports failure.
    delete matFile;
    matFile = nullptr;
  }
}

MatFileEncoder::~MatFileEncoder() {
  while (currentVariable != nullptr) popVariable();
  delete matFile;
}

Status MatFileEncoder::close() {
  // A second call ends here too, as the first one sets matFile to null.
  if (matFile == nullptr) return STATUS_FAILURE;
  // The file is closed before it is examined, so that wholeVariables reads what has reached the
  // disk.
  const Status closed = matFile->close();
  delete matFile;
  matFile = nullptr;
  // The library does not pass every failed write on: the file on disk must hold what was saved.
  if (closed != STATUS_SUCCESS || mWriteFailed || Matio::wholeVariables(mPath) != mSaved) {
    Log::error("MAT file %0 could not be written whole (a full disk?): it is removed", ::String(mPath.get()));
    (void)FileSystem::deleteFile(mPath);
    failed = true;
  }
  // A refused top object also sets failed, but by itself it does not have the file removed;
  // mWriteFailed does.
  return failed ? STATUS_FAILURE : STATUS_SUCCESS;
}

::String MatFileEncoder::validName(const ::String& name) {
  ::String valid;
  // Characters before the first letter, digit or '_' are dropped, and a leading digit or '_' is
  // kept behind an added 'v'. After that, whatever is no letter or digit becomes '_'. So "3 box"
  // gives "v3_box" and "-a" gives "a".
  for (Integer i = 0; i < name.getCount() && valid.getCount() < 63; ++i) {
    const char c = name[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (valid.isEmpty() && !letter) {
      // A name starts with a letter.
      if (!digit && c != '_') continue;
      valid.append('v');
    }
    valid.append(letter || digit ? c : '_');
  }
  // The name was empty or had no usable character.
  if (valid.isEmpty()) valid = "v";
  if (valid.getCount() > 63) valid = valid.getSubString(0, 63);
  return valid;
}

bool MatFileEncoder::writeStartDocument(const Instance& instance, const ::String&) {
  if (matFile == nullptr) return false;
  // An array passes only as a list of structures; any other type must have fields.
  if (instance.descriptor == nullptr ||
      (instance.descriptor->isArray() ? !isListOfStructures(instance.descriptor) : !instance.descriptor->getHaveFields())) {
    Log::error("A MAT file holds structures: %0 is not one",
               instance.descriptor != nullptr ? instance.descriptor->getClassName() : ::String("(no type)"));
    failed = true;
    return false;
  }
  return true;
}

// currentVariable itself is never in variables, so the last entry there is the frame just around
// it, which getCurrentOwner returns.
void MatFileEncoder::pushVariable(Variable* variable) {
  if (currentVariable != nullptr) variables.pushBackItem(currentVariable);
  currentVariable = variable;
}

void MatFileEncoder::popVariable() {
  // Whatever is still needed from the frame, its name included, must be taken before this call.
  delete currentVariable;
  currentVariable = nullptr;
  if (!variables.isEmpty()) {
    currentVariable = variables.getBackItem();
    variables.setCount(variables.getCount() - 1);
  }
}

MatFileEncoder::Variable* MatFileEncoder::getCurrentOwner() {
  VORN_ASSERT(!variables.isEmpty(), kSource);
  return variables.getBackItem();
}

void MatFileEncoder::writeObjectHeader(const ::String& name, const Descriptor*, bool, bool) {
  if (matFile == nullptr) return;
  // The first header opens the top object, and name is its class name. type__class is added at
  // once, which makes it the first member and keeps it unchanged when a "name" field later renames
  // the variable.
  if (currentVariable == nullptr) {
    currentVariable = new Variable(name, true);
    if (Matio::Variable* typeClass = matFile->createVariable(::String(kTypeClass), name)) {
      currentVariable->fields.pushBackItem(typeClass);
    }
    return;
  }
  pushVariable(new Variable(name, false));
}

void MatFileEncoder::writeFieldValue(const ::String& name, const ::String& value, const Descriptor* descriptor,
                                     bool isListItem) {
  if (matFile == nullptr || currentVariable == nullptr) return;
  const Descriptor* text = DescriptorHelper<::String>::getDescriptor();
  // A link in a list is written as an unnamed element with one text member. The inner call passes
  // the text descriptor, so that it goes past this branch.
  if (descriptor != nullptr && descriptor->isLink()) {
    if (isListItem) {
      writeObjectHeader(::String(), nullptr, false, true);
      writeFieldValue(name, value, text, false);
      writeObjectFooter(::String(), nullptr, false, true);
    } else {
      writeFieldValue(name, value, text, false);
    }
    return;
  }
  if (descriptor != nullptr && descriptor->isNumeric()) {
    double number = 0;
    // The text of a value that does not convert: no number.
    if (stringToValue(value, number) != STATUS_SUCCESS) {
      // A text that reads as a truth value becomes 1.0 or 0.0, anything else NaN. A list thus
      // keeps one number per item, and later items do not shift.
      bool truth = false;
      number = stringToValue(value, truth) == STATUS_SUCCESS ? (truth ? 1.0 : 0.0)
                                                              : std::numeric_limits<double>::quiet_NaN();
    }
    if (isListItem) {
      currentVariable->setListItemsType(ListItem::Double);
      currentVariable->itemsList->pushBackItem(number);
    } else if (Matio::Variable* member = matFile->createVariable(name, number)) {
      currentVariable->fields.pushBackItem(member);
    }
    return;
  }
  // This only changes the name that saveTop will use; the field is still written as a member
  // below.
  if (currentVariable->isTopObject && name == "name" && !value.isEmpty()) {
    currentVariable->name = Name(value).getShortName();
  }
  if (isListItem) {
    currentVariable->setListItemsType(ListItem::String);
    currentVariable->itemsList->pushBackItem(value);
  } else if (Matio::Variable* member = matFile->createVariable(name, value)) {
    currentVariable->fields.pushBackItem(member);
  }
}

void MatFileEncoder::writeObjectFooter(const ::String&, const Descriptor*, bool isList, bool isListItem) {
  if (matFile == nullptr || currentVariable == nullptr) return;
  if (isListItem) {
    if (variables.isEmpty()) {
      popVariable();
      return;
    }
    Variable* owner = getCurrentOwner();
    // The element's members move to the owner as one inner list. Clearing fields hands over their
    // ownership: otherwise popVariable would delete variables that the owner still holds.
    owner->items.pushBackItem(currentVariable->fields);
    currentVariable->fields.clear();
    popVariable();
    return;
  }
  if (isList && currentVariable->isTopObject) {
    // A top-level list: no "item" member when it is empty (a structure without members would
    // read as one default item).
    if (!currentVariable->items.isEmpty()) {
      if (Matio::Variable* items = matFile->createVariable(::String("item"), currentVariable->items)) {
        currentVariable->fields.pushBackItem(items);
      }
    }
    saveTop();
    return;
  }
  if (isList) {
    Matio::Variable* list = nullptr;
    // Plain values were gathered in itemsList. Without any, the list is built from items, which
    // has no entries for an empty list.
    if (currentVariable->itemsList != nullptr) {
      list = currentVariable->itemsList->createVariable(matFile, currentVariable->name);
      delete currentVariable->itemsList;
      currentVariable->itemsList = nullptr;
    } else {
      list = matFile->createVariable(currentVariable->name, currentVariable->items);
    }
    // The list was built first because it needs the frame's name and contents. After the pop
    // currentVariable is the surrounding frame, which takes the list as a member.
    popVariable();
    if (list != nullptr && currentVariable != nullptr) {
      currentVariable->fields.pushBackItem(list);
    } else {
      delete list;
    }
    return;
  }
  if (variables.isEmpty()) {
    saveTop();
    return;
  }
  // variables is not empty here, so a surrounding frame is left after the pop and currentVariable
  // needs no null test.
  Matio::Variable* structure = matFile->createVariable(currentVariable->name, currentVariable->fields);
  popVariable();
  if (structure != nullptr) currentVariable->fields.pushBackItem(structure);
}

void MatFileEncoder::saveTop() {
  // The name is copied out before popVariable deletes the frame, as the log line below still uses
  // it.
  const ::String name = validName(currentVariable->name);
  Matio::Variable* structure = matFile->createVariable(name, currentVariable->fields);
  popVariable();
  if (structure == nullptr) return;
  if (structure->save() != STATUS_SUCCESS) {
    Log::error("MAT file variable %0 could not be written: the objects are not saved", name);
    failed = true;
    mWriteFailed = true;
  } else {
    ++mSaved;
  }
  delete structure;
}

// For a list item two frames open: an unnamed wrapper and, inside it, the object under name.
// type__class is written straight after the header, so it comes before the object's own fields.
void MatFileEncoder::writeLinkedObjectHeader(const ::String& name, const Descriptor* descriptor, bool isListItem) {
  if (isListItem) writeObjectHeader(::String(), descriptor, false, true);
  writeObjectHeader(name, descriptor, false, false);
  writeFieldValue(::String(kTypeClass), SerializationInternal::typeName(descriptor), Descriptor::getClassDescriptor(),
                  false);
}

// The reverse order of the header: the object first becomes a member of the wrapper, and then the
// wrapper's members move into the list's items.
void MatFileEncoder::writeLinkedObjectFooter(const ::String& name, const Descriptor* descriptor, bool isListItem) {
  writeObjectFooter(name, descriptor, false, false);
  if (isListItem) writeObjectFooter(::String(), descriptor, false, true);
}
