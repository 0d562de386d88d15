/*
 * Walks the variables of a MAT file and replays them as begin, value and end calls on a
 * translator. A stack of states holds the place reached in each open variable: a step takes the
 * top state's next variable and delivers it as a field or pushes a state for its contents. A
 * second stack, the levels, records what each begin meant, so that the matching end is passed on
 * or swallowed. A begin pushes one level and an end pops one, whatever the translator is told.
 * Parsing pauses after an end that the translator receives and resumes from the two stacks.
 */
#include "framework/serialization/mat/MatDecoder.h"

#include "framework/reflection/Descriptor.h"
#include "framework/reflection/Descriptors.h"
#include "platform/base/Log.h"

namespace {

const char* const kSource = "Common/Framework/MatDecoder";
const char* const kTypeClass = "type__class";

// The text of the structure's "type__class" member, empty without one.
::String typeClassOf(const Matio::Variable& structure) {
  ::String typeClass;
  // The wrapper that getStructField hands out is deleted here. A member that is no text leaves the
  // result empty, and the structure is then walked as one without a class.
  if (Matio::Variable* member = structure.getStructField(::String(kTypeClass))) {
    if (member->getDataType() == Matio::VariableTypes::String) (void)member->getData(typeClass);
    delete member;
  }
  return typeClass;
}

// Whether every element of the structure (or structure array) holds the one member "item".
bool holdsSingleItem(const Matio::Variable* handle) {
  // A null handle is the file level, which is no wrapper. The count must be exactly one, so a
  // structure with type__class beside item does not qualify.
  if (handle == nullptr || handle->getStructFieldsCount() != 1) return false;
  Matio::Variable* first = handle->getStructField(0);
  const bool single = first != nullptr && first->getName() == "item";
  delete first;
  return single;
}

// The one element of a structure that stands for an array of one: a second wrapper over the
// structure, which stays its owner's.
class OneElement : public Enumerable<Matio::Variable*> {
 public:
  explicit OneElement(const Matio::Variable* structure) : mStructure(structure) {}
  bool getNext(Matio::Variable*& item) override {
    if (mDone) return false;
    mDone = true;
    item = new Matio::Variable(mStructure->fileHandle, mStructure->handle, false);
    return true;
  }

 private:
  const Matio::Variable* mStructure;
  bool mDone = false;
};

}  // namespace

// ---- the walk ----

MatDecoderParser::VariableState::~VariableState() {
  // Members are destroyed only after the destructor's body, so without this reset the enumerable
  // would outlive the variable it walks: OneElement keeps a bare pointer to it.
  e.reset();
  delete handle;
}

MatDecoderParser::~MatDecoderParser() { clearStates(); }

void MatDecoderParser::clearStates() {
  // Innermost first: an inner state's variables point into the outer ones' data.
  while (!states.isEmpty()) {
    delete states.getBackItem();
    states.setCount(states.getCount() - 1);
  }
}

// Marks the top state, so the structure's own state must already be there; step pushes it before
// raising the begin event. The extra structure opens at the next step and not here, which lets the
// outer begin reach the translator first.
void MatDecoderParser::pushExtraStructure(const ::String& name) {
  VORN_ASSERT(!states.isEmpty(), kSource);
  ExtraStructure& extra = states.getBackItem()->extraStructure;
  extra.name = name;
  extra.state = ExtraStructure::Available;
}

Status MatDecoderParser::parsePath(const Path& path) {
  if (matFile.open(path, Matio::FileModes::READ) != STATUS_SUCCESS) {
    return Log::report(STATUS_FAILURE, "matFile.open(path)", __PRETTY_FUNCTION__, kSource, __LINE__);
  }
  clearStates();
  Matio::File* file = &matFile;
  states.pushBackItem(new VariableState(new Matio::FileVarsEnumerable(file), nullptr));
  const Status status = parseAll();
  // The states go before the file is closed, since the file-level enumerable was made with a
  // pointer to matFile.
  clearStates();
  (void)matFile.close();
  return status;
}

// Steps until an event clears the flag or the states run out. MatDecoder clears it only after the
// translator has received an end, so begins and fields run on within one call. For a file with one
// structure of class S {a: 1}, the first call delivers S, a and the end and returns with finished
// false; the second finds no further variable and returns with finished true.
Status MatDecoderParser::continueParse(DecoderContext& context, bool& finished) {
  finished = false;
  bool continueParse = true;
  while (continueParse) {
    if (states.isEmpty()) {
      finished = true;
      return STATUS_SUCCESS;
    }
    if (step(context, continueParse) == STATUS_FAILURE) return STATUS_FAILURE;
  }
  return STATUS_SUCCESS;
}

