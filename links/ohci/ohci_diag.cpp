/*
 * Turns OHCI error codes, event words and context status into text, and dumps a card's registers
 * for a person to read. The decoders look their codes up in constant tables, while the register
 * dump reads a register and cuts it into named fields with bits and bit. IntEvent and IntMask
 * share one printer because bits 0 to 26 sit at the same positions in both. Besides printing, the
 * code reports through g_OhciCurrentErr: OhciSoftReset sets it on each of its paths, and the dumps
 * themselves set it only for a null handle.
 */
#include "links/ohci/ohci_diag.h"

#include "rtcore/print.h"

namespace {

// One table row. What code holds depends on the table: an error code in kErrorTexts, a bit
// position in kEventLines and a five-bit status value in kAckLines.
struct CodeText {
  int code;
  const char* text;
};

// OhciErrorText scans the rows from the top and takes the first match, so a code entered twice
// would show only its first text. The codes are sparse and cannot serve as array indexes.
constexpr CodeText kErrorTexts[] = {
    {2, "OhciError: undefined error type or no error at all"},
    {3, "OhciError:  No Error Detected "},
    {10, "OhciOpen() You are not root"},
    {11, "OhciOpen() Open of device returned "},
    {12, "OhciOpen() Alignement error "},
    {13, "OhciOpen() mmap error"},
    {14, "OhciOpen() Dma allocation error "},
    {16, "OhciOpen() OhciHandle error "},
    {17, "OhciOpen() Memory allocation error "},
    {18, "OhciOpen() Device already opened error  "},
    {19, "OhciOpen() The card number is invalid  "},
    {20, "OhciOpen() HANDLE pointer parameter error "},
    {200, "FastSendPacket() timeout error"},
    {300, "OhciBuffPrep() Dma allocation error  "},
    {301, "OhciBuffPrep() Transmit context already in use "},
    {302, "OhciBuffPrep() structure ohci do not contain valid info "},
    {400, "HandleBusReset() SelfId packet error "},
    {500, "OhciBusReset() ohci device structure error "},
    {501, "OhciBusReset() timeout error - no loop is allowed in the FireWire network "},
    {502, "OhciBusReset() bus reset timeout error "},
    {503, "OhciBusReset() flag parameters error "},
    {600, "PingNode() NodeId error "},
    {700, "InitCard() BusId register error ( should read '1394' ) "},
    {8000, "SoftReset() timeout error"},
};

// Here code is the bit position in the event word, so it must stay below 32 for the shift in
// DecodeIntEvent. A set bit without a row prints nothing: bit 29, which the register dump shows as
// softInterrupt, has none. Each text carries its own newline because it is printed through a bare
// %s.
constexpr CodeText kEventLines[] = {
    {0, "\t Transmittion of the request packet complete - the packet has been put in the appropriate host FIFO\n"},
    {1, "\t Transmittion of the response packet complete\n"},
    {2, "\t One Request Command Descriptor has been completed\n"},
    {3, "\t One Response Command Descriptor has been completed\n"},
    {4, "\t A packet has been received in the request receive program\n"},
    {6, "\t Iso-Transmit Interrupt\n"},
    {7, "\t Iso-Receive Interrupt\n"},
    {8, "\t Posted writes error - a bus error occured while trying to write in host memory\n"},
    {9, "\t Lock Response error - haven't received a ack_complete to a lock response\n"},
    {16, "\t SeldId phase complete - A selfID packet stream has been received \n"},
    {17, "\t The PHY Chip has entered in a bus reset phase\n"},
    {19, "\t A phy requests an interrupt thourgh its status tranfer \n"},
    {20, "\t A new Isochronous cycle has started \n"},
    {21, "\t The 7th bit of the cycle counter has changed \n"},
    {22, "\t No cycle start packet has been received between two cycle start event \n"},
    {23, "\t Cycle Inconsistent \n"},
    {24, "\t unknown error the host controller encountered an error that force it to stop one of its subunit \n"},
    {25, "\t Cycle too long \n"},
    {26, "\t phyRegRcvd interrupt \n"},
    {30, "\t Vendor specific interrupt \n"},
};

// These codes are compared with the low five bits of the status, so a row above 0x1F could never
// match. They are the same numbers that printContext shows as event_code.
constexpr CodeText kAckLines[] = {
    {0x00, "\t Evt no status\n"},   {0x02, "\t Evt long packet\n"},     {0x03, "\t Evt missing ack\n"},
    {0x04, "\t Evt underrun\n"},    {0x05, "\t Evt overrun\n"},         {0x06, "\t Evt descriptor read\n"},
    {0x07, "\t Evt data read \n"},  {0x08, "\t Evt data write\n"},      {0x09, "\t Evt bus reset\n"},
    {0x0A, "\t Evt timeout\n"},     {0x0B, "\t Evt tcode err\n"},       {0x0E, "\t Evt unknown\n"},
    {0x0F, "\t Evt flushed\n"},     {0x11, "\t Ack complete\n"},        {0x12, "\t Ack pending\n"},
    {0x14, "\t Ack busy x\n"},      {0x15, "\t Ack busy A\n"},          {0x16, "\t Ack busy B\n"},
    {0x1B, "\t Ack tardy\n"},       {0x1D, "\t Ack data error\n"},      {0x1E, "\t Ack type error\n"},
};

// Shifts the field down to bit 0 and masks it to high - low + 1 bits: bits(0xA400, 15, 12) gives
// 0xA. The full-width case has its own mask because 1u << 32 is undefined. It needs 31 >= high >=
// low >= 0. The result is unsigned long to match the %lx it is printed with.
unsigned long bits(uint32_t value, int high, int low) {
  return static_cast<unsigned long>((value >> low) & ((high - low == 31) ? 0xFFFFFFFFu : ((1u << (high - low + 1)) - 1)));
}
unsigned long bit(uint32_t value, int index) { return static_cast<unsigned long>((value >> index) & 1u); }

// The three lines shared by IntEvent and IntMask.
void printEventBits(const char* prefix, uint32_t value) {
  // Bits above 26 are left to the caller, because masterIntEnable is printed for IntMask only.
  VornPrint("%sphyRegRcvd : %lx - cycleTooLong : %lx - unrecoverableError : %lx - cycleInconsistent : %lx - "
            "cycleLost : %lx\n",
            prefix, bit(value, 26), bit(value, 25), bit(value, 24), bit(value, 23), bit(value, 22));
  VornPrint("%scycle64Seconds : %lx - cycleSynch : %lx - phy : %lx - busReset : %lx - selfIDComplete : %lx - "
            "lockRespErr : %lx\n",
            prefix, bit(value, 21), bit(value, 20), bit(value, 19), bit(value, 17), bit(value, 16), bit(value, 9));
  VornPrint("%spostedWriteErr : %lx - isochRx : %lx - isochTx : %lx - RSPkt : %lx - RQPkt : %lx - ARRS : %lx - "
            "ARRQ : %lx - respTxComplete : %lx - reqTxComplete : %lx\n",
            prefix, bit(value, 8), bit(value, 7), bit(value, 6), bit(value, 5), bit(value, 4), bit(value, 3),
            bit(value, 2), bit(value, 1), bit(value, 0));
}

// Traced for 0x8411: bit 15 gives run 1, bits 12 and 11 give wake 0 and dead 0, bit 10 gives
// active 1, and the low five bits give event_code 0x11, which kAckLines names Ack complete.
void printContext(const char* name, uint32_t value) {
  VornPrint("ohci: %s -> run : %lx - wake : %lx - dead : %lx - active : %lx - event_code : 0x%lx\n", name,
            bit(value, 15), bit(value, 12), bit(value, 11), bit(value, 10), bits(value, 4, 0));
}

}  // namespace

