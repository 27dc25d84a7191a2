// Decoders of the text types and of the types built from texts: "desc",
// "mluc", "pseq", "crdi", "bfd ", and the two named-colour types.
#include <algorithm>
#include <cstring>

#include "halftone/colour/icc/icc_decode_support.h"
#include "halftone/colour/icc/icc_decoder_bodies.h"
#include "halftone/colour/icc/icc_tag_decoders.h"

namespace vorn::colour::detail {

namespace {

using codec::CheckedMul;

// The offset of the first zero byte in [from, in.size()), or -1.
int64_t FindZero(const TagInput& in, uint64_t from) {
  // Also keeps the length given to memchr from wrapping round when a caller steps past the last
  // byte.
  if (from >= in.size()) return -1;
  const void* z = std::memchr(in.At(from), 0, in.size() - from);
  // The result counts from the start of the tag, not from `from`, so callers can use it as an
  // offset directly.
  return z == nullptr ? -1 : static_cast<const uint8_t*>(z) - in.At(0);
}

// The record table of a localised text: `count` records of 12 bytes from
// byte 16. However far apart the records are said to lie, the tag must be
// able to hold that many.
bool MlucRecordsFit(const TagInput& in, uint32_t count) { return in.Inside(16, uint64_t{12} * count); }

// Whether a text element of a profile sequence ("desc" or "mluc") starts at `at`.
bool TextElementAt(const TagInput& in, uint64_t at) {
  return in.Inside(at, 4) && (std::memcmp(in.At(at), "desc", 4) == 0 || std::memcmp(in.At(at), "mluc", 4) == 0);
}

// The body of a text element of a profile sequence; -1 for any other type.
int64_t TextElementBody(const TagInput& in, RecordOut& out) {
  // An element needs its signature and the four bytes after it before a body may read its fields.
  if (in.size() < 8) return -1;
  if (in.HasSignature("desc")) return DescBody(in, out);
  if (in.HasSignature("mluc")) return MlucBody(in, out);
  return -1;
}

}  // namespace

// ---- "desc" ----------------------------------------------------------------------

int64_t DescBody(const TagInput& in, RecordOut& out) {
  const uint64_t size = in.size();
  uint32_t n, language, m;
  if (!in.Read(8, &n) || n >= size || !in.Inside(12, n)) return -1;
  // The language code follows the ASCII text without padding, so all later fields move with n. For
  // n = 10 the language is at 22, the Unicode count at 26 and the Unicode text at 30.
  const uint64_t after_ascii = 12 + uint64_t{n};
  if (!in.Read(after_ascii, &language) || !in.Read(after_ascii + 4, &m) || m >= size ||
      !in.Inside(after_ascii + 8, uint64_t{2} * m)) {
    return -1;
  }
  // The ScriptCode part may be cut short or missing: what lies past the tag
  // reads as absent.
  const uint64_t script_at = after_ascii + 8 + uint64_t{2} * m;
  uint16_t script_code = 0;
  uint8_t script_count = 0;
  if (!in.Read(script_at, &script_code)) script_code = 0;
  if (!in.Read(script_at + 2, &script_count)) script_count = 0;
  // Signed, since a tag that ends before the script text gives a negative number, which the clamp
  // turns into 0. The 23 is made up of the 20 bytes of fixed fields up to the Unicode text and the
  // 3 of script code and count. With n = 10, m = 0 and 60 bytes in the tag, 27 script bytes are
  // kept.
  const int64_t left = static_cast<int64_t>(size) - 23 - int64_t{n} - 2 * int64_t{m};
  const uint64_t script_bytes = static_cast<uint64_t>(std::clamp<int64_t>(left, 0, 67));

  const uint64_t rec = out.PlaceRecord<CMM_TAG_DESC>();
  // The three texts are placed even when their length is 0, so their pointers are always set and
  // readers must go by the counts.
  const uint64_t ascii = out.Place(n, 1);
  const uint64_t unicode = out.Place(uint64_t{2} * m, 2);
  const uint64_t script = out.Place(script_bytes, 1);
  if (!out.ok()) return -1;

  PutHead(in, out, rec);
  out.Put(rec + offsetof(CMM_TAG_DESC, asciiCount), n);
  out.PutPointer(rec + offsetof(CMM_TAG_DESC, ascii), ascii);
  out.PutBytes(ascii, in.At(12), n);
  out.Put(rec + offsetof(CMM_TAG_DESC, unicodeLanguage), language);
  out.Put(rec + offsetof(CMM_TAG_DESC, unicodeCount), m);
  out.PutPointer(rec + offsetof(CMM_TAG_DESC, unicode), unicode);
  CopyU16(in, out, after_ascii + 8, unicode, m);
  out.Put(rec + offsetof(CMM_TAG_DESC, scriptCode), script_code);
  out.Put(rec + offsetof(CMM_TAG_DESC, scriptCount), script_count);
  out.Put(rec + offsetof(CMM_TAG_DESC, scriptBytes), static_cast<uint8_t>(script_bytes));
  out.PutPointer(rec + offsetof(CMM_TAG_DESC, script), script);
  // With no script bytes left, script_at + 3 may lie past the end of the tag, so it must not be
  // used as an address.
  if (script_bytes != 0) out.PutBytes(script, in.At(script_at + 3), script_bytes);

  // Notes are added only while writing, so a run that does not write leaves none behind.
  if (out.writing()) {
    if (n > 0 && *in.At(12 + uint64_t{n} - 1) != 0) AddTagNote(in.notes, kNoteTextNotTerminated);
    if ((language & 0xFF) == 0 || ((language >> 8) & 0xFF) == 0) AddTagNote(in.notes, kNoteZeroLanguageByte);
    if (m > 0) {
      const uint8_t* last = in.At(after_ascii + 8 + 2 * (uint64_t{m} - 1));
      if (last[0] != 0 && last[1] != 0) AddTagNote(in.notes, kNoteTextNotTerminated);
    }
  }
  return static_cast<int64_t>(rec);
}

// ---- "mluc" ----------------------------------------------------------------------

int64_t MlucBody(const TagInput& in, RecordOut& out) {
  uint32_t n, r;
  // The check bounds n by the tag size before an array of n pointers is placed. It uses 12 bytes
  // per record whatever r says, so the loop still checks each record at its real position.
  if (!in.Read(8, &n) || !in.Read(12, &r) || !MlucRecordsFit(in, n)) return -1;
  const uint64_t rec = out.PlaceRecord<CMM_TAG_MLUC>();
  const uint64_t pointers = out.Place(uint64_t{8} * n, 8);
  if (!out.ok()) return -1;
  PutHead(in, out, rec);
  out.Put(rec + offsetof(CMM_TAG_MLUC, count), n);
  out.Put(rec + offsetof(CMM_TAG_MLUC, recordSize), r);
  out.PutPointer(rec + offsetof(CMM_TAG_MLUC, entries), pointers);
  for (uint64_t j = 0; j < n; ++j) {
    // The step is the stored record size, not 12, so larger records are read by their first 12
    // bytes. The product of two 32-bit values plus 16 still fits into 64 bits.
    const uint64_t at = 16 + j * r;
    uint16_t language, country;
    uint32_t length, offset;
    // A text's offset counts from the start of the tag and may point anywhere inside it. Records
    // that share one text each get their own copy.
    if (!in.Read(at, &language) || !in.Read(at + 2, &country) || !in.Read(at + 4, &length) ||
        !in.Read(at + 8, &offset) || !in.Inside(offset, length)) {
      return -1;
    }
    // The stored length is in bytes. An odd last byte is not copied, though the length field keeps
    // the stored value: a length of 7 gives 3 units.
    const uint64_t units = length / 2;
    const uint64_t entry = out.Place(offsetof(CMM_MLUC_ENTRY, text) + 2 * units, 4);
    if (!out.ok()) return -1;
    out.Put(entry + offsetof(CMM_MLUC_ENTRY, language), language);
    out.Put(entry + offsetof(CMM_MLUC_ENTRY, country), country);
    out.Put(entry + offsetof(CMM_MLUC_ENTRY, length), length);
    CopyU16(in, out, offset, entry + offsetof(CMM_MLUC_ENTRY, text), units);
    out.PutPointer(pointers + 8 * j, entry);
  }
  return static_cast<int64_t>(rec);
}

// ---- "pseq" ----------------------------------------------------------------------

int64_t PseqBody(const TagInput& in, RecordOut& out) {
  uint32_t n;
  if (!in.Read(8, &n)) return -1;
  // Every description holds at least its 20 bytes of signatures and attributes.
  if (!in.Inside(12, uint64_t{20} * n)) return -1;
  const uint64_t rec = out.PlaceRecord<CMM_TAG_PSEQ>();
  const uint64_t pointers = out.Place(uint64_t{8} * n, 8);
  if (!out.ok()) return -1;
  PutHead(in, out, rec);
  out.Put(rec + offsetof(CMM_TAG_PSEQ, count), n);
  out.PutPointer(rec + offsetof(CMM_TAG_PSEQ, descriptions), pointers);

  uint64_t at = 12;
  for (uint64_t j = 0; j < n; ++j) {
    // The check before the loop covers only the fixed parts. The texts in between move each
    // description further on, so its 20 bytes are checked again here.
    if (!in.Inside(at, 20)) return -1;
    const uint64_t desc = out.PlaceRecord<CMM_PSEQ_DESC>();
    // One copy fills the start of the record, so these fields must stay first and in the stored
    // order.
    out.PutBytes(desc, in.At(at), 20);  // manufacturer, model, attributes, technology
    out.PutPointer(pointers + 8 * j, desc);
    uint64_t text_at = at + 20;
    for (const size_t field : {offsetof(CMM_PSEQ_DESC, manufacturerText), offsetof(CMM_PSEQ_DESC, modelText)}) {
      // The length of the previous text is not limited to the tag, so text_at may lie beyond it.
      // Without this check `left` would wrap round.
      if (!in.Inside(text_at, 0)) return -1;
      const uint64_t left = in.size() - text_at;
      int64_t unpadded = 0;
      int64_t length = TextElementLength(in.At(text_at), left, &unpadded);
      if (length < 0) return -1;
      // Where the next text signature lies behind this element's end: the
      // model text follows at once, the next description's after its 20
      // bytes of signatures and attributes.
      const bool model = field == offsetof(CMM_PSEQ_DESC, modelText);
      // Behind the model text of the last description no other text follows, so there is nothing
      // to compare with and the padded length stands.
      const bool more = !model || j + 1 < n;
      const uint64_t next_text = model ? 20 : 0;
      // Some tools store the texts unpadded: when no text starts behind the
      // padding but one starts right behind the element, the element ends there.
      if (more && unpadded != length &&
          !TextElementAt(in, text_at + static_cast<uint64_t>(length) + next_text) &&
          TextElementAt(in, text_at + static_cast<uint64_t>(unpadded) + next_text)) {
        length = unpadded;
      }
      TagInput text;
      // The last text may lack its padding, and a "desc" may be cut short in its script part. The
      // element is therefore limited to what is left, and DescBody treats the rest as absent.
      if (!in.Element(text_at, std::min<uint64_t>(static_cast<uint64_t>(length), left), &text)) return -1;
      const int64_t sub = TextElementBody(text, out);
      if (sub < 0 || !out.ok()) return -1;
      out.PutPointer(desc + field, static_cast<uint64_t>(sub));
      text_at += static_cast<uint64_t>(length);
    }
    at = text_at;
  }
  return static_cast<int64_t>(rec);
}

// ---- "crdi" ----------------------------------------------------------------------

int64_t CrdiBody(const TagInput& in, RecordOut& out) {
  uint32_t n;
  if (!in.Read(8, &n) || !in.Inside(12, n)) return -1;
  uint64_t at = 12 + uint64_t{n};
  uint64_t name_at[4];
  uint32_t name_length[4];
  // The first pass only checks the four names and notes where they lie, so a bad length fails
  // before anything is placed. The names follow each other without padding: with n = 5 the first
  // length is read at byte 17.
  for (int k = 0; k < 4; ++k) {
    if (!in.Read(at, &name_length[k]) || !in.Inside(at + 4, name_length[k])) return -1;
    name_at[k] = at + 4;
    at += 4 + uint64_t{name_length[k]};
  }
  const uint64_t rec = out.PlaceRecord<CMM_TAG_CRDI>();
  const uint64_t product = out.Place(n, 1);
  PutHead(in, out, rec);
  out.Put(rec + offsetof(CMM_TAG_CRDI, productNameLength), n);
  out.PutPointer(rec + offsetof(CMM_TAG_CRDI, productName), product);
  out.PutBytes(product, in.At(12), n);
  for (int k = 0; k < 4; ++k) {
    // Each name gets a block of its own, made up of the length and the characters. An empty name
    // still gets one, so all four pointers are set.
    const uint64_t sub = out.Place(offsetof(CMM_CRDI_NAME, name) + name_length[k], 4);
    out.Put(sub + offsetof(CMM_CRDI_NAME, length), name_length[k]);
    out.PutBytes(sub + offsetof(CMM_CRDI_NAME, name), in.At(name_at[k]), name_length[k]);
    out.PutPointer(rec + offsetof(CMM_TAG_CRDI, crdNames) + 8 * static_cast<uint64_t>(k), sub);
  }
  return out.ok() ? static_cast<int64_t>(rec) : -1;
}

// ---- "bfd " ----------------------------------------------------------------------

int64_t BfdBody(const TagInput& in, RecordOut& out) {
  uint32_t u, b;
  if (!in.Read(8, &u) || !in.Inside(12, uint64_t{2} * u)) return -1;
  const uint64_t bg_count_at = 12 + uint64_t{2} * u;
  if (!in.Read(bg_count_at, &b) || !in.Inside(bg_count_at + 4, uint64_t{2} * b)) return -1;
  const uint64_t text_at = bg_count_at + 4 + uint64_t{2} * b;
  // The text runs up to and including the last zero byte of the tag.
  uint64_t text_length = 0;
  // Searching backwards finds the last zero byte first, and whatever follows it is dropped. With
  // the text at 20 and the last zero at byte 27, k is 28 and the length 8. Without a zero byte the
  // length stays 0 and the text pointer becomes null.
  for (uint64_t k = in.size(); k > text_at; --k) {
    if (*in.At(k - 1) == 0) {
      text_length = k - text_at;
      break;
    }
  }
  const uint64_t rec = out.PlaceRecord<CMM_TAG_BFD>();
  const uint64_t ucr = out.Place(uint64_t{2} * u, 2);
  const uint64_t bg = out.Place(uint64_t{2} * b, 2);
  const uint64_t text = out.Place(text_length, 1);
  if (!out.ok()) return -1;
  PutHead(in, out, rec);
  out.Put(rec + offsetof(CMM_TAG_BFD, ucrCount), u);
  out.Put(rec + offsetof(CMM_TAG_BFD, bgCount), b);
  out.PutPointer(rec + offsetof(CMM_TAG_BFD, ucr), ucr);
  out.PutPointer(rec + offsetof(CMM_TAG_BFD, bg), bg);
  if (text_length != 0) out.PutPointer(rec + offsetof(CMM_TAG_BFD, text), text);
  else out.PutNull(rec + offsetof(CMM_TAG_BFD, text));
  CopyU16(in, out, 12, ucr, u);
  CopyU16(in, out, bg_count_at + 4, bg, b);
  out.PutBytes(text, in.At(text_at), text_length);
  return static_cast<int64_t>(rec);
}

// ---- "ncol" ----------------------------------------------------------------------

int64_t NcolBody(const TagInput& in, RecordOut& out) {
  uint32_t flags, n;
  if (!in.Read(8, &flags) || !in.Read(12, &n)) return -1;
  // The tag does not store the number of device coordinates, so it is taken from the colour space
  // in the profile header.
  const uint64_t d = ColourSpaceChannels(in.header != nullptr ? in.header->colourSpace : nullptr);
  // Find the end of the last colour; every text must end inside the tag.
  const int64_t prefix_end = FindZero(in, 16);
  if (prefix_end < 0) return -1;
  const int64_t suffix_end = FindZero(in, static_cast<uint64_t>(prefix_end) + 1);
  if (suffix_end < 0) return -1;
  uint64_t end = static_cast<uint64_t>(suffix_end) + 1;
  // Each colour is a zero-terminated name followed by d bytes of coordinates, so colours can be
  // found only by walking through them. Each takes at least one byte, so a count too large for the
  // tag fails here, before the arrays for n entries are placed.
  for (uint64_t j = 0; j < n; ++j) {
    const int64_t name_end = FindZero(in, end);
    if (name_end < 0 || !in.Inside(static_cast<uint64_t>(name_end) + 1, d)) return -1;
    end = static_cast<uint64_t>(name_end) + 1 + d;
  }

  const uint64_t rec = out.PlaceRecord<CMM_TAG_NCOL>();
  const uint64_t pointers = out.Place(uint64_t{8} * n, 8);
  const uint64_t pairs = out.Place(sizeof(CMM_NCOL_ENTRY) * uint64_t{n}, 8);
  // All texts and coordinates are kept as one block, and the pointers lead into it. Byte p of the
  // tag lies at copy + p - 16: if the prefix ends with its zero at byte 17, the suffix starts at
  // copy + 2.
  const uint64_t copy = out.Place(end - 16, 1);
  if (!out.ok()) return -1;
  PutHead(in, out, rec);
  out.Put(rec + offsetof(CMM_TAG_NCOL, vendorFlags), flags);
  out.Put(rec + offsetof(CMM_TAG_NCOL, count), n);
  out.PutBytes(copy, in.At(16), end - 16);
  out.PutPointer(rec + offsetof(CMM_TAG_NCOL, prefix), copy);
  out.PutPointer(rec + offsetof(CMM_TAG_NCOL, suffix), copy + (static_cast<uint64_t>(prefix_end) + 1 - 16));
  out.PutPointer(rec + offsetof(CMM_TAG_NCOL, entries), pointers);
  if (out.writing()) {
    uint64_t at = static_cast<uint64_t>(suffix_end) + 1;
    for (uint64_t j = 0; j < n; ++j) {
      const uint64_t pair = pairs + sizeof(CMM_NCOL_ENTRY) * j;
      // FindZero cannot fail here, because the loop above has already made the same steps through
      // the same bytes.
      const uint64_t name_end = static_cast<uint64_t>(FindZero(in, at));
      out.PutPointer(pointers + 8 * j, pair);
      out.PutPointer(pair + offsetof(CMM_NCOL_ENTRY, rootName), copy + (at - 16));
      out.PutPointer(pair + offsetof(CMM_NCOL_ENTRY, device), copy + (name_end + 1 - 16));
      at = name_end + 1 + d;
    }
  }
  return static_cast<int64_t>(rec);
}

// ---- "ncl2" ----------------------------------------------------------------------

int64_t Ncl2Body(const TagInput& in, RecordOut& out) {
  uint32_t flags, n, d;
  if (!in.Read(8, &flags) || !in.Read(12, &n) || !in.Read(16, &d) || !in.Inside(20, 64)) return -1;
  // A stored colour has 32 bytes of name, three 16-bit connection values and d 16-bit device
  // values. With d = 4 it takes 46 bytes in the tag and 48 in the record, so the two steps must
  // not be mixed up.
  const uint64_t stored_entry = 38 + uint64_t{2} * d;
  uint64_t stored;
  // An entry has at least 38 bytes, so this bounds n by the tag size before the pointers and the
  // block are placed.
  if (!CheckedMul<uint64_t>(stored_entry, n, &stored) || !in.Inside(84, stored)) return -1;
  const uint64_t spacing = 40 + uint64_t{2} * d;

  const uint64_t rec = out.PlaceRecord<CMM_TAG_NCL2>();
  const uint64_t pointers = out.Place(uint64_t{8} * n, 8);
  uint64_t block_bytes;
  if (!CheckedMul<uint64_t>(spacing, n, &block_bytes)) return -1;
  const uint64_t block = out.Place(block_bytes, 4);
  if (!out.ok()) return -1;
  PutHead(in, out, rec);
  out.Put(rec + offsetof(CMM_TAG_NCL2, vendorFlags), flags);
  out.Put(rec + offsetof(CMM_TAG_NCL2, count), n);
  out.Put(rec + offsetof(CMM_TAG_NCL2, deviceCoords), d);
  // One copy fills both 32-byte texts, so the suffix must directly follow the prefix in the
  // record.
  out.PutBytes(rec + offsetof(CMM_TAG_NCL2, prefix), in.At(20), 64);  // prefix and suffix
  out.PutPointer(rec + offsetof(CMM_TAG_NCL2, entries), pointers);
  if (out.writing()) {
    for (uint64_t j = 0; j < n; ++j) {
      const uint64_t from = 84 + stored_entry * j;
      const uint64_t to = block + spacing * j;
      // The size of an entry depends on d, so entries are reached through these pointers and not
      // by indexing an array of CMM_NCL2_ENTRY.
      out.PutPointer(pointers + 8 * j, to);
      out.PutBytes(to, in.At(from), 32);
      // The connection and device values are copied in one go, which needs the device values to
      // follow pcs directly in the entry.
      CopyU16(in, out, from + 32, to + offsetof(CMM_NCL2_ENTRY, pcs), 3 + uint64_t{d});
    }
  }
  return static_cast<int64_t>(rec);
}

}  // namespace vorn::colour::detail

