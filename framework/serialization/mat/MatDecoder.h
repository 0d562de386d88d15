// MatDecoder: reads a MAT file, such as MatFileEncoder writes, into the events of a translator.
//
// MatDecoderParser walks the file's variables depth first with a stack of states and raises six
// events of the MAT view (structure with or without a class, array, structure end, text or
// number field, and whether the enclosing structure holds the single member "item");
// MatDecoder turns them into translator events, keeping the wrappers that the writer puts around
// list items invisible:
//   top structure with "type__class" C    structure C ... end ("type__class" is never a value)
//   double X, text S                      named values (a number, a text)
//   structure member B without class      structure B ... end
//   structure member L of class C         structure L, structure C ... end, end
//   structure array A of elements {V}     structure A, per element structure A {V}, end
//   structure array A of {item: text}     structure A, per element an unnamed text, end
//   structure array A of {item: C {...}}  structure A, per element structure C ... end, end
//   structure member A with members that  as a structure array of that one element (MAT
//   the translator holds as a list        stores an array of one structure as the structure;
//                                         one without members is an empty list)
//   numeric array A, cell array A         structure A, per element an unnamed number or text,
//                                         end (the lists of values that the writer makes)
//   top structure of a list type C with   structure C, per element structure item {V}, end
//   the structure (array) "item" of {V}   (a top-level list of structures; no "item" member:
//                                         an empty list)
// Numeric scalars of every class arrive as doubles. An element of an array that is no text and
// no real number (a complex number, a structure or cell inside a cell) is skipped (developer
// log). Variables of other classes (sparse, object, function) raise nothing. A top-level
// variable that is no classed structure fails the parse. Files only: a stream is refused.
#pragma once

#include <memory>

#include "framework/serialization/Decoder.h"
#include "framework/serialization/mat/Matio.h"

class MatDecoderParser : public FileBasedDecoder {
 public:
  struct ExtraStructure {
    enum States : int { None = 0, Available = 1, Active = 2 };
    ::String name;
    States state = None;
  };
  struct VariableState {
    VariableState(Enumerable<Matio::Variable*>* enumerable, Matio::Variable* variable)
        : e(enumerable), handle(variable) {}
    ~VariableState();
    std::unique_ptr<Enumerable<Matio::Variable*>> e;
    Matio::Variable* handle;  // owned; null for the file level
    ExtraStructure extraStructure;
  };

  explicit MatDecoderParser(DecoderTranslator* decoderTranslator) : FileBasedDecoder(decoderTranslator) {}
  ~MatDecoderParser() override;

  Status parsePath(const Path& path) override;
  Status continueParse(DecoderContext& context, bool& finished) override;

  virtual Status onStructureBegin(DecoderContext& context, const ::String& name, const ::String& typeClass,
                                  bool isSingleItemStructure, bool& continueParse) = 0;
  virtual Status onStructureBegin(DecoderContext& context, const ::String& name, bool isSingleItemStructure,
                                  bool& continueParse) = 0;
  virtual Status onArrayBegin(DecoderContext& context, const ::String& name, bool& continueParse) = 0;
  virtual Status onStructureEnd(DecoderContext& context, bool& continueParse) = 0;
  virtual Status onField(DecoderContext& context, const ::String& name, const ::String& value,
                         bool isSingleItemStructure, bool& continueParse) = 0;
  virtual Status onField(DecoderContext& context, const ::String& name, double value, bool isSingleItemStructure,
                         bool& continueParse) = 0;
  // Whether the structure member name is a list, so that a structure found there is the one
  // element of an array (a 1 x 1 structure array reads as a structure).
  virtual bool isListMember(DecoderContext& context, const ::String& name) = 0;

  // The extra structure of the top state becomes Available with name.
  void pushExtraStructure(const ::String& name);

 protected:
  void clearStates();
  Status step(DecoderContext& context, bool& continueParse);

  Matio::File matFile;
  List<VariableState*> states;
};

class MatDecoder : public MatDecoderParser {
 public:
  struct Level {
    // TopItems: the "item" array of a top-level list, whose elements are the list's items.
    enum Type : int { Normal = 0, List = 1, ListItem = 2, SingleListItem = 3, TopItems = 4 };
  };

  explicit MatDecoder(DecoderTranslator* decoderTranslator) : MatDecoderParser(decoderTranslator) {}

  Status onStructureBegin(DecoderContext& context, const ::String& name, const ::String& typeClass,
                          bool isSingleItemStructure, bool& continueParse) override;
  Status onStructureBegin(DecoderContext& context, const ::String& name, bool isSingleItemStructure,
                          bool& continueParse) override;
  Status onArrayBegin(DecoderContext& context, const ::String& name, bool& continueParse) override;
  Status onStructureEnd(DecoderContext& context, bool& continueParse) override;
  Status onField(DecoderContext& context, const ::String& name, const ::String& value, bool isSingleItemStructure,
                 bool& continueParse) override;
  Status onField(DecoderContext& context, const ::String& name, double value, bool isSingleItemStructure,
                 bool& continueParse) override;
  // Asks the translator, for a member of a structure only.
  bool isListMember(DecoderContext& context, const ::String& name) override;

 protected:
  template <class Value>
  Status deliverField(DecoderContext& context, const ::String& name, const Value& value, bool isSingleItemStructure,
                      bool& continueParse);

  ::List<int> levels;
  // The top structure is of a list type: its "item" member holds the items.
  bool mTopIsList = false;
};
