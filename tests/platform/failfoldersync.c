// Loaded with LD_PRELOAD: the sync of a folder fails with EIO, as on a disk
// that cannot write out the folder's entries; every other sync goes through.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <sys/stat.h>

int fsync(int fd)
{
    static int (*next)(int);
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        errno = EIO;
        return -1;
    }
    if (!next)
        next = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    return next(fd);
}
