// A lock that waits by letting other work run.
#pragma once

#include "quarn/services.h"

namespace quarn {

class spin_lock {
 public:
  void lock() {
    while (__atomic_test_and_set(&held_, __ATOMIC_ACQUIRE)) cond_resched();
  }
  void unlock() { __atomic_clear(&held_, __ATOMIC_RELEASE); }
  bool held() const { return __atomic_load_n(&held_, __ATOMIC_RELAXED); }

 private:
  bool held_ = false;
};

// Only its address counts: it names a family of locks for a kernel that checks their order.
struct lock_class {};

}  // namespace quarn
