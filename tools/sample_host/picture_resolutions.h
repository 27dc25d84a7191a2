// The picture resolutions a print mode takes, from the values a host can
// read for it: the head resolution (parameters 1566 and 1567) and the
// resolution list (parameter 297, x and y pairs).
//
// The core takes a picture at the head resolution, or at a pair of the
// list (without a list: 360 or 720 dpi each way). The halftone module then
// scales a picture up to the head resolution across, never down, so a pair
// finer than the head across is refused there. What is left is the list
// the host names for a refused resolution.
//
// The list copies the core's and the halftone module's checks only in
// part. It leaves out that the core takes a picture at any resolution when
// the print mode's pass kind is 4, and that a halftone front that does not
// scale band lines refuses a picture whose head-to-picture ratio across is
// other than 1, 2, 4 or 8. The host cannot tell which front is in use, so
// the list follows the print mode's resolution parameters, and a halftone
// module may refuse some of them.
#ifndef VORN_TOOLS_SAMPLE_HOST_PICTURE_RESOLUTIONS_H
#define VORN_TOOLS_SAMPLE_HOST_PICTURE_RESOLUTIONS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::sample_host {

struct Resolution {
  int32_t x = 0, y = 0;
  friend bool operator==(const Resolution&, const Resolution&) = default;
  friend bool operator<(const Resolution& a, const Resolution& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; }
};

// In ascending order, each once. `list` holds the list's values; an odd
// count or an empty list counts as no list, as the core reads it.
inline std::vector<Resolution> PictureResolutions(Resolution head, const std::vector<int32_t>& list) {
  std::vector<Resolution> taken{head};
  if (list.empty() || list.size() % 2 != 0) {
    for (int32_t x : {360, 720}) {
      for (int32_t y : {360, 720}) taken.push_back({x, y});
    }
  } else {
    for (size_t k = 0; k + 1 < list.size(); k += 2) taken.push_back({list[k], list[k + 1]});
  }
  std::erase_if(taken, [&](const Resolution& d) { return d.x < 1 || d.y < 1 || d.x > head.x; });
  std::sort(taken.begin(), taken.end());
  taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
  return taken;
}

// The resolution a picture that gives none is taken at: the finest of
// `taken` that is the same across and down, else the finest; {0, 0} when
// `taken` is empty. (In a print mode whose geometric pre-pass runs on the
// page, the host takes the pre-pass's target instead: the head resolution
// is then the merged page's.)
inline Resolution FinestResolution(const std::vector<Resolution>& taken) {
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
    if (it->x == it->y) return *it;
  }
  return taken.empty() ? Resolution{} : taken.back();
}

// "180, 360 or 720 dpi"; a pair that differs across and down as "360 x 720".
inline std::string ResolutionsText(const std::vector<Resolution>& resolutions) {
  std::string text;
  for (size_t i = 0; i < resolutions.size(); ++i) {
    if (i > 0) text += i + 1 == resolutions.size() ? " or " : ", ";
    const Resolution& d = resolutions[i];
    text += std::to_string(d.x);
    if (d.y != d.x) text += " x " + std::to_string(d.y);
  }
  return text.empty() ? "none" : text + " dpi";
}

}  // namespace vorn::sample_host

#endif
