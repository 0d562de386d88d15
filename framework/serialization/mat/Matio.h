// A thin object layer over matio for version 5 MAT files: a file handle, one variable with its
// name, an ownership flag and a type classified into what the object framework understands, and
// enumerables over a file's variables and over a structure's fields or an array's items.
//
// Ownership: a variable from getNextVar, FileVarsEnumerable or createVariable owns its matio
// variable. One from getStructField, getArrayItem or VarVarsEnumerable is the caller's wrapper
// over a part of its parent's data and must not outlive the parent. Building a structure from
// variables moves their matio variables into it: their wrappers stop owning them (the caller
// still deletes the wrappers).
#pragma once

#include "framework/system/Enumerable.h"
#include "platform/base/List.h"
#include "platform/base/Path.h"
#include "platform/base/Status.h"
#include "platform/base/String.h"

struct _mat_t;
struct matvar_t;

namespace Matio {

struct FileModes {
  enum Type : int { READ = 0, WRITE = 1, APPEND = 2 };
};

struct VariableTypes {
  enum Type : int {
    Unknown = 0,
    Double = 1,         // a numeric scalar
    String = 2,         // a character array
    Structure = 3,      // a single structure
    Cell = 4,           // a single cell
    DoubleArray = 5,    // a numeric array of more than one element
    StringArray = 6,    // a 1 x N cell array of character arrays, made by createVariable
    StructureArray = 7,
    CellArray = 8
  };
};

class Variable;

class File {
 public:
  File() : handle(nullptr) {}
  ~File() { (void)close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // READ an existing file; WRITE a new one (an existing file is deleted first); APPEND to an
  // existing file or a new one. A new file's folder is made when missing.
  Status open(const Path& file, FileModes::Type mode);
  // STATUS_FAILURE when the library reports a failed close (it does not report every failed
  // write: see wholeVariables).
  Status close();
  bool isOpen() const { return handle != nullptr; }

  // The next variable of the file, read whole; null at the end.
  Variable* getNextVar();

  Variable* createVariable(const String& name, const String& data);
  Variable* createVariable(const String& name, double data);
  // 1 x n.
  Variable* createVariable(const String& name, const List<double>& data);
  // m x n, in column order.
  Variable* createVariable(const String& name, const List<double>& data, int m, int n);
  // 1 x n cell array of character arrays.
  Variable* createVariable(const String& name, const List<String>& data);
  // A 1 x 1 structure of the given members, in order.
  Variable* createVariable(const String& name, const List<Variable*>& fields);
  // A 1 x N structure array; element k has the members of list k. Members are matched by name
  // over all elements (first-seen order); a member an element lacks is an empty 0 x 0 double.
  // No element: a 1 x 1 structure without members.
  Variable* createVariable(const String& name, const List<List<Variable*>>& structures);
  Variable* createVariable(const String& name, void* data, int classType, int dataType, int dim0, int dim1,
                           int flags);

  _mat_t* handle;
};

// The count of variables of a version 5 MAT file on disk, or -1 when it is not whole: its header
// cut short, or a data element (a matrix's own elements too) longer than what holds it (a write
// that failed, a full disk). The library's writes go through buffered streams whose failures it
// does not pass on, and it sizes each matrix by what reached the file.
int wholeVariables(const Path& file);

// Whether every data element of a version 5 MAT file, and every element of a matrix inside it,
// claims no more bytes than what holds it, each matrix is whole 8-byte elements (a variable not
// empty), its header elements of the format's types, and holds what its dimensions claim; a
// compressed variable is inflated (only as far as these checks read, never past the size its
// tag gives) and its matrix checked likewise, as the library reads it. Whether each matrix of a
// file that the library reads as version 4 (neither 5 nor 7.3) holds what its rows and columns
// claim. The library allocates by these claims before it reads. True for a version 7.3 file and
// for one that cannot be read: the library decides.
bool claimsFitTheFile(const Path& file);

class Variable {
 public:
  Variable(_mat_t* matfile, matvar_t* matvar, bool destroy);
  ~Variable();
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;

  const ::String& getName() const { return name; }
  VariableTypes::Type getDataType() const { return type; }
  void setDataType();

  // The data is read with the variable: 0 when it is there (or the variable has none).
  Status checkData();
  int getStructFieldsCount() const;
  Variable* getStructField(const ::String& fieldName) const;
  // 0-based.
  Variable* getStructField(int index) const;
  // Rank 2: both dimensions' product; rank 1: the first; else 0.
  int getArrayItemsCount() const;
  // Structure arrays only: element i in column order, as a 1 x 1 structure.
  Variable* getArrayItem(int i) const;
  // Character arrays only.
  Status getData(::String& value) const;
  // Doubles only, the first element (of a complex one, its real part); a double without data
  // gives NaN.
  Status getData(double& value) const;
  // Real numeric scalars of every class, converted; -1 for a complex one.
  Status getNumber(double& value) const;
  // Written uncompressed into the variable's file.
  Status save();

  // The matio variable, for moving into a structure (the wrapper stops owning it).
  matvar_t* release();

  _mat_t* fileHandle;
  matvar_t* handle;
  bool destroyable;
  ::String name;
  VariableTypes::Type type;

 private:
  matvar_t* mSlab = nullptr;  // the element made by getArrayItem: freed alone, never its fields
  friend class File;
};

class FileVarsEnumerable : public Enumerable<Variable*> {
 public:
  explicit FileVarsEnumerable(File* const& file) : matFile(file) {}
  bool getNext(Variable*& item) override;
  File* matFile;
};

class VarVarsEnumerable : public Enumerable<Variable*> {
 public:
  explicit VarVarsEnumerable(Variable* const& variable);
  bool getNext(Variable*& item) override;
  Variable* matVar;
  I32 index;
  I32 count;
};

// The elements of a real numeric array, each as a 1 x 1 number of its class over the array's
// data, and of a cell array, each the cell's own variable when it holds a character array or a
// real numeric scalar; in column order. Any other element (a complex number, a structure, a
// nested cell) is yielded as null. Nothing for other variables or ranks above 2. The items are
// wrappers over the array's data and must not outlive it.
class ArrayElementsEnumerable : public Enumerable<Variable*> {
 public:
  explicit ArrayElementsEnumerable(Variable* const& variable);
  bool getNext(Variable*& item) override;
  Variable* matVar;
  I32 index;
  I32 count;
};

}  // namespace Matio
