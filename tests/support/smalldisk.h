#ifndef ZPTEST_SMALLDISK_H
#define ZPTEST_SMALLDISK_H

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

namespace ZPTest {

// A file system of a few hundred KiB (tmpfs) mounted on a temporary folder for
// the life of the object, to see what writers do when the disk is full.
// Mounting needs root: skipReason() says why there is none.
class SmallDisk
{
public:
    explicit SmallDisk(qint64 bytes = 256 * 1024);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isMounted() const { return m_mounted; }
    QString skipReason() const { return m_skipReason; }
    QString path() const { return m_dir.path(); }

    // Takes all the space left with a file of its own; false when the disk
    // did not fill up.
    bool fill();
    // Gives the space back.
    void release();

    // Makes the disk this process's platform root until the object goes.
    void makePlatformRoot();

private:
    QTemporaryDir m_dir;
    QByteArray m_previousRoot;
    bool m_isPlatformRoot = false;
    bool m_mounted = false;
    QString m_skipReason;
};

} // namespace ZPTest

#endif // ZPTEST_SMALLDISK_H
