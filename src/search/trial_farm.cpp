// search/trial_farm.cpp -- the farm of the run: none unless a build that
// spreads a search over several processes sets one at start-up.
#include "search/trial_farm.h"

namespace vandrel {

trial_farm* G_trial_farm = nullptr;

}  // namespace vandrel