namespace vorn::colour {

// Tells how many bytes a text element takes, so that PseqBody can find what follows it. Returns
// the padded length and, if asked, the unpadded one; -1 when the fields cannot be read. The length
// comes from the element's own fields and can exceed `size`, so the caller must limit it.
int64_t TextElementLength(const uint8_t* data, uint64_t size, int64_t* unpadded) {
  int64_t ignored = 0;
  if (unpadded == nullptr) unpadded = &ignored;
  if (data == nullptr) return -1;
  detail::TagInput in;
  in.bytes = codec::ByteCursor(data, static_cast<size_t>(size), codec::ByteOrder::kBig);
  if (in.HasSignature("desc")) {
    uint32_t n, m;
    // The 90 fixed bytes are 20 before the Unicode text, 3 for script code and count and 67 for
    // the script text. With n = 10 and m = 0 the element has 100 bytes. No padding is added for
    // this type, so both lengths are equal.
    if (!in.Read(8, &n) || !in.Read(16 + uint64_t{n}, &m)) return -1;
    *unpadded = int64_t{n} + 2 * int64_t{m} + 90;
    return *unpadded;
  }
  if (in.HasSignature("mluc")) {
    uint32_t count, r;
    if (!in.Read(8, &count) || !in.Read(12, &r) || !detail::MlucRecordsFit(in, count)) return -1;
    // The record table ends the element when no text lies further.
    uint64_t end = 16 + uint64_t{count} * r;
    for (uint64_t j = 0; j < count; ++j) {
      uint32_t length, offset;
      if (!in.Read(16 + j * r + 4, &length) || !in.Read(16 + j * r + 8, &offset)) return -1;
      // Taking the largest end lets texts lie in any order or be shared. One 12-byte record with
      // 18 bytes of text at 28 ends at 46, which is the unpadded length; the result is 48.
      end = std::max(end, uint64_t{offset} + length);
    }
    *unpadded = static_cast<int64_t>(end);
    return static_cast<int64_t>(detail::RoundUp4(end));
  }
  *unpadded = static_cast<int64_t>(size);
  // An unknown type claims everything that is left and is no error here; PseqBody fails on it when
  // TextElementBody finds no decoder.
  return *unpadded;
}

}  // namespace vorn::colour
