// Records that can vanish while a process waits, and the one checked handle that refers to them.
// A plain pointer or reference is good until the next wait; whatever must outlast a wait is a Handle.
#pragma once

#include <concepts>
#include <utility>

#include "platform/types.h"

namespace zav {

class Record;

namespace detail {

// A record keeps its handles on a list, so that it can empty them when it goes.
class HandleLink {
public:
    HandleLink() = default;
    explicit HandleLink(Record* target) { attach(target); }
    HandleLink(const HandleLink& other) noexcept { attach(other.target_); }
    HandleLink& operator=(const HandleLink& other) noexcept
    {
        if (this != &other) {
            detach();
            attach(other.target_);
        }
        return *this;
    }
    ~HandleLink() { detach(); }

    Record* target() const { return target_; }
    void detach();

private:
    void attach(Record* target);

    Record* target_ = nullptr;
    HandleLink* next_ = nullptr;
    HandleLink** link_to_this_ = nullptr;
};

}  // namespace detail

// The base of everything that a Handle can refer to or a List can hold.
class Record {
public:
    Record() = default;
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    ~Record()
    {
        while (handles_)
            handles_->detach();
    }

private:
    friend class detail::HandleLink;
    template <class T>
    friend class List;

    detail::HandleLink* handles_ = nullptr;
    Record* before_ = nullptr;
    Record* after_ = nullptr;
};

inline void detail::HandleLink::attach(Record* target)
{
    target_ = target;
    if (!target)
        return;
    link_to_this_ = &target->handles_;
    next_ = std::exchange(target->handles_, this);
    if (next_)
        next_->link_to_this_ = &next_;
}

inline void detail::HandleLink::detach()
{
    if (!std::exchange(target_, nullptr))
        return;
    *link_to_this_ = next_;
    if (next_)
        next_->link_to_this_ = link_to_this_;
}

// A pointer that turns null when its record is destroyed. It owns nothing and allocates nothing.
template <class T>
class Handle {
public:
    Handle() = default;
    Handle(std::nullptr_t) {}
    Handle(T* record) : link_(record) {}

    T* get() const { return static_cast<T*>(link_.target()); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    operator T*() const { return get(); }

    // For a handle to a base, where the context tells what the record is.
    template <std::derived_from<Record> Derived>
    Derived* as() const
    {
        return static_cast<Derived*>(get());
    }

private:
    detail::HandleLink link_;
};

// A Handle that gives its record up at the end of its scope, unless the record has gone by then.
template <class T, void (*GiveUp)(T*)>
class Owned : public Handle<T> {
public:
    Owned() = default;
    explicit Owned(T* record) : Handle<T>(record) {}
    Owned(Owned&& other) noexcept : Handle<T>(other.release()) {}
    Owned& operator=(Owned&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    ~Owned() { reset(); }

    T* release()
    {
        T* record = this->get();
        Handle<T>::operator=(nullptr);
        return record;
    }

    void reset(T* replacement = nullptr)
    {
        T* old = release();
        Handle<T>::operator=(replacement);
        if (old)
            GiveUp(old);
    }
};

// A record that the operator can name: eight hexadecimal digits, of which the last four are always 0008.
class ControlBlock : public Record {
public:
    ControlBlock();
    ~ControlBlock();

    u32 id() const { return id_; }

private:
    u32 id_;
};

}  // namespace zav
