// core/vector_targets.cpp -- which of Highway's targets the dispatched loops
// run: the choice is Highway's own (the best target the processor
// supports), narrowed for tests and benchmarks.
#include "core/vector_targets.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/vector_targets.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace vandrel {
namespace HWY_NAMESPACE {

std::int64_t target_here() { return HWY_TARGET; }

}  // namespace HWY_NAMESPACE
}  // namespace vandrel
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vandrel {

HWY_EXPORT(target_here);

std::vector<std::int64_t> vector_targets() {
  std::vector<std::int64_t> targets;
  for (const std::int64_t t : hwy::SupportedAndGeneratedTargets()) targets.push_back(t);
  return targets;
}

const char* vector_target_name(std::int64_t target) { return hwy::TargetName(target); }

void use_vector_target(std::int64_t target) {
  hwy::SetSupportedTargetsForTest(target);
  hwy::GetChosenTarget().Update(hwy::SupportedTargets());
}

std::int64_t current_vector_target() { return HWY_DYNAMIC_DISPATCH(target_here)(); }

}  // namespace vandrel
#endif  // HWY_ONCE