// Advances the walk by one event or one skipped variable. A variable taken from the enumerable
// belongs to this method: a field is deleted after delivery, while a structure or an array passes
// to the state pushed for it.
Status MatDecoderParser::step(DecoderContext& context, bool& continueParse) {
  continueParse = true;
  VariableState* state = states.getBackItem();
  // The extra structure is the class level of a classed member. For member L of class C with x = 1
  // the events are: begin L (extra Available), begin C (extra Active), x, end of C (extra None),
  // end of L (state popped).
  if (state->extraStructure.state == ExtraStructure::Available) {
    state->extraStructure.state = ExtraStructure::Active;
    if (onStructureBegin(context, state->extraStructure.name, false, continueParse) == STATUS_FAILURE) {
      return Log::report(STATUS_FAILURE, "onStructureBegin(context, state->extraStructure.name, false, continueParse)",
                         __PRETTY_FUNCTION__, kSource, __LINE__);
    }
    return STATUS_SUCCESS;
  }
  Matio::Variable* var = nullptr;
  // With an Active extra structure the enumerable is asked again after its first false: that one
  // closes the extra structure, the next one the state itself. getNext must therefore keep
  // returning false at the end.
  if (!state->e->getNext(var)) {
    if (state->extraStructure.state == ExtraStructure::Active) {
      state->extraStructure.state = ExtraStructure::None;
      state->extraStructure.name.clear();
    } else {
      delete state;
      states.setCount(states.getCount() - 1);
      // The file level raised no begin, so it gets no end. continueParse is still true, and the
      // loop in continueParse then sees the empty stack and finishes.
      if (states.isEmpty()) return STATUS_SUCCESS;
    }
    if (onStructureEnd(context, continueParse) == STATUS_FAILURE) {
      return Log::report(STATUS_FAILURE, "onStructureEnd(context, continueParse)", __PRETTY_FUNCTION__, kSource,
                         __LINE__);
    }
    return STATUS_SUCCESS;
  }
  if (var == nullptr) {
    Log::dev("A MAT array item or member that cannot be read is skipped");
    return STATUS_SUCCESS;
  }
  // This asks about the enclosing variable, not about var. It is true for the member of a wrapper
  // {item: ...} and also for each element of a structure array made of such wrappers.
  const bool isSingleItemStructure = holdsSingleItem(state->handle);
  const ::String name = var->getName();
  switch (var->getDataType()) {
    case Matio::VariableTypes::Double: {
      double value = 0;
      Status status = STATUS_SUCCESS;
      // Only a failed event ends the parse; an unreadable number leaves status at success and the
      // walk goes on.
      if (var->getNumber(value) == STATUS_SUCCESS) {
        status = onField(context, name, value, isSingleItemStructure, continueParse);
        if (status == STATUS_FAILURE) {
          (void)Log::report(STATUS_FAILURE, "onField(context, var->getName(), value, isSingleItemStructure, continueParse)",
                      __PRETTY_FUNCTION__, kSource, __LINE__);
        }
      } else {
        Log::dev("A MAT number that cannot be read is skipped");
      }
      delete var;
      return status;
    }
    case Matio::VariableTypes::String: {
      Status status = STATUS_SUCCESS;
      if (name != kTypeClass) {
        ::String value;
        (void)var->getData(value);
        status = onField(context, name, value, isSingleItemStructure, continueParse);
        if (status == STATUS_FAILURE) {
          (void)Log::report(STATUS_FAILURE, "onField(context, name, value, isSingleItemStructure, continueParse)",
                      __PRETTY_FUNCTION__, kSource, __LINE__);
        }
      }
      delete var;
      return status;
    }
    case Matio::VariableTypes::Structure: {
      // An empty list is written as a structure without members, and a list of single-item
      // wrappers reads as it stands.
      if (var->getStructFieldsCount() > 0 && !holdsSingleItem(var) && isListMember(context, name)) {
        // OneElement gives var back as its own element, so the next step meets the same structure
        // again. By then the level is List, where isListMember answers false, and the structure is
        // opened normally instead of being wrapped again.
        states.pushBackItem(new VariableState(new OneElement(var), var));
        if (onArrayBegin(context, name, continueParse) == STATUS_FAILURE) {
          return Log::report(STATUS_FAILURE, "onArrayBegin(context, name, continueParse)", __PRETTY_FUNCTION__,
                             kSource, __LINE__);
        }
        return STATUS_SUCCESS;
      }
      const ::String typeClass = typeClassOf(*var);
      Matio::Variable* const& handle = var;
      // The state is pushed before the event for two reasons: pushExtraStructure marks the top
      // state, which must be this structure's, and var already has an owner if the event fails.
      states.pushBackItem(new VariableState(new Matio::VarVarsEnumerable(handle), var));
      if (typeClass.isEmpty()) {
        if (onStructureBegin(context, name, isSingleItemStructure, continueParse) == STATUS_FAILURE) {
          return Log::report(STATUS_FAILURE, "onStructureBegin(context, name, isSingleItemStructure, continueParse)",
                             __PRETTY_FUNCTION__, kSource, __LINE__);
        }
      } else if (onStructureBegin(context, name, typeClass, isSingleItemStructure, continueParse) == STATUS_FAILURE) {
        return Log::report(STATUS_FAILURE,
                           "onStructureBegin(context, name, typeClass, isSingleItemStructure, continueParse)",
                           __PRETTY_FUNCTION__, kSource, __LINE__);
      }
      return STATUS_SUCCESS;
    }
    case Matio::VariableTypes::Cell:
    case Matio::VariableTypes::DoubleArray:
    case Matio::VariableTypes::StringArray:
    case Matio::VariableTypes::StructureArray:
    case Matio::VariableTypes::CellArray: {
      Matio::Variable* const& handle = var;
      // A structure array's elements are structures; the elements of a numeric or cell array
      // are the plain values of a list.
      Enumerable<Matio::Variable*>* elements = nullptr;
      if (var->getDataType() == Matio::VariableTypes::StructureArray) {
        elements = new Matio::VarVarsEnumerable(handle);
      } else {
        elements = new Matio::ArrayElementsEnumerable(handle);
      }
      states.pushBackItem(new VariableState(elements, var));
      if (onArrayBegin(context, name, continueParse) == STATUS_FAILURE) {
        return Log::report(STATUS_FAILURE, "onArrayBegin(context, name, continueParse)", __PRETTY_FUNCTION__, kSource,
                           __LINE__);
      }
      return STATUS_SUCCESS;
    }
    case Matio::VariableTypes::Unknown:
      break;
  }
  // No state took this variable over, so it is deleted here.
  delete var;
  return STATUS_SUCCESS;
}

