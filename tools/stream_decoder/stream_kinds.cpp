#include "tools/stream_decoder/stream_kinds.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "tools/stream_decoder/line_records.h"

namespace vorn::tools {

namespace {

// The tags of the core's spool.
constexpr uint32_t kTags[] = {100, 200, 210, 220, 221};

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool IsTag(uint32_t tag) { return std::find(std::begin(kTags), std::end(kTags), tag) != std::end(kTags); }

// Where the leading command records end: ESC ( c nL nH and n bytes, and
// ESC ( L with a 32-bit count and its table image.
size_t LeadingRecordsEnd(const uint8_t* data, size_t size) {
  size_t at = 0;
  while (size - at >= 5 && data[at] == 0x1B && data[at + 1] == 0x28) {
    const bool table = data[at + 2] == 'L';
    if (table && size - at < 7) break;
    const size_t head = table ? 7 : 5;
    const size_t n = table ? Le32(data + at + 3) : size_t{data[at + 3]} | size_t{data[at + 4]} << 8;
    if (n > size - at - head) break;
    at += head + n;
  }
  return at;
}

}  // namespace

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
    if (!IsTag(tag) || n > size - at - 8) {
      t.ok = false;
      t.error = !IsTag(tag) ? "a block of tag " + std::to_string(tag) + ", which the core does not send"
                            : "a block of " + std::to_string(n) + " bytes cut short";
      t.error_offset = at;
      return t;
    }
    t.blocks.push_back({tag, at + 8, t.bytes.size(), n});
    t.bytes.insert(t.bytes.end(), data + at + 8, data + at + 8 + n);
    ++t.per_tag[tag];
    at += 8 + size_t{n};
  }
  return t;
}

HostOutput DecodeHostOutput(const uint8_t* data, size_t size, std::optional<StreamKind> kind,
                            const DecodeOptions& options, int32_t inks) {
  HostOutput out;
  out.detected = !kind.has_value();
  out.kind = kind.has_value() ? *kind : DetectStreamKind(data, size);
  const auto fail = [&](const std::string& error, size_t offset) {
    out.ok = false;
    out.error = error;
    out.error_offset = offset;
    return out;
  };
  const auto fail_whole = [&](const std::string& error) {
    fail(error, 0);
    out.error_at_offset = false;
    return out;
  };
  switch (out.kind) {
    case StreamKind::kPrinter:
      out.stream = DecodeStream(data, size, options);
      if (!out.stream.ok) return fail(out.stream.error, out.stream.error_offset);
      return out;
    case StreamKind::kTagged: {
      const TaggedBlocks t = UnwrapTaggedBlocks(data, size);
      if (!t.ok) return fail(t.error, t.error_offset);
      out.tags = t.per_tag;
      // The budget follows the file's size, as for a printer stream.
      DecodeOptions o = options;
      const int64_t budget = PixelBudget(size, options);
      o.min_pixels = o.max_total_pixels = budget;
      out.stream = DecodeStream(t.bytes.data(), t.bytes.size(), o);
      for (Command& c : out.stream.commands) c.offset = t.FileOffset(c.offset);
      if (!out.stream.ok) return fail(out.stream.error, t.FileOffset(out.stream.error_offset));
      return out;
    }
    case StreamKind::kCallbacks:
      out.callbacks = DecodeCallbackRecords(data, size, options);
      if (!out.callbacks.ok) return fail(out.callbacks.error, out.callbacks.error_offset);
      return out;
    case StreamKind::kPageCommands: {
      out.page_commands = DecodePageCommands(data, size, options);
      if (!out.page_commands.ok) return fail(out.page_commands.error, out.page_commands.errorOffset);
      std::string why;
      if (!AssemblePagePixels(out.page_commands, PixelBudget(size, options), &out.pixels, &why)) return fail_whole(why);
      return out;
    }
    case StreamKind::kLineRecords: {
      std::string why;
      if (inks < 1 && !LineRecordInks(data, size, &inks, &why)) {
        return fail_whole("cannot tell the inks of a line: " + why);
      }
      if (inks > 256) return fail_whole("line records of " + std::to_string(inks) + " inks a line, more than 256");
      DecodedLineRecords lines = DecodeLineRecords(data, size, inks, options);
      if (!lines.ok) return fail(lines.error, lines.error_offset);
      out.inks = inks;
      out.lines = lines.lines;
      out.command_records = lines.commands;
      out.header_values = lines.header_values;
      const std::set<uint32_t> distinct(lines.header_values.begin(), lines.header_values.end());
      const bool by_value = distinct.size() == lines.planes.size() && !distinct.empty() && *distinct.rbegin() < 256;
      for (size_t k = 0; k < lines.planes.size(); ++k) {
        DotPlane& plane = lines.planes[k];
        plane.colour = static_cast<uint8_t>(by_value ? lines.header_values[k] : k);
        out.stream.planes.emplace(plane.colour, std::move(plane));
      }
      return out;
    }
  }
  return out;
}

}  // namespace vorn::tools
