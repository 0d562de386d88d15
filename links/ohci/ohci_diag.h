// Diagnostics of the OHCI driver: error texts, decoders of event words and transfer status,
// the stand-alone soft reset and the register dumps.
#pragma once

#include <cstdint>

#include "links/ohci/ohci_device.h"

const char* OhciErrorText(int code);
void OhciHandleError(int code);
void DecodeIntEvent(uint32_t events);
void DecodeAck(uint32_t status);
// One line of a context control word (or a descriptor's xferStatus): event code and state bits.
void OhciPrintContextLine(int level, const char* label, uint32_t value);
int OhciSoftReset(OhciHandle handle);  // 1 reset done, 0 failure
void VnOhciDisplayRegister(OhciHandle handle);
void OhciDumpPHYRegister(OhciHandle handle);