// ---- the translator's view ----

Status MatDecoder::onStructureBegin(DecoderContext& context, const ::String& name, const ::String& typeClass,
                                    bool isSingleItemStructure, bool& continueParse) {
  continueParse = true;
  // For the top structure, or the item of a wrapper in a structure array, the class alone is
  // announced: the array has already been announced under the member's name.
  if (levels.isEmpty() || (isSingleItemStructure && levels.getBackItem() == Level::ListItem)) {
    if (levels.isEmpty()) {
      const Descriptor* top = Descriptors::get(typeClass);
      // Decided anew for each top-level variable; a class without a descriptor counts as no list.
      mTopIsList = top != nullptr && top->isArray();
    }
    levels.pushBackItem(Level::Normal);
    if (translator->onStructureBegin(context, typeClass) == STATUS_FAILURE) {
      return Log::report(STATUS_FAILURE, "translator->onStructureBegin(context, typeclass)", __PRETTY_FUNCTION__,
                         kSource, __LINE__);
    }
    return STATUS_SUCCESS;
  }
  // A wrapper outside a structure array, as when a list A of one object of class C is stored as
  // the structure A {item: C}. A was announced as a plain structure, so this level stays silent
  // and the extra structure announces C. The translator sees A, C, end, end, just as for an array
  // of one element.
  if (isSingleItemStructure) {
    levels.pushBackItem(Level::SingleListItem);
    pushExtraStructure(typeClass);
    return STATUS_SUCCESS;
  }
  // A classed member takes two begins: its name now and its class at the next step. Both levels
  // are Normal, so both ends reach the translator.
  pushExtraStructure(typeClass);
  levels.pushBackItem(Level::Normal);
  if (translator->onStructureBegin(context, name) == STATUS_FAILURE) {
    return Log::report(STATUS_FAILURE, "translator->onStructureBegin(context, name)", __PRETTY_FUNCTION__, kSource,
                       __LINE__);
  }
  return STATUS_SUCCESS;
}

