/*
 * Describes band output memory through records and turns plane, head and line numbers into
 * pointers that stay inside the buffer. Resize gives each layer its lists, which StampLines and
 * GroupView then work on. RecordView derives the strides from a record, and the view's At and Fits
 * check them against the buffer's size.
 */
#include "core/pipeline/band_output_set.h"

#include <new>
#include <stdexcept>

#include "vorn_result.h"

namespace vorn::core {

uint8_t* CBandView::At(int32_t plane, int32_t head, int64_t line, int64_t bytes) const {
  if (buffer.data == nullptr || origin == nullptr || plane < 0 || plane >= planes || head < 0 || head >= heads ||
      line < 0 || line >= lines || bytes < 0 || lineBytes < 0 || planeStride < 0 || headStride < 0) {
    return nullptr;
  }
  const auto start = reinterpret_cast<uintptr_t>(buffer.data);
  const auto at = reinterpret_cast<uintptr_t>(origin);
  if (at < start || buffer.size < 0) return nullptr;
  int64_t offset = 0, part = 0;
  if (__builtin_sub_overflow(at, start, &offset) || __builtin_mul_overflow(int64_t{plane}, planeStride, &part) ||
      __builtin_add_overflow(offset, part, &offset) || __builtin_mul_overflow(int64_t{head}, headStride, &part) ||
      __builtin_add_overflow(offset, part, &offset) || __builtin_mul_overflow(line, lineBytes, &part) ||
      __builtin_add_overflow(offset, part, &offset)) {
    return nullptr;
  }
  // Subtracting avoids the overflow that offset + bytes could cause.
  if (offset > buffer.size || bytes > buffer.size - offset) return nullptr;
  return buffer.data + offset;
}

bool CBandView::Fits() const {
  // An empty view fits even without a buffer.
  if (planes < 1 || lines < 1 || heads < 1) return true;
  // Strides are not negative where At answers: the first and the last line
  // bound every other.
  return At(0, 0, 0, lineBytes) != nullptr && At(planes - 1, heads - 1, lines - 1, lineBytes) != nullptr;
}

CBandView RecordView(const HT_DO_OUTPUT& record, int32_t lines, const CBandBuffer& buffer) {
  CBandView v;
  v.buffer = buffer;
  v.origin = record.outputData;
  v.lines = lines;
  v.planes = record.inkNum;
  // outputLineSize spans all inks of a line: 3000 bytes with 3 inks give 1000 per plane.
  v.lineBytes = record.inkNum > 0 ? record.outputLineSize / record.inkNum : 0;
  v.planeStride = record.inkOffset;
  v.heads = record.outputHeadNum > 1 ? record.outputHeadNum : 1;
  // Widened first so the product is formed in 64 bits.
  v.headStride = int64_t{record.bufferHeight} * record.outputLineSize;
  return v;
}

CBandView CLayerOutput::GroupView(size_t j, int32_t lines) const {
  if (j >= groupRecords.size() || j >= groupBuffers.size()) return CBandView{};
  return RecordView(groupRecords[j], lines, groupBuffers[j]);
}

void CLayerOutput::StampLines(int32_t first, int32_t count) {
  for (HT_DO_OUTPUT& r : convRecords) {
    r.vPos = first;
    r.outputLineNum = count;
  }
  for (HT_DO_OUTPUT& r : groupRecords) {
    r.vPos = first;
    r.outputLineNum = count;
  }
}

uint32_t CBandOutputSet::Resize(int32_t conversionCount, int32_t groupCount, int32_t layerCount) {
  if (conversionCount < 0 || groupCount < 0 || layerCount < 0) return VORN_ERR_PARAM;
  // Success thus leaves at least one layer.
  if (layerCount == 0) layerCount = 1;
  try {
    // In place: a set that already has the shape allocates nothing.
    layers.resize(static_cast<size_t>(layerCount));
    // Existing elements keep their values; only added ones start blank.
    for (CLayerOutput& layer : layers) {
      layer.convRecords.resize(static_cast<size_t>(conversionCount), HT_DO_OUTPUT{});
      layer.groupRecords.resize(static_cast<size_t>(groupCount), HT_DO_OUTPUT{});
      layer.groupPlanes.resize(static_cast<size_t>(groupCount), nullptr);
      layer.groupBuffers.resize(static_cast<size_t>(groupCount), CBandBuffer{});
    }
  } catch (const std::bad_alloc&) {
    return VORN_ERR_MEMORY;
  } catch (const std::length_error&) {
    return VORN_ERR_MEMORY;
  }
  return VORN_OK;
}

}  // namespace vorn::core
