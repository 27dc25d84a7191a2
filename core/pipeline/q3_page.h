// The page object of the page-command output: it gathers the band lines of
// a page into chunks of 64 lines and posts each chunk through its strip
// writer as an image command, a process command, one data command per
// strip block and the end head.
#ifndef VORN_CORE_PIPELINE_Q3_PAGE_H
#define VORN_CORE_PIPELINE_Q3_PAGE_H

#include <cstdint>
#include <memory>

#include "common/platform/worker_pool.h"
#include "core/pipeline/raster_plane.h"
#include "core/pipeline/spool.h"
#include "core/pipeline/strip_compressor.h"

namespace vorn::core {

// One band image, or a run of lines of one, with its image fields.
struct CQ3BandRecord {
  CRasterPlane plane;
  int32_t count = 0;       // "#:"
  int32_t resolution = 0;  // "D:"
  int32_t left = 0;        // "X:"
  int32_t top = 0;         // "Y:"
  int32_t areaWidth = 0;   // "W:"
  int32_t lineCount = 0;
  int32_t byteCount = 0;
  int32_t lFlag = 1;  // "L:"
  int32_t iFlag = 0;  // "I:"
  int32_t position = 0;  // "J:"

  // Drops the first k lines.
  void Consume(int32_t k);
  // The first k lines as a record of their own.
  CQ3BandRecord Head(int32_t k) const;
};

class CQ3StripWriter {
 public:
  // The strips are coded on pool's threads.
  CQ3StripWriter(CSpool* spool, std::shared_ptr<platform::WorkerPool> pool)
      : spool_(spool), pool_(std::move(pool)) {}

  void SetThreadCount(int32_t n) { slots_.threadCount = n < 1 ? 1 : n; }
  int32_t threadCount() const { return slots_.threadCount; }
  void SetEncoderFlag() { slots_.encoderFlag = 1; }
  uint8_t encoderFlag() const { return slots_.encoderFlag; }

  // Compresses the first min(lines, 64) lines of chunk and sends them. A
  // failed compression sends nothing; a send the host refuses stops the
  // chunk with 0x0D000000.
  uint32_t PostStrips(const CQ3BandRecord& chunk);

 private:
  uint32_t Send(const uint8_t* data, uint32_t size);

  CSpool* spool_;
  std::shared_ptr<platform::WorkerPool> pool_;
  StripSlots slots_;
};

class CQ3Page {
 public:
  CQ3Page(CSpool* spool, std::shared_ptr<platform::WorkerPool> pool);
  // Posts what it holds (the result is lost) and frees the chunk buffer.
  ~CQ3Page();
  CQ3Page(const CQ3Page&) = delete;
  CQ3Page& operator=(const CQ3Page&) = delete;

  CQ3StripWriter* writer() { return writer_.get(); }
  const CQ3BandRecord& held() const { return held_; }

  // Takes a band's lines: full chunks go out at once, the rest is held. A
  // band that does not continue the held lines, or whose stride, width or
  // mode differ from them, flushes them first.
  uint32_t PostBand(const CQ3BandRecord& record);
  // Posts every held line, in chunks of 64, and frees the chunk buffer.
  uint32_t Flush();

 private:
  uint32_t Post(const CQ3BandRecord& chunk);
  void Append(const CQ3BandRecord& record, int32_t lines);

  // Sends through the strip writer, which holds the spool.
  std::unique_ptr<CQ3StripWriter> writer_;
  std::unique_ptr<uint8_t[]> buffer_;
  int64_t bufferBytes_ = 0;
  CQ3BandRecord held_;
};

}  // namespace vorn::core

#endif
