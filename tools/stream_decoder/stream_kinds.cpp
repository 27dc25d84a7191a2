/*
 * Sorts a host file into one of five stream kinds, from its spool type or its bytes, and runs that
 * kind's decoder on it. Both ways in start with PrepareFile, which settles the kind, unwraps
 * tagged blocks and finds the inks of a line; DecodePage follows only if that left ok true.
 * DecodeHostOutput calls DecodePage once with no page start. HostPages::Next calls it page by page
 * and carries the end offset and the pixels spent into the next start. For tagged blocks these
 * offsets count in the joined bytes, while errors and commands are given at file offsets.
 */
#include "tools/stream_decoder/stream_kinds.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "tools/stream_decoder/line_records.h"

namespace vorn::tools {

namespace {

// The tags of the core's spool.
constexpr uint32_t kTags[] = {100, 200, 210, 220, 221};

// Reads low byte first whatever the machine's byte order or the alignment of p: 64 00 00 00 gives
// 100. The caller must have checked that four bytes are there.
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool IsTag(uint32_t tag) { return std::find(std::begin(kTags), std::end(kTags), tag) != std::end(kTags); }

// Where the leading command records end: ESC ( c nL nH and n bytes, and
// ESC ( L with a 32-bit count and its table image.
size_t LeadingRecordsEnd(const uint8_t* data, size_t size) {
  size_t at = 0;
  // The subtraction cannot wrap: at moves only past records that were found to fit, so it stays at
  // or below size.
  while (size - at >= 5 && data[at] == 0x1B && data[at + 1] == 0x28) {
    const bool table = data[at + 2] == 'L';
    // The head of ESC ( L is two bytes longer than the loop condition has checked.
    if (table && size - at < 7) break;
    const size_t head = table ? 7 : 5;
    const size_t n = table ? Le32(data + at + 3) : size_t{data[at + 3]} | size_t{data[at + 4]} << 8;
    // A record cut short is not skipped. The result then points at its ESC, which matches neither
    // test in DetectStreamKind, so the stream counts as a printer stream.
    if (n > size - at - head) break;
    at += head + n;
  }
  return at;
}

}  // namespace

// On false *kind keeps its old value; spool type 4 is one that gives false.
bool StreamKindOfSpoolType(int32_t spool_type, StreamKind* kind) {
  switch (spool_type) {
    case 0:
    case 7: *kind = StreamKind::kPrinter; return true;
    case 1: *kind = StreamKind::kTagged; return true;
    case 2:
    case 3: *kind = StreamKind::kCallbacks; return true;
    case 5: *kind = StreamKind::kPageCommands; return true;
    case 6: *kind = StreamKind::kLineRecords; return true;
    default: return false;
  }
}

std::string StreamKindName(StreamKind kind) {
  switch (kind) {
    case StreamKind::kPrinter: return "printer stream (spool types 0 and 7)";
    case StreamKind::kTagged: return "tagged blocks (spool type 1)";
    case StreamKind::kCallbacks: return "callback records (spool types 2 and 3)";
    case StreamKind::kPageCommands: return "page commands (spool type 5)";
    case StreamKind::kLineRecords: return "line records (spool type 6)";
  }
  return "";
}

StreamKind DetectStreamKind(const uint8_t* data, size_t size) {
  if (size == 0) return StreamKind::kPrinter;
  // Looking at the first tag spares other streams the unwrapping, which copies their bytes.
  if (size >= 8 && IsTag(Le32(data)) && UnwrapTaggedBlocks(data, size).ok) return StreamKind::kTagged;
  if (AreCallbackRecords(data, size)) return StreamKind::kCallbacks;
  const size_t at = LeadingRecordsEnd(data, size);
  static constexpr uint8_t kImage[] = {0x1B, 0x6F, 0x00, 0x2C, 'm', 'k', 'i', 'm'};
  if (size - at >= sizeof kImage && std::memcmp(data + at, kImage, sizeof kImage) == 0) {
    return StreamKind::kPageCommands;
  }
  if (size - at >= 8 && Le32(data + at) == 257 && Le32(data + at + 4) == 4) return StreamKind::kLineRecords;
  return StreamKind::kPrinter;
}

size_t TaggedBlocks::FileOffset(size_t joined_at) const {
  // The last block that starts at or before the byte.
  auto it = std::upper_bound(blocks.begin(), blocks.end(), joined_at,
                             [](size_t v, const Block& b) { return v < b.joined; });
  // The search finds the first block that starts after the byte, and the one before it holds the
  // byte. Blocks of 10 and 5 bytes have offsets 8 and 26 and joined starts 0 and 10, so byte 12
  // lies at 26 + 2 = 28. Without blocks the position comes back unchanged.
  if (it == blocks.begin()) return joined_at;
  --it;
  return it->offset + (joined_at - it->joined);
}

TaggedBlocks UnwrapTaggedBlocks(const uint8_t* data, size_t size) {
  TaggedBlocks t;
  size_t at = 0;
  while (at < size) {
    if (size - at < 8) {
      t.ok = false;
      t.error = "a block header cut short";
      t.error_offset = at;
      return t;
    }
    const uint32_t tag = Le32(data + at), n = Le32(data + at + 4);
    // n is compared with what is left after the header rather than added to at, so a huge n cannot
    // overflow the sum. Blocks taken before a failure stay in the result.
    if (!IsTag(tag) || n > size - at - 8) {
      t.ok = false;
      t.error = !IsTag(tag) ? "a block of tag " + std::to_string(tag) + ", which the core does not send"
                            : "a block of " + std::to_string(n) + " bytes cut short";
      t.error_offset = at;
      return t;
    }
    // Must come before the insert: the size of the joined bytes is still the place where this
    // block begins.
    t.blocks.push_back({tag, at + 8, t.bytes.size(), n});
    t.bytes.insert(t.bytes.end(), data + at + 8, data + at + 8 + n);
    ++t.per_tag[tag];
    at += 8 + size_t{n};
  }
  return t;
}

namespace {

// What every page of a file needs: the kind, and the tagged blocks' bytes
// or the inks of a line; *whole the failure of the whole file.
void PrepareFile(const uint8_t* data, size_t size, std::optional<StreamKind> kind, int32_t* inks, HostOutput* whole,
                 TaggedBlocks* tagged) {
  whole->detected = !kind.has_value();
  whole->kind = kind.has_value() ? *kind : DetectStreamKind(data, size);
  const auto fail_whole = [&](const std::string& error) {
    whole->ok = false;
    whole->error = error;
    whole->error_offset = 0;
    whole->error_at_offset = false;
  };
  if (whole->kind == StreamKind::kTagged) {
    *tagged = UnwrapTaggedBlocks(data, size);
    if (!tagged->ok) {
      whole->ok = false;
      whole->error = tagged->error;
      whole->error_offset = tagged->error_offset;
    }
    // Copied after a failure too, so the output still counts the blocks ahead of the bad one.
    whole->tags = tagged->per_tag;
  } else if (whole->kind == StreamKind::kLineRecords) {
    std::string why;
    // A count of 1 or more from the caller is kept. Otherwise LineRecordInks writes the count
    // through inks, and the decoding uses it from there.
    if (*inks < 1 && !LineRecordInks(data, size, inks, &why)) {
      fail_whole("cannot tell the inks of a line: " + why);
    } else if (*inks > 256) {
      fail_whole("line records of " + std::to_string(*inks) + " inks a line, more than 256");
    }
  }
}

int64_t PlanePixels(const std::vector<const DotPlane*>& planes) {
  int64_t n = 0;
  for (const DotPlane* p : planes) n += int64_t{p->width} * p->height;
  return n;
}

// Decodes into *out (its kind set, PrepareFile done) the page that starts
// at `page`, or without it the whole file as one page; where the next page
// starts to *end (the size of what the pages cut after the last) and the
// pixels the page takes of the budget to *pixels.
void DecodePage(const uint8_t* data, size_t size, const TaggedBlocks& tagged, const PageStart* page,
                const DecodeOptions& options, int32_t inks, HostOutput* out, size_t* end, int64_t* pixels) {
  *end = size;
  *pixels = 0;
  const auto fail = [&](const std::string& error, size_t offset) {
    out->ok = false;
    out->error = error;
    out->error_offset = offset;
  };
  const auto fail_whole = [&](const std::string& error) {
    fail(error, 0);
    out->error_at_offset = false;
  };
  switch (out->kind) {
    case StreamKind::kPrinter:
      out->stream = DecodeStream(data, size, options, page);
      *end = out->stream.end;
      // A failure leaves *pixels at 0 and keeps in *out what was decoded up to it.
      if (!out->stream.ok) return fail(out->stream.error, out->stream.error_offset);
      *pixels = PlanePixels(out->stream.AllPlanes());
      return;
    case StreamKind::kTagged: {
      // The budget follows the file's size, as for a printer stream.
      DecodeOptions o = options;
      const int64_t budget = PixelBudget(size, options);
      // One value for both limits pins the budget to the file's size. The joined bytes are smaller
      // by 8 bytes a block and would give a budget of their own.
      o.min_pixels = o.max_total_pixels = budget;
      const std::vector<uint8_t>& bytes = tagged.bytes;
      out->stream = DecodeStream(bytes.data(), bytes.size(), o, page);
      *end = out->stream.end;
      // Done before the test of ok, so that the commands of a failed stream point into the file
      // too. *end stays an offset in the joined bytes, since the next page starts there.
      for (Command& c : out->stream.commands) c.offset = tagged.FileOffset(c.offset);
      if (!out->stream.ok) return fail(out->stream.error, tagged.FileOffset(out->stream.error_offset));
      *pixels = PlanePixels(out->stream.AllPlanes());
      return;
    }
    case StreamKind::kCallbacks: {
      out->callbacks = DecodeCallbackRecords(data, size, options, page);
      *end = out->callbacks.end;
      if (!out->callbacks.ok) return fail(out->callbacks.error, out->callbacks.error_offset);
      for (const auto& [key, plane] : out->callbacks.planes) *pixels += int64_t{plane.width} * plane.height;
      return;
    }
    case StreamKind::kPageCommands: {
      out->page_commands = DecodePageCommands(data, size, options, page);
      *end = out->page_commands.end;
      if (!out->page_commands.ok) return fail(out->page_commands.error, out->page_commands.errorOffset);
      std::string why;
      // The assembled pixels may take only what earlier pages left of the budget. A negative count
      // is taken as 0, so it cannot raise the budget.
      const int64_t budget =
          PixelBudget(size, options) - (page != nullptr ? std::max<int64_t>(page->pixels_before, 0) : 0);
      if (!AssemblePagePixels(out->page_commands, budget, &out->pixels, &why)) return fail_whole(why);
      *pixels = int64_t{out->pixels.width} * out->pixels.height * out->pixels.components;
      return;
    }
    case StreamKind::kLineRecords: {
      DecodedLineRecords lines = DecodeLineRecords(data, size, inks, options, page);
      *end = lines.end;
      if (!lines.ok) return fail(lines.error, lines.error_offset);
      out->inks = inks;
      out->lines = lines.lines;
      out->command_records = lines.commands;
      out->header_values = lines.header_values;
      const std::set<uint32_t> distinct(lines.header_values.begin(), lines.header_values.end());
      // Values name the planes only if no two planes would share a key and each fits a byte; the
      // set is sorted, so its last value is the largest. Values 1, 2, 4 give planes 1, 2, 4.
      // Values 1, 1, 4 have two distinct ones for three planes, so the planes become 0, 1, 2; a
      // value of 300 has the same effect.
      const bool by_value = distinct.size() == lines.planes.size() && !distinct.empty() && *distinct.rbegin() < 256;
      for (size_t k = 0; k < lines.planes.size(); ++k) {
        DotPlane& plane = lines.planes[k];
        *pixels += int64_t{plane.width} * plane.height;
        plane.colour = static_cast<uint8_t>(by_value ? lines.header_values[k] : k);
        out->stream.planes.emplace(plane.colour, std::move(plane));
      }
      return;
    }
  }
}

}  // namespace

HostOutput DecodeHostOutput(const uint8_t* data, size_t size, std::optional<StreamKind> kind,
                            const DecodeOptions& options, int32_t inks) {
  HostOutput out;
  TaggedBlocks tagged;
  // Works on the local copy of inks, which holds the count found when the caller passed 0.
  PrepareFile(data, size, kind, &inks, &out, &tagged);
  if (!out.ok) return out;
  size_t end = 0;
  int64_t pixels = 0;
  DecodePage(data, size, tagged, nullptr, options, inks, &out, &end, &pixels);
  return out;
}

HostPages::HostPages(const uint8_t* data, size_t size, std::optional<StreamKind> kind, const DecodeOptions& options,
                     int32_t inks)
    : data_(data), size_(size), options_(options), inks_(inks) {
  // failure_ takes the result even when nothing failed: the kind, the detected flag and the tags
  // of later pages come from it.
  PrepareFile(data, size, kind, &inks_, &failure_, &tagged_);
  kind_ = failure_.kind;
  detected_ = failure_.detected;
}

bool HostPages::Next(HostOutput* page) {
  if (done_) return false;
  // A failure of the whole file is handed out once, as the only page.
  if (!failure_.ok) {
    *page = failure_;
    done_ = true;
    return true;
  }
  // at_ counts in the joined bytes for tagged blocks, so the end must be measured there as well.
  const size_t cut = kind_ == StreamKind::kTagged ? tagged_.bytes.size() : size_;
  // started_ lets an empty file through once, where at_ and cut are both 0.
  if (started_ && at_ >= cut) {
    done_ = true;
    return false;
  }
  started_ = true;
  *page = HostOutput{};
  page->kind = kind_;
  page->detected = detected_;
  page->tags = failure_.tags;
  size_t end = 0;
  int64_t pixels = 0;
  const PageStart start{at_, pixels_};
  DecodePage(data_, size_, tagged_, &start, options_, inks_, page, &end, &pixels);
  // Every page moves on; one that could not would be the last.
  done_ = !page->ok || end <= at_;
  at_ = end;
  // Reaches the next DecodePage through PageStart, which is how the pages share one budget.
  pixels_ += pixels;
  return true;
}

}  // namespace vorn::tools