// Shows the same state bits as printContext, but through OHCI_INFO at a level the caller picks,
// and with the OHCI_CONTEXT_ masks in place of bit positions.
void OhciPrintContextLine(int level, const char* label, uint32_t value) {
  // This local bit takes a mask and hides the outer bit, which takes an index. Comparing with zero
  // turns any mask hit into 1 for the %d.
  auto bit = [value](uint32_t mask) { return (value & mask) != 0 ? 1 : 0; };
  OHCI_INFO(level, "        %s event_code 0x%x, active %d, dead %d, wake %d, run %d", label, value & OHCI_CONTEXT_EVENT_CODE,
            bit(OHCI_CONTEXT_ACTIVE), bit(OHCI_CONTEXT_DEAD), bit(OHCI_CONTEXT_WAKE), bit(OHCI_CONTEXT_RUN));
}

// The result is never null, since a code outside the table gets the fallback text. It points to a
// string literal, so callers may keep it and must not free it.
const char* OhciErrorText(int code) {
  for (const CodeText& entry : kErrorTexts) {
    if (entry.code == code) return entry.text;
  }
  return "unknown error type or unreferenced one";
}

void OhciHandleError(int code) { OHCI_ERROR(VORN_LEVEL_ALWAYS, "%s", OhciErrorText(code)); }

