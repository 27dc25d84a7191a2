// The profile pass of a LUT document run: the four-input colour table is
// re-sampled through a CMYK device link. Every grid node's coordinates go
// through the link as one 8-bit CMYK pixel, the old table is evaluated
// (tetrahedrally, between its grid points) where they land, and the result,
// rounded, becomes the node's new values:
//
//   new values of node n = old table at (link conversion of node n's grid values)
//
// The grid never changes, and the table only in the last step: a pass that
// fails leaves it as it was.
#ifndef VORN_HALFTONE_COLOUR_PROFILE_PASS_H
#define VORN_HALFTONE_COLOUR_PROFILE_PASS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn::colour {

class CLutReader;

// Codes of the pass (the document reports each as kLutDocErrProfile).
inline constexpr uint32_t kProfilePassErrLink = 0x100001;     // no profile, link refused, no new values
inline constexpr uint32_t kProfilePassErrMemory = 0x100003;   // allocation, size bound, interpolator set-up
inline constexpr uint32_t kProfilePassErrInputs = 0x100004;   // not four inputs
inline constexpr uint32_t kProfilePassErrStore = 0x100005;    // the reader did not store the values
inline constexpr uint32_t kProfilePassErrOther = 0x0FFFFFFF;  // anything else inside a step

// The most nodes a table may have for the pass (the engines read at most 32
// grid points per input, 2^20 nodes).
inline constexpr uint64_t kProfilePassMaxNodes = uint64_t{1} << 24;

class CProfilePass {
 public:
  CProfilePass() = default;
  ~CProfilePass() { Release(); }
  CProfilePass(const CProfilePass&) = delete;
  CProfilePass& operator=(const CProfilePass&) = delete;

  // Keeps the profile bytes (not copied; they must outlive the pass).
  uint32_t SetProfile(const uint8_t* data, uint32_t size);
  // Rebuild, then WriteBack.
  uint32_t Run(CLutReader* reader);
  // Allocate (with LoadGrid), CollectNodes (with LinkNodes), then every
  // node evaluated into the new values.
  uint32_t Rebuild(CLutReader* reader);
  uint32_t LoadGrid(CLutReader* reader);
  uint32_t Allocate(CLutReader* reader);
  uint32_t CollectNodes(CLutReader* reader);
  uint32_t LinkNodes();
  uint32_t WriteBack(CLutReader* reader);
  // Frees every array; 0.
  uint32_t Release();

  uint32_t GetNodeCount() const { return static_cast<uint32_t>(nodes_); }
  // nIn values a node, node after node: the grid coordinates, and after
  // LinkNodes their link conversion.
  const std::vector<uint32_t>& GetCoordinates() const { return coordinates_; }
  // nOut values a node, node after node.
  const std::vector<uint32_t>& GetNewValues() const { return newValues_; }

 private:
  const uint8_t* profile_ = nullptr;
  uint32_t profileSize_ = 0;
  std::vector<std::vector<double>> grid_;  // per input
  std::vector<uint32_t> gridSizes_;
  std::vector<double> oldValues_;  // nOut a node, node after node
  uint32_t inputs_ = 0;
  uint32_t outputs_ = 0;
  size_t nodes_ = 0;
  std::vector<uint32_t> coordinates_;
  std::vector<uint32_t> newValues_;
};

}  // namespace vorn::colour

#endif
