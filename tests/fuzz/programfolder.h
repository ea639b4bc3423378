// The program's folder of a libFuzzer target whose library keeps files beside
// the program: the target moves itself into a folder of its own (a hard link
// or a copy of the executable) and starts again from there, so each process
// of a parallel run has its own files. The folder goes when the process ends.

#ifndef ZPCORE_FUZZ_PROGRAMFOLDER_H
#define ZPCORE_FUZZ_PROGRAMFOLDER_H

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace FuzzProgramFolder {

inline std::string &path()
{
    static std::string folder;
    return folder;
}

inline void remove()
{
    std::error_code ignored;
    std::filesystem::remove_all(path(), ignored);
}

// Runs the program again from a new temporary folder, unless this process
// was started there.
inline void enter(char **argv)
{
    const char folderOwner[] = "ZPCORE_FUZZ_PROGRAM_FOLDER_OWNER";
    const char *owner = std::getenv(folderOwner);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    if (owner && std::atol(owner) == long(getpid())) {
        path() = std::filesystem::path(self).parent_path().string();
        std::atexit(remove);
        return;
    }
    const char *base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/zpcore-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    const std::string copy = pattern + "/" + std::filesystem::path(self).filename().string();
    std::error_code error;
    std::filesystem::create_hard_link(self, copy, error);
    if (error)
        std::filesystem::copy_file(self, copy, error);
    if (error) {
        std::fprintf(stderr, "cannot place the program in %s: %s\n", pattern.c_str(), error.message().c_str());
        std::exit(1);
    }
    setenv(folderOwner, std::to_string(getpid()).c_str(), 1);
    execv(copy.c_str(), argv);
    std::perror("execv");
    std::exit(1);
}

} // namespace FuzzProgramFolder

#endif // ZPCORE_FUZZ_PROGRAMFOLDER_H
