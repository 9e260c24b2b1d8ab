#pragma once
// Sets (or unsets) an environment variable of the test process and puts the old value back.

#include "util/scoped_environment.hpp"

namespace corva::testing {

using ScopedEnv = util::ScopedEnvironmentVariable;

}  // namespace corva::testing
