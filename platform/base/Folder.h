// Vorn::Folder::Iterator: walks the entries of one folder (not its sub-folders), in the order
// the file system gives them; "." and ".." are never reported. A folder that does not exist or
// cannot be read has no entries.
#pragma once

#include "platform/base/Path.h"

namespace Vorn {

class Folder {
 public:
  class Iterator {
   public:
    explicit Iterator(const Path& folder);
    ~Iterator();
    Iterator(const Iterator&) = delete;
    Iterator& operator=(const Iterator&) = delete;

    // Whether an entry is current; false once the entries are exhausted.
    bool isValid() const { return mValid; }
    void moveNext();

    // The current entry: its path (the folder joined with its name) and its name.
    const Path& getPath() const { return mPath; }
    const String& getName() const { return mName; }
    // What the entry is, a symbolic link taken as what it points at (a dangling one is neither).
    bool isFile() const { return mKind == Kind::FILE; }
    bool isFolder() const { return mKind == Kind::FOLDER; }

   private:
    enum class Kind { OTHER, FILE, FOLDER };

    Path mFolder;
    void* mDirectory;  // the open DIR, null when there is none
    bool mValid;
    Path mPath;
    String mName;
    Kind mKind;
  };
};

}  // namespace Vorn
