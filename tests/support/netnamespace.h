#ifndef ZPTEST_NETNAMESPACE_H
#define ZPTEST_NETNAMESPACE_H

#include <QtCore/QString>

namespace ZPTest {

// Moves the whole process into a network namespace of its own, with its
// loopback up, so that its ports are nobody else's: as root directly,
// otherwise inside a new user namespace. To be called before any thread
// starts. Gives why it could not; empty when it did.
QString enterOwnNetwork();

} // namespace ZPTest

#endif // ZPTEST_NETNAMESPACE_H
