#include "framework/commands/RootObjects.h"

#include <algorithm>
#include <vector>

#include "framework/collections/ListBasedDescriptor.h"
#include "framework/collections/ReferencedItemBaseDescriptor.h"
#include "framework/objects/Context.h"
#include "framework/reflection/BaseEnumDescriptor.h"
#include "framework/pointers/ObjectPtrsManager.h"
#include "framework/reflection/Argument.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/FieldInstance.h"
#include "framework/reflection/ValueText.h"
#include "framework/serialization/CommandAnswer.h"
#include "framework/serialization/InstanceTranslator.h"
#include "framework/serialization/Loaders.h"
#include "platform/base/Log.h"
#include "platform/base/Stream.h"

#define VORN_ROOT_OBJECTS_SOURCE "Common/Framework/RootObjects"

namespace {

const char* const kRootFunction = "Status RootObjects::processRootCommand(const List<String> &, String &)";
const char* const kGetFunction = "Status RootObjects::processGetCommand(const List<String> &, String &)";
const char* const kSetFunction = "Status RootObjects::processSetCommand(const List<String> &, String &)";
const char* const kDeleteFunction = "Status RootObjects::processDeleteCommand(const List<String> &, String &)";
const char* const kSetCommandsFunction = "Status RootObjects::setCommands()";

// The marker of a validation request inside a get path: "field/_validate_/candidate".
const char* const kValidateMarker = "/_validate_";
constexpr Integer kValidateMarkerLength = 11;

Status failWith(String& answer, const String& line) {
  answer.append(line);
  answer.append('\n');
  return STATUS_FAILURE;
}

// A refused value as its answer shows it: quoted, and a long one cut to its first kShownBytes
// bytes with its length, so that a large refused body is not sent back whole.
constexpr Integer kShownBytes = 256;
String quoted(const String& value) {
  if (value.getCount() <= kShownBytes) return String::format("\"%0\"", value);
  return String::format("\"%0...\" (%1 bytes)", value.getSubString(0, kShownBytes), value.getCount());
}

Status report(const char* expression, const char* function, int line) {
  return Log::report(STATUS_FAILURE, expression, function, VORN_ROOT_OBJECTS_SOURCE, line);
}

Instance textInstance(const String& text) { return Instance(&text, DescriptorHelper<String>::getDescriptor()); }

bool isTextFormat(const String& format) { return format == "json" || format == "text" || format == "xml"; }

bool isList(const Descriptor* type) { return type != nullptr && type->isArray(); }
bool isLink(const Descriptor* type) { return type != nullptr && type->isLink(); }

// Whether text from outside is a whole value of type (ValueText.h): the descriptors keep the old
// value of a number or enumeration text they cannot read (and log it) rather than fail, so that
// texts the system wrote for unconvertible values read back; a command must refuse such a text
// before it writes anything.
bool textConverts(const Descriptor* type, const String& text) { return ValueText::isWhole(type, text); }

// The text written into the value at target (of type); false when it does not convert.
bool writeText(const Instance& target, const String& text) {
  return textConverts(target.descriptor, text) &&
         target.descriptor->set(target, textInstance(text)) != STATUS_FAILURE;
}

// A value of type made by the type and freed with it.
class Temporary {
 public:
  explicit Temporary(const Descriptor* type) : mType(type), mData(type != nullptr ? type->createInstance() : nullptr) {}
  ~Temporary() {
    if (mData != nullptr) mType->deleteInstance(mData);
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  Instance get() const { return Instance(mData, mType); }
  explicit operator bool() const { return mData != nullptr; }
  // The text converted into the value.
  bool read(const String& text) const { return mData != nullptr && writeText(get(), text); }

 private:
  const Descriptor* mType;
  void* mData;
};

// A path that crossed a link into a committed object is not written: the write would change a
// version that a commit recorded.
Status refuseCommitted(const FieldInstance& data, String& answer) {
  const Object* const holder = data.getObject();
  if (holder == nullptr || holder->canWrite()) return STATUS_SUCCESS;
  return failWith(answer, String::format("object not editable: %0", holder->getName().getFullName()));
}

// A "run" output line must stay one line when it crosses a process.
void appendEscaped(String& answer, const String& text) {
  for (Integer i = 0; i < text.getCount(); ++i) {
    const char c = text.get()[i];
    if (c == '\n') {
      answer.append("\\n");
    } else if (c == '\r') {
      answer.append("\\r");
    } else if (c == '\\') {
      answer.append("\\\\");
    } else {
      answer.append(c);
    }
  }
}

}  // namespace

// ---- construction ----

RootObjects::RootObjects() { (void)initialize(); }

RootObjects::RootObjects(const String& name) : Objects(name) { (void)initialize(); }

RootObjects::~RootObjects() {
  // The commands leave the table as members; the search would otherwise reach a dead root.
  ObjectPtrsManager::unregisterSearchCallback(ObjectPtrsManager::SearchCallback(this, &RootObjects::localPointerSearch),
                                              ObjectPtrsManager::Protocol::LOCAL);
}

const Descriptor* RootObjects::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* RootObjects::getClassDescriptor() {
  return ClassDescriptor<RootObjects>::get("RootObjects", &Objects::getClassDescriptor, [](Descriptor&) {});
}

Status RootObjects::initialize() {
  Commands::getCommands()->clear();
  ObjectPtrsManager::clearCallbacks();
  Descriptors::resetCommands();
  (void)setCommands();
  ObjectPtrsManager::registerSearchCallback(ObjectPtrsManager::SearchCallback(this, &RootObjects::localPointerSearch),
                                            ObjectPtrsManager::Protocol::LOCAL);
  return STATUS_SUCCESS;
}

Status RootObjects::setCommands() {
  if (getRootCommand.set("root", this, &RootObjects::processRootCommand) != STATUS_SUCCESS) {
    return report("getRootCommand.set(\"root\", this, &RootObjects::processRootCommand)", kSetCommandsFunction, 37);
  }
  if (getCommand.set("get", this, &RootObjects::processGetCommand) != STATUS_SUCCESS) {
    return report("getCommand.set(\"get\", this, &RootObjects::processGetCommand)", kSetCommandsFunction, 38);
  }
  if (setCommand.set("set", this, &RootObjects::processSetCommand) != STATUS_SUCCESS) {
    return report("setCommand.set(\"set\", this, &RootObjects::processSetCommand)", kSetCommandsFunction, 39);
  }
  if (createCommand.set("create", this, &RootObjects::processCreateCommand) != STATUS_SUCCESS) {
    return report("createCommand.set(\"create\", this, &RootObjects::processCreateCommand)", kSetCommandsFunction, 40);
  }
  if (deleteCommand.set("delete", this, &RootObjects::processDeleteCommand) != STATUS_SUCCESS) {
    return report("deleteCommand.set(\"delete\", this, &RootObjects::processDeleteCommand)", kSetCommandsFunction, 41);
  }
  if (searchCommand.set("search", this, &RootObjects::processSearchCommand) != STATUS_SUCCESS) {
    return report("searchCommand.set(\"search\", this, &RootObjects::processSearchCommand)", kSetCommandsFunction, 42);
  }
  if (runCommand.set("run", this, &RootObjects::processRunCommand) != STATUS_SUCCESS) {
    return report("runCommand.set(\"run\", this, &RootObjects::processRunCommand)", kSetCommandsFunction, 43);
  }
  return STATUS_SUCCESS;
}

bool RootObjects::localPointerSearch(const Name& name, ObjectPtr& pointer) {
  const Object* const found = getObject(name);
  if (found == nullptr) return false;
  pointer = ObjectPtr(found);
  return true;
}

String RootObjects::getNewObjectName(const InstanceTranslator<Object>& translator) const {
  return translator.created != nullptr ? translator.created->getName().getFullName() : String();
}

// ---- root ----

Status RootObjects::processRootCommand(const List<String>& arguments, String& answer) {
  const Integer count = arguments.getCount();
  if (count < 1 || count > 2) return failWith(answer, "usage: root [<format>]");
  const Instance instance(this, getDescriptor());
  CommandAnswer out(count == 2 ? &arguments[1] : nullptr);
  if (out.save(instance) != STATUS_SUCCESS) return report("serializer.save(instance, &stream)", kRootFunction, 61);
  if (out.read(answer) != STATUS_SUCCESS) return report("reader.readText(result)", kRootFunction, 63);
  return STATUS_SUCCESS;
}

// ---- get ----

namespace {

// The answer of a validation request: the candidate text checked by the validator of the field
// that the walk took in its last reflected class; the object is not changed.
Status answerValidation(const FieldInstance& data, const String& candidateText, const String* format, String& answer) {
  const Instance& generic = data.getGenericParent();
  if (generic.instance == nullptr || data.getValidableField() == nullptr) {
    Log::dev("Validation failure, impossible to find the real parent field");
    return failWith(answer, "Validator not found");
  }
  const Field& validable = *data.getValidableField();
  Validator* const validator = validable.getFieldValidationCallback();
  CommandAnswer out(format);
  if (validator == nullptr) {
    const String noValidator("no validator");
    if (out.save(&noValidator) != STATUS_SUCCESS) {
      return report("serializer.save(&noValidatorMessage, &stream)", kGetFunction, 219);
    }
    if (out.read(answer) != STATUS_SUCCESS) return report("reader.readText(result)", kGetFunction, 228);
    return STATUS_SUCCESS;
  }

  // The candidate: a value of the reached type, or a copy of the validated field with the
  // candidate written at the rest of the path.
  const Descriptor* const reached = data.getInstance().descriptor;
  const String rest(data.getValidableInstancePath());
  const bool whole = rest.isEmpty();
  Temporary candidate(whole ? reached : validable.getType());
  if (whole) {
    if (!candidate.read(candidateText)) {
      Log::dev("Validation failure, impossible to convert the value to the field type");
      return failWith(answer, "Validator request error");
    }
  } else {
    const Instance current(validable.getInstance(generic.instance), validable.getType());
    if (!candidate || validable.getType()->set(candidate.get(), current) == STATUS_FAILURE) {
      Log::dev("Validation failure, impossible resolve the data value with the field to validate");
      return failWith(answer, "Validator request error");
    }
    FieldInstance inner(candidate.get());
    if (!inner.moveToField(rest) || inner.getInstance().descriptor == nullptr ||
        !writeText(inner.getInstance(), candidateText)) {
      Log::dev("Validation failure, impossible construct the field to validate");
      return failWith(answer, "Validator request error");
    }
  }

  InfoStatus result = validator->validate(generic, candidate.get());
  if (result.isFailed()) {
    if (out.save(&result.editMessages()) != STATUS_SUCCESS) {
      return report("serializer.save(&validationResult.editMessages(), &stream)", kGetFunction, 207);
    }
    if (out.read(answer) != STATUS_SUCCESS) return report("reader.readText(result)", kGetFunction, 209);
    return STATUS_FAILURE;
  }
  const String accepted("validation Ok");
  if (out.save(&accepted) != STATUS_SUCCESS) return report("serializer.save(&noValidatorMessage, &stream)", kGetFunction, 213);
  if (out.read(answer) != STATUS_SUCCESS) return report("reader.readText(result)", kGetFunction, 228);
  return STATUS_SUCCESS;
}

}  // namespace

Status RootObjects::processGetCommand(const List<String>& arguments, String& answer) {
  const Integer count = arguments.getCount();
  if (count < 2 || count > 4) return failWith(answer, "usage: get <name> [<field>] [<format>]");
  const Object* const object = getObject(Name(arguments[1]));
  if (object == nullptr) return failWith(answer, String::format("object not found: %0", arguments[1]));

  FieldInstance data(object);
  bool validation = false;
  String candidate;
  if (count >= 3 && arguments[2] != "/") {
    String path = arguments[2];
    const Integer marker = path.indexOf(kValidateMarker);
    if (marker >= 1) {
      validation = true;
      const Integer from = marker + kValidateMarkerLength + 1;
      if (from < path.getCount()) candidate = path.getSubString(from);
      path = path.getSubString(0, marker);
    }
    if (!data.moveToField(path)) return failWith(answer, String::format("object field not found: %0", path));
  }
  const String* const format = count == 4 ? &arguments[3] : nullptr;
  if (validation) return answerValidation(data, candidate, format, answer);

  CommandAnswer out(format);
  const Field* const field = data.getField();
  // What the serializer leaves out of a served object is not served alone either.
  if (field != nullptr && field->confidential) {
    return failWith(answer, String::format("field not served: %0", arguments[2]));
  }
  const Descriptor* const reached = data.getInstance().descriptor;
  if (field == nullptr || reached == nullptr) {
    if (out.save(data.getInstance()) != STATUS_SUCCESS) {
      return report("serializer.save(inst, &stream)", kGetFunction, 224);
    }
  } else if (isLink(field->getType()) || reached->isLink() || reached->isPolymorphicItem() ||
             (isList(field->getType()) && data.getListItemIndex() >= 0)) {
    // Links, polymorphic items and list items are written where they are.
    if (out.save(data.getInstance()) != STATUS_SUCCESS) {
      return report("serializer.save(inst, &stream)", kGetFunction, 149);
    }
  } else {
    // An enumeration is answered by its item's name, so its value is copied into a text.
    String enumText;
    Temporary copy(reached->isEnum() ? nullptr : reached);
    const Instance value = reached->isEnum() ? textInstance(enumText) : copy.get();
    if (value.instance == nullptr) return STATUS_FAILURE;
    if (field->getInstance(data.getParent(), value) == STATUS_FAILURE) {
      return report("field->getInstance(instance, inst)", kGetFunction, isList(field->getType()) ? 142 : 146);
    }
    if (out.save(value) != STATUS_SUCCESS) return report("serializer.save(inst, &stream)", kGetFunction, 149);
  }
  if (out.read(answer) != STATUS_SUCCESS) return report("reader.readText(result)", kGetFunction, 228);
  return STATUS_SUCCESS;
}

// ---- set ----

namespace {

// The link at link (of type linkType) pointed at the object named by text in root; an empty
// text empties it. A name that finds nothing, or an object of another class, keeps the link.
Status setLink(const Objects& root, const Instance& link, const Descriptor* linkType, const String& text,
               String& answer) {
  const ReferencedItemBaseDescriptor* const type = static_cast<const ReferencedItemBaseDescriptor*>(linkType);
  if (text.isEmpty()) {
    type->setInstance(link.instance, nullptr);
    return STATUS_SUCCESS;
  }
  const Object* const target = root.getObject(Name(text));
  if (target == nullptr) return failWith(answer, String::format("object not found: %0", text));
  if (type->child != nullptr && target->getAsObject(type->child) == nullptr) {
    return failWith(answer, String::format("object %0 is not a %1", text, type->child->getClassName()));
  }
  type->setInstance(link.instance, const_cast<Object*>(target));
  return STATUS_SUCCESS;
}

}  // namespace

Status RootObjects::processSetCommand(const List<String>& arguments, String& answer) {
  const Integer count = arguments.getCount();
  if (count < 3 || count > 4) return failWith(answer, "usage: set <name> [<field>] <value>");
  const String& value = arguments[count - 1];
  const Object* const found = getObject(Name(arguments[1]));
  if (found == nullptr) return failWith(answer, String::format("object not found: %0", arguments[1]));
  // A committed version is never written: the write goes to its next version.
  Object* const object = found->edit();
  if (object == nullptr) return failWith(answer, String::format("object not editable: %0", arguments[1]));

  if (count == 3) {
    const Descriptor* const type = object->getDescriptor();
    if (type == nullptr || !writeText(Instance(object, type), value)) {
      (void)report("data.getInstance().setValue(Instance(&args[n - 1]))", kSetFunction, 301);
      return failWith(answer, String::format("failed to set %0 from %1", arguments[1], quoted(value)));
    }
    return STATUS_SUCCESS;
  }

  const String& path = arguments[2];
  FieldInstance data(object);
  if (!data.moveToField(path)) return failWith(answer, String::format("object field not found: %0", path));
  if (const Status refused = refuseCommitted(data, answer); refused != STATUS_SUCCESS) return refused;
  const Field* const field = data.getField();
  const Instance& reached = data.getInstance();
  const Descriptor* const fieldType = field != nullptr ? field->getType() : nullptr;
  if (isLink(fieldType)) return setLink(*this, reached, fieldType, value, answer);
  if (isLink(reached.descriptor)) return setLink(*this, reached, reached.descriptor, value, answer);
  if (isList(fieldType)) {
    const Integer index = data.getListItemIndex();
    if (index < 0) return failWith(answer, "invalid index");
    const ListBasedDescriptor* const list = static_cast<const ListBasedDescriptor*>(fieldType);
    if (!textConverts(list->child, value) ||
        list->setListItemInstance(data.getInstanceField(), index, textInstance(value)) == STATUS_FAILURE) {
      (void)report("lister->setListItemInstance(data.getInstanceField(), index, Instance(&args[n - 1]))", kSetFunction, 283);
      return failWith(answer, String::format("failed to set %0 from %1", path, quoted(value)));
    }
    return STATUS_SUCCESS;
  }
  if (reached.descriptor == nullptr) return failWith(answer, String::format("object field not found: %0", path));

  // A text that does not convert is refused before anything is written.
  if (!textConverts(reached.descriptor, value)) {
    (void)report("field->set(instance, args[n - 1])", kSetFunction, 291);
    return failWith(answer, String::format("failed to set %0 from %1", path, quoted(value)));
  }
  if (field == nullptr) {
    if (reached.descriptor->set(reached, textInstance(value)) == STATUS_FAILURE) {
      (void)report("data.getInstance().setValue(Instance(&args[n - 1]))", kSetFunction, 301);
      return failWith(answer, String::format("failed to set %0 from %1", path, quoted(value)));
    }
    return STATUS_SUCCESS;
  }
  const Status status = field->getSetCallback() != nullptr
                            ? field->getSetCallback()->set(data.getParent(), textInstance(value))
                            : reached.descriptor->set(reached, textInstance(value));
  if (status == STATUS_FAILURE) {
    (void)report("field->set(instance, args[n - 1])", kSetFunction, 291);
    return failWith(answer, String::format("failed to set %0 from %1", path, quoted(value)));
  }
  if (field->changedCallback != nullptr) field->changedCallback(data.getParent(), *field);
  return STATUS_SUCCESS;
}

// ---- create ----

namespace {

// The frame of a "create": the objects of the root that its load displaced (an object loaded
// under the name of one that exists takes its place and its links) are held by nothing once the
// load is done, so they go with the command. Kept: the root, the command's target, a container
// (its registered objects stand on it) and an object that a member of another holds.
class CreateContext : public Context {
 public:
  explicit CreateContext(const Object* parent) : Context(parent) {}
  CreateContext(const CreateContext&) = delete;
  CreateContext& operator=(const CreateContext&) = delete;
  ~CreateContext() override = default;

