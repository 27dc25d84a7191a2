/*
 * Turns a CR LF text into an array of records by matching tokens against a header line and against
 * name lines that follow the data. The text is first cut into lines without copying; the parser
 * then normalises one line at a time into working buffers and keeps views into them as tokens. The
 * name lines stand after the data, so the parser finds the end of the data and reads the names
 * before it fills a record. Records take numbers and copied text, so the working buffers can go
 * back to the pool while the table passes to the caller.
 */
#include "halftone/ruk/tables/info_table.h"

#include <cstring>
#include <string_view>

#include "halftone/ruk/job/ruk_error.h"

namespace vorn::ht {

namespace {

constexpr int kMaxLineEnds = 512;
// 512 line ends leave up to 513 pieces, the last being whatever follows the final CR LF, so the
// line array needs this many entries.
constexpr int kMaxLines = kMaxLineEnds + 1;
constexpr int kMaxVersionDigits = 15;
constexpr int kLineTokens = 63;
constexpr int kMediaTokens = 255;
constexpr int kDocTypeTokens = 128;
constexpr size_t kLineBuffer = 1024;
constexpr size_t kMediaBuffer = 20480;
constexpr size_t kDocTypeBuffer = 2048;

struct Line {
  size_t offset;
  size_t length;
  bool ended;  // followed by CR LF
};

// The text split at its CR LF line ends: the line count, -1 for another
// line end, -2 for more than 513 lines.
int SplitLines(std::string_view text, Line* lines) {
  int n = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') return -1;
    if (c != '\r') continue;
    // A lone CR is refused like a lone LF; the LF of a good pair is skipped below, so the LF test
    // above meets unpaired ones.
    if (i + 1 >= text.size() || text[i + 1] != '\n') return -1;
    if (n == kMaxLineEnds) return -2;
    lines[n++] = Line{start, i - start, true};
    start = i + 2;
    ++i;
  }
  // The remainder is stored even when empty, so the count is at least 1 and an ended line always
  // has a successor.
  lines[n++] = Line{start, text.size() - start, false};
  return n;
}

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }

struct Tokens {
  // Views into a LineBuffer, valid until that buffer is cleared or refilled. The largest limit
  // passed to Tokenise is 255, so items cannot overflow.
  std::string_view items[kMediaTokens + 1];
  int count;
};

// The working buffer of one line type; the normalised text is written into
// it, one space between tokens.
class LineBuffer {
 public:
  LineBuffer(char* data, size_t capacity) : data_(data), capacity_(capacity) {}

  void Clear() {
    used_ = 0;
    pendingSeparator_ = false;
  }
  // Appends raw text, folding separator runs; false when it does not fit.
  bool Append(std::string_view s) {
    // A separator is remembered and written just before the next character, so leading and
    // trailing runs vanish: " a \t b " becomes "a b".
    for (const char c : s) {
      if (IsSeparator(c)) {
        pendingSeparator_ = used_ > 0;
        continue;
      }
      if (pendingSeparator_ && !Put(' ')) return false;
      pendingSeparator_ = false;
      if (!Put(c)) return false;
    }
    return true;
  }
  void Separate() { pendingSeparator_ = used_ > 0; }
  // Splits a final '@' off the last token.
  bool SplitTrailingAt() {
    // Turns "abc@" into "abc @", so that the mark does not spoil the comparison of the last token.
    // A lone "@", or one already set apart, stays as it is.
    if (used_ < 2 || data_[used_ - 1] != '@' || data_[used_ - 2] == ' ') return true;
    data_[used_ - 1] = ' ';
    return Put('@');
  }
  // false when there are more than limit tokens.
  bool Tokenise(int limit, Tokens* out) const {
    out->count = 0;
    size_t i = 0;
    while (i < used_) {
      size_t j = i;
      while (j < used_ && data_[j] != ' ') ++j;
      // Checked before storing: with a limit of 63 the 64th token fails and items holds the first
      // 63.
      if (out->count == limit) return false;
      out->items[out->count++] = std::string_view(data_ + i, j - i);
      i = j + 1;
    }
    return true;
  }

