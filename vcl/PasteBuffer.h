#pragma once
// A pasted text's bytes, grown in place as they come: the allocator hands a large
// block to the kernel, which moves its pages rather than copying them, so growing
// towards the paste limit never holds the text twice.

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace vcl {

class PasteBuffer {
public:
    PasteBuffer() = default;
    PasteBuffer(PasteBuffer &&other) noexcept { swap(other); }
    PasteBuffer &operator=(PasteBuffer &&other) noexcept
    {
        PasteBuffer(std::move(other)).swap(*this);
        return *this;
    }
    PasteBuffer(const PasteBuffer &) = delete;
    PasteBuffer &operator=(const PasteBuffer &) = delete;
    ~PasteBuffer() { std::free(data_); }

    const char *data() const { return data_; }
    char *data() { return data_; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    operator std::string_view() const { return {data_, size_}; }

    // Room for `bytes` in all; false, and nothing changed, when there is none.
    bool reserve(size_t bytes)
    {
        if (bytes <= capacity_)
            return true;
        void *grown = std::realloc(data_, bytes);
        if (!grown)
            return false;
        data_ = static_cast<char *>(grown);
        capacity_ = bytes;
        return true;
    }
    // Within the room reserved.
    void append(const char *p, size_t n)
    {
        if (n == 0)
            return; // an empty buffer has no room at all, not even a pointer to it
        std::memcpy(data_ + size_, p, n);
        size_ += n;
    }
    void push_back(char c) { data_[size_++] = c; }
    // Within the room reserved: the first n bytes are the text.
    void resize(size_t n) { size_ = n; }
    // Gives back the room past the text, where the allocator can without a copy.
    void shrinkToFit()
    {
        if (size_ == 0) {
            clear();
        } else if (size_ < capacity_) {
            if (void *shrunk = std::realloc(data_, size_)) {
                data_ = static_cast<char *>(shrunk);
                capacity_ = size_;
            }
        }
    }
    void clear() { PasteBuffer().swap(*this); }
    void swap(PasteBuffer &other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

private:
    char *data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

} // namespace vcl
