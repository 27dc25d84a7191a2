/*
 * Checks a registry that issues nonzero 32-bit ids for objects, or takes an object's own address
 * as its handle, and later finds or releases the object by either. The tests register stack
 * objects, so a release may only end the handle and give the pointer back. Refusals show as 0,
 * null or false.
 */
#include "common/platform/handle_registry.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using vorn::platform::HandleRegistry;

struct Obj {
  int value = 0;
};

TEST(HandleRegistry, IdsAreNonzeroAndNeverReissued) {
  HandleRegistry<Obj> reg;
  Obj a, b;
  std::set<uint32_t> seen;
  // Even rounds register b and odd rounds a, so both objects return under new ids. Releasing
  // inside the loop would let a freed id be reused, which the set would catch.
  for (int i = 0; i < 100; ++i) {
    const uint32_t id = reg.AddWithId(i % 2 ? &a : &b);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(seen.insert(id).second) << "id " << id << " issued twice";
    ASSERT_EQ(reg.ReleaseId(id), i % 2 ? &a : &b);
  }
  EXPECT_EQ(reg.LiveCount(), 0u);
}

TEST(HandleRegistry, RefusesUnknownAndReleasedIds) {
  HandleRegistry<Obj> reg;
  Obj a;
  EXPECT_EQ(reg.AddWithId(nullptr), 0u);
  const uint32_t id = reg.AddWithId(&a);
  EXPECT_EQ(reg.FindId(id), &a);
  EXPECT_EQ(reg.FindId(0), nullptr);
  EXPECT_EQ(reg.FindId(id + 1), nullptr);  // never issued
  EXPECT_EQ(reg.ReleaseId(id), &a);
  EXPECT_EQ(reg.FindId(id), nullptr);      // released
  EXPECT_EQ(reg.ReleaseId(id), nullptr);   // released twice
}

TEST(HandleRegistry, AddressesAreCheckedAgainstLiveObjects) {
  HandleRegistry<Obj> reg;
  Obj a, b;
  EXPECT_FALSE(reg.AddAtAddress(nullptr));
  EXPECT_TRUE(reg.AddAtAddress(&a));
  EXPECT_FALSE(reg.AddAtAddress(&a));  // already live
  EXPECT_EQ(reg.FindAddress(&a), &a);
  EXPECT_EQ(reg.FindAddress(&b), nullptr);  // never registered
  EXPECT_EQ(reg.FindAddress(nullptr), nullptr);
  // A pointer into the object is not the handle.
  EXPECT_EQ(reg.FindAddress(reinterpret_cast<char*>(&a) + 1), nullptr);
  EXPECT_EQ(reg.ReleaseAddress(&a), &a);
  EXPECT_EQ(reg.FindAddress(&a), nullptr);
  EXPECT_EQ(reg.ReleaseAddress(&a), nullptr);
}

TEST(HandleRegistry, IdsAndAddressesDoNotCollide) {
  HandleRegistry<Obj> reg;
  Obj a;
  const uint32_t id = reg.AddWithId(&a);
  // An address numerically equal to the id is not live.
  EXPECT_EQ(reg.FindAddress(reinterpret_cast<void*>(static_cast<uintptr_t>(id))), nullptr);
  // One object can be live under an id and its address together; ending the address handle leaves
  // the id working.
  EXPECT_TRUE(reg.AddAtAddress(&a));
  EXPECT_EQ(reg.ReleaseAddress(&a), &a);
  EXPECT_EQ(reg.FindId(id), &a);
}

}  // namespace
