/*
 * Keeps one marker file open between initialize and uninitialize. The static stream pointer is
 * both the handle and the sign that the file is in place, so it is set last, after the integer has
 * been written and flushed.
 */
#include "exchange/adapter/QnxSystem.h"

#include <cstdio>
#include <new>

#include "platform/base/BasicTypes.h"
#include "platform/base/BinaryStream.h"
#include "platform/base/Log.h"
#include "platform/base/Stream.h"

Path QnxSystem::qnxTmpFileName;
FileStream* QnxSystem::qnxTmpFile = nullptr;

Status QnxSystem::initialize() {
  if (qnxTmpFile != nullptr) return STATUS_SUCCESS;
  qnxTmpFileName = Path("qnx.tmp");
  FileStream* const file = new (std::nothrow) FileStream();
  if (file == nullptr || file->open(qnxTmpFileName, FileStream::WRITE) != STATUS_SUCCESS) {
    delete file;
    Log::error("QnxSystem: %0 cannot be written", String(qnxTmpFileName));
    return STATUS_FAILURE;
  }
  Status written = STATUS_SUCCESS;
  {
    // The block ends the writer's life before the stream it writes to is flushed or deleted.
    Writer writer(file);  // unbuffered: through to the file at once
    const I32 zero = 0;
    written = writer.writeItem(zero);
  }
  if (written != STATUS_SUCCESS || file->flush() != STATUS_SUCCESS) {
    // The static pointer is still null here, so a later initialize tries again from the start.
    file->close();
    delete file;
    (void)std::remove(qnxTmpFileName.get());
    Log::error("QnxSystem: %0 cannot be written", String(qnxTmpFileName));
    return STATUS_FAILURE;
  }
  qnxTmpFile = file;
  return STATUS_SUCCESS;
}

void QnxSystem::uninitialize() {
  if (qnxTmpFile == nullptr) return;
  qnxTmpFile->close();
  delete qnxTmpFile;
  qnxTmpFile = nullptr;
  (void)std::remove(qnxTmpFileName.get());
}
