// Call order of an ink-module instance: five states, each answering whether
// an exported call is allowed and moving the instance on.
//
//   Init --StartJob--> Job --StartPage--> Page --EndPage--> Job --EndJob--> Init
//   Job --StartRepeatMode--> RepMode --StartPage--> RepPage --EndPage--> RepMode
//   RepMode --EndRepeatMode--> Job
// Values may be set and read in every state; dots are added only in a page.
#ifndef VORN_INK_KORRIN_STATE_H
#define VORN_INK_KORRIN_STATE_H

#include <cstdint>

namespace korrin {

class Korrin;

// Result of a refused call.
inline constexpr int32_t kCallRefused = 4;

// A state holds no data: one shared object per state serves every instance.
// A check returns 0 when the call is allowed (having moved the instance to
// the next state, if any) and kCallRefused otherwise.
class KorrinState {
 public:
  virtual ~KorrinState() = default;
  virtual int32_t StartJob(Korrin& k) const;
  virtual int32_t EndJob(Korrin& k) const;
  virtual int32_t StartPage(Korrin& k) const;
  virtual int32_t EndPage(Korrin& k) const;
  virtual int32_t SetValue(Korrin& k) const;
  virtual int32_t GetValue(Korrin& k) const;
  virtual int32_t AddDotCount(Korrin& k) const;
  virtual int32_t StartRepeatMode(Korrin& k) const;
  virtual int32_t EndRepeatMode(Korrin& k) const;

 protected:
  KorrinState() = default;
};

class KorrinState_Init final : public KorrinState {
 public:
  static const KorrinState& Instance();
  int32_t StartJob(Korrin& k) const override;
};

class KorrinState_Job final : public KorrinState {
 public:
  static const KorrinState& Instance();
  int32_t EndJob(Korrin& k) const override;
  int32_t StartPage(Korrin& k) const override;
  int32_t StartRepeatMode(Korrin& k) const override;
};

class KorrinState_Page final : public KorrinState {
 public:
  static const KorrinState& Instance();
  int32_t EndPage(Korrin& k) const override;
  int32_t AddDotCount(Korrin& k) const override;
};

class KorrinState_RepMode final : public KorrinState {
 public:
  static const KorrinState& Instance();
  int32_t StartPage(Korrin& k) const override;
  int32_t EndRepeatMode(Korrin& k) const override;
};

class KorrinState_RepPage final : public KorrinState {
 public:
  static const KorrinState& Instance();
  int32_t EndPage(Korrin& k) const override;
  int32_t AddDotCount(Korrin& k) const override;
};

}  // namespace korrin

#endif