// Tests each row, so several set bits print several lines in table order: 0x00030000 has bits 16
// and 17 set and gives the self-ID line, then the bus reset line. A word of 0 prints the heading
// alone.
void DecodeIntEvent(uint32_t events) {
  VornPrint("--- Decode IntEvent : \n");
  for (const CodeText& entry : kEventLines) {
    if ((events >> entry.code & 1u) != 0) VornPrint("%s", entry.text);
  }
}

// Unlike DecodeIntEvent this matches one value, not a set of bits. The run, wake, dead and active
// flags are masked off first, so 0x8411 becomes 0x11 and prints Ack complete. A value without a
// row, such as 0x01, leaves only the heading.
void DecodeAck(uint32_t status) {
  VornPrint("--- Decode xferStatus ( ack code ) \n");
  for (const CodeText& entry : kAckLines) {
    if (static_cast<uint32_t>(entry.code) == (status & 0x1F)) VornPrint("%s", entry.text);
  }
}

// Both failures log the same message and return 0; only g_OhciCurrentErr tells a null handle from
// a reset for which OhciWaitSoftReset returned 0.
int OhciSoftReset(OhciHandle handle) {
  if (handle == nullptr) {
    g_OhciCurrentErr = OHCI_ERR_SOFT_RESET_HANDLE;
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciSoftReset return not Ohci_OK");
    return 0;
  }
  if (OhciWaitSoftReset(handle) == 0) {
    g_OhciCurrentErr = OHCI_ERR_SOFT_RESET;
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciSoftReset return not Ohci_OK");
    return 0;
  }
  // Success also overwrites an error left by an earlier call, so a caller that still needs that
  // error must read it first.
  g_OhciCurrentErr = Ohci_OK;
  return 1;
}

