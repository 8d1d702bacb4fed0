// Makes the session that is shown pause at "--More--" for the length of a long listing.
// Its own setting comes back afterwards.
#pragma once

#include "console/session.h"

namespace zav {

class Paging {
public:
    Paging() : was_on_(std::exchange(shown_->flow, true)) {}
    Paging(const Paging&) = delete;
    Paging& operator=(const Paging&) = delete;
    ~Paging()
    {
        if (shown_)
            shown_->flow = was_on_;
    }

private:
    Handle<session> shown_ = session_current;
    bool was_on_;
};

}  // namespace zav
