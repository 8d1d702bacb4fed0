// A list that owns records in the station's heap: the form of every table that can grow.
// The links are in the records, so adding, moving and removing one never allocates or waits.
#pragma once

#include <iterator>
#include <vector>

#include "kernel/heap.h"
#include "kernel/record.h"

namespace zav {

// The records that were in a table at some moment, less those that have gone by the time the walk reaches them.
template <class T>
class Survivors {
public:
    class iterator {
    public:
        iterator(const Handle<T>* at, const Handle<T>* end) : at_(at), end_(end) { skip_gone(); }
        const Handle<T>& operator*() const { return *at_; }
        bool operator!=(const iterator& other) const { return at_ != other.at_; }
        void operator++()
        {
            ++at_;
            skip_gone();
        }

    private:
        void skip_gone()
        {
            while (at_ != end_ && !*at_)
                ++at_;
        }

        const Handle<T>* at_;
        const Handle<T>* end_;
    };

    void add(T& record) { handles_.emplace_back(&record); }
    iterator begin() const { return {handles_.data(), handles_.data() + handles_.size()}; }
    iterator end() const { return {handles_.data() + handles_.size(), handles_.data() + handles_.size()}; }

private:
    std::vector<Handle<T>> handles_;
};

template <class T>
class List {
public:
    // For walks that neither wait nor remove.
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using difference_type = std::ptrdiff_t;
        using value_type = T;
        using pointer = T*;
        using reference = T&;

        iterator() = default;
        explicit iterator(T* at) : at_(at) {}
        T& operator*() const { return *at_; }
        T* operator->() const { return at_; }
        bool operator==(const iterator&) const = default;
        iterator& operator++()
        {
            at_ = after(*at_);
            return *this;
        }
        iterator operator++(int) { return iterator(std::exchange(at_, after(*at_))); }

    private:
        T* at_ = nullptr;
    };

    List() = default;
    List(List&& other) noexcept { swap(other); }
    List& operator=(List other) noexcept
    {
        swap(other);
        return *this;
    }
    ~List() { clear(); }

    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    T* front() const { return static_cast<T*>(first_); }
    T* back() const { return static_cast<T*>(last_); }
    static T* after(const T& record) { return static_cast<T*>(record.Record::after_); }
    iterator begin() const { return iterator(front()); }
    iterator end() const { return iterator(); }

    // For walks that print, wait or remove: for (const Handle<T>& record : list.surviving()).
    Survivors<T> surviving() const
    {
        Survivors<T> all;
        for (T& record : *this)
            all.add(record);
        return all;
    }

    template <class Predicate>
    T* find_if(Predicate wanted) const
    {
        for (T& record : *this) {
            if (wanted(record))
                return &record;
        }
        return nullptr;
    }

    // In front of `position`; at the end if that is null.
    T& insert(T* position, HeapPtr<T> owned)
    {
        Record* record = owned.release();
        record->after_ = position;
        record->before_ = std::exchange(link_before(position), record);
        link_after(record->before_) = record;
        ++size_;
        return *static_cast<T*>(record);
    }

    T& push_front(HeapPtr<T> record) { return insert(front(), std::move(record)); }
    T& push_back(HeapPtr<T> record) { return insert(nullptr, std::move(record)); }

    HeapPtr<T> take(T& member)
    {
        Record& record = member;
        link_after(record.before_) = record.after_;
        link_before(record.after_) = record.before_;
        --size_;
        return HeapPtr<T>(&member);
    }

    void erase(T& member) { take(member); }
    void move_to_front(T& member) { push_front(take(member)); }

    template <class Predicate>
    void erase_if(Predicate unwanted)
    {
        for (iterator next = begin(); next != end();) {
            if (T& record = *next++; unwanted(record))
                erase(record);
        }
    }

    void clear()
    {
        while (!empty())
            erase(*front());
    }

private:
    Record*& link_after(Record* record) { return record ? record->after_ : first_; }
    Record*& link_before(Record* record) { return record ? record->before_ : last_; }

    void swap(List& other) noexcept
    {
        std::swap(first_, other.first_);
        std::swap(last_, other.last_);
        std::swap(size_, other.size_);
    }

    Record* first_ = nullptr;
    Record* last_ = nullptr;
    size_t size_ = 0;
};

}  // namespace zav