Status MatDecoder::onStructureBegin(DecoderContext& context, const ::String& name, bool isSingleItemStructure,
                                    bool& continueParse) {
  // A top-level structure without type__class fails the parse here.
  if (levels.isEmpty()) return STATUS_FAILURE;
  continueParse = true;
  // The flag alone is not enough: a structure member called item that is the only one of an
  // ordinary structure sets it too, and that one must be announced. Only directly under List is
  // the element a mere wrapper.
  if (isSingleItemStructure && levels.getBackItem() == Level::List) {
    levels.pushBackItem(Level::ListItem);
    return STATUS_SUCCESS;
  }
  levels.pushBackItem(Level::Normal);
  if (translator->onStructureBegin(context, name) == STATUS_FAILURE) {
    return Log::report(STATUS_FAILURE, "translator->onStructureBegin(context, name)", __PRETTY_FUNCTION__, kSource,
                       __LINE__);
  }
  return STATUS_SUCCESS;
}

Status MatDecoder::onArrayBegin(DecoderContext& context, const ::String& name, bool& continueParse) {
  continueParse = true;
  // One open level means that the array is a direct member of the top structure. An array called
  // item deeper in the tree is announced like any other.
  if (mTopIsList && levels.getCount() == 1 && name == "item") {
    // The items' array of a top-level list: its elements are the list's items.
    levels.pushBackItem(Level::TopItems);
    return STATUS_SUCCESS;
  }
  levels.pushBackItem(Level::List);
  if (translator->onStructureBegin(context, name) == STATUS_FAILURE) {
    return Log::report(STATUS_FAILURE, "translator->onStructureBegin(context, name)", __PRETTY_FUNCTION__, kSource,
                       __LINE__);
  }
  return STATUS_SUCCESS;
}

// Closes arrays as well as structures, since arrays have no end event of their own; the popped
// level tells them apart.
Status MatDecoder::onStructureEnd(DecoderContext& context, bool& continueParse) {
  if (levels.isEmpty()) return STATUS_FAILURE;
  const int popped = levels.getBackItem();
  levels.setCount(levels.getCount() - 1);
  // These levels were opened without a translator call, so passing their end on would close an
  // outer structure too early.
  if (popped == Level::ListItem || popped == Level::SingleListItem || popped == Level::TopItems) {
    continueParse = true;
    return STATUS_SUCCESS;
  }
  if (translator->onStructureEnd(context) == STATUS_FAILURE) {
    return Log::report(STATUS_FAILURE, "translator->onStructureEnd(context)", __PRETTY_FUNCTION__, kSource, __LINE__);
  }
  continueParse = false;
  return STATUS_SUCCESS;
}

// A text or a number: unnamed inside a list item or as the element of an array, named otherwise.
template <class Value>
Status MatDecoder::deliverField(DecoderContext& context, const ::String& name, const Value& value,
                                bool isSingleItemStructure, bool& continueParse) {
  // A number or text at the top of the file has no structure to belong to and fails the parse.
  if (levels.isEmpty()) return STATUS_FAILURE;
  continueParse = true;
  // For a numeric array [4 5] the level is List, and 4 and 5 arrive unnamed. For a structure A
  // {item: text} the level is Normal and only the flag tells that the text is a list's value.
  if (isSingleItemStructure || levels.getBackItem() == Level::ListItem || levels.getBackItem() == Level::List) {
    if (translator->onValue(context, value) == STATUS_FAILURE) {
      return Log::report(STATUS_FAILURE, "translator->onValue(context, value)", __PRETTY_FUNCTION__, kSource,
                         __LINE__);
    }
    return STATUS_SUCCESS;
  }
  if (translator->onValue(context, name, value) == STATUS_FAILURE) {
    return Log::report(STATUS_FAILURE, "translator->onValue(context, name, value)", __PRETTY_FUNCTION__, kSource,
                       __LINE__);
  }
  return STATUS_SUCCESS;
}

Status MatDecoder::onField(DecoderContext& context, const ::String& name, const ::String& value,
                           bool isSingleItemStructure, bool& continueParse) {
  return deliverField(context, name, value, isSingleItemStructure, continueParse);
}

Status MatDecoder::onField(DecoderContext& context, const ::String& name, double value, bool isSingleItemStructure,
                           bool& continueParse) {
  return deliverField(context, name, value, isSingleItemStructure, continueParse);
}

bool MatDecoder::isListMember(DecoderContext& context, const ::String& name) {
  // The level test comes first: at the top no structure is open to ask about, and inside a list
  // the structure is an element, not a member. step relies on this to wrap a structure only once.
  return !levels.isEmpty() && levels.getBackItem() == Level::Normal && translator->isListMember(context, name);
}
