// The colour-table editor: rebuilds one colour-table resource of the
// halftone module while it initialises.
//
// The halftone front opens the editor on a resource blob, hands it the
// host's per-ink data, a duty-limit object (borrowed, never freed) and
// profile data, asks for the output size and copies the rebuilt blob out.
// Two runs rebuild the table, both inside the output query:
//   - the profile run, when profile data is attached: the document's profile
//     pass converts the table;
//   - the duty-limit run, when a duty-limit object is set: every grid node
//     is passed through the ink duty limiter. The limiter takes a whole node
//     while the document's channel pass asks for one channel at a time, so a
//     recording pass limits each node and keeps the results, and a replay
//     pass hands every channel its recorded values.
// Each run starts from the previous run's output.
//
// Every result is a module result code (vorn_result.h); codes of the LUT
// document are translated by MapEditError.
#ifndef VORN_HALFTONE_COLOUR_LUT_EDITOR_H
#define VORN_HALFTONE_COLOUR_LUT_EDITOR_H

#include <array>
#include <cstdint>
#include <vector>

#include "common/resfile/double_gamma.h"
#include "halftone/colour/lut_document.h"

namespace vorn::colour {

// Items of CLutEditor::SetItem.
inline constexpr uint32_t kLutEditTable = 0;         // the colour-table blob
inline constexpr uint32_t kLutEditIgnored = 1;       // accepted and ignored
inline constexpr uint32_t kLutEditProfile = 2;       // profile data
inline constexpr uint32_t kLutEditValuesA = 3;       // count 32-bit values
inline constexpr uint32_t kLutEditValuesB = 4;       // count 32-bit values
inline constexpr uint32_t kLutEditValuesC = 5;       // count 32-bit values
inline constexpr uint32_t kLutEditIds = 6;           // count 32-bit ids
inline constexpr uint32_t kLutEditCount = 7;         // pointer to the signed 32-bit count
inline constexpr uint32_t kLutEditValue200 = 8;      // 64-bit floats by id position
inline constexpr uint32_t kLutEditValue224 = 9;      // 64-bit floats by id position
inline constexpr uint32_t kLutEditDutyLimit = 10;    // the CDoubleGammaTables itself

// The ink code whose channel the duty-limit run never rewrites.
inline constexpr uint8_t kLutEditKeptInkCode = 22;
// Channels a duty record holds.
inline constexpr uint32_t kLutEditMaxChannels = 16;

// A document code as a module result code.
uint32_t MapEditError(uint32_t documentCode);

class CLutEditor {
 public:
  struct InkCodeEntry {
    uint32_t value = 0;
    uint8_t inkCode = 0;
  };

  CLutEditor() = default;
  // Runs Clear.
  ~CLutEditor();
  CLutEditor(const CLutEditor&) = delete;
  CLutEditor& operator=(const CLutEditor&) = delete;

  // Opens the document on the blob; the document's callbacks reach this
  // editor. A document still open is closed first.
  uint32_t Open(const uint8_t* blob, uint32_t size);
  // Keeps n {value, ink code} pairs (n = 0 empties the table).
  uint32_t SetInkCodes(int32_t n, const uint32_t* values, const uint8_t* codes);
  uint32_t SetItem(uint32_t item, uint32_t size, const void* data);
  // Item 0 only. NULL buffer: runs the configured runs and writes the
  // output size (0 when neither runs). With a buffer of *size bytes: copies
  // the output, or the stored blob when there is no output.
  uint32_t GetOutput(int32_t item, uint32_t* size, void* buffer);
  uint32_t Close();
  // Frees what the editor owns and closes a document still open.
  void Clear();

  // The steps of the output query; each leaves the output size in *size.
  uint32_t RunProfile(uint32_t* size);
  // Makes the document's output its stored blob, so that the next run
  // starts from it; nothing without an output.
  uint32_t CommitOutput();
  uint32_t RunDutyLimit(uint32_t* size);
  uint32_t RecordDutyPass();
  uint32_t ReplayDutyPass();

  // The editor's channel callback; the context is the editor.
  static uint32_t DutyChannelCallback(uint32_t inkCode, uint32_t channelCount, const uint8_t* inkCodes,
                                      const uint32_t* values, uint32_t* result, void* context);
  // The new value of the channel of inkCode in this node; 0 or 1 (failed).
  uint32_t ChannelValue(uint32_t inkCode, uint32_t channelCount, const uint8_t* inkCodes, const uint32_t* values,
                        uint32_t* value);

  bool IsOpen() const { return document_ != nullptr; }
  int32_t GetCount() const { return count_; }
  const std::vector<uint32_t>& GetIds() const { return ids_; }
  // Items 3, 4 and 5 by index 0, 1, 2.
  const std::vector<uint32_t>& GetValues(int index) const { return values_[index]; }
  double GetValue200() const { return value200_; }
  double GetValue224() const { return value224_; }
  const std::vector<InkCodeEntry>& GetInkCodes() const { return inkCodes_; }

 private:
  uint32_t StoreArray(std::vector<uint32_t>* array, uint32_t size, const void* data);
  // The number of leading ids that may be searched.
  size_t SearchableIds() const;
  // Reads the 64-bit float at the id position from an item 8 or 9 array.
  uint32_t FloatAt(uint32_t size, const void* data, size_t position, double* value) const;
  // Refuses a duty-limit run that could not run safely on the document's
  // table; nothing is changed.
  uint32_t CheckDutyTable();
  uint32_t SetDutyCallback(uint8_t inkCode, bool on);

  CLutDocument* document_ = nullptr;
  int32_t count_ = 0;
  std::vector<uint32_t> ids_;
  std::array<std::vector<uint32_t>, 3> values_;
  double value200_ = 0.0;
  double value224_ = 0.0;
  resfile::CDoubleGammaTables* dutyLimit_ = nullptr;
  std::vector<InkCodeEntry> inkCodes_;
  bool recording_ = false;
  uint32_t recordCount_ = 0;
  std::vector<std::array<uint32_t, kLutEditMaxChannels>> dutyRecords_;
  std::vector<uint32_t> replayCounters_;
};

}  // namespace vorn::colour

#endif
