#include "platform/base/Folder.h"

#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace Vorn {

Folder::Iterator::Iterator(const Path& folder)
    : mFolder(folder), mDirectory(folder.isEmpty() ? nullptr : static_cast<void*>(::opendir(folder.get()))), mValid(false),
      mKind(Kind::OTHER) {
  moveNext();
}

Folder::Iterator::~Iterator() {
  if (mDirectory != nullptr) ::closedir(static_cast<DIR*>(mDirectory));
}

void Folder::Iterator::moveNext() {
  mValid = false;
  if (mDirectory == nullptr) return;
  while (const dirent* entry = ::readdir(static_cast<DIR*>(mDirectory))) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    mName = String(entry->d_name);
    mPath = Path::join(mFolder, mName);
    struct stat status;
    if (::stat(mPath.get(), &status) != 0) {
      mKind = Kind::OTHER;
    } else if (S_ISREG(status.st_mode)) {
      mKind = Kind::FILE;
    } else if (S_ISDIR(status.st_mode)) {
      mKind = Kind::FOLDER;
    } else {
      mKind = Kind::OTHER;
    }
    mValid = true;
    return;
  }
  // The end: nothing more to read, so the handle goes at once.
  ::closedir(static_cast<DIR*>(mDirectory));
  mDirectory = nullptr;
}

}  // namespace Vorn
