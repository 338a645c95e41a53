#include "cpu_features.h"

namespace parprimes::segsieve {

bool has_popcnt() noexcept {
#ifdef PARPRIMES_HAVE_TARGET_POPCNT
  static const bool has = __builtin_cpu_supports("popcnt");
  return has;
#else
  return false;
#endif
}

}  // namespace parprimes::segsieve
