/*
 * Takes the seed from the environment, a random draw or the caller, and prints it.
 */
#include "testseed.h"

#include <QRandomGenerator>
#include <QString>

bool longTestRun()
{
    return qEnvironmentVariableIntValue("MAVREL_LONG_TESTS") == 1;
}

quint32 testSeed(quint32 fixed)
{
    quint32 seed = fixed;
    if (qEnvironmentVariableIsSet("MAVREL_TEST_SEED")) {
        // Seeds use all 32 bits, more than an int holds.
        bool ok = false;
        // An empty, negative or too large value leaves ok false, so the run stops instead of using
        // 0.
        seed = qEnvironmentVariable("MAVREL_TEST_SEED").toUInt(&ok);
        if (!ok)
            qFatal("MAVREL_TEST_SEED is not a number from 0 to 4294967295");
    } else if (longTestRun()) {
        seed = QRandomGenerator::global()->generate();
    }
    qInfo("seed %u (MAVREL_TEST_SEED=%u repeats this run)", seed, seed);
    return seed;
}
