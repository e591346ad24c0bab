/*
 * Picks the test data folder from the environment, with a default path to fall back on.
 */
#include "Fixtures.h"

#include <QtGlobal>

namespace varnel::test {

QString TestDataFolder() {
    const QString fromEnvironment = qEnvironmentVariable("VARNEL_TESTDATA");
    // A variable that is set but empty counts as unset.
    return fromEnvironment.isEmpty() ? QString::fromUtf8(VARNEL_DEFAULT_TESTDATA) : fromEnvironment;
}

}  // namespace varnel::test
