// Packets: chains of buffers in the heap, with one owner each, and the queues that hold them.
// Headers go into room in front of the data and copies share it, so a payload is never moved.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "platform/types.h"

namespace zav {

class File;

// The header of one buffer; its data area follows it in the same block.
struct pktbuf {
    pktbuf* next = nullptr;   // in the packet
    pktbuf* qnext = nullptr;  // the next packet of a queue
    pktbuf* dup = nullptr;    // the buffer whose data area this one shares
    u8* data = nullptr;
    u16 cnt = 0;
    u16 size = 0;
    u32 refcnt = 1;
};

// Room for the TCP, IP and link headers of an ordinary frame.
constexpr size_t BUF_HEADROOM = 64;

// Passing a Packet by value gives it away. Its buffers are freed when it goes.
class Packet {
public:
    // Walks the contents a buffer at a time: for (Bytes piece : packet).
    class iterator {
    public:
        explicit iterator(const pktbuf* at) : at_(at) {}
        Bytes operator*() const { return {at_->data, at_->cnt}; }
        void operator++() { at_ = at_->next; }
        bool operator==(const iterator&) const = default;

    private:
        const pktbuf* at_;
    };

    Packet() = default;
    Packet(Packet&& other) noexcept { swap(other); }
    Packet& operator=(Packet other) noexcept
    {
        swap(other);
        return *this;
    }
    ~Packet()
    {
        if (first_)
            free_chain();
    }

    // False for a packet with no buffer: what a failed allocation gives, and what is left when all is pulled.
    explicit operator bool() const { return first_ != nullptr; }

    // The contents of the first buffer. Write to them only in a packet that was just allocated.
    MutableBytes front() const { return first_ ? MutableBytes(first_->data, first_->cnt) : MutableBytes(); }

    iterator begin() const { return iterator(first_); }
    iterator end() const { return iterator(nullptr); }

private:
    friend struct packet_access;
    friend size_t buf_packet_len(const Packet& packet);

    void free_chain();
    void swap(Packet& other) noexcept
    {
        std::swap(first_, other.first_);
        std::swap(last_, other.last_);
        std::swap(length_, other.length_);
    }

    pktbuf* first_ = nullptr;
    pktbuf* last_ = nullptr;
    size_t length_ = 0;
};

inline size_t buf_packet_len(const Packet& packet)
{
    return packet.length_;
}

// One buffer holding `size` bytes to be filled in through front(), with `headroom` free in front of them.
// In an interrupt handler it comes from the pool. False when there is none, or no block can be that large.
Packet buf_alloc(size_t size, size_t headroom = 0);
// The waiting form, for sizes that fit one heap block.
Packet buf_alloc_wait(size_t size, size_t headroom = 0);

// A copy of the bytes, of any length, with BUF_HEADROOM in front. Waits for memory.
Packet buf_from_bytes(Bytes bytes);
std::string buf_to_bytes(const Packet& packet);
bool buf_write_file(File& file, const Packet& packet);

// Copies bytes from `offset` on without removing them, and says how many there were.
size_t buf_peek(const Packet& packet, MutableBytes into, size_t offset = 0);

// Remove bytes from the front, and say how many there were.
size_t buf_pull(Packet& packet, MutableBytes into);
size_t buf_skip(Packet& packet, size_t count);

// Nothing if the packet is too short; what was there is gone all the same.
std::optional<u8> buf_pull_byte(Packet& packet);
std::optional<u16> buf_pull_be16(Packet& packet);
std::optional<u32> buf_pull_be32(Packet& packet);

// A fixed-size header, off the front.
template <size_t Size>
std::optional<std::array<u8, Size>> buf_pull_array(Packet& packet)
{
    std::array<u8, Size> bytes;
    if (buf_pull(packet, bytes) < Size)
        return std::nullopt;
    return bytes;
}

// Cuts the packet to at most `length` bytes.
void buf_trim(Packet& packet, size_t length);

// Makes room for `size` bytes in front and returns it. May wait for memory.
MutableBytes buf_prepend(Packet& packet, size_t size);
void buf_prepend(Packet& packet, Bytes header);

void buf_append_chain(Packet& packet, Packet tail);
// Copies the bytes into the room behind the last buffer, then into new buffers of at least `grow_by`. May wait.
void buf_append_bytes(Packet& packet, Bytes bytes, size_t grow_by = 0);

// Up to `count` bytes from `offset` on, shared with the packet and not copied. False when memory is short.
Packet buf_dup_ref(const Packet& packet, size_t offset = 0, size_t count = SIZE_MAX);
// The same, but it takes its few bytes from the reserve when memory is short. It never switches processes.
Packet buf_dup_ref_reserved(const Packet& packet, size_t offset = 0, size_t count = SIZE_MAX);

// The first `count` bytes in one new buffer. False when memory is short.
Packet buf_copy_flat(const Packet& packet, size_t count = SIZE_MAX);
// Gives back the room that the packet's buffers waste, if a copy can be had.
void buf_compact(Packet& packet);

// First in, first out. The queue's address is the event on which its readers wait.
class PacketQueue {
public:
    PacketQueue() = default;
    PacketQueue(const PacketQueue&) = delete;
    PacketQueue& operator=(const PacketQueue&) = delete;
    ~PacketQueue();

    bool empty() const { return first_ == nullptr; }

private:
    friend struct packet_access;
    friend size_t buf_queue_len(const PacketQueue& queue);

    pktbuf* first_ = nullptr;
    pktbuf* last_ = nullptr;
    size_t count_ = 0;
};

inline size_t buf_queue_len(const PacketQueue& queue)
{
    return queue.count_;
}

// Wakes one waiter. A packet with no buffer is not queued. Interrupt handlers may add and take.
void buf_queue_add(PacketQueue& queue, Packet packet);
Packet buf_queue_take(PacketQueue& queue);
void buf_queue_free(PacketQueue& queue);
// A shared copy of the packet at `index`. False if there is none, or memory is short.
Packet buf_queue_dup(const PacketQueue& queue, size_t index);
void buf_queue_compact(PacketQueue& queue);

// The pool of buffers for interrupt handlers.
extern i16 nibufs;
extern u16 ibufsize;

// How many buffers a handler could take now, so that a device can leave the rest of a burst with the host.
size_t buf_pool_len();
void buf_pool_refill();
std::string buf_pool_status();
void buf_pool_reset_min();

}  // namespace zav