 private:
  bool Put(char c) {
    if (used_ + 1 >= capacity_) return false;  // room for the end mark
    data_[used_++] = c;
    data_[used_] = '\0';
    return true;
  }

  char* data_;
  size_t capacity_;
  size_t used_ = 0;
  bool pendingSeparator_ = false;
};

// The order must match enum Key, because column[] is indexed by both; the assertion below compares
// the counts but not the order. Matching is case-sensitive.
constexpr const char* kKeys[] = {
    "CMM-ID",  "INK-ID",  "CorrectExe-ID", "cSMB-ID", "mSMB-ID", "SMB-ID",  "bSMB-ID", "qorv_dither",
    "qorv_vinfo", "ink_set", "Micro",     "Halftone", "media",   "H-RES",   "V-RES",   "DocType",
    "subType", "OUT_BIT", "cDbG0",         "cDbG255", "mDbg0",   "mDbg255"};
enum Key {
  kCmm, kInk, kCorrectExe, kCSmb, kMSmb, kSmb, kBSmb, kDither, kVinfo, kInkSet, kMicro, kHalftone,
  kMedia, kHRes, kVRes, kDocType, kSubType, kOutBit, kCDbG0, kCDbG255, kMDbg0, kMDbg255, kKeyCount
};
static_assert(sizeof kKeys / sizeof kKeys[0] == kKeyCount);

int32_t Number(std::string_view token) {
  if (token.empty()) return -1;
  int64_t v = 0;
  for (const char c : token) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
    // Testing after each digit keeps v within 31 bits before the next multiplication, so a long
    // digit string cannot overflow the 64-bit sum; 2147483648 gives -1.
    if (v > INT32_MAX) return -1;
  }
  return static_cast<int32_t>(v);
}

// A name's value is its position counted from first, plus base; of two equal names the earlier one
// wins.
int32_t NameValue(const Tokens& names, int first, int32_t base, std::string_view token) {
  for (int i = first; i < names.count; ++i) {
    if (names.items[i] == token) return base + (i - first);
  }
  return -1;
}

// Writes no terminator and leaves dst alone for an empty or over-long token, so dst must arrive
// filled with zeros.
void CopyText(char* dst, std::string_view token) {
  if (!token.empty() && token.size() < static_cast<size_t>(kRukInfoTextBytes)) {
    std::memcpy(dst, token.data(), token.size());
  }
}

struct Parser {
  std::string_view text;
  Line* lines;
  int lineCount;
  RUK_MEM_POOL* pool;

  std::string_view Raw(int i) const { return text.substr(lines[i].offset, lines[i].length); }
  bool Readable(int i) const { return i < lineCount && lines[i].ended; }
  bool StartsComment(int i) const { return Raw(i).substr(0, 2) == "//"; }

  // One physical line normalised into buf.
  bool Physical(int i, LineBuffer* buf) const {
    if (!Readable(i)) return false;
    buf->Clear();
    return buf->Append(Raw(i)) && buf->SplitTrailingAt();
  }
  // A logical line from *i on; *i moves past it.
  bool Logical(int* i, LineBuffer* buf) const {
    // '@' continues a line if it is the very last character; a blank after it makes it ordinary
    // text. The pieces are joined with a separator, so "a@" followed by "b" gives two tokens. A
    // continuation with no ended line after it fails.
    buf->Clear();
    for (;;) {
      if (!Readable(*i)) return false;
      std::string_view raw = Raw(*i);
      ++*i;
      const bool continues = !raw.empty() && raw.back() == '@';
      if (continues) raw.remove_suffix(1);
      if (!buf->Append(raw)) return false;
      if (!continues) return true;
      buf->Separate();
    }
  }
};

// Accepts zero to 15 digits directly after the slashes; the number itself is not kept.
bool ReadVersion(std::string_view line) {
  int digits = 0;
  for (size_t i = 2; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) ++digits;
  return digits <= kMaxVersionDigits;
}

