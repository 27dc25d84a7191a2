// Test tooling: ink sets made by hand for the tables that key on the ink
// count: n inks with codes 1..n.
#ifndef VORN_TESTS_RUK_INK_SET_FIXTURE_H
#define VORN_TESTS_RUK_INK_SET_FIXTURE_H

#include "halftone/engine/ruk_ink_set.h"

namespace vorn::testing {

// The set refers to its own list; it must not be copied.
struct HandInkSet {
  ht::RUK_INK_LIST list{};
  ht::RUK_INK_SET set{};
  explicit HandInkSet(int n) {
    list.count = n;
    for (int i = 0; i < n; ++i) list.codes[i] = i + 1;
    set.inkList = &list;
  }
  HandInkSet(const HandInkSet&) = delete;
  HandInkSet& operator=(const HandInkSet&) = delete;
  const ht::RUK_INK_SET* get() const { return &set; }
};

}  // namespace vorn::testing

#endif
