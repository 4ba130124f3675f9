#include "core/soft_reserve.h"

namespace boot {
namespace {

bool soft_reserve_off;

}  // namespace

bool soft_reserve_honoured() { return !soft_reserve_off; }
void soft_reserve_set_off(bool off) { soft_reserve_off = off; }

}  // namespace boot
