// core/vector_numbers-inl.h -- number tests the vector loops of the update
// cycle share, written once for every instruction set (a Highway inline
// header: included once per target by the files that use it).
#if defined(VANDREL_CORE_VECTOR_NUMBERS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef VANDREL_CORE_VECTOR_NUMBERS_INL_H_
#undef VANDREL_CORE_VECTOR_NUMBERS_INL_H_
#else
#define VANDREL_CORE_VECTOR_NUMBERS_INL_H_
#endif

#include <cmath>

#include "frame/vandrel.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace vandrel {
namespace HWY_NAMESPACE {

// 1 in the lanes whose value lies within 1 % of the unknown value:
// |x - U| <= 0.01 (|x| + |U|) / 2, as unknown_value_p computes it.
template <class D>
HWY_INLINE hwy::HWY_NAMESPACE::Mask<D> unknown_lanes(D d, hwy::HWY_NAMESPACE::Vec<D> x) {
  namespace hn = hwy::HWY_NAMESPACE;
  const auto u = hn::Set(d, UNKNOWN_REAL_VALUE);
  const auto abs_u = hn::Set(d, std::fabs(UNKNOWN_REAL_VALUE));
  // Halving by a product: y * 0.5 and y / 2 are both y / 2 correctly
  // rounded, so the same bits, and the product costs a fraction of a
  // division.
  return hn::Abs(x - u) <= hn::Set(d, 0.01) * (hn::Abs(x) + abs_u) * hn::Set(d, 0.5);
}

}  // namespace HWY_NAMESPACE
}  // namespace vandrel
HWY_AFTER_NAMESPACE();

#endif  // include guard per target
