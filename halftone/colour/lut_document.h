// The LUT document: one colour-table resource while it is rebuilt, and the
// flat command layer over it.
//
// A document keeps the blob as it was given (packed or plain), optional
// profile data, one channel callback per output channel and the output of
// the last run. Every run starts from the stored blob: it is unpacked and
// parsed afresh, the selected passes change that table, and the table is
// serialised (and packed unless told otherwise) into the output. The stored
// blob changes only when LUTDOC_DATA is written.
//
// The command layer returns 32-bit codes (0 for success, kLutDoc* below) and
// lets no exception out.
#ifndef VORN_HALFTONE_COLOUR_LUT_DOCUMENT_H
#define VORN_HALFTONE_COLOUR_LUT_DOCUMENT_H

#include <cstdint>
#include <vector>


namespace vorn::colour {

class CLutReader;

// Called once per channel and grid node by the channel pass: the entry's ink
// code, the table's output count (at most 255) and per-output ink codes, the
// node's values in channel order (the channels of earlier callbacks of this
// node already replaced), the new value's slot (0 on entry) and the
// document's context. 0 for success.
using LutChannelCallback = uint32_t (*)(uint32_t inkCode, uint32_t channelCount, const uint8_t* inkCodes,
                                        const uint32_t* values, uint32_t* result, void* context);

// Data items.
inline constexpr uint32_t LUTDOC_DATA = 0x1000000;
inline constexpr uint32_t LUTDOC_UNPACKED_OUTPUT = 0x1000001;
inline constexpr uint32_t LUTDOC_PROFILE_DATA = 0x1000002;
inline constexpr uint32_t LUTDOC_CHANNEL_CALLBACK = 0x1000003;
inline constexpr uint32_t LUTDOC_OUTPUT = 0x1000004;

// Process flags.
inline constexpr uint32_t kLutDocProfilePass = 1;
inline constexpr uint32_t kLutDocChannelPass = 2;

// Codes.
inline constexpr uint32_t kLutDocOk = 0;
inline constexpr uint32_t kLutDocErrMemory = 0x10001;
inline constexpr uint32_t kLutDocErrNull = 0x20001;        // handle, document or size pointer
inline constexpr uint32_t kLutDocErrData = 0x20002;        // blob unusable, other layout, not 4 inputs
inline constexpr uint32_t kLutDocErrSize = 0x20003;        // size differs from the item or its rule
inline constexpr uint32_t kLutDocErrInkCode = 0x20004;     // no channel carries the ink code
inline constexpr uint32_t kLutDocErrCommand = 0x20005;     // item, direction or flag not supported
inline constexpr uint32_t kLutDocErrProfile = 0x20006;     // the profile pass failed
inline constexpr uint32_t kLutDocErrFlagValue = 0x20007;   // unpacked-output byte not 0 or 1
inline constexpr uint32_t kLutDocErrMissing = 0x30001;     // item absent; the channel pass failed
inline constexpr uint32_t kLutDocErrInternal = 0x7FFFFFFF;  // anything unexpected

// One output channel: its ink code and its callback (none: nullptr).
struct LutInkEntry {
  uint8_t inkCode = 0;
  LutChannelCallback callback = nullptr;
};

// A code raised inside the document (memory, while copying an item); the
// command layer returns it unchanged.
struct LutDocFailure {
  uint32_t code;
};

class CLutDocument {
 public:
  CLutDocument() = default;
  CLutDocument(const CLutDocument&) = delete;
  CLutDocument& operator=(const CLutDocument&) = delete;

  // Each returns 0 or a kLutDoc* code, or raises LutDocFailure when an
  // owned copy cannot be allocated; a failure leaves the document as it was
  // unless said otherwise.
  uint32_t Load(const uint8_t* blob, uint32_t size, void* context);
  uint32_t GetData(uint32_t code, uint32_t* size, void* buffer) const;
  uint32_t SetData(uint32_t code, uint32_t inkCode, uint32_t size, const void* data);
  // Takes only a blob of the stored one's input count, output count and
  // ink codes; output, profile data, flag and callbacks stay.
  uint32_t ReplaceBlob(const uint8_t* blob, uint32_t size);
  // NULL data removes the profile data; the old data is freed before the copy.
  uint32_t SetProfileData(const uint8_t* data, uint32_t size);
  // The first channel that carries inkCode takes the callback (NULL removes it).
  uint32_t SetChannelCallback(uint32_t inkCode, LutChannelCallback callback);
  // Runs the passes of `flags` on a fresh parse of the stored blob and
  // replaces the output.
  uint32_t Process(uint32_t flags);

  // The steps of a run, on the run's reader.
  uint32_t Reparse(CLutReader* reader) const;
  // The profile pass: kLutDocErrMissing without profile data;
  // kLutDocErrProfile when the data cannot be unpacked or any step of the
  // pass fails, the table then unchanged.
  uint32_t ApplyProfile(CLutReader* reader);
  // 0, or kLutDocErrMissing for any failure of the pass; the reader's table
  // is changed only when every node succeeded.
  uint32_t RunChannelPass(CLutReader* reader);
  // Serialises the reader's document, packed unless the unpacked-output flag
  // is set. A document that cannot be laid out keeps the previous output; a
  // later failure leaves the output empty.
  uint32_t WriteOutput(CLutReader* reader);

 private:
  void Clear();

  std::vector<uint8_t> blob_;
  std::vector<uint8_t> output_;
  std::vector<uint8_t> profile_;
  uint32_t outputCount_ = 0;
  uint32_t inputCount_ = 0;
  uint8_t unpackedOutput_ = 0;
  std::vector<LutInkEntry> inkTable_;
  void* context_ = nullptr;
};

// Unpacks a blob (an envelope or plain data) and parses it into the reader:
// 0, or kLutDocErrData when it cannot be unpacked or is no colour table.
uint32_t ParseLutBlob(const uint8_t* blob, uint32_t size, CLutReader* reader);

// The command layer.
uint32_t LutDocOpen(CLutDocument** handle, uint32_t size, const uint8_t* blob, void* context);
// Deletes *handle and sets it to none; a handle already none is accepted.
uint32_t LutDocClose(CLutDocument** handle);
// NULL buffer: *size = the item's size. Otherwise *size must equal it.
uint32_t LutDocGetData(CLutDocument* document, uint32_t code, uint32_t* size, void* buffer);
// For LUTDOC_CHANNEL_CALLBACK, data is the LutChannelCallback itself (NULL
// removes it), size is sizeof(LutChannelCallback) and inkCode picks the
// channel.
uint32_t LutDocSetData(CLutDocument* document, uint32_t code, uint32_t inkCode, uint32_t size, const void* data);
uint32_t LutDocProcess(CLutDocument* document, uint32_t flags);

}  // namespace vorn::colour

#endif
