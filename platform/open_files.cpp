/*
 * Lists the program's open regular files by walking the kernel's directory of its descriptors and
 * asking about each descriptor in turn.
 */
#include "platform/open_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/files.h"

namespace zav {
namespace {

const std::string DESCRIPTORS = "/proc/self/fd/";

// From statfs(2); older kernel headers do not name them all.
enum file_system : u32 { NFS = 0x6969, CIFS = 0xFF534D42, SMB2 = 0xFE534D42 };

std::string name_of(int descriptor)
{
    std::string path(PATH_MAX, '\0');
    // readlink adds no terminator and gives -1 on failure, which the next line turns into an empty
    // name.
    const ssize_t length = readlink((DESCRIPTORS + std::to_string(descriptor)).c_str(), path.data(), path.size());
    path.resize(static_cast<size_t>(std::max(length, ssize_t{0})));
    return path.substr(path.rfind('/') + 1);
}

bool is_on_network(int descriptor)
{
    struct statfs disk {};
    // If this fails, disk stays zero and the file counts as local.
    fstatfs(descriptor, &disk);
    const u32 kind = static_cast<u32>(disk.f_type);
    return kind == NFS || kind == CIFS || kind == SMB2;
}

}  // namespace

std::vector<open_file> pc_open_files()
{
    std::vector<open_file> files;
    for (const file_info& entry : pc_find_files(DESCRIPTORS + '*')) {
        const int descriptor = std::stoi(entry.name);
        struct stat status {};
        // A descriptor that was closed after the listing fails here and is skipped.
        if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        // The access mode is a number, not a set of flags: O_RDONLY is 0, so the tests below
        // compare instead of masking.
        const int access = fcntl(descriptor, F_GETFL) & O_ACCMODE;
        files.push_back({
            .name = name_of(descriptor),
            .size = status.st_size,
            .position = lseek(descriptor, 0, SEEK_CUR),
            .readable = access != O_WRONLY,
            .writable = access != O_RDONLY,
            .on_network = is_on_network(descriptor),
        });
    }
    return files;
}

std::string pc_program_name()
{
    return program_invocation_short_name;
}

}  // namespace zav