RUK_INFO_TABLE* Parse(const Parser& p, char* lineBuf, char* mediaBuf, char* colourBuf,
                      char* monoBuf) {
  int first = -1;
  for (int i = 0; i < p.lineCount && i < kMaxLineEnds; ++i) {
    if (p.Readable(i) && p.StartsComment(i)) {
      first = i;
      break;
    }
  }
  if (first < 0 || !ReadVersion(p.Raw(first))) return nullptr;

  LineBuffer line(lineBuf, kLineBuffer);
  Tokens header;
  if (!p.Physical(first + 2, &line)) return nullptr;
  if (!line.Tokenise(kLineTokens, &header)) {
    SetErrorCode(kInfoErrTokens);
    return nullptr;
  }
  // Holds indices rather than views, because the buffer behind the header tokens is refilled with
  // the Halftone line further down. A key that occurs twice takes its leftmost column.
  int column[kKeyCount];
  for (int k = 0; k < kKeyCount; ++k) {
    column[k] = -1;
    for (int t = 0; t < header.count; ++t) {
      if (header.items[t] == kKeys[k]) {
        column[k] = t;
        break;
      }
    }
  }

  const int dataFirst = first + 3;
  // The header line was ended, so another line follows it and dataFirst is a valid index.
  int end = dataFirst;
  while (end < p.lineCount && !(p.Readable(end) && p.StartsComment(end))) ++end;
  if (end >= p.lineCount) return nullptr;

  Tokens halftone;
  if (!p.Physical(end + 1, &line)) return nullptr;
  if (!line.Tokenise(kLineTokens, &halftone)) {
    SetErrorCode(kInfoErrTokens);
    return nullptr;
  }
  // The Halftone tokens stay in the line buffer; data lines use their own.
  LineBuffer media(mediaBuf, kMediaBuffer), colour(colourBuf, kDocTypeBuffer),
      mono(monoBuf, kDocTypeBuffer);
  // Logical leaves this index on the line after the last one it consumed, so the three calls must
  // run in file order.
  int at = end + 2;
  Tokens mediaNames, colourNames, monoNames;
  if (!p.Logical(&at, &media)) return nullptr;
  if (!media.Tokenise(kMediaTokens, &mediaNames)) {
    SetErrorCode(kInfoErrMedia);
    return nullptr;
  }
  if (!p.Logical(&at, &colour) || !p.Logical(&at, &mono)) return nullptr;
  if (!colour.Tokenise(kDocTypeTokens, &colourNames) ||
      !mono.Tokenise(kDocTypeTokens, &monoNames)) {
    SetErrorCode(kInfoErrDocType);
    return nullptr;
  }
  int mediaFirst = 0;
  int32_t mediaBase = 0;
  if (mediaNames.count > 0) {
    // With "100 plain gloss" the names count from index 1 and gloss gets 100 + (2 - 1) = 101. A
    // first token that is 0 or not a number is itself a name, with value 0.
    const int32_t n = Number(mediaNames.items[0]);
    if (n > 0) {
      mediaFirst = 1;
      mediaBase = n;
    }
  }

  const int count = end - dataFirst;
  auto* table = static_cast<RUK_INFO_TABLE*>(PoolAlloc(p.pool, sizeof(RUK_INFO_TABLE)));
  if (table == nullptr) return nullptr;
  // With no data lines records is not assigned, so the null tests here and in FreeInfoTable rely
  // on PoolAlloc returning zeroed memory.
  if (count > 0) {
    table->records = static_cast<RUK_INFO_RECORD*>(
        PoolAlloc(p.pool, sizeof(RUK_INFO_RECORD) * static_cast<size_t>(count)));
    if (table->records == nullptr) {
      PoolFree(p.pool, table);
      return nullptr;
    }
  }
  table->count = count;

  char dataBuf[kLineBuffer];
  LineBuffer data(dataBuf, kLineBuffer);
  for (int r = 0; r < count; ++r) {
    Tokens tokens;
    // Lines before end all have their CR LF, so a failed read here means the text is too long for
    // the buffer; no code is recorded here for that case.
    const bool read = p.Physical(dataFirst + r, &data);
    if (!read || !data.Tokenise(kLineTokens, &tokens)) {
      if (read) SetErrorCode(kInfoErrTokens);
      if (table->records != nullptr) PoolFree(p.pool, table->records);
      PoolFree(p.pool, table);
      return nullptr;
    }
    // A data line may have fewer tokens than the header; the columns it lacks give an empty view,
    // which Number turns into -1 and CopyText skips.
    auto token = [&](Key k) -> std::string_view {
      const int c = column[k];
      return c >= 0 && c < tokens.count ? tokens.items[c] : std::string_view();
    };
    auto number = [&](Key k) { return column[k] < 0 ? -1 : Number(token(k)); };
    auto name = [&](Key k, const Tokens& names, int from, int32_t base) {
      return column[k] < 0 || column[k] >= tokens.count ? -1
                                                        : NameValue(names, from, base, token(k));
    };
    RUK_INFO_RECORD& rec = table->records[r];
    rec.cmmId = number(kCmm);
    rec.inkId = number(kInk);
    rec.correctExeId = number(kCorrectExe);
    rec.cSmbId = number(kCSmb);
    rec.mSmbId = number(kMSmb);
    rec.smbId = number(kSmb);
    rec.bSmbId = number(kBSmb);
    rec.qorvDither = number(kDither);
    rec.qorvVinfo = number(kVinfo);
    CopyText(rec.inkSet, token(kInkSet));
    CopyText(rec.micro, token(kMicro));
    rec.halftone = name(kHalftone, halftone, 0, 0);
    rec.media = name(kMedia, mediaNames, mediaFirst, mediaBase);
    rec.hRes = number(kHRes);
    rec.vRes = number(kVRes);
    // One DocType token is looked up in both name lists, so it can have a value in one and -1 in
    // the other.
    rec.docTypeColour = name(kDocType, colourNames, 0, 0);
    rec.docTypeMono = name(kDocType, monoNames, 0, 0);
    rec.subType = number(kSubType);
    rec.outBit = number(kOutBit);
    rec.cDbG0 = number(kCDbG0);
    rec.cDbG255 = number(kCDbG255);
    rec.mDbg0 = number(kMDbg0);
    rec.mDbg255 = number(kMDbg255);
  }
  return table;
}

}  // namespace

