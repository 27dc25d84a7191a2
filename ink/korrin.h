// The ink-module instance behind a Zu handle.
#ifndef VORN_INK_KORRIN_H
#define VORN_INK_KORRIN_H

#include <cstdint>
#include <memory>
#include <string>

#include "ink/korrin_state.h"
#include "ink/param_dict.h"

namespace korrin {

class Calculator;

struct KorrinImpl {
  KorrinImpl();
  ~KorrinImpl();
  KorrinImpl(const KorrinImpl&) = delete;
  KorrinImpl& operator=(const KorrinImpl&) = delete;

  std::string resource_path;  // kept for reloads
  ParamDict dict;
  std::unique_ptr<Calculator> calculator;
};

class Korrin {
 public:
  Korrin();
  virtual ~Korrin();
  Korrin(const Korrin&) = delete;
  Korrin& operator=(const Korrin&) = delete;

  KorrinImpl& impl() { return *impl_; }
  const KorrinState& state() const { return *state_; }
  void set_state(const KorrinState* s) { state_ = s; }

 private:
  std::unique_ptr<KorrinImpl> impl_;
  const KorrinState* state_;  // shared, not owned
};


// Builds an instance from the resource file: log, dictionary, calculator.
// Raises on every failure; nothing built survives it.
std::unique_ptr<Korrin> BuildKorrin(const char* resource_path);

// The code an export returns for an exception: an Except's own code, -1
// for anything else.
int32_t CodeOfCurrentException() noexcept;

// The work of ZuSetValue and ZuGetValue after the state check. They return
// the result code or raise.
int32_t SetValueWork(KorrinImpl& impl, uint32_t id, const void* data, int32_t num);
int32_t GetValueWork(const KorrinImpl& impl, uint32_t id, void* out, uint32_t* num);

}  // namespace korrin

#endif
