/*
 * Cuts a page's band lines into chunks of kChunkLines lines and turns each chunk into a run of
 * tagged, big-endian commands on the spool. PostBand tops up the held lines, posts full chunks
 * straight from the caller's memory and copies what is left into the buffer; Flush posts the
 * remainder. Both go through Post to the strip writer, which compresses first and then sends.
 * held_ describes the lines waiting in buffer_, so its line count, size and data pointer must
 * change together with the buffer.
 */
#include "core/pipeline/q3_page.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "vorn_result.h"

namespace vorn::core {

namespace {

void Put16(uint8_t*& p, uint32_t v) {
  *p++ = static_cast<uint8_t>(v >> 8);
  *p++ = static_cast<uint8_t>(v);
}
void Put32(uint8_t*& p, uint32_t v) {
  // Put16 writes only the low 16 bits of its argument, so no mask is needed: 0x00012345 goes out
  // as 00 01 23 45.
  Put16(p, v >> 16);
  Put16(p, v);
}
void PutText(uint8_t*& p, const char* text) {
  const size_t n = std::strlen(text);
  std::memcpy(p, text, n);
  p += n;
}

// Both sizes follow from the fields written below: 8 bytes of prefix, length and name, then 44 or
// 14 bytes of fields. A new field changes the size here and the length written there.
constexpr uint32_t kImageCommandBytes = 52;
constexpr uint32_t kDataHeadBytes = 22;

void DataHead(uint8_t* out, uint16_t end, uint32_t size) {
  uint8_t* p = out;
  *p++ = 0x1B;
  *p++ = 0x64;
  // The length counts what follows the four-letter name: 4 bytes each for #: and S:, 6 for +:. The
  // strip data after the head is not in it.
  Put16(p, 14);
  PutText(p, "dsnd");
  PutText(p, "#:");
  Put16(p, 0);
  PutText(p, "S:");
  Put16(p, end);
  PutText(p, "+:");
  Put32(p, size);
}

}  // namespace

// The plane is cut first, while its old line count is still there to subtract from. top and
// position move together, and k may be 0.
void CQ3BandRecord::Consume(int32_t k) {
  plane = plane.SubPlane(k, plane.lines - k);
  top += k;
  position += k;
  lineCount -= k;
  byteCount = plane.size;
}

CQ3BandRecord CQ3BandRecord::Head(int32_t k) const {
  CQ3BandRecord head = *this;
  head.plane = plane.SubPlane(0, k);
  head.lineCount = k;
  head.byteCount = head.plane.size;
  return head;
}

uint32_t CQ3StripWriter::Send(const uint8_t* data, uint32_t size) {
  if (spool_ == nullptr) return VORN_ERR_INTERNAL;
  return spool_->SendHostData(data, size) == 0 ? VORN_ERR_SPOOL : VORN_OK;
}

uint32_t CQ3StripWriter::PostStrips(const CQ3BandRecord& chunk) {
  int32_t lines = 0;
  // Compression runs before any send because the H: field carries the line count it reports.
  uint32_t result = CompressBand(*pool_, slots_, chunk.plane, &lines);
  if (result != VORN_OK) return result;

  uint8_t command[kImageCommandBytes];
  uint8_t* p = command;
  *p++ = 0x1B;
  *p++ = 0x6F;
  Put16(p, 44);
  PutText(p, "mkim");
  PutText(p, "#:");
  Put16(p, static_cast<uint16_t>(chunk.count));
  PutText(p, "D:");
  Put16(p, static_cast<uint16_t>(chunk.resolution));
  PutText(p, "X:");
  Put32(p, static_cast<uint32_t>(chunk.left));
  PutText(p, "Y:");
  Put32(p, static_cast<uint32_t>(chunk.top));
  PutText(p, "W:");
  Put32(p, static_cast<uint32_t>(chunk.areaWidth));
  PutText(p, "H:");
  Put32(p, static_cast<uint32_t>(lines));
  PutText(p, "L:");
  *p++ = static_cast<uint8_t>(chunk.lFlag);
  PutText(p, "I:");
  *p++ = static_cast<uint8_t>(chunk.iFlag);
  PutText(p, "J:");
  Put32(p, static_cast<uint32_t>(chunk.position));
  static const uint8_t kProcess[8] = {0x1B, 0x70, 0x00, 0x00, 'p', 'r', 'o', 'c'};

  result = Send(command, kImageCommandBytes);
  if (result == VORN_OK) result = Send(kProcess, sizeof kProcess);
  uint8_t head[kDataHeadBytes];
  for (int32_t i = 0; i < slots_.stripCount && result == VORN_OK; ++i) {
    if (!slots_.blocks[i] || slots_.sizes[i] == 0) continue;
    DataHead(head, 0, slots_.sizes[i]);
    result = Send(head, kDataHeadBytes);
    if (result == VORN_OK) result = Send(slots_.blocks[i].get(), slots_.sizes[i]);
    slots_.Free(i);
  }
  if (result == VORN_OK) {
    DataHead(head, 1, 0);
    result = Send(head, kDataHeadBytes);
  }
  // The loop above stops at a failed send and skips empty strips, so whatever it left is freed
  // here.
  for (int32_t i = 0; i < slots_.stripCount; ++i) slots_.Free(i);
  return result;
}

CQ3Page::CQ3Page(CSpool* spool, std::shared_ptr<platform::WorkerPool> pool)
    : writer_(new (std::nothrow) CQ3StripWriter(spool, std::move(pool))) {}

CQ3Page::~CQ3Page() {
  // No exception may leave a destructor. The spool is only borrowed and must outlive the page.
  try {
    Flush();
  } catch (...) {
  }
}

uint32_t CQ3Page::Post(const CQ3BandRecord& chunk) {
  if (!writer_) return VORN_ERR_MEMORY;
  return writer_->PostStrips(chunk);
}

void CQ3Page::Append(const CQ3BandRecord& record, int32_t lines) {
  const int64_t rowBytes = int64_t{record.plane.stride};
  uint8_t* dst = buffer_.get() + int64_t{held_.plane.lines} * rowBytes;
  const int64_t bytes = std::min<int64_t>(int64_t{lines} * rowBytes, record.plane.size);
  std::memcpy(dst, record.plane.data, static_cast<size_t>(bytes));
  if (held_.plane.lines == 0) {
    held_.top = record.top;
    held_.position = record.position;
  }
  held_.plane.lines += lines;
  held_.plane.size = static_cast<int32_t>(int64_t{held_.plane.lines} * rowBytes);
  held_.plane.mode = record.plane.mode;
  held_.lineCount += lines;
  held_.byteCount = held_.plane.size;
  held_.count = record.count;
  held_.resolution = record.resolution;
  held_.left = record.left;
  held_.areaWidth = record.areaWidth;
  held_.lFlag = record.lFlag;
  held_.iFlag = record.iFlag;
}

uint32_t CQ3Page::PostBand(const CQ3BandRecord& record) {
  if (record.plane.lines < 1 || record.plane.data == nullptr || record.plane.stride < 1) return VORN_ERR_PARAM;
  uint32_t result = VORN_OK;
  const bool sameShape = buffer_ && held_.plane.stride == record.plane.stride && held_.plane.width == record.plane.width &&
                         held_.plane.mode == record.plane.mode && held_.plane.planes == record.plane.planes;
  // Lines held from position 100, 20 of them, are continued only by a record at position 120.
  if (held_.plane.lines > 0 && (!sameShape || record.position != held_.position + held_.lineCount)) {
    if ((result = Flush()) != VORN_OK) return result;
  }
  // The buffer stays allocated after a full chunk, so it can be empty yet sized for another
  // stride.
  if (buffer_ && !sameShape && held_.plane.lines == 0) {
    buffer_.reset();
  }
  if (!buffer_) {
    bufferBytes_ = int64_t{kChunkLines} * record.plane.stride;
    buffer_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bufferBytes_)]);
    if (!buffer_) return VORN_ERR_MEMORY;
    held_ = record;
    held_.plane.data = buffer_.get();
    held_.plane.lines = 0;
    held_.plane.size = 0;
    held_.lineCount = 0;
    held_.byteCount = 0;
  }
  int32_t n = 0;
  // With 64-line chunks and 20 lines held, a band of 150 gives 44 to the buffer, which completes a
  // chunk; of the other 106, 64 are posted without a copy and 42 are held. With nothing held, a
  // band of at least one chunk skips this copy.
  if (!(held_.plane.lines == 0 && record.plane.lines >= kChunkLines)) {
    n = std::min(kChunkLines - held_.plane.lines, record.plane.lines);
    Append(record, n);
  }
  CQ3BandRecord rest = record;
  rest.Consume(n);
  while (held_.plane.lines >= kChunkLines) {
    if ((result = Post(held_.Head(kChunkLines))) != VORN_OK) return result;
    held_.Consume(kChunkLines);
    held_.plane.data = buffer_.get();  // a full chunk leaves no lines behind
  }
  while (rest.plane.lines >= kChunkLines) {
    if ((result = Post(rest.Head(kChunkLines))) != VORN_OK) return result;
    rest.Consume(kChunkLines);
  }
  if (held_.plane.lines == 0 && rest.plane.lines > 0) {
    held_ = rest;
    held_.plane.lines = 0;
    held_.plane.size = 0;
    held_.plane.data = buffer_.get();
    held_.lineCount = 0;
    held_.byteCount = 0;
    Append(rest, rest.plane.lines);
  }
  return VORN_OK;
}

uint32_t CQ3Page::Flush() {
  // A failed post returns before Consume, so the unsent lines and the buffer stay for a later
  // Flush.
  while (held_.plane.lines > 0) {
    const int32_t n = std::min(held_.plane.lines, kChunkLines);
    const uint32_t result = Post(held_.Head(n));
    if (result != VORN_OK) return result;
    held_.Consume(n);
  }
  buffer_.reset();
  held_.plane.data = nullptr;
  held_.plane.size = 0;
  return VORN_OK;
}

}  // namespace vorn::core