// The registers are read one after another, so the dump is not a single snapshot: a running card
// can change a later register after an earlier line was printed.
void VnOhciDisplayRegister(OhciHandle handle) {
  if (handle == nullptr) {
    g_OhciCurrentErr = OHCI_ERR_DUMP_HANDLE;
    VornPrint("ohci: invalid OhciHandle\n");
    return;
  }
  OhciDevice* card = handle;
  auto read = [card](uint32_t offset) { return REG_READ(card, offset); };
  VornPrint("ohci:\n--------- Registers/GUID_ROM --------- \n");
  // Each value is read once into v and its fields are cut from that copy, so the fields of one
  // register belong together even when they fill several lines.
  uint32_t v = read(OHCI_VERSION);
  VornPrint("ohci: Version ->  Version : 0x%lx - Revision : 0x%lx - Guid Rom flag : 0x%lx \n", bits(v, 23, 16),
            bits(v, 7, 0), bit(v, 24));
  v = read(OHCI_AT_RETRIES);
  VornPrint("ohci: ATRetries_register ->  SecondLimit : 0x%01lx - cycleLimit : 0x%04lx - maxPhyRespRetries : 0x%01lx "
            "- maxATRespRetries : 0x%01lx - maxATReqRetries : 0x%01lx \n",
            bits(v, 31, 29), bits(v, 28, 16), bits(v, 11, 8), bits(v, 7, 4), bits(v, 3, 0));
  v = read(OHCI_CONFIG_ROM_HDR);
  VornPrint("ohci: ConfigROMhdr -> info_length : 0x%lx - crc_length : 0x%lx - rom_crc_value : 0x%lx\n",
            bits(v, 31, 24), bits(v, 23, 16), bits(v, 15, 0));
  VornPrint("ohci: BusID  ->  busID : 0x%lx \n", static_cast<unsigned long>(read(OHCI_BUS_ID)));
  v = read(OHCI_BUS_OPTIONS);
  VornPrint("ohci: BusOptions ->  max_rec : 0x%lx - link_speed : 0x%lx - cyc_clk_acc : 0x%lx\n", bits(v, 15, 12),
            bits(v, 2, 0), bits(v, 23, 16));
  VornPrint("ohci: BusOptions -> irmc : %lx - cmc : %lx - isc : %lx - bmc : %lx - pmc : %lx - g : 0x%lx\n",
            bit(v, 31), bit(v, 30), bit(v, 29), bit(v, 28), bit(v, 27), bits(v, 7, 6));
  // The high word splits into 24 bits of vendor and the top 8 bits of the chip number: 0x00112233
  // gives node_vendor_ID 0x1122 and chip_ID_hi 0x33.
  const uint32_t guidHi = read(OHCI_GUID_HI), guidLo = read(OHCI_GUID_LO);
  VornPrint("ohci: GUID 0x%lx:%lx\n", static_cast<unsigned long>(guidHi), static_cast<unsigned long>(guidLo));
  VornPrint("ohci: GUID  -> node_vendor_ID : 0x%lx - chip_ID_hi : 0x%lx - chip_ID_lo : 0x%lx \n", bits(guidHi, 31, 8),
            bits(guidHi, 7, 0), static_cast<unsigned long>(guidLo));
  VornPrint("ohci: ConfigROMmap ->  configROMaddr : 0x%lx\n", static_cast<unsigned long>(read(OHCI_CONFIG_ROM_MAP)));
  v = read(OHCI_VENDOR_ID);
  VornPrint("ohci: Vendor_ID ->  vendorUnique : 0x%lx - vendorCompanyID : 0x%lx \n", bits(v, 31, 24), bits(v, 23, 0));
  // Reading a set address returns the current bits in the OHCI register model; only a write to it
  // would set any.
  v = read(OHCI_HC_CONTROL_SET);
  VornPrint("ohci: HCControl ->  noByteSwapData : %lx - programPhyEnable : %lx - aPhyEnhanceEnable : %lx - LPS : %lx "
            "- postedWriteEnable : %lx - linkEnable : %lx - softReset : %lx \n",
            bit(v, 30), bit(v, 23), bit(v, 22), bit(v, 19), bit(v, 18), bit(v, 17), bit(v, 16));
  VornPrint("ohci: SelfIDBuffer -> selfIDBufferPtr : 0x%lx\n", static_cast<unsigned long>(read(OHCI_SELF_ID_BUFFER)));
  // selfIDSize starts at bit 2 and so counts four-byte words: 0x24 in the low bits prints 0x9,
  // which stands for 36 bytes.
  v = read(OHCI_SELF_ID_COUNT);
  VornPrint("ohci: SelfIDCount -> selfIDError : %lx - selfIDGeneration : 0x%lx - selfIDSize : 0x%lx\n", bit(v, 31),
            bits(v, 23, 16), bits(v, 10, 2));
  v = read(OHCI_INT_EVENT_SET);
  VornPrint("ohci: IntEvent -> softInterrupt : %lx - ack_tardy : %lx\n", bit(v, 29), bit(v, 27));
  printEventBits("ohci: IntEvent -> ", v);
  v = read(OHCI_INT_MASK_SET);
  VornPrint("ohci: IntMask -> masterIntEnable : %lx - softInterrupt : %lx - ack_tardy : %lx\n", bit(v, 31),
            bit(v, 29), bit(v, 27));
  printEventBits("ohci: IntMask -> ", v);
  VornPrint("ohci: FairnessControl ->  pri_req : 0x%lx\n", bits(read(OHCI_FAIRNESS_CONTROL), 7, 0));
  v = read(OHCI_LINK_CONTROL_SET);
  VornPrint("ohci: LinkControl ->  cycleSource : %lx - cycleMaster : %lx - cycleTimerEnable : %lx - RcvPhyPkt : %lx "
            "- RcvSelfID : %lx\n",
            bit(v, 22), bit(v, 21), bit(v, 20), bit(v, 10), bit(v, 9));
  // For 0x8000FFC2 this prints idValid 1, busNumber 0x3ff and nodeNumber 0x2, as bits 15 to 6 are
  // all ones and the low six bits hold 2.
  v = read(OHCI_NODE_ID);
  VornPrint("ohci: NodeID ->  idValid : %lx - root : %lx - CPS : %lx - busNumber : 0x%lx - nodeNumber : 0x%lx \n",
            bit(v, 31), bit(v, 30), bit(v, 27), bits(v, 15, 6), bits(v, 5, 0));
  v = read(OHCI_PHY_CONTROL);
  VornPrint("ohci: PHYControl -> rdDone : %lx - rdAddr : 0x%lx - rdData : 0x%lx - rdReg : %lx - wrReg : %lx - "
            "regAddr : 0x%lx - wrData : 0x%lx\n",
            bit(v, 31), bits(v, 27, 24), bits(v, 23, 16), bit(v, 15), bit(v, 14), bits(v, 11, 8), bits(v, 7, 0));
  // The fields take 7, 13 and 12 bits and fill the word: 0x02001005 prints cycleSeconds 1,
  // cycleCount 1 and cycleOffset 5.
  v = read(OHCI_CYCLE_TIMER);
  VornPrint("ohci: IsochronousCycleTimer -> cycleSeconds : 0x%lx - cycleCount : 0x%lx - cycleOffset : 0x%lx\n",
            bits(v, 31, 25), bits(v, 24, 12), bits(v, 11, 0));
  VornPrint("ohci: AsynchronousRequestFilterHi:Lo 0x%lx:%lx\n",
            static_cast<unsigned long>(read(OHCI_REQ_FILTER_HI_SET)),
            static_cast<unsigned long>(read(OHCI_REQ_FILTER_LO_SET)));
  VornPrint("ohci: PhysicalUpperBound ->  physUpperBoundOffset : 0x%lx\n",
            static_cast<unsigned long>(read(OHCI_PHYS_UPPER_BOUND)));
  printContext("AsyncRequestReceiveContextControl", read(OHCI_AR_REQ_CONTEXT_SET));
  printContext("AsyncRequestTransmitContextControl", read(OHCI_AT_REQ_CONTEXT_SET));
  printContext("AsyncResponseReceiveContextControl", read(OHCI_AR_RESP_CONTEXT_SET));
  // The PHY registers go through OhciReadPHYReg, not REG_READ. They come last, so the PHYControl
  // line above was taken before these accesses.
  OhciDumpPHYRegister(handle);
  VornPrint("ohci:----------------------------------------------------------------\n\n");
}

// Can also be called on its own. With a null handle it still prints its eight lines, with -1 shown
// as all bits set, and leaves OHCI_ERR_PHY_READ_NULL as the current error.
void OhciDumpPHYRegister(OhciHandle handle) {
  VornPrint("\n----  PHY registers ----\n");
  for (int reg = 0; reg < 8; ++reg) {
    long value = handle != nullptr ? OhciReadPHYReg(handle, reg) : -1;
    if (handle == nullptr) g_OhciCurrentErr = OHCI_ERR_PHY_READ_NULL;
    VornPrint("PHY Register %d = 0x%02lx \n", reg, static_cast<unsigned long>(value));
  }
  VornPrint("---\n");
}
