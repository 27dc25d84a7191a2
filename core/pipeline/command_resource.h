// The command resource: the printer's command templates.
//
// The file ("COMRES_" and a three-digit version: 100, 101 or 110) holds
// numbered records; each record is a list of elements, each element one
// block for the host assembled from items: literal bytes, repeated byte
// patterns, job parameters read at send time, and computed size or byte-sum
// fields. All numbers are little-endian 32-bit words; counts are signed and a
// count below 1 means none.
//
//   header   "COMRES_" | version (3 ASCII digits) | record count R
//   record   id (0xFFFFFFFF refused) | element count E
//   element  item count I
//   item     kind | value (format code of kinds 1 and 2)
//            | optional (versions 101 and 110) | byteOrder (version 110)
//            | payload:
//     kind 0 bytes        length L | L bytes
//     kind 1 parameter    parameter id | fixedLength | u8 padFlag | u8 padByte
//     kind 2 computed     function (0 total size, 1 byte sum) | first | last
//     kind 3 repeated     length L | count C | L bytes
//
// Format codes: 0/1 one byte, 2/3 two bytes, 4/5 four bytes, 6 a byte string
// (parameters only). Two- and four-byte values are least significant byte
// first unless byteOrder is 2.
//
// Sizes are computed in 64 bits. An item or element that would exceed
// kMaxElementBytes, records that together would send more than
// kMaxSentBytes, or a byte run that the file does not hold, is refused at
// load as a bad structure.
#ifndef VORN_CORE_PIPELINE_COMMAND_RESOURCE_H
#define VORN_CORE_PIPELINE_COMMAND_RESOURCE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/codec/byte_cursor.h"
#include "vorn_param_callbacks.h"

namespace vorn::core {

class CSpool;

// Record ids the output stages send.
enum CommandRecord : uint32_t {
  kCmdInitialize = 0,
  kCmdStartCommands = 1,
  kCmdStartJob = 2,
  kCmdPageSetup = 3,
  kCmdStartPage = 4,
  kCmdEndPage = 6,
  kCmdPageEject = 7,
  kCmdPageMode = 8,
  kCmdEndJob = 9,
  kCmdTerminate = 10,
  kCmdStartRepeat = 11,
  kCmdDoRepeat = 12,
  kCmdEndRepeat = 13,
};

// Context of one element being built: every item's size and offset, and
// the bytes written so far.
struct CommandElementLayout {
  const uint64_t* sizes;   // per item; 0 = skipped
  const uint64_t* offsets;  // per item, into data
  const uint8_t* data;
  size_t itemCount;
};

// One item of an element.
class CCommandItem {
 public:
  // Size() result of an item that cancels its whole element.
  static constexpr uint64_t kCancel = UINT64_MAX;

  CCommandItem(uint32_t kind, uint32_t format, uint32_t optional, uint32_t byteOrder)
      : kind_(kind), format_(format), optional_(optional), byteOrder_(byteOrder) {}
  virtual ~CCommandItem() = default;
  // Bytes the item writes now; kCancel when it cancels the element.
  virtual uint64_t Size() const = 0;
  // Writes the item into dst (room bytes); returns the bytes written.
  virtual size_t Write(uint8_t* dst, size_t room) const = 0;

  uint32_t kind() const { return kind_; }
  uint32_t format() const { return format_; }
  bool optional() const { return optional_ == 1; }
  uint32_t byteOrder() const { return byteOrder_; }

