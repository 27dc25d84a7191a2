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

}  // namespace vorn

#endif  // VORN_TESTS_SUPPORT_SWEEP_SHARE_H
