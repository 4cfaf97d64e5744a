#include "raster/fast_deflate.h"

#include <array>
#include <cstring>

namespace fastdeflate {
namespace {

constexpr std::size_t maxMatch = 258;
constexpr std::size_t window = 32768;

std::uint32_t reversed(std::uint32_t code, int length) {
    std::uint32_t result = 0;
    for (int i = 0; i < length; ++i) {
        result = (result << 1) | (code & 1);
        code >>= 1;
    }
    return result;
}

// Codes of the fixed Huffman table, already bit-reversed for an LSB-first
// stream; a length code carries its extra bits above the code.
struct FixedCodes {
    std::array<std::uint32_t, 288> literalBits{};
    std::array<std::uint8_t, 288> literalLength{};
    std::array<std::uint32_t, maxMatch + 1> matchBits{};
    std::array<std::uint8_t, maxMatch + 1> matchLength{};

    FixedCodes() {
        for (int symbol = 0; symbol < 288; ++symbol) {
            int length;
            std::uint32_t code;
            if (symbol < 144) {
                length = 8;
                code = 0x30 + symbol;
            } else if (symbol < 256) {
                length = 9;
                code = 0x190 + (symbol - 144);
            } else if (symbol < 280) {
                length = 7;
                code = symbol - 256;
            } else {
                length = 8;
                code = 0xC0 + (symbol - 280);
            }
            literalBits[symbol] = reversed(code, length);
            literalLength[symbol] = static_cast<std::uint8_t>(length);
        }
        static constexpr int base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static constexpr int extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        for (int length = 3; length <= static_cast<int>(maxMatch); ++length) {
            int k = 28;
            while (base[k] > length) {
                --k;
            }
            const int symbol = 257 + k;
            matchBits[length] = literalBits[symbol] |
                                (static_cast<std::uint32_t>(length - base[k]) << literalLength[symbol]);
            matchLength[length] = static_cast<std::uint8_t>(literalLength[symbol] + extra[k]);
        }
    }
};

const FixedCodes& codes() {
    static const FixedCodes table;
    return table;
}

struct DistanceCode {
    std::uint32_t bits = 0;
    int length = 0;
};

DistanceCode distanceCode(std::size_t distance) {
    static constexpr int base[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,
                                     33,   49,   65,   97,   129,  193,   257,   385,   513,   769,
                                     1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
    static constexpr int extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                      6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    int k = 29;
    while (base[k] > static_cast<int>(distance)) {
        --k;
    }
    return {reversed(static_cast<std::uint32_t>(k), 5) |
                (static_cast<std::uint32_t>(static_cast<int>(distance) - base[k]) << 5),
            5 + extra[k]};
}

class BitWriter {
public:
    explicit BitWriter(std::uint8_t* out) : out_(out) {}

    // At most 32 bits at a time.
    void put(std::uint64_t bits, int count) {
        buffer_ |= bits << filled_;
        filled_ += count;
        if (filled_ >= 32) {
            const auto word = static_cast<std::uint32_t>(buffer_);
            std::memcpy(out_, &word, 4); // little-endian, as the stream wants
            out_ += 4;
            buffer_ >>= 32;
            filled_ -= 32;
        }
    }

    std::uint8_t* alignToByte() {
        while (filled_ > 0) {
            *out_++ = static_cast<std::uint8_t>(buffer_);
            buffer_ >>= 8;
            filled_ = filled_ > 8 ? filled_ - 8 : 0;
        }
        buffer_ = 0;
        return out_;
    }

private:
    std::uint8_t* out_;
    std::uint64_t buffer_ = 0;
    int filled_ = 0;
};

inline std::size_t matchLength(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
    std::size_t length = 0;
    while (length + 8 <= limit) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + length, 8);
        std::memcpy(&y, b + length, 8);
        if (const std::uint64_t diff = x ^ y) {
            return length + static_cast<std::size_t>(__builtin_ctzll(diff) >> 3);
        }
        length += 8;
    }
    while (length < limit && a[length] == b[length]) {
        ++length;
    }
    return length;
}

} // namespace

std::size_t segmentBound(std::size_t n) {
    // Nine bits per literal at worst, plus block headers and the stored block.
    return n + n / 8 + 16;
}

std::size_t compressSegment(const std::uint8_t* data, std::size_t n, int pixelBytes,
                            std::size_t rowStride, std::uint8_t* out) {
    const FixedCodes& table = codes();
    const std::size_t left = static_cast<std::size_t>(pixelBytes);
    const bool useAbove = rowStride <= window && rowStride > left;
    const DistanceCode leftCode = distanceCode(left);
    const DistanceCode aboveCode = useAbove ? distanceCode(rowStride) : DistanceCode{};

    BitWriter writer(out);
    writer.put(0b010, 3); // not final, fixed Huffman
    std::size_t i = 0;
    while (i < n) {
        const std::size_t limit = std::min(maxMatch, n - i);
        const std::size_t fromLeft = i >= left ? matchLength(data + i, data + i - left, limit) : 0;
        const std::size_t fromAbove =
            useAbove && i >= rowStride ? matchLength(data + i, data + i - rowStride, limit) : 0;
        if (fromLeft >= 3 && fromLeft >= fromAbove) {
            writer.put(table.matchBits[fromLeft], table.matchLength[fromLeft]);
            writer.put(leftCode.bits, leftCode.length);
            i += fromLeft;
        } else if (fromAbove >= 3) {
            writer.put(table.matchBits[fromAbove], table.matchLength[fromAbove]);
            writer.put(aboveCode.bits, aboveCode.length);
            i += fromAbove;
        } else {
            const std::uint8_t literal = data[i];
            writer.put(table.literalBits[literal], table.literalLength[literal]);
            ++i;
        }
    }
    writer.put(table.literalBits[256], table.literalLength[256]); // end of block
    writer.put(0, 3); // an empty stored block brings the stream to a byte boundary
    std::uint8_t* end = writer.alignToByte();
    const std::uint8_t storedLengths[4] = {0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(end, storedLengths, 4);
    return static_cast<std::size_t>(end + 4 - out);
}

} // namespace fastdeflate
