/*
 * Parses a chunked colour-table document and exposes its table, which is either narrow (clut) or
 * wide (wlut). Load validates the chunk tags and sets the kind, and the accessors then find the
 * table chunk through that kind. GetTableValues widens the table into a cached 32-bit array that
 * GetTableNode points into; changes to that array reach the chunk only through SetTableValues.
 * Write can convert between the kinds before it serialises.
 */
#include "halftone/colour/lut_reader.h"

#include <cstdlib>
#include <limits>

namespace vorn::colour {

namespace {

bool Has(CChunkFile& doc, const char* tag) { return doc.GetChunk(ChunkTag(tag)) != nullptr; }

// Table layout A, field 7: the table values.
constexpr int32_t kTableField = 7;

}  // namespace

CLutReader::~CLutReader() { DropCache(); }

// Ends the life of every pointer handed out by GetTableValues or GetTableNode.
void CLutReader::DropCache() {
  std::free(cache_);
  cache_ = nullptr;
  cacheCount_ = 0;
}

void CLutReader::Reset() {
  DropCache();
  // Without a kind TableChunk finds nothing, so the accessors answer -1 or null until the next
  // successful Load.
  kind_ = kLutKindNone;
  doc_.Reset();
}

int CLutReader::Load(int32_t size, const uint8_t* bytes) {
  // Bad arguments leave the current document alone, whereas a failed parse below empties the
  // reader.
  if (size < 1 || bytes == nullptr) return 0;
  Reset();
  if (doc_.LoadFromBuffer(size, bytes, 0) == 1 && CheckTagSet() == 1 && ReadKind() == 1) return 1;
  Reset();
  return 0;
}

int CLutReader::CheckTagSet() {
  const bool narrow = Has(doc_, "clut");
  // Equal answers mean both table chunks or neither; exactly one is required.
  if (narrow == Has(doc_, "wlut")) return 0;
  static const char* const kPairs[][2] = {{"mlut", "wmlt"}, {"cgry", "wgry"}, {"gmcn", "wgcn"}};
  for (const auto& pair : kPairs) {
    // The first tag of a pair belongs to narrow documents and the second to wide ones, and both
    // are optional. So clut with mlut passes, while clut with wmlt or wlut with mlut fails.
    if (Has(doc_, pair[0]) && (!narrow || Has(doc_, pair[1]))) return 0;
    if (Has(doc_, pair[1]) && narrow) return 0;
  }
  return 1;
}

int CLutReader::ReadKind() {
  if (!Has(doc_, "rstp")) return 0;
  const bool narrow = Has(doc_, "clut");
  if (narrow == Has(doc_, "wlut")) return 0;
  kind_ = narrow ? kLutKindNarrow : kLutKindWide;
  return 1;
}

CTableChunk* CLutReader::TableChunk() {
  if (kind_ == kLutKindNarrow) return FindTypedChunk<CTableChunk>(doc_, ChunkTag("clut"), 1);
  if (kind_ == kLutKindWide) return FindTypedChunk<CTableChunk>(doc_, ChunkTag("wlut"), 2);
  return nullptr;
}

int32_t CLutReader::GetInputCount() {
  CTableChunk* t = TableChunk();
  return t == nullptr ? -1 : static_cast<int32_t>(t->GetInputCount());
}

int32_t CLutReader::GetOutputCount() {
  CTableChunk* t = TableChunk();
  return t == nullptr ? -1 : static_cast<int32_t>(t->GetOutputCount());
}

int32_t CLutReader::GetGridSize(int32_t axis) {
  CTableChunk* t = TableChunk();
  if (t == nullptr || axis < 0 || static_cast<uint32_t>(axis) >= t->GetInputCount()) return -1;
  return static_cast<int32_t>(t->GetGridSize(static_cast<uint32_t>(axis)));
}

const uint8_t* CLutReader::GetOutputInkCodes() {
  CTableChunk* t = TableChunk();
  return t == nullptr ? nullptr : t->GetInkCodes();
}

int32_t CLutReader::GetGridValue(int32_t axis, int32_t index) {
  const int32_t grid = GetGridSize(axis);
  if (grid < 0 || index < 0 || index >= grid) return -1;
  CTableChunk* t = TableChunk();
  uint32_t before = 0;
  // Field 6 holds the grid values of all axes one after another. With grids 17, 9 and 5, axis 2
  // index 3 is element 17 + 9 + 3 = 29.
  for (uint32_t a = 0; a < static_cast<uint32_t>(axis); ++a) before += t->GetGridSize(a);
  return static_cast<int32_t>(t->GetElement(6, before + static_cast<uint32_t>(index)));
}

bool CLutReader::TableValueCount(CTableChunk* table, uint64_t* count) {
  const uint32_t inputs = table->GetInputCount();
  if (inputs != 3 && inputs != 4) return false;
  // Three axes of 17 and 4 outputs give 4 * 17 * 17 * 17 = 19652 values. The product is 64-bit
  // because the largest possible one exceeds 32 bits.
  uint64_t n = table->GetOutputCount();
  for (uint32_t k = 0; k < inputs; ++k) n *= table->GetGridSize(k);  // at most 255^5
  *count = n;
  return true;
}

uint32_t* CLutReader::GetTableValues() {
  if (cache_ != nullptr) return cache_;
  CTableChunk* t = TableChunk();
  uint64_t count = 0;
  if (t == nullptr || !TableValueCount(t, &count)) return nullptr;
  // This bound also keeps each index below within 32 bits.
  if (count * sizeof(uint32_t) > std::numeric_limits<uint32_t>::max()) return nullptr;
  // An empty table still gets one byte, so null is left to mean failure.
  auto* values = static_cast<uint32_t*>(std::malloc(count > 0 ? count * sizeof(uint32_t) : 1));
  if (values == nullptr) return nullptr;
  for (uint64_t i = 0; i < count; ++i) values[i] = t->GetElement(kTableField, static_cast<uint32_t>(i));
  cache_ = values;
  cacheCount_ = count;
  return cache_;
}

uint32_t* CLutReader::GetTableNode(int32_t node) {
  if (node < 0 || GetTableValues() == nullptr) return nullptr;
  CTableChunk* t = TableChunk();
  const uint64_t outputs = t == nullptr ? 0 : t->GetOutputCount();
  // With 19652 values and 4 outputs there are 4913 nodes; node 4912 is the last and starts at
  // value 19648.
  if (outputs == 0 || uint64_t(node) >= cacheCount_ / outputs) return nullptr;
  return cache_ + outputs * static_cast<uint64_t>(node);
}

int CLutReader::SetTableValues(const uint32_t* values) {
  if (values == nullptr) return 0;
  CTableChunk* t = TableChunk();
  if (t == nullptr) return 0;
  uint64_t count = 0;
  if (TableValueCount(t, &count)) {
    for (uint64_t i = 0; i < count; ++i) t->SetElement(kTableField, static_cast<uint32_t>(i), values[i]);
  }
  // Dropped only after the copy, because values may be the cache itself.
  DropCache();
  return 1;
}

int CLutReader::GetDocumentSize(uint32_t* size) { return doc_.ComputeLayout(size); }

int CLutReader::Write(uint8_t* destination, int32_t size, int32_t mode) {
  if (CheckTagSet() != 1 || (kind_ != kLutKindNarrow && kind_ != kLutKindWide)) return 0;
  if (destination == nullptr || size < 1) return 0;
  if (mode == kLutWriteNarrow || mode == kLutWriteWide) {
    // The conversion works on the reader's own document, since that is what gets written below.
    if (mode == kLutWriteNarrow && kind_ == kLutKindWide && ConvertToNarrow() != 1) return 0;
    if (mode == kLutWriteWide && kind_ == kLutKindNarrow && ConvertToWide() != 1) return 0;
    uint32_t total = 0;
    // Measured after the conversion, as a size queried earlier may describe the other kind.
    if (doc_.ComputeLayout(&total) != 1 || static_cast<uint32_t>(size) < total) return 0;
  } else if (mode != kLutWriteAsIs) {
    return 0;
  }
  return doc_.WriteToBuffer(static_cast<uint32_t>(size), destination) == 1 ? 1 : 0;
}

}  // namespace vorn::colour
