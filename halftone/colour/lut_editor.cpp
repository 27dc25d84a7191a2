/*
 * Rebuilds a colour table through the LUT document's command layer and answers in module result
 * codes. SetItem and SetInkCodes only gather settings; the work happens in GetOutput's size query,
 * which runs the profile step first and the duty-limit step second, and a later call with a buffer
 * just copies the result. The duty-limit step drives one callback through two passes, with
 * recording_ deciding whether ChannelValue limits a node and appends a record or hands a recorded
 * value back. Both passes must visit the nodes in the same order, because a record is found again
 * only by counting calls.
 */
#include "halftone/colour/lut_editor.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "halftone/colour/lut_reader.h"
#include "vorn_result.h"

namespace vorn::colour {

namespace {

struct CodeRow {
  uint32_t documentCode;
  uint32_t result;
};

// Several document codes share one result, so the translation cannot be undone. Code that must
// tell kLutDocErrMissing from other failures has to test the document code before mapping it.
constexpr CodeRow kEditCodes[] = {
    {kLutDocOk, VORN_OK},
    {kLutDocErrInternal, VORN_ERR_INTERNAL},
    {kLutDocErrMemory, VORN_ERR_MEMORY},
    {kLutDocErrNull, VORN_ERR_BUFFER_SMALL},
    {kLutDocErrData, VORN_ERR_RESOURCE},
    {kLutDocErrSize, VORN_ERR_BUFFER_SMALL},
    {kLutDocErrInkCode, VORN_ERR_RESOURCE},
    {kLutDocErrCommand, VORN_ERR_PARAM_NOT_SUPPORT},
    {kLutDocErrProfile, VORN_ERR_RESOURCE},
    {kLutDocErrMissing, VORN_ERR_PARAM},
};

// Position of the first channel that carries the ink code; count when none.
uint32_t FindChannel(uint32_t inkCode, uint32_t count, const uint8_t* inkCodes) {
  for (uint32_t i = 0; i < count; ++i) {
    if (inkCodes[i] == inkCode) return i;
  }
  return count;
}

// The item's bytes, or its document code.
uint32_t ReadItem(CLutDocument* document, uint32_t code, std::vector<uint8_t>* bytes) {
  // The document wants the exact item size when it copies, so the first call asks for the size and
  // the second fetches the bytes.
  uint32_t size = 0;
  if (const uint32_t rc = LutDocGetData(document, code, &size, nullptr); rc != kLutDocOk) return rc;
  try {
    bytes->resize(size);
  } catch (const std::bad_alloc&) {
    return kLutDocErrMemory;
  }
  // For an empty item data() may be null, which makes this a second size query; the result is an
  // empty vector either way.
  return LutDocGetData(document, code, &size, bytes->data());
}

// Asks for the size alone, so nothing is copied. Any failure counts as absent, not just
// kLutDocErrMissing.
bool HasItem(CLutDocument* document, uint32_t code) {
  uint32_t size = 0;
  return LutDocGetData(document, code, &size, nullptr) == kLutDocOk;
}

}  // namespace

uint32_t MapEditError(uint32_t documentCode) {
  for (const CodeRow& row : kEditCodes) {
    if (row.documentCode == documentCode) return row.result;
  }
  // A document code without a row ends up here, so a new kLutDoc code needs its own row to be told
  // apart from an internal error.
  return VORN_ERR_INTERNAL;
}

CLutEditor::~CLutEditor() { Clear(); }

// The document receives this editor's address as callback context, so the editor must stay where
// it is while the document is open. Settings made earlier, such as ids and ink codes, survive a
// reopening.
uint32_t CLutEditor::Open(const uint8_t* blob, uint32_t size) {
  if (document_ != nullptr) LutDocClose(&document_);
  return MapEditError(LutDocOpen(&document_, size, blob, this));
}

uint32_t CLutEditor::SetInkCodes(int32_t n, const uint32_t* values, const uint8_t* codes) {
  if (n < 0) return VORN_ERR_PARAM;
  if (n > 0 && (values == nullptr || codes == nullptr)) return VORN_ERR_PARAM_NOT_SUPPORT;
  try {
    // The table is built aside and swapped in last, so a failed allocation keeps the old one. Its
    // order and length matter later: entry 0 triggers the recording pass, and the length sets how
    // many replay counters exist.
    std::vector<InkCodeEntry> table(static_cast<size_t>(n));
    for (size_t i = 0; i < table.size(); ++i) table[i] = {values[i], codes[i]};
    inkCodes_.swap(table);
  } catch (const std::bad_alloc&) {
    return VORN_ERR_MEMORY;
  }
  return VORN_OK;
}

uint32_t CLutEditor::StoreArray(std::vector<uint32_t>* array, uint32_t size, const void* data) {
  // The count must be set through kLutEditCount before any array. The size must match exactly, so
  // a count of 4 takes 16 bytes and nothing else; the 64-bit product cannot wrap for large counts.
  if (count_ <= 0 || uint64_t{size} != uint64_t(count_) * 4) return VORN_ERR_BUFFER_SMALL;
  if (data == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
  try {
    std::vector<uint32_t> copy(static_cast<size_t>(count_));
    std::memcpy(copy.data(), data, size);
    array->swap(copy);
  } catch (const std::bad_alloc&) {
    return VORN_ERR_MEMORY;
  }
  return VORN_OK;
}

// The count can change after the ids were stored, so the smaller of the two bounds the search: 4
// ids with a count of 6 give 4, and a negative count gives 0.
size_t CLutEditor::SearchableIds() const { return std::min(ids_.size(), static_cast<size_t>(std::max(count_, 0))); }

uint32_t CLutEditor::FloatAt(uint32_t size, const void* data, size_t position, double* value) const {
  if (data == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
  // The array must cover the full count even though one element is read. With a count of 4 and
  // position 2 it needs 32 bytes and bytes 16 to 23 are read; with a count of 0 and position 0 it
  // still needs 8.
  const uint64_t needed = std::max<uint64_t>(static_cast<uint64_t>(std::max(count_, 0)), position + 1) * 8;
  if (size < needed) return VORN_ERR_BUFFER_SMALL;
  // Copied bytewise because the caller's buffer need not be aligned for a double.
  std::memcpy(value, static_cast<const uint8_t*>(data) + position * 8, sizeof(double));
  return VORN_OK;
}

uint32_t CLutEditor::SetItem(uint32_t item, uint32_t size, const void* data) {
  if (document_ == nullptr) return VORN_ERR_PARAM;
  switch (item) {
    case kLutEditTable:
      if (data == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
      return MapEditError(LutDocSetData(document_, LUTDOC_DATA, 0, size, data));
    case kLutEditIgnored:
      return VORN_OK;
    case kLutEditProfile:
      // A null pointer is accepted without effect here, while the document would take it as a
      // request to remove its profile data.
      if (data == nullptr) return VORN_OK;
      return MapEditError(LutDocSetData(document_, LUTDOC_PROFILE_DATA, 0, size, data));
    case kLutEditValuesA:
    case kLutEditValuesB:
    case kLutEditValuesC:
      // Relies on the three item numbers being consecutive: item 4 lands in values_[1].
      return StoreArray(&values_[item - kLutEditValuesA], size, data);
    case kLutEditIds:
      return StoreArray(&ids_, size, data);
    case kLutEditCount:
      if (data == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
      if (size < sizeof(int32_t)) return VORN_ERR_BUFFER_SMALL;
      // Stored as given, negative values included, so each user of count_ has to reject or clamp
      // it. Arrays stored earlier keep their length.
      std::memcpy(&count_, data, sizeof(int32_t));
      return VORN_OK;
    case kLutEditValue200: {
      const size_t n = SearchableIds();
      const size_t position = std::find(ids_.begin(), ids_.begin() + n, 200u) - ids_.begin();
      double value = 0.0;
      // The place of id 200 is also the index into the caller's floats: ids 100, 200, 224 give
      // position 1. When the id is absent the buffer is still checked at position 0, so a bad
      // buffer is reported ahead of the missing id.
      if (const uint32_t rc = FloatAt(size, data, position == n ? 0 : position, &value); rc != VORN_OK) return rc;
      if (position == n) return VORN_ERR_PARAM;
      value200_ = value;
      return VORN_OK;
    }
    case kLutEditValue224: {
      const size_t n = SearchableIds();
      size_t position = std::find(ids_.begin(), ids_.begin() + n, 224u) - ids_.begin();
      // Unlike item 8, a missing id is no error here; the first float is read instead.
      if (position == n) position = 0;
      double value = 0.0;
      if (const uint32_t rc = FloatAt(size, data, position, &value); rc != VORN_OK) return rc;
      if (value == 0.0) value224_ = 5.0;  // either sign; NaN compares unequal
      return VORN_OK;
    }
    case kLutEditDutyLimit:
      // The data pointer is the object itself and size is not looked at. It must outlive the runs
      // that use it, and null switches the duty-limit run off. The const is cast away because the
      // recording pass resets the object's maxima.
      dutyLimit_ = static_cast<resfile::CDoubleGammaTables*>(const_cast<void*>(data));
      return VORN_OK;
    default:
      return VORN_ERR_PARAM;
  }
}

uint32_t CLutEditor::GetOutput(int32_t item, uint32_t* size, void* buffer) {
  if (document_ == nullptr) return VORN_ERR_PARAM;
  if (item != static_cast<int32_t>(kLutEditTable)) {
    // Items 1 to 6, 8 and 9 can be set but not read. Items 7 and 10 get the same answer as an
    // unknown number.
    const bool unreadable = (item >= 1 && item <= 6) || item == 8 || item == 9;
    return unreadable ? VORN_ERR_PARAM_NOT_SUPPORT : VORN_ERR_PARAM;
  }
  if (size == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;

  // Copying never starts a run, so the size query has to come first; otherwise the caller receives
  // whatever output or stored blob exists.
  if (buffer != nullptr) {
    // Only an absent output falls back to the stored blob: a failed copy of
    // a rebuilt table must not pass for an unchanged one.
    uint32_t rc = LutDocGetData(document_, LUTDOC_OUTPUT, size, buffer);
    if (rc == kLutDocErrMissing) rc = LutDocGetData(document_, LUTDOC_DATA, size, buffer);
    return MapEditError(rc);
  }

  *size = 0;
  // The profile run goes first so that the limiter sees the converted values. Each run overwrites
  // *size, which leaves the size from the last one.
  if (HasItem(document_, LUTDOC_PROFILE_DATA)) {
    if (const uint32_t rc = RunProfile(size); rc != VORN_OK) return rc;
  }
  if (dutyLimit_ != nullptr) {
    if (const uint32_t rc = RunDutyLimit(size); rc != VORN_OK) return rc;
  }
  return VORN_OK;
}

// Closes the document only; ids, values and ink codes stay, unlike after Clear.
uint32_t CLutEditor::Close() { return MapEditError(LutDocClose(&document_)); }

void CLutEditor::Clear() {
  if (document_ != nullptr) LutDocClose(&document_);
  document_ = nullptr;
  // Swapping with an empty temporary releases the memory, which clear() alone need not do.
  std::vector<uint32_t>().swap(ids_);
  for (std::vector<uint32_t>& values : values_) std::vector<uint32_t>().swap(values);
  std::vector<InkCodeEntry>().swap(inkCodes_);
  count_ = 0;
  value200_ = 0.0;
  value224_ = 0.0;
  recording_ = false;
  recordCount_ = 0;
  std::vector<std::array<uint32_t, kLutEditMaxChannels>>().swap(dutyRecords_);
  std::vector<uint32_t>().swap(replayCounters_);
}

uint32_t CLutEditor::RunProfile(uint32_t* size) {
  uint32_t profileSize = 0;
  // Only the success of this query matters; the profile size itself is not used.
  if (LutDocGetData(document_, LUTDOC_PROFILE_DATA, &profileSize, nullptr) != kLutDocOk) return VORN_ERR_PARAM;
  if (const uint32_t rc = LutDocProcess(document_, kLutDocProfilePass); rc != kLutDocOk) {
    *size = 0;
    return MapEditError(rc);
  }
  return MapEditError(LutDocGetData(document_, LUTDOC_OUTPUT, size, nullptr));
}

// A process call starts from the stored blob and not from the output, so without this step a
// second run would discard the first one's result.
uint32_t CLutEditor::CommitOutput() {
  if (!HasItem(document_, LUTDOC_OUTPUT)) return VORN_OK;
  std::vector<uint8_t> output;
  if (const uint32_t rc = ReadItem(document_, LUTDOC_OUTPUT, &output); rc != kLutDocOk) return MapEditError(rc);
  return MapEditError(
      LutDocSetData(document_, LUTDOC_DATA, 0, static_cast<uint32_t>(output.size()), output.data()));
}

// Returns a document code, unlike most methods here, so callers must map it before passing it on.
uint32_t CLutEditor::SetDutyCallback(uint8_t inkCode, bool on) {
  const LutChannelCallback callback = on ? &CLutEditor::DutyChannelCallback : nullptr;
  return LutDocSetData(document_, LUTDOC_CHANNEL_CALLBACK, inkCode, sizeof(LutChannelCallback),
                       reinterpret_cast<const void*>(callback));
}

uint32_t CLutEditor::CheckDutyTable() {
  if (inkCodes_.empty()) return VORN_ERR_PARAM;
  // The run limits the output of an earlier run when there is one.
  std::vector<uint8_t> blob;
  uint32_t rc = ReadItem(document_, LUTDOC_OUTPUT, &blob);
  if (rc == kLutDocErrMissing) rc = ReadItem(document_, LUTDOC_DATA, &blob);
  if (rc != kLutDocOk) return MapEditError(rc);
  CLutReader reader;
  if (const uint32_t parsed = ParseLutBlob(blob.data(), static_cast<uint32_t>(blob.size()), &reader);
      parsed != kLutDocOk) {
    return MapEditError(parsed);
  }
  // The limiter reads 256-entry duty tables: 8-bit values only.
  if (reader.GetKind() != kLutKindNarrow) return VORN_ERR_PARAM;
  const int32_t outputs = reader.GetOutputCount();
  const uint8_t* codes = reader.GetOutputInkCodes();
  if (outputs < 1 || codes == nullptr) return VORN_ERR_RESOURCE;
  const auto channels = static_cast<uint32_t>(outputs);
  // A record has 16 slots and the limiter handles ink_count() inks, so a 17-output table is
  // refused whatever the limiter supports.
  if (channels > kLutEditMaxChannels || channels > dutyLimit_->ink_count()) return VORN_ERR_PARAM;
  // Each replayed channel reads the replay counter of its position.
  for (const InkCodeEntry& entry : inkCodes_) {
    if (entry.inkCode == kLutEditKeptInkCode) continue;
    const uint32_t position = FindChannel(entry.inkCode, channels, codes);
    // Counters are indexed by channel position but there are only as many as ink entries. With 2
    // entries, an ink on channel 3 would need counter 3 and is refused.
    if (position < channels && position >= inkCodes_.size()) return VORN_ERR_PARAM;
  }
  return VORN_OK;
}

uint32_t CLutEditor::RunDutyLimit(uint32_t* size) {
  if (dutyLimit_ == nullptr) return VORN_ERR_PARAM;
  // Must precede the recording pass, which already overwrites the stored blob.
  if (const uint32_t rc = CheckDutyTable(); rc != VORN_OK) return rc;
  if (const uint32_t rc = RecordDutyPass(); rc != VORN_OK) return rc;
  if (const uint32_t rc = ReplayDutyPass(); rc != VORN_OK) return rc;
  return MapEditError(LutDocGetData(document_, LUTDOC_OUTPUT, size, nullptr));
}

uint32_t CLutEditor::RecordDutyPass() {
  if (dutyLimit_ == nullptr || inkCodes_.empty()) return VORN_ERR_PARAM;
  dutyLimit_->ResetDutyMaxima();
  // Must be set before the process call, since ChannelValue reads it on each callback.
  recording_ = true;
  dutyRecords_.clear();
  recordCount_ = 0;
  if (const uint32_t rc = CommitOutput(); rc != VORN_OK) return rc;
  // One callback per node is enough to see every node's channels.
  if (const uint32_t rc = SetDutyCallback(inkCodes_[0].inkCode, true); rc != kLutDocOk) return MapEditError(rc);
  if (const uint32_t rc = LutDocProcess(document_, kLutDocChannelPass); rc != kLutDocOk) return MapEditError(rc);
  // Detached so that the replay attaches exactly its own channels. Entry 0 may carry the kept ink
  // code, which is harmless while recording but would be rewritten if its callback stayed.
  SetDutyCallback(inkCodes_[0].inkCode, false);
  recording_ = false;
  return VORN_OK;
}

uint32_t CLutEditor::ReplayDutyPass() {
  if (dutyRecords_.size() < recordCount_) return VORN_ERR_INTERNAL;
  try {
    replayCounters_.assign(inkCodes_.size(), 0);
  } catch (const std::bad_alloc&) {
    return VORN_ERR_MEMORY;
  }
  recording_ = false;
  if (const uint32_t rc = CommitOutput(); rc != VORN_OK) return rc;
  for (const InkCodeEntry& entry : inkCodes_) {
    // This channel gets no callback and keeps its table values, although the limiter did see them
    // in the recorded nodes.
    if (entry.inkCode == kLutEditKeptInkCode) continue;
    if (const uint32_t rc = SetDutyCallback(entry.inkCode, true); rc != kLutDocOk) return MapEditError(rc);
  }
  if (const uint32_t rc = LutDocProcess(document_, kLutDocChannelPass); rc != kLutDocOk) return MapEditError(rc);
  for (const InkCodeEntry& entry : inkCodes_) {
    if (entry.inkCode != kLutEditKeptInkCode) SetDutyCallback(entry.inkCode, false);
  }
  return VORN_OK;
}

uint32_t CLutEditor::DutyChannelCallback(uint32_t inkCode, uint32_t channelCount, const uint8_t* inkCodes,
                                         const uint32_t* values, uint32_t* result, void* context) {
  if (context == nullptr || result == nullptr) return 1;
  *result = 0;
  return static_cast<CLutEditor*>(context)->ChannelValue(inkCode, channelCount, inkCodes, values, result);
}

uint32_t CLutEditor::ChannelValue(uint32_t inkCode, uint32_t channelCount, const uint8_t* inkCodes,
                                  const uint32_t* values, uint32_t* value) {
  // A larger channel count would overrun the fixed-size record below.
  if (inkCodes == nullptr || values == nullptr || channelCount > kLutEditMaxChannels) return 1;
  const uint32_t position = FindChannel(inkCode, channelCount, inkCodes);
  if (recording_) {
    if (dutyLimit_ == nullptr) return 1;
    std::array<uint32_t, kLutEditMaxChannels> record{};
    if (dutyLimit_->LimitInkDuty(static_cast<int32_t>(channelCount), values, record.data(), nullptr) != 0) return 1;
    ++recordCount_;
    try {
      dutyRecords_.push_back(record);
    } catch (const std::bad_alloc&) {
      return 1;
    }
    // Recording leaves the table as it is.
    *value = position < channelCount ? values[position] : 0;
    return 0;
  }
  if (position == channelCount) {
    *value = 0;
    return 0;
  }
  if (position >= replayCounters_.size()) return 1;
  // Each channel counts its own calls, since a node calls once per attached channel. On the second
  // node, channel 2 finds 1 here and takes dutyRecords_[1][2], whatever channel 0 has done.
  // Limiting again at this point would not work, because values already holds replacements for
  // earlier channels.
  const uint32_t k = replayCounters_[position];
  if (k >= dutyRecords_.size()) return 1;
  *value = dutyRecords_[k][position];
  ++replayCounters_[position];
  return 0;
}

}  // namespace vorn::colour
