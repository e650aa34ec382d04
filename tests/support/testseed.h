#pragma once

// The seed of a test's random choices, told in the output so that a failing run can be replayed.

#include <QtGlobal>

// Whether the long versions of the crash tests run (MAVREL_LONG_TESTS=1).
bool longTestRun();

// MAVREL_TEST_SEED when it is set; else a new seed in a long run and `fixed` in a normal one.
// Prints the seed and how to run with it again.
quint32 testSeed(quint32 fixed);
