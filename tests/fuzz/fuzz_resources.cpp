// The version-resource and icon reader over any file: PE images and .ico
// files as a program or a user may hand them over.

#include <zpcore/platform/verinfo.h>

#include <QtCore/QByteArray>

#include <cstdint>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

const wchar_t *const queries[] = {L"\\", L"\\VarFileInfo\\Translation", L"\\StringFileInfo\\040904b0\\FileDescription",
                                  L"\\StringFileInfo\\080404b0\\FileDescription", L"\\StringFileInfo"};

// One file in memory, rewritten for every input and read through its path.
int memoryFile()
{
    static const int fd = memfd_create("fuzz_resources", 0);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int fd = memoryFile();
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
        return 0;
    const std::wstring path = L"/proc/self/fd/" + std::to_wstring(fd);

    DWORD handle = 0;
    const DWORD blockSize = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (blockSize > 0) {
        QByteArray block(int(blockSize), '\0');
        if (GetFileVersionInfoW(path.c_str(), handle, blockSize, block.data())) {
            for (const wchar_t *query : queries) {
                void *value = nullptr;
                UINT length = 0;
                if (VerQueryValueW(block.constData(), query, &value, &length) && length > 0) {
                    // Every byte handed out must lie inside the block.
                    const auto *bytes = static_cast<const volatile char *>(value);
                    (void)bytes[0];
                }
            }
        }
    }
    const auto count = reinterpret_cast<ULONG_PTR>(ExtractIconW(nullptr, path.c_str(), UINT(-1)));
    for (UINT index = 0; index < 3 && index < count; ++index) {
        if (const HICON icon = ExtractIconW(nullptr, path.c_str(), index))
            DestroyIcon(icon);
    }
    return 0;
}
