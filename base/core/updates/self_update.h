#pragma once

#include <QtGlobal>

namespace tarvesk {

// The test runner sets this in every test's environment; the update check then stays quiet.
inline constexpr char kTestRunVariable[] = "TARVESK_TEST_RUN";

// False while the process runs under the test runner, true otherwise.
inline bool canSelfUpdate() { return !qEnvironmentVariableIsSet(kTestRunVariable); }

}  // namespace tarvesk