RUK_INFO_TABLE* ParseInfoTable(RUK_RESOURCE text, RUK_MEM_POOL* pool) {
  if (text.data == nullptr || pool == nullptr) return nullptr;
  const auto* chars = reinterpret_cast<const char*>(text.data);
  const std::string_view view(chars, strnlen(chars, text.size));

  auto* lines = static_cast<Line*>(PoolAlloc(pool, sizeof(Line) * kMaxLines));
  auto* lineBuf = static_cast<char*>(PoolAlloc(pool, kLineBuffer));
  auto* mediaBuf = static_cast<char*>(PoolAlloc(pool, kMediaBuffer));
  auto* colourBuf = static_cast<char*>(PoolAlloc(pool, kDocTypeBuffer));
  auto* monoBuf = static_cast<char*>(PoolAlloc(pool, kDocTypeBuffer));
  RUK_INFO_TABLE* table = nullptr;
  // The allocations are checked together, so the release loop below also runs after a partial
  // failure and then hands null pointers to PoolFree.
  if (lines == nullptr || lineBuf == nullptr || mediaBuf == nullptr || colourBuf == nullptr ||
      monoBuf == nullptr) {
    SetErrorCode(kInfoErrBuffers);
  } else if (const int n = SplitLines(view, lines); n == -2) {
    SetErrorCode(kInfoErrLines);
  } else if (n > 0) {
    // A bad line end gives n = -1, which skips this branch and returns null without a recorded
    // code.
    table = Parse(Parser{view, lines, n, pool}, lineBuf, mediaBuf, colourBuf, monoBuf);
  }
  for (void* b : {static_cast<void*>(monoBuf), static_cast<void*>(colourBuf),
                  static_cast<void*>(mediaBuf), static_cast<void*>(lineBuf),
                  static_cast<void*>(lines)}) {
    PoolFree(pool, b);
  }
  return table;
}

uint32_t FreeInfoTable(RUK_INFO_TABLE* table, RUK_MEM_POOL* pool) {
  if (table == nullptr) return 4201;
  if (table->records != nullptr) {
    // A failure here returns before the table is released, so the caller still holds it.
    if (const uint32_t rc = PoolFree(pool, table->records); rc != 0) return rc;
  }
  return PoolFree(pool, table);
}

}  // namespace vorn::ht
