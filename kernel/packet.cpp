#include "kernel/packet.h"

#include <algorithm>
#include <cstring>

#include "kernel/bytes.h"
#include "kernel/heap.h"
#include "kernel/proc.h"
#include "kernel/text.h"
#include "platform/files.h"
#include "platform/interrupts.h"

namespace zav {

i16 nibufs = 5;
u16 ibufsize = 2048;

// The only code that sees inside a Packet or a PacketQueue.
struct packet_access {
    static pktbuf* first(const Packet& packet) { return packet.first_; }
    static pktbuf* last(const Packet& packet) { return packet.last_; }
    static pktbuf* first(const PacketQueue& queue) { return queue.first_; }
    static size_t& length(Packet& packet) { return packet.length_; }

    static Packet adopt(pktbuf* chain)
    {
        Packet packet;
        packet.first_ = chain;
        for (pktbuf* buffer = chain; buffer; buffer = buffer->next) {
            packet.last_ = buffer;
            packet.length_ += buffer->cnt;
        }
        return packet;
    }

    static pktbuf* release(Packet& packet)
    {
        packet.last_ = nullptr;
        packet.length_ = 0;
        return std::exchange(packet.first_, nullptr);
    }

    static void append(Packet& packet, Packet& tail)
    {
        (packet.last_ ? packet.last_->next : packet.first_) = tail.first_;
        packet.last_ = tail.last_;
        packet.length_ += tail.length_;
        release(tail);
    }

    // Unlinks the first buffer, which has been emptied.
    static pktbuf* pop(Packet& packet)
    {
        pktbuf* buffer = std::exchange(packet.first_, packet.first_->next);
        if (!packet.first_)
            packet.last_ = nullptr;
        return buffer;
    }

    // Unlinks what follows `last`, with which the packet is `length` long.
    static pktbuf* cut(Packet& packet, pktbuf* last, size_t length)
    {
        packet.last_ = last;
        packet.length_ = length;
        return std::exchange(last->next, nullptr);
    }

    static void push(PacketQueue& queue, pktbuf* chain)
    {
        (queue.last_ ? queue.last_->qnext : queue.first_) = chain;
        queue.last_ = chain;
        ++queue.count_;
    }

