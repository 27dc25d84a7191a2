/*
 * Runs each channel's callback over a LUT's grid nodes and replaces that channel's value with the
 * result. Init binds a borrowed ink table, which must stay valid until Clear or the next Init. Run
 * edits a private copy of the reader's values and hands it back in one call at the end, so a
 * failing callback leaves the reader's table untouched.
 */
#include "halftone/colour/channel_pass.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "halftone/colour/lut_reader.h"

namespace vorn::colour {

// The members are set only after both checks, so a failed Init keeps an earlier binding.
uint32_t CChannelPass::Init(const LutInkEntry* inkTable, uint32_t entryCount, void* context) {
  if (inkTable == nullptr) return kChannelPassErrNoCallback;
  bool any = false;
  for (uint32_t e = 0; e < entryCount && !any; ++e) any = inkTable[e].callback != nullptr;
  if (!any) return kChannelPassErrNoCallback;
  inkTable_ = inkTable;
  entryCount_ = entryCount;
  context_ = context;
  return 0;
}

void CChannelPass::Clear() {
  inkTable_ = nullptr;
  entryCount_ = 0;
  context_ = nullptr;
}

uint32_t CChannelPass::Run(CLutReader* reader) {
  if (inkTable_ == nullptr || reader == nullptr) return kChannelPassErrRefused;
  const int32_t inputs = reader->GetInputCount();
  const int32_t outputs = reader->GetOutputCount();
  // A row holds one value per ink-table entry.
  if (inputs < 1 || outputs < 1 || static_cast<uint32_t>(outputs) != entryCount_) return kChannelPassErrRefused;

  // Grid sizes and the output count come from the resource: the work array's
  // size is computed in 64 bits and refused when it overflows.
  uint64_t nodes = 1;
  // Three axes of 17 give 4913 nodes, and with 4 outputs 19652 values. An axis of size 0 gives no
  // nodes, so no callback runs, yet SetTableValues is still called.
  for (int32_t axis = 0; axis < inputs; ++axis) {
    const int32_t grid = reader->GetGridSize(axis);
    if (grid < 0) return kChannelPassErrRefused;
    if (__builtin_mul_overflow(nodes, static_cast<uint64_t>(grid), &nodes)) return kChannelPassErrMemory;
  }
  const uint8_t* inkCodes = reader->GetOutputInkCodes();
  const uint32_t* values = reader->GetTableValues();
  if (inkCodes == nullptr || values == nullptr) return kChannelPassErrRefused;
  uint64_t count = 0;
  if (__builtin_mul_overflow(nodes, static_cast<uint64_t>(outputs), &count) ||
      count > std::numeric_limits<size_t>::max() / sizeof(uint32_t)) {
    return kChannelPassErrMemory;
  }
  std::unique_ptr<uint32_t[]> work(new (std::nothrow) uint32_t[count > 0 ? count : 1]);
  if (work == nullptr) return kChannelPassErrMemory;
  std::memcpy(work.get(), values, count * sizeof(uint32_t));

  const auto width = static_cast<uint32_t>(outputs);
  for (uint64_t node = 0; node < nodes; ++node) {
    // With 4 outputs, node 3 starts at value 12.
    uint32_t* row = work.get() + node * width;
    for (uint32_t e = 0; e < entryCount_; ++e) {
      const LutInkEntry& entry = inkTable_[e];
      // A channel without a callback keeps its value, which the other callbacks still see in the
      // row.
      if (entry.callback == nullptr) continue;
      uint32_t result = 0;
      if (entry.callback(entry.inkCode, width, inkCodes, row, &result, context_) != 0) return kChannelPassErrRefused;
      row[e] = result;  // later entries of this node see the new value
    }
  }
  return reader->SetTableValues(work.get()) == 1 ? 0 : kChannelPassErrRefused;
}

}  // namespace vorn::colour
