/* Reading a fuzz input as a stream of small decisions: bytes, integers, floats and texts,
   each taken from the front; an exhausted input reads as zeros. */
#ifndef FUZZINPUT_H
#define FUZZINPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    bool Empty() const { return pos_ >= size_; }
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    bool Bit() { return (Byte() & 1) != 0; }
    /* 0 to n - 1. */
    size_t Pick(size_t n) { return n == 0 ? 0 : Byte() % n; }
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
        return v;
    }
    int32_t I32() { return int32_t(U32()); }
    float Float() {
        uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    /* Up to `maxLength` bytes, stopping after a NUL (which is not kept). */
    std::string Text(size_t maxLength) {
        std::string s;
        while (s.size() < maxLength && pos_ < size_) {
            const char c = char(data_[pos_++]);
            if (c == '\0') break;
            s.push_back(c);
        }
        return s;
    }
    /* Exactly n bytes, zeros past the end. */
    void Fill(void *out, size_t n) {
        uint8_t *p = static_cast<uint8_t *>(out);
        for (size_t i = 0; i < n; ++i) p[i] = Byte();
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

#endif