    static pktbuf* pop(PacketQueue& queue)
    {
        pktbuf* chain = queue.first_;
        queue.first_ = std::exchange(chain->qnext, nullptr);
        if (--queue.count_ == 0)
            queue.last_ = nullptr;
        return chain;
    }
};

namespace {

using inside = packet_access;

constexpr size_t LARGEST_BUFFER = MEM_LARGEST - sizeof(pktbuf);
// Long data goes into buffers that even a small, fragmented heap can find.
constexpr size_t COPY_PIECE = 8192;

pktbuf* buf_ipool = nullptr;
pktbuf* buf_garbage = nullptr;  // released by handlers, which may not touch the heap
int Intqlen = 0;
int Iminfree = -1;
u32 Ibuffail = 0;

u8* area_of(pktbuf* buffer)
{
    return reinterpret_cast<u8*>(buffer + 1);
}

bool shared(const pktbuf* buffer)
{
    return buffer->refcnt > 1 || buffer->dup;
}

// An empty buffer in a block that has room for `size` bytes behind the header.
pktbuf* lay_out(void* block, size_t size)
{
    if (!block)
        return nullptr;
    auto* buffer = new (block) pktbuf{.size = static_cast<u16>(size)};
    buffer->data = area_of(buffer);
    return buffer;
}

void pool_push(pktbuf* buffer)
{
    lay_out(buffer, buffer->size)->next = std::exchange(buf_ipool, buffer);
    ++Intqlen;
}

pktbuf* pool_pop()
{
    --Intqlen;
    return std::exchange(buf_ipool, std::exchange(buf_ipool->next, nullptr));
}

pktbuf* pool_take(size_t size)
{
    if (!buf_ipool || size > buf_ipool->size) {
        ++Ibuffail;
        return nullptr;
    }
    Iminfree = std::min(Iminfree, Intqlen - 1);
    return pool_pop();
}

void buf_free_one(pktbuf* buffer)
{
    if (--buffer->refcnt > 0)
        return;
    if (buffer->dup)
        buf_free_one(buffer->dup);
    // The pool is not refilled while memory is short. Without its own buffers back, the station would then go deaf,
    // also to the acknowledgements that free memory.
    if (buffer->size == ibufsize && Intqlen < nibufs)
        pool_push(buffer);
    else if (pc_ints_enabled())
        free(buffer);
    else
        buffer->next = std::exchange(buf_garbage, buffer);
}

void free_buffers(pktbuf* chain)
{
    while (chain)
        buf_free_one(std::exchange(chain, chain->next));
}

Packet with_contents(pktbuf* buffer, size_t size, size_t headroom)
{
    if (buffer) {
        buffer->data += headroom;
        buffer->cnt = static_cast<u16>(size);
    }
    return inside::adopt(buffer);
}

Packet share(pktbuf* chain, size_t offset, size_t count, void* (*allocate)(size_t))
{
    Packet copy;
    for (pktbuf* source = chain; source && count > 0; source = source->next) {
        if (offset >= source->cnt) {
            offset -= source->cnt;
            continue;
        }
        pktbuf* reference = lay_out(allocate(sizeof(pktbuf)), 0);
        if (!reference)
            return {};
        reference->dup = source->dup ? source->dup : source;
        ++reference->dup->refcnt;
        reference->data = source->data + offset;
        reference->cnt = static_cast<u16>(std::min(source->cnt - std::exchange(offset, 0), count));
        count -= reference->cnt;
        buf_append_chain(copy, inside::adopt(reference));
    }
    return copy;
}

// Copies as much as fits behind the last buffer's contents, and gives the rest.
Bytes fill_last_buffer(Packet& packet, Bytes bytes)
{
    pktbuf* last = inside::last(packet);
    if (!last || shared(last))
        return bytes;
    u8* end = last->data + last->cnt;
    const size_t count = std::min<size_t>(area_of(last) + last->size - end, bytes.size());
    std::copy_n(bytes.begin(), count, end);
    last->cnt = static_cast<u16>(last->cnt + count);
    inside::length(packet) += count;
    return bytes.subspan(count);
}

}  // namespace

void Packet::free_chain()
{
    free_buffers(first_);
}

Packet buf_alloc(size_t size, size_t headroom)
{
    const size_t area = size + headroom;
    if (!pc_ints_enabled())
        return with_contents(pool_take(area), size, headroom);
    if (size > LARGEST_BUFFER || area > LARGEST_BUFFER)
        return {};
    return with_contents(lay_out(malloc(sizeof(pktbuf) + area), area), size, headroom);
}

Packet buf_alloc_wait(size_t size, size_t headroom)
{
    const size_t area = size + headroom;
    return with_contents(lay_out(mem_alloc_wait(sizeof(pktbuf) + area), area), size, headroom);
}

Packet buf_from_bytes(Bytes bytes)
{
    Packet packet = buf_alloc_wait(std::min(bytes.size(), COPY_PIECE), BUF_HEADROOM);
    std::copy_n(bytes.begin(), packet.front().size(), packet.front().begin());
    buf_append_bytes(packet, bytes.subspan(packet.front().size()));
    return packet;
}

std::string buf_to_bytes(const Packet& packet)
{
    std::string bytes;
    bytes.reserve(buf_packet_len(packet));
    for (const Bytes piece : packet)
        bytes += as_text(piece);
    return bytes;
}

bool buf_write_file(File& file, const Packet& packet)
{
    for (const Bytes piece : packet) {
        if (!file.write(piece))
            return false;
    }
    return true;
}

size_t buf_peek(const Packet& packet, MutableBytes into, size_t offset)
{
    size_t copied = 0;
    for (const Bytes piece : packet) {
        if (copied == into.size())
            break;
        const size_t skipped = std::min(offset, piece.size());
        const size_t count = std::min(piece.size() - skipped, into.size() - copied);
        std::memcpy(into.data() + copied, piece.data() + skipped, count);
        copied += count;
        offset -= skipped;
    }
    return copied;
}

size_t buf_skip(Packet& packet, size_t count)
{
    count = std::min(count, buf_packet_len(packet));
    inside::length(packet) -= count;
    size_t left = count;
    while (pktbuf* first = inside::first(packet)) {
        if (left < first->cnt) {
            first->data += left;
            first->cnt = static_cast<u16>(first->cnt - left);
            break;
        }
        left -= first->cnt;
        buf_free_one(inside::pop(packet));
    }
    return count;
}

size_t buf_pull(Packet& packet, MutableBytes into)
{
    return buf_skip(packet, buf_peek(packet, into));
}

std::optional<u8> buf_pull_byte(Packet& packet)
{
    const auto bytes = buf_pull_array<1>(packet);
    return bytes ? std::optional(bytes->front()) : std::nullopt;
}

std::optional<u16> buf_pull_be16(Packet& packet)
{
    const auto bytes = buf_pull_array<2>(packet);
    return bytes ? std::optional(pc_get_be16(*bytes)) : std::nullopt;
}

std::optional<u32> buf_pull_be32(Packet& packet)
{
    const auto bytes = buf_pull_array<4>(packet);
    return bytes ? std::optional(pc_get_be32(*bytes)) : std::nullopt;
}

void buf_trim(Packet& packet, size_t length)
{
    if (length == 0)
        packet = Packet();
    if (length >= buf_packet_len(packet))
        return;
    pktbuf* last = inside::first(packet);
    size_t left = length;
    for (; left > last->cnt; last = last->next)
        left -= last->cnt;
    last->cnt = static_cast<u16>(left);
    free_buffers(inside::cut(packet, last, length));
}

MutableBytes buf_prepend(Packet& packet, size_t size)
{
    pktbuf* first = inside::first(packet);
    if (first && !shared(first) && static_cast<size_t>(first->data - area_of(first)) >= size) {
        first->data -= size;
        first->cnt = static_cast<u16>(first->cnt + size);
        inside::length(packet) += size;
    } else {
        // With room for the headers that are still to come.
        Packet header = buf_alloc_wait(size, BUF_HEADROOM);
        buf_append_chain(header, std::move(packet));
        packet = std::move(header);
    }
    return packet.front().first(size);
}

void buf_prepend(Packet& packet, Bytes header)
{
    std::ranges::copy(header, buf_prepend(packet, header.size()).begin());
}

void buf_append_chain(Packet& packet, Packet tail)
{
    if (tail)
        inside::append(packet, tail);
}

void buf_append_bytes(Packet& packet, Bytes bytes, size_t grow_by)
{
    while (!(bytes = fill_last_buffer(packet, bytes)).empty()) {
        const size_t headroom = packet ? 0 : BUF_HEADROOM;
        const size_t area = headroom + std::min(std::max(bytes.size(), grow_by), COPY_PIECE);
        buf_append_chain(packet, with_contents(lay_out(mem_alloc_wait(sizeof(pktbuf) + area), area), 0, headroom));
    }
}

Packet buf_dup_ref(const Packet& packet, size_t offset, size_t count)
{
    return share(inside::first(packet), offset, count, malloc);
}

Packet buf_dup_ref_reserved(const Packet& packet, size_t offset, size_t count)
{
    const NoSwitch no_switch;
    return share(inside::first(packet), offset, count, mem_alloc_wait);
}

Packet buf_copy_flat(const Packet& packet, size_t count)
{
    count = std::min(count, buf_packet_len(packet));
    Packet copy = count > 0 ? buf_alloc(count) : Packet();
    buf_peek(packet, copy.front());
    return copy;
}

void buf_compact(Packet& packet)
{
    const pktbuf* first = inside::first(packet);
    if (!first || shared(first) || (!first->next && first->cnt == first->size))
        return;
    if (Packet copy = buf_copy_flat(packet))
        packet = std::move(copy);
}

PacketQueue::~PacketQueue()
{
    buf_queue_free(*this);
}

void buf_queue_add(PacketQueue& queue, Packet packet)
{
    if (!packet)
        return;
    inside::push(queue, inside::release(packet));
    proc_signal(&queue, 1);
}

Packet buf_queue_take(PacketQueue& queue)
{
    return queue.empty() ? Packet() : inside::adopt(inside::pop(queue));
}

void buf_queue_free(PacketQueue& queue)
{
    while (!queue.empty())
        free_buffers(inside::pop(queue));
}

Packet buf_queue_dup(const PacketQueue& queue, size_t index)
{
    pktbuf* chain = inside::first(queue);
    for (; chain && index > 0; --index)
        chain = chain->qnext;
    return share(chain, 0, SIZE_MAX, malloc);
}

void buf_queue_compact(PacketQueue& queue)
{
    for (size_t left = buf_queue_len(queue); left > 0; --left) {
        Packet packet = buf_queue_take(queue);
        buf_compact(packet);
        inside::push(queue, inside::release(packet));
    }
}

size_t buf_pool_len()
{
    return Intqlen;
}

void buf_pool_refill()
{
    while (buf_garbage)
        free(std::exchange(buf_garbage, buf_garbage->next));
    // After the operator has changed the settings.
    while (buf_ipool && (buf_ipool->size != ibufsize || Intqlen > nibufs))
        free(pool_pop());

    while (Intqlen < nibufs && !mem_short(1)) {
        pktbuf* buffer = lay_out(malloc(sizeof(pktbuf) + ibufsize), ibufsize);
        if (!buffer)
            break;
        pool_push(buffer);
    }
    if (Iminfree == -1)
        Iminfree = Intqlen;
}

std::string buf_pool_status()
{
    return txt_printf("Intqlen %d, Ibufsize %u, Iminfree %u, Ibuffail %u\n", Intqlen, ibufsize,
                      static_cast<u16>(Iminfree), Ibuffail);
}

void buf_pool_reset_min()
{
    Ibuffail = 0;
    Iminfree = -1;
}

}  // namespace zav
