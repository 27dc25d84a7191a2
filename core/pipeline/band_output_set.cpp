#include "core/pipeline/band_output_set.h"

#include <new>
#include <stdexcept>

#include "vorn_result.h"

namespace vorn::core {

uint32_t CBandOutputSet::Resize(int32_t conversionCount, int32_t groupCount, int32_t layerCount) {
  if (conversionCount < 0 || groupCount < 0 || layerCount < 0) return VORN_ERR_PARAM;
  if (layerCount == 0) layerCount = 1;
  try {
    // In place: a set that already has the shape allocates nothing.
    layers.resize(static_cast<size_t>(layerCount));
    for (CLayerOutput& layer : layers) {
      layer.convRecords.resize(static_cast<size_t>(conversionCount), HT_DO_OUTPUT{});
      layer.groupRecords.resize(static_cast<size_t>(groupCount), HT_DO_OUTPUT{});
      layer.groupPlanes.resize(static_cast<size_t>(groupCount), nullptr);
    }
  } catch (const std::bad_alloc&) {
    return VORN_ERR_MEMORY;
  } catch (const std::length_error&) {
    return VORN_ERR_MEMORY;
  }
  return VORN_OK;
}

}  // namespace vorn::core
