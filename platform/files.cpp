/*
 * Gives the program files by DOS-style paths, with backslashes and any letter case, on a host that
 * may tell cases apart. Paths pass through `pc_host_path`, which looks for the spelling on the
 * disk, before the host sees them. `File` wraps a C stream and answers with failure values when it
 * has none, while `FileReplacement` fills a draft beside the target and renames it into place only
 * on commit. The error functions read errno, so they must be asked before another call changes it.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/device.h"
#include "platform/host.h"
#include "platform/system.h"

namespace zav {

namespace {

struct split_path {
    std::string directory;  // empty, or ends in '/'
    std::string name;
};

split_path split(std::string_view path)
{
    // Without a separator, npos + 1 wraps to 0: the directory is empty and the whole path is the
    // name.
    const size_t start = path.find_last_of("/\\") + 1;
    return {std::string(path.substr(0, start)), std::string(path.substr(start))};
}

// All of them, or only the spellings of one.
std::vector<std::string> names_in(const std::string& directory, const char* only = nullptr)
{
    std::vector<std::string> names;
    DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
    if (!listing)
        return names;
    while (const dirent* entry = readdir(listing)) {
        if (only && strcasecmp(entry->d_name, only) != 0)
            continue;
        if (const std::string_view name = entry->d_name; name != "." && name != "..")
            names.emplace_back(name);
    }
    closedir(listing);
    // The host lists names in no certain order. Sorting makes the choice between several spellings
    // of one name the same each time.
    std::ranges::sort(names);
    return names;
}

bool exists(const std::string& path)
{
    struct stat status {};
    // lstat does not follow links, so a link that leads nowhere still counts as an existing name.
    return lstat(path.c_str(), &status) == 0;
}

std::string spelling_on_disk(const std::string& directory, const std::string& name)
{
    // An exact match wins over other spellings. A name found in no spelling is returned as given,
    // so a new file gets the caller's letter case.
    if (name.empty() || exists(directory + name))
        return name;
    const std::vector<std::string> spellings = names_in(directory, name.c_str());
    return spellings.empty() ? name : spellings.front();
}

// Goes back only to the last '*', so no pattern can make it slow.
bool name_matches(std::string_view name, std::string_view pattern)
{
    size_t at = 0;
    size_t next = 0;
    // Where in the name the last '*' stops taking characters, and the place in the pattern just
    // after it.
    std::optional<std::pair<size_t, size_t>> star;
    while (at < name.size()) {
        if (next < pattern.size() && pattern[next] == '*') {
            star = {at, ++next};
        } else if (next < pattern.size() && (pattern[next] == '?' || strncasecmp(&pattern[next], &name[at], 1) == 0)) {
            ++at;
            ++next;
        } else if (star) {
            // Lets the star take one more character and tries again. For "aab" against "*ab", the
            // first try fails at the second a; the star then takes the first a, and "ab" matches.
            at = ++star->first;
            next = star->second;
        } else {
            return false;
        }
    }
    // As on DOS, a final ".*" also matches a name without a dot.
    std::string_view rest = pattern.substr(next);
    // For "README" against "*.*" the star has taken the whole name, and ".*" is what remains here.
    if (rest.ends_with(".*"))
        rest.remove_suffix(2);
    return rest.find_first_not_of('*') == std::string_view::npos;
}

std::optional<file_info> info_of(const std::string& host_path)
{
    struct stat status {};
    // Follows links, so one that leads nowhere has no information and drops out of
    // `pc_find_files`.
    if (stat(host_path.c_str(), &status) != 0)
        return std::nullopt;
    constexpr mode_t permission_bits = 0777;
    file_info info{split(host_path).name, S_ISDIR(status.st_mode), status.st_size, status.st_mtime};
    info.permissions = status.st_mode & permission_bits;
    info.links = status.st_nlink;
    return info;
}

// Takes over `fd`: it ends up owned by the returned stream, or is closed here with errno still
// giving the reason.
std::FILE* stream_on(int fd, const char* mode)
{
    if (fd < 0)
        return nullptr;
    struct stat status {};
    // A directory can be opened for reading, and fdopen need not object, so it is turned away
    // here.
    const bool directory = fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
    std::FILE* stream = directory ? nullptr : fdopen(fd, mode);
    if (!stream) {
        const int reason = directory ? EISDIR : errno;
        close(fd);
        errno = reason;
    }
    return stream;
}

// The flags do the creating and emptying. The string only tells fdopen how the stream will be
// used; "w" empties nothing there.
std::pair<int, const char*> open_flags(file_mode mode)
{
    switch (mode) {
    case file_mode::read:
        return {O_RDONLY, "r"};
    case file_mode::write:
        return {O_WRONLY | O_CREAT | O_TRUNC, "w"};
    case file_mode::append:
        return {O_RDWR | O_CREAT | O_APPEND, "a+"};
    case file_mode::update:
        return {O_RDWR, "r+"};
    case file_mode::exclusive:
        return {O_RDWR | O_CREAT | O_EXCL, "w+"};
    }
    return {};
}

// Where a symbolic link leads, so that replacing the file leaves the link alone.
std::string followed(const std::string& path)
{
    std::array<char, PATH_MAX> real{};
    // realpath fails for a file that does not exist yet, and the path then stays as it was.
    return realpath(path.c_str(), real.data()) ? real.data() : path;
}

}  // namespace

std::string pc_host_path(std::string_view path)
{
    // The host would take a NUL for the end of the name, and find another file than the one that was checked.
    if (path.find('\0') != std::string_view::npos)
        return {};
    std::string wanted(path);
    std::ranges::replace(wanted, '\\', '/');
    // An exact path needs no search, and one that is too long is left for the host to refuse.
    if (wanted.size() >= PATH_MAX || exists(wanted))
        return wanted;

    std::string found;
    // Each part is looked up in the directory spelled out so far. With /data/A.TXT on the disk,
    // "\DATA\a.txt" grows from "/" to "/data/" to "/data/A.TXT"; the empty part before the first
    // slash stays empty.
    for (size_t start = 0;;) {
        const size_t slash = wanted.find('/', start);
        found += spelling_on_disk(found, wanted.substr(start, slash - start));
        if (slash == std::string::npos)
            return found;
        found += '/';
        start = slash + 1;
    }
}

File File::open(std::string_view path, file_mode mode, file_access access)
{
    const auto [flags, stream_mode] = open_flags(mode);
    const mode_t permissions = access == file_access::owner ? 0600 : 0666;
    // O_NONBLOCK keeps the opening of a pipe from waiting for its other end, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. The host's umask may narrow the permissions
    // further.
    return File(stream_on(::open(pc_host_path(path).c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, permissions),
                          stream_mode));
}

File File::temporary()
{
    std::string name = pc_environment("TMPDIR").value_or("/tmp") + "/zavXXXXXX";
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    // With its name gone at once, the file lasts only as long as it is open, even if the program
    // crashes.
    if (fd >= 0)
        unlink(name.c_str());
    return File(stream_on(fd, "w+"));
}

std::optional<std::string> File::read_piece(size_t most)
{
    std::string piece;
    // Stops after a LF, after `most` characters or at the end of input. No value means that
    // nothing was read, which is also the result for a `most` of 0.
    while (stream_ && piece.size() < most && !piece.ends_with('\n')) {
        const int c = getc_unlocked(stream_);
        if (c == EOF)
            break;
        piece += static_cast<char>(c);
    }
    return piece.empty() ? std::nullopt : std::optional(std::move(piece));
}

std::optional<std::string> File::read_text(size_t most)
{
    std::optional<std::string> piece = read_piece(most);
    // The limit may have fallen between CR and LF. With `most` at 3, "ab" CR LF is first read as
    // "ab" CR; the LF is fetched and the CR removed, which gives three characters again. Any other
    // character goes back to the stream.
    if (piece && piece->ends_with('\r')) {
        const int next = getc_unlocked(stream_);
        if (next == '\n')
            *piece += '\n';
        else
            std::ungetc(next, stream_);
    }
    if (piece && piece->ends_with("\r\n"))
        piece->erase(piece->size() - 2, 1);
    return piece;
}

std::optional<std::string> File::read_line()
{
    std::optional<std::string> line = read_piece(SIZE_MAX);
    // An empty line comes back as an empty string, which sets it apart from the end of input.
    if (line && line->ends_with('\n'))
        line->pop_back();
    if (line && line->ends_with('\r'))
        line->pop_back();
    return line;
}

size_t File::read(MutableBytes into)
{
    return stream_ && !into.empty() ? std::fread(into.data(), 1, into.size(), stream_) : 0;
}

bool File::write(Bytes bytes)
{
    return stream_ && (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), stream_) == bytes.size());
}

bool File::printf(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    const std::string text = host_vprintf(format, arguments);
    va_end(arguments);
    return write(text);
}

i64 File::tell()
{
    return stream_ ? ftello(stream_) : -1;
}

bool File::seek(i64 position)
{
    return stream_ && fseeko(stream_, position, SEEK_SET) == 0;
}

i64 File::size()
{
    // Bytes still in the stream's buffer are unknown to fstat, so they are written out first.
    flush();
    struct stat status {};
    return stream_ && fstat(fileno(stream_), &status) == 0 ? status.st_size : -1;
}

i64 File::modified()
{
    flush();
    struct stat status {};
    return stream_ && fstat(fileno(stream_), &status) == 0 ? status.st_mtime : -1;
}

bool File::truncate(i64 size)
{
    // Otherwise buffered bytes could be written after the cut and lengthen the file again.
    flush();
    return stream_ && ftruncate(fileno(stream_), size) == 0;
}

bool File::failed() const
{
    return !stream_ || std::ferror(stream_);
}

bool File::flush()
{
    // The stream remembers an earlier error, so a flush that itself succeeds still reports a write
    // that was lost before.
    return stream_ && std::fflush(stream_) == 0 && !failed();
}

bool File::sync()
{
    return flush() && fsync(fileno(stream_)) == 0;
}

bool File::close()
{
    if (!stream_)
        return false;
    // Asked before fclose, which destroys the stream and its error mark. The pointer is emptied as
    // well, so a second close returns false.
    const bool sound = !failed();
    return std::fclose(std::exchange(stream_, nullptr)) == 0 && sound;
}

FileReplacement::FileReplacement(std::string_view path, file_access access, const char* draft_name)
    : path_(followed(pc_host_path(path)))
{
    struct stat old {};
    const bool replacing = stat(path_.c_str(), &old) == 0;
    // Only a regular file may be replaced, since a rename would put a plain file where a device or
    // pipe had been.
    if (path_.empty() || (replacing && !S_ISREG(old.st_mode))) {
        errno = !replacing ? ENOENT : S_ISDIR(old.st_mode) ? EISDIR : EPERM;
        return;
    }
    // The leading dot keeps the draft out of listings.
    std::string draft = split(path_).directory;
    draft += draft_name ? draft_name : host_printf(".zav%08x.new", pc_random_secure(UINT32_MAX));
    // The exclusive open below fails if the name is taken, so an old draft under a fixed name has
    // to go first.
    if (draft_name)
        unlink(draft.c_str());  // left by a crash
    // A draft that replaces a file begins as the owner's alone, so nobody else can open it before
    // the old file's permissions are copied.
    file_ = File::open(draft, file_mode::exclusive, replacing ? file_access::owner : access);
    if (!file_)
        return;
    // Set only once the draft has been created, so the destructor never removes a file that this
    // object did not make.
    draft_ = std::move(draft);
    if (replacing) {
        // Only root can give a file away; for anyone else it becomes theirs.
        [[maybe_unused]] const int given = fchown(fileno(file_.stream_), old.st_uid, old.st_gid);
        fchmod(fileno(file_.stream_), old.st_mode & 0777);
    }
}

FileReplacement::~FileReplacement()
{
    // Closing and unlinking may change errno, which the caller may still want to read after a
    // failed commit.
    const int reason = errno;
    file_.close();
    if (!draft_.empty())
        unlink(draft_.c_str());
    errno = reason;
}

bool FileReplacement::commit()
{
    // The contents must be on the disk before the rename; otherwise a power failure could leave
    // the target's name on an incomplete file. When any step fails, the target is untouched and
    // the destructor removes the draft.
    if (!file_.sync() || !file_.close() || rename(draft_.c_str(), path_.c_str()) != 0)
        return false;
    // The draft's name no longer exists, so the destructor has nothing to unlink. The result of
    // the directory sync is not passed on, because the replacement has already taken place.
    draft_.clear();
    pc_sync_directory_of(path_);
    return true;
}

std::optional<file_info> pc_file_info(std::string_view path)
{
    return info_of(pc_host_path(path));
}

std::vector<file_info> pc_find_files(std::string_view pattern)
{
    std::vector<file_info> found;
    // `pc_host_path` would return an empty directory for such a pattern, and that would list the
    // current one.
    if (pattern.find('\0') != std::string_view::npos)
        return found;
    const split_path parts = split(pattern);
    const std::string directory = pc_host_path(parts.directory);
    for (const std::string& name : names_in(directory)) {
        if (!name_matches(name, parts.name))
            continue;
        // A file may vanish between the listing and this call; it is then skipped.
        if (std::optional<file_info> info = info_of(directory + name))
            found.push_back(std::move(*info));
    }
    return found;
}

std::optional<disk_space> pc_disk_space(std::string_view path)
{
    struct statvfs disk {};
    if (statvfs(pc_host_path(path).c_str(), &disk) != 0)
        return std::nullopt;
    // Counts the blocks open to ordinary users, in units of f_frsize, and widens them to 64 bits
    // before multiplying.
    return disk_space{u64{disk.f_bavail} * disk.f_frsize, u64{disk.f_blocks} * disk.f_frsize};
}

bool pc_remove_file(std::string_view path)
{
    return unlink(pc_host_path(path).c_str()) == 0;
}

bool pc_rename_file(std::string_view from, std::string_view to)
{
    const std::string source = pc_host_path(from);
    std::string target = pc_host_path(to);
    // Renaming "readme" to "README" finds "readme" on the disk for both names. The target then
    // takes its last part as the caller spelled it, or nothing would change.
    if (target == source)  // only the case is to change
        target = split(target).directory + split(to).name;
    return rename(source.c_str(), target.c_str()) == 0;
}

bool pc_make_directory(std::string_view path, file_access access)
{
    return mkdir(pc_host_path(path).c_str(), access == file_access::owner ? 0700 : 0777) == 0;
}

bool pc_remove_directory(std::string_view path)
{
    return rmdir(pc_host_path(path).c_str()) == 0;
}

bool pc_sync_directory_of(std::string_view path)
{
    // The dot stands for the directory itself, so a bare file name leads to "." and not to an
    // empty path.
    const std::string directory = pc_host_path(split(path).directory + '.');
    const Descriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd && fsync(fd.get()) == 0;
}

bool pc_change_directory(std::string_view path)
{
    return chdir(pc_host_path(path).c_str()) == 0;
}

std::optional<std::string> pc_current_directory()
{
    std::string path(PATH_MAX, '\0');
    // The buffer is longer than the path; going through c_str drops the NULs after it.
    return getcwd(path.data(), path.size()) ? std::optional<std::string>(path.c_str()) : std::nullopt;
}

std::string pc_error_text()
{
    return std::strerror(errno);
}

bool pc_error_is_missing()
{
    return errno == ENOENT;
}

bool pc_error_is_exists()
{
    return errno == EEXIST;
}

}  // namespace zav
