// Host files and directories, found as DOS would find them: whatever the case, with '\' for '/'.
// After a failure pc_error_text gives the host's reason.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"

namespace zav {

enum class file_mode {
    read,
    write,      // creates or empties
    append,     // creates; can also be read
    update,     // must exist; read and write anywhere
    exclusive,  // creates, and fails if the name is taken
};

// Who may read a file or directory that gets created.
enum class file_access { everyone, owner };

// An open, buffered file. Child programs never inherit it.
class File {
public:
    File() = default;
    File(File&& other) noexcept : stream_(std::exchange(other.stream_, nullptr)) {}
    File& operator=(File other) noexcept
    {
        std::swap(stream_, other.stream_);
        return *this;
    }
    ~File() { close(); }

    // Directories cannot be opened, and opening never blocks.
    static File open(std::string_view path, file_mode mode, file_access access = file_access::everyone);
    // A file without a name, gone when it is closed.
    static File temporary();

    explicit operator bool() const { return stream_ != nullptr; }

    // The next line, however long, without its LF or CR LF. Nothing at the end of the file.
    std::optional<std::string> read_line();
    // Up to and including the next LF, but `most` bytes at the most. Nothing at the end of the file.
    std::optional<std::string> read_piece(size_t most);
    // The same with LF for CR LF.
    std::optional<std::string> read_text(size_t most);
    size_t read(MutableBytes into);

    bool write(Bytes bytes);
    bool write(std::string_view text) { return write(as_bytes(text)); }
    bool printf(const char* format, ...) ZAV_PRINTF(2);

    i64 tell();
    bool seek(i64 position);
    i64 size();
    // The calendar time of the last change; -1 if the host cannot say.
    i64 modified();
    bool truncate(i64 size);

    // True once any read or write has failed. The next three give false from then on.
    bool failed() const;
    bool flush();
    bool sync();  // flushes, and waits for the disk
    bool close();

private:
    friend class FileReplacement;
    explicit File(std::FILE* stream) : stream_(stream) {}

    std::FILE* stream_ = nullptr;
};

// New contents for a file, which take its place in one step or not at all.
class FileReplacement {
public:
    // An existing file keeps its permissions; `access` is for a new one. The draft lies beside it, under a name
    // that is made up unless one is given.
    explicit FileReplacement(std::string_view path, file_access access = file_access::everyone,
                             const char* draft_name = nullptr);
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    ~FileReplacement();

    explicit operator bool() const { return static_cast<bool>(file_); }
    File& file() { return file_; }

    // Syncs and renames. Without it, or when it fails, the old file stays as it was.
    bool commit();

private:
    std::string path_;
    std::string draft_;
    File file_;
};

struct file_info {
    std::string name;  // the last component, as it is spelt on disk
    bool directory = false;
    i64 size = 0;
    i64 modified = 0;     // calendar time
    u32 permissions = 0;  // read, write and execute for owner, group and others, nine bits as on Unix
    u64 links = 1;
};

struct disk_space {
    u64 free = 0;
    u64 total = 0;
};

// The path as it is spelt on disk, as far as it exists; at each component an exact match wins.
std::string pc_host_path(std::string_view path);

std::optional<file_info> pc_file_info(std::string_view path);
// The entries that match `pattern`, whose last component may hold '*' and '?'; "*.*" matches every name.
// They come in the order of their names, without "." and "..".
std::vector<file_info> pc_find_files(std::string_view pattern);
std::optional<disk_space> pc_disk_space(std::string_view path);

bool pc_remove_file(std::string_view path);
// Replaces `to` if it exists.
bool pc_rename_file(std::string_view from, std::string_view to);
bool pc_make_directory(std::string_view path, file_access access = file_access::everyone);
bool pc_remove_directory(std::string_view path);
// Makes the name of a file that was just created, renamed or removed survive a crash.
bool pc_sync_directory_of(std::string_view path);

bool pc_change_directory(std::string_view path);
std::optional<std::string> pc_current_directory();

// Why the last host call failed, and whether that was because the name does not exist, or already does.
std::string pc_error_text();
bool pc_error_is_missing();
bool pc_error_is_exists();

}  // namespace zav