 protected:
  uint32_t kind_;
  uint32_t format_;
  uint32_t optional_;
  uint32_t byteOrder_;
};

// A computed field (kind 2): the total size (function 0) or the byte sum
// (function 1) of items first to last of its own element, itself skipped,
// cut to the width of its format.
class CCommandComputedField final : public CCommandItem {
 public:
  CCommandComputedField(uint32_t format, uint32_t optional, uint32_t byteOrder, uint32_t function,
                        uint32_t first, uint32_t last)
      : CCommandItem(2, format, optional, byteOrder), function_(function), first_(first), last_(last) {}
  uint64_t Size() const override;
  // Writes zeros in the field's width; the element builder puts the value
  // in once the other items are written.
  size_t Write(uint8_t* dst, size_t room) const override;
  // The field's value over the element's layout; self is its own index.
  uint32_t Compute(const CommandElementLayout& layout, size_t self) const;
  // Writes value in the field's width and byte order.
  size_t WriteValue(uint32_t value, uint8_t* dst, size_t room) const;

  uint32_t function() const { return function_; }

 private:
  uint32_t function_;
  uint32_t first_;
  uint32_t last_;
};

class CCommandResource {
 public:
  static constexpr uint64_t kMaxElementBytes = uint64_t{16} << 20;
  // A file larger than this is not read.
  static constexpr uint64_t kMaxFileBytes = uint64_t{256} << 20;
  // What all records together may send of literal, repeated and padded
  // parameter bytes: a few bytes of repeat counts must not describe
  // gigabytes of printer commands.
  static constexpr uint64_t kMaxSentBytes = kMaxFileBytes;

  struct Element {
    std::vector<std::unique_ptr<CCommandItem>> items;
  };
  struct Record {
    uint32_t id = 0;
    std::vector<Element> elements;
  };

  CCommandResource() = default;
  CCommandResource(const CCommandResource&) = delete;
  CCommandResource& operator=(const CCommandResource&) = delete;

  // Opens the file in binary read mode and parses it: 1 on success, 0 on
  // failure. A path that is not a regular file, or a file that cannot be
  // opened or is larger than kMaxFileBytes, leaves recognised() at 1, and
  // so does a file whose records are damaged (damaged() then); a refused
  // signature or version clears it. failure() says what is wrong:
  // "cannot be opened", "signature is not COMRES_", "at record 2 (id 5),
  // element 0, item 1 of 3: byte count beyond the file", ...
  int LoadCommandResource(const char* path, void* paramStore, VORN_GET_VALUE_CALLBACK getValue);
  // The same parse over bytes in memory.
  int LoadFromMemory(const uint8_t* data, size_t size, void* paramStore, VORN_GET_VALUE_CALLBACK getValue);

  // Sends each element of the first record with this id as one block
  // through the spool's SendHostData. 0 on success, also when the record
  // does not exist; 0x09000000 when the output buffer cannot be had;
  // 0x0D000000 when the host refused a block (the rest is not sent);
  // 0x7F000000 without a spool. An element with a required item that is
  // empty is not sent; the others are.
  uint32_t SendCommand(uint32_t recordId, CSpool* spool);

  int version() const { return version_; }
  bool recognised() const { return recognised_ != 0; }
  bool damaged() const { return damaged_; }
  const std::string& failure() const { return failure_; }
  const std::vector<Record>& records() const { return records_; }

 private:
  bool Parse(codec::ByteCursor& in, void* paramStore, VORN_GET_VALUE_CALLBACK getValue);
  // false with *why set when the item cannot be read or is refused.
  bool ParseItem(codec::ByteCursor& in, void* paramStore, VORN_GET_VALUE_CALLBACK getValue,
                 std::unique_ptr<CCommandItem>* out, uint64_t* fixedBytes, const char** why);
  // Builds element e into outputBuffer_; its length, or 0 when cancelled.
  size_t BuildElement(const Element& e, const std::vector<uint64_t>& sizes);

  // Takes n bytes of what the records may send; false when they run out.
  bool TakeSentBytes(uint64_t n);

  int version_ = 0;
  int recognised_ = 1;
  bool damaged_ = false;
  std::string failure_;
  uint64_t sentBytesLeft_ = kMaxSentBytes;
  std::vector<Record> records_;
  std::vector<uint8_t> outputBuffer_;
};

}  // namespace vorn::core

#endif
