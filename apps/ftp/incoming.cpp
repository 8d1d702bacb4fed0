#include "apps/ftp/incoming.h"

namespace zav {

IncomingFile::IncomingFile(std::string path)
    : path_(std::move(path)), file_(File::open(path_, file_mode::exclusive)), created_(file_)
{
    if (!created_ && pc_error_is_exists())
        file_ = File::open(path_, file_mode::update);
}

IncomingFile::~IncomingFile()
{
    if (!created_ || !file_)
        return;
    // If it holds anything, somebody else has stored it meanwhile.
    if (const std::optional<file_info> found = pc_file_info(path_); found && found->size == 0)
        pc_remove_file(path_);
}

File IncomingFile::begin()
{
    File file = std::move(file_);
    if (file.size() > 0 && !file.truncate(0))
        return {};
    return file;
}

}  // namespace zav