  void onObjectDisplaced(Object* displaced) override {
    if (std::find(mDisplaced.begin(), mDisplaced.end(), displaced) == mDisplaced.end()) mDisplaced.push_back(displaced);
  }
  void releaseDisplaced(const Objects& root, const Object* target) {
    for (Object* displaced : mDisplaced) {
      if (displaced == &root || displaced == target || displaced->getAs<Objects>() != nullptr) continue;
      if (root.holdsAsMember(displaced)) continue;
      displaced->onUnload();
      delete displaced;
    }
    mDisplaced.clear();
  }

 private:
  std::vector<Object*> mDisplaced;
};

}  // namespace

Status RootObjects::processCreateCommand(const List<String>& arguments, String& answer) {
  const Integer count = arguments.getCount();
  if (count < 4 || count > 5) return failWith(answer, "usage: create <name> [<field>] <value>");
  const String& format = arguments[count - 2];
  const String& value = arguments[count - 1];
  const Object* target = count == 4 && arguments[1].isEmpty() ? static_cast<const Object*>(getRoot())
                                                              : getObject(Name(arguments[1]));
  if (target == nullptr) return failWith(answer, String::format("object not found: %0", arguments[1]));
  const bool textFormat = isTextFormat(format);
  StringStream stream(&value, 1024);

  // A create names new objects: one that names a registered object is refused, nothing replaced.
  // The edit page's save alone (no object name) re-creates the object it names, never the root.
  const InstanceDecoderTranslator::TakenNames takenNames = count == 4 && arguments[1].isEmpty()
                                                               ? InstanceDecoderTranslator::TakenNames::RECREATE
                                                               : InstanceDecoderTranslator::TakenNames::REFUSE;
  auto refusedName = [&answer](const InstanceDecoderTranslator& translator) {
    return failWith(answer, String::format("object already exists: %0", translator.getRefusedName().getFullName()));
  };

  if (count == 4 && textFormat) {
    CreateContext context(target);
    InstanceTranslator<Object> translator(&context);
    translator.setTakenNames(takenNames);
    const Status parsed = Decoder::parse<StreamProvider*>(&stream, &translator, format);
    const Object* const created =
        static_cast<const Object*>(LoaderInternal::finish(parsed, translator, translator.created, nullptr));
    if (!translator.getRefusedName().isEmpty()) return refusedName(translator);
    context.releaseDisplaced(*this, target);
    // An object that the root does not hold under its name (one without a name) would be
    // reached by nothing and never freed.
    if (created != nullptr && getObject(created->getName()) != created) {
      delete created;
      return failWith(answer, String::format("failed to create object from %0", quoted(value)));
    }
    if (created == nullptr) return failWith(answer, String::format("failed to create object from %0", quoted(value)));
    answer.append(created->getName().getFullName());
    return STATUS_SUCCESS;
  }

  // A field of the target (the format word stands in its place in the native form of four
  // items) receives the new item or object.
  Object* const editable = target->edit();
  if (editable == nullptr) return failWith(answer, String::format("object not editable: %0", arguments[1]));
  const String& path = arguments[2];
  FieldInstance data(editable);
  if (!data.moveToField(path)) return failWith(answer, String::format("object field not found: %0", path));
  if (const Status refused = refuseCommitted(data, answer); refused != STATUS_SUCCESS) return refused;
  const Field* const field = data.getField();
  const Descriptor* const fieldType = field != nullptr ? field->getType() : nullptr;
  const String& fieldName = field != nullptr ? field->getName() : path;
  Instance parent = data.getParent();

  if (!textFormat) {
    if (!isList(fieldType)) return failWith(answer, String::format("unsupported field to add item : %0", fieldName));
    const ListBasedDescriptor* const list = static_cast<const ListBasedDescriptor*>(fieldType);
    // A refused text adds nothing.
    if (!textConverts(list->child, value)) {
      return failWith(answer, String::format("failed to add item to %0 from %1", fieldName, quoted(value)));
    }
    if (void* const added = list->newInstance(field, parent.instance)) {
      // Item types that read no text at all (links) are refused here, after the item exists.
      if (list->child->set(Instance(added, list->child), textInstance(value)) == STATUS_FAILURE) {
        list->dropNewInstance(field, parent.instance, added);
        return failWith(answer, String::format("failed to add item to %0 from %1", fieldName, quoted(value)));
      }
      list->addInstance(field, parent.instance, added);
      // A set or map stored a copy of its detached item.
      if (list->isKeyBased()) list->child->deleteInstance(added);
      return STATUS_SUCCESS;
    }
    Temporary item(list->child);
    if (!item.read(value)) return failWith(answer, String::format("failed to add item to %0 from %1", fieldName, quoted(value)));
    Instance copy = item.get();
    if (!list->addListItemInstance(data.getInstance(), copy)) {
      return failWith(answer, String::format("failed to add item to %0 from %1", fieldName, quoted(value)));
    }
    return STATUS_SUCCESS;
  }

  if (!isList(fieldType) && !isLink(fieldType)) {
    return failWith(answer, String::format("unsupported field to create object : %0", fieldName));
  }
  // Whatever the parse says, the answer names what it created (nothing when it created none);
  // a refused name alone fails the command.
  CreateContext context(editable);
  auto load = [&](InstanceTranslator<Object>& translator) -> Status {
    translator.setTakenNames(takenNames);
    (void)Decoder::parse<StreamProvider*>(&stream, &translator, format);
    if (!translator.getRefusedName().isEmpty()) return refusedName(translator);
    answer.append(getNewObjectName(translator));
    context.releaseDisplaced(*this, editable);
    return STATUS_SUCCESS;
  };
  if (isList(fieldType)) {
    ListItemObjectTranslator translator(parent, field, &context);
    return load(translator);
  }
  LinkObjectTranslator translator(parent, field, &context);
  return load(translator);
}

// ---- delete ----

Status RootObjects::processDeleteCommand(const List<String>& arguments, String& answer) {
  const Integer count = arguments.getCount();
  if (count < 2 || count > 3) return failWith(answer, "usage: delete <name> [<field>]");
  const Object* const found = getObject(Name(arguments[1]));
  if (found == nullptr) return failWith(answer, String::format("object not found: %0", arguments[1]));
  if (count == 2) return failWith(answer, "delete object isn't supported yet");
  Object* const object = found->edit();
  if (object == nullptr) return failWith(answer, String::format("object not editable: %0", arguments[1]));

  const String& path = arguments[2];
  FieldInstance data(object);
  if (!data.moveToField(path)) return failWith(answer, String::format("object field not found: %0", path));
  if (const Status refused = refuseCommitted(data, answer); refused != STATUS_SUCCESS) return refused;
  const Field* const field = data.getField();
  const Descriptor* const fieldType = field != nullptr ? field->getType() : nullptr;
  if (isList(fieldType)) {
    const Integer index = data.getListItemIndex();
    if (index < 0) return STATUS_FAILURE;
    const ListBasedDescriptor* const list = static_cast<const ListBasedDescriptor*>(fieldType);
    if (list->removeIndex(field, data.getParent().getData(), index) == STATUS_FAILURE) {
      return report("list->removeIndex(field, data.getParent().getData(), index)", kDeleteFunction, 429);
    }
    return STATUS_SUCCESS;
  }
  if (isLink(fieldType)) {
    LinkBase& link = *static_cast<LinkBase*>(data.getInstance().instance);
    // A committed target is edited first, so the versions that link to it follow.
    if (link.data != nullptr) static_cast<Link<Object>&>(link).edit();
    link.detach();
    return STATUS_SUCCESS;
  }
  return failWith(answer,
                  String::format("unsupported field to delete list item : %0", field != nullptr ? field->getName() : path));
}

// ---- search ----

Status RootObjects::processSearchCommand(const List<String>& arguments, String& answer) {
  const Integer count = arguments.getCount();
  if (count == 3 && arguments[1] != "type") return STATUS_SUCCESS;
  if (count < 3 || arguments[1] != "type") return failWith(answer, "usage: search type <criteria>");
  const Descriptor* const type = Descriptors::get(arguments[2]);
  if (type == nullptr) return failWith(answer, String::format("type not found : %0", arguments[2]));

  LockHolder held(lock);
  for (ItemList::Accessor entry = items.getBegin(); entry != items.getEnd(); ++entry) {
    const Object* const object = entry->get();
    if (object == nullptr) continue;
    const Descriptor* const own = object->getDescriptor();
    if (own == nullptr) continue;
    const Descriptor* const superclass = own->getSuperclass();
    if (own->getClassName() == type->getClassName() || (superclass != nullptr && superclass->isADescriptor(type))) {
      answer.append(object->getName().getFullName());
      answer.append('\n');
    }
  }
  return STATUS_SUCCESS;
}

// ---- run ----

Status RootObjects::processRunCommand(const List<String>& arguments, String& answer) {
  const Integer count = arguments.getCount();
  if (count < 3) return failWith(answer, "usage: run <name> <method> [<arg0>] [<arg1>] ... [<argN>]");
  const Object* const object = getObject(Name(arguments[1]));
  if (object == nullptr) return failWith(answer, String::format("object not found: %0", arguments[1]));
  const Descriptor* const type = object->getDescriptor();
  const Method* const method = type != nullptr ? type->getMethod(arguments[2]) : nullptr;
  if (method == nullptr) return failWith(answer, String::format("method not found: %0", arguments[2]));
  const List<const ArgumentSignature*>& signatures = method->getArguments();
  if (count - 3 != signatures.getCount()) {
    return failWith(answer, String::format("method not same amount of arguments, need: %0", signatures.getCount()));
  }

  List<const Argument*> callArguments;
  for (Integer i = 0; i < signatures.getCount(); ++i) {
    const Argument* const argument = signatures[i]->createInstance();
    if (argument == nullptr) {
      ArgumentsInternal::deleteAll(callArguments);
      return failWith(answer, String::format("argument %0 of %1 cannot be made", i, arguments[2]));
    }
    callArguments.pushBackItem(argument);
    const String& text = arguments[3 + i];
    if ((argument->isValue() && !textConverts(argument->getType(), text)) || argument->unserialize(text) == STATUS_FAILURE) {
      ArgumentsInternal::deleteAll(callArguments);
      return failWith(answer, String::format("argument %0 of %1 not converted: %2", i, arguments[2], quoted(text)));
    }
  }

  const Status status = method->call(object, callArguments);
  answer.append(String::format("%0", status));
  answer.append('\n');
  String output;
  for (Integer i = 0; i < callArguments.getCount(); ++i) {
    if (callArguments[i]->isValue()) continue;
    output.clear();
    callArguments[i]->serialize(false, output);
    answer.append(String::format("%0>", i));
    appendEscaped(answer, output);
    answer.append('\n');
  }
  ArgumentsInternal::deleteAll(callArguments);
  return STATUS_SUCCESS;
}
