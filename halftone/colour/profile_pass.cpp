#include "halftone/colour/profile_pass.h"

#include <new>

#include "halftone/colour/lut_reader.h"
#include "halftone/colour/profile_link.h"
#include "halftone/colour/table_interpolator.h"

namespace vorn::colour {

namespace {

constexpr uint32_t kPassOk = 0;
constexpr uint32_t kPassInputs = 4;

// Resizes v to n elements (fill value 0); false when memory runs out.
template <class V>
bool Resize(V& v, size_t n) {
  try {
    v.assign(n, typename V::value_type{});
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

// a x b as a size, false when it overflows.
bool Times(size_t a, size_t b, size_t* product) { return !__builtin_mul_overflow(a, b, product); }

// An evaluated value plus 0.5, truncated toward zero. The tetrahedral blend
// of the table's own values stays in their range; a point beyond the grid
// is extrapolated and may not, and such a value saturates at the table's
// largest sample (0 .. max) instead of wrapping when it is stored.
uint32_t RoundedCount(double v, uint32_t max) {
  const double r = v + 0.5;
  if (!(r > 0.0)) return 0;
  if (r >= static_cast<double>(max)) return max;
  return static_cast<uint32_t>(r);
}

}  // namespace

uint32_t CProfilePass::SetProfile(const uint8_t* data, uint32_t size) {
  if (data == nullptr) return kProfilePassErrLink;
  profile_ = data;
  profileSize_ = size;
  return kPassOk;
}

uint32_t CProfilePass::Run(CLutReader* reader) {
  if (const uint32_t rc = Rebuild(reader); rc != kPassOk) return rc;
  return WriteBack(reader);
}

uint32_t CProfilePass::LoadGrid(CLutReader* reader) {
  if (reader == nullptr) return kProfilePassErrOther;
  const int32_t inputs = reader->GetInputCount();
  const int32_t outputs = reader->GetOutputCount();
  if (inputs < 1 || outputs < 1) return kProfilePassErrOther;
  inputs_ = static_cast<uint32_t>(inputs);
  outputs_ = static_cast<uint32_t>(outputs);
  if (!Resize(grid_, inputs_) || !Resize(gridSizes_, inputs_)) return kProfilePassErrMemory;
  for (uint32_t i = 0; i < inputs_; ++i) {
    const int32_t size = reader->GetGridSize(static_cast<int32_t>(i));
    if (size < 0) return kProfilePassErrOther;
    gridSizes_[i] = static_cast<uint32_t>(size);
    if (!Resize(grid_[i], gridSizes_[i])) return kProfilePassErrMemory;
    for (int32_t j = 0; j < size; ++j) {
      const int32_t value = reader->GetGridValue(static_cast<int32_t>(i), j);
      if (value < 0) return kProfilePassErrOther;
      grid_[i][j] = value;
    }
  }
  return kPassOk;
}

uint32_t CProfilePass::Allocate(CLutReader* reader) {
  if (const uint32_t rc = LoadGrid(reader); rc != kPassOk) return rc;
  // Grid sizes and channel counts come from the resource: every size is
  // computed in full width and bounded.
  uint64_t nodes = 1;
  for (uint32_t size : gridSizes_) {
    nodes *= size;
    if (nodes > kProfilePassMaxNodes) return kProfilePassErrMemory;
  }
  nodes_ = static_cast<size_t>(nodes);
  size_t coordinates = 0, values = 0;
  if (!Times(nodes_, inputs_, &coordinates) || !Times(nodes_, outputs_, &values)) return kProfilePassErrMemory;
  if (!Resize(coordinates_, coordinates) || !Resize(newValues_, values)) return kProfilePassErrMemory;
  if (!Resize(oldValues_, values)) return kProfilePassErrOther;
  return kPassOk;
}

uint32_t CProfilePass::CollectNodes(CLutReader* reader) {
  if (inputs_ != kPassInputs) return kProfilePassErrInputs;
  if (reader == nullptr) return kProfilePassErrOther;
  // Node n = ((s1 i0 + i1) s2 + i2) s3 + i3: the last input fastest.
  const uint32_t* s = gridSizes_.data();
  size_t n = 0;
  for (uint32_t i0 = 0; i0 < s[0]; ++i0) {
    for (uint32_t i1 = 0; i1 < s[1]; ++i1) {
      for (uint32_t i2 = 0; i2 < s[2]; ++i2) {
        for (uint32_t i3 = 0; i3 < s[3]; ++i3, ++n) {
          const uint32_t index[kPassInputs] = {i0, i1, i2, i3};
          for (uint32_t c = 0; c < kPassInputs; ++c) {
            coordinates_[n * kPassInputs + c] = static_cast<uint32_t>(grid_[c][index[c]]);
          }
          const uint32_t* node = reader->GetTableNode(static_cast<int32_t>(n));
          if (node == nullptr) return kProfilePassErrOther;
          for (uint32_t k = 0; k < outputs_; ++k) oldValues_[n * outputs_ + k] = node[k];
        }
      }
    }
  }
  return LinkNodes();
}

uint32_t CProfilePass::LinkNodes() {
  CProfileLink link;
  if (link.SetProfileData(profile_, profileSize_) != 0) return kProfilePassErrLink;
  std::vector<uint32_t> converted;
  if (!Resize(converted, coordinates_.size())) return kProfilePassErrMemory;
  if (link.Convert(coordinates_.data(), converted.data(), static_cast<uint32_t>(nodes_)) != 0) {
    return kProfilePassErrLink;
  }
  link.Close();
  coordinates_.swap(converted);
  return kPassOk;
}

uint32_t CProfilePass::Rebuild(CLutReader* reader) {
  if (const uint32_t rc = Allocate(reader); rc != kPassOk) return rc;
  if (const uint32_t rc = CollectNodes(reader); rc != kPassOk) return rc;

  std::vector<const double*> nodeValues;
  std::vector<double> result;
  if (!Resize(nodeValues, nodes_) || !Resize(result, outputs_)) return kProfilePassErrMemory;
  for (size_t n = 0; n < nodes_; ++n) nodeValues[n] = oldValues_.data() + n * outputs_;
  const double* gridValues[kPassInputs] = {grid_[0].data(), grid_[1].data(), grid_[2].data(), grid_[3].data()};
  CTableInterpolator table;
  if (table.Setup(static_cast<int32_t>(kPassInputs), outputs_, gridSizes_.data(), gridValues, nodeValues.data(),
                  kInterpTetrahedral, kNodesLastFastest) != 0) {
    return kProfilePassErrMemory;
  }
  // The reader stores the low 8 bits of each value in an 8-bit table and the
  // low 16 bits in a 16-bit one.
  const uint32_t largest = reader->GetKind() == kLutKindWide ? 0xFFFF : 0xFF;
  for (size_t n = 0; n < nodes_; ++n) {
    const uint32_t* c = coordinates_.data() + n * kPassInputs;
    const double point[kPassInputs] = {double(c[0]), double(c[1]), double(c[2]), double(c[3])};
    table.Evaluate(point, result.data());
    for (uint32_t k = 0; k < outputs_; ++k) newValues_[n * outputs_ + k] = RoundedCount(result[k], largest);
  }
  return kPassOk;
}

uint32_t CProfilePass::WriteBack(CLutReader* reader) {
  if (newValues_.empty()) return kProfilePassErrLink;
  if (reader == nullptr) return kProfilePassErrOther;
  return reader->SetTableValues(newValues_.data()) == 1 ? kPassOk : kProfilePassErrStore;
}

uint32_t CProfilePass::Release() {
  std::vector<std::vector<double>>().swap(grid_);
  std::vector<uint32_t>().swap(gridSizes_);
  std::vector<double>().swap(oldValues_);
  std::vector<uint32_t>().swap(coordinates_);
  std::vector<uint32_t>().swap(newValues_);
  inputs_ = outputs_ = 0;
  nodes_ = 0;
  return kPassOk;
}

}  // namespace vorn::colour
