// How much of a long random or exhaustive sweep a test runs. The release
// tree runs every case; under the sanitizers, whose checks make each case
// many times slower, a sweep runs one case in kTestSweepShare (or a
// kTestSweepShare-th of its sample sizes): the same paths on fewer values.
#ifndef VORN_TESTS_SUPPORT_SWEEP_SHARE_H
#define VORN_TESTS_SUPPORT_SWEEP_SHARE_H

namespace vorn {

#ifdef VORN_TEST_SHORT_SWEEPS
inline constexpr int kTestSweepShare = 8;
#else
inline constexpr int kTestSweepShare = 1;
#endif

// Whether a sweep over 0..last visits i: every value in the release tree;
// under the sanitizers every kTestSweepShare-th value and the last.
constexpr bool SweepVisits(int i, int last) { return i % kTestSweepShare == 0 || i == last; }

// How many of n rounds of a random sweep run: all of them in the release
// tree, a kTestSweepShare-th (at least one) under the sanitizers.
constexpr int SweepRounds(int n) { return n / kTestSweepShare > 0 ? n / kTestSweepShare : 1; }

}  // namespace vorn

#endif  // VORN_TESTS_SUPPORT_SWEEP_SHARE_H
