// The file that a transfer is to fill. It is opened beforehand, so that a refusal comes in time, but what it holds
// is given up only when the data connection stands.
#pragma once

#include "platform/files.h"

namespace zav {

class IncomingFile {
public:
    explicit IncomingFile(std::string path);
    IncomingFile(const IncomingFile&) = delete;
    IncomingFile& operator=(const IncomingFile&) = delete;
    // Removes a file that was created for a transfer which never began.
    ~IncomingFile();

    explicit operator bool() const { return static_cast<bool>(file_); }

    // Gives the file away, emptied. Not open if it cannot be.
    File begin();

private:
    std::string path_;
    File file_;
    bool created_;
};

}  // namespace zav
