/*
 * Writes one non-final deflate block for a buffer of pixel rows, matching only against the
 * previous pixel (distance pixelBytes) and the pixel one row up (distance rowStride), and never
 * before the start of data. parse turns the bytes into literal and match tokens and counts symbol
 * frequencies. compressSegment builds length-limited dynamic Huffman codes from those counts,
 * prices them against the fixed table, and emits the cheaper block through BitWriter. An empty
 * stored block follows, so the output ends byte-aligned and segments can be joined. The token
 * buffer is a static shared by all calls.
 */
#include "raster/fast_deflate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <queue>
#include <vector>

namespace fastdeflate {
namespace {

// Deflate's limits: matches of at most 258 bytes, a 32 KiB window, 286 literal/length and 30
// distance symbols, and code lengths of at most 15 bits.
constexpr std::size_t maxMatch = 258;
constexpr std::size_t window = 32768;
constexpr int literalSymbols = 286;
constexpr int distanceSymbols = 30;
constexpr int endOfBlock = 256;
constexpr int maxCodeLength = 15;

// Huffman codes are defined most significant bit first, but the stream packs bits from the low
// end, so each code is mirrored; e.g. 0b110 of length 3 becomes 0b011.
std::uint32_t reversed(std::uint32_t code, int length) {
    std::uint32_t result = 0;
    for (int i = 0; i < length; ++i) {
        result = (result << 1) | (code & 1);
        code >>= 1;
    }
    return result;
}

struct SymbolWithExtra {
    std::uint16_t symbol = 0;
    std::uint8_t extraBits = 0;
    std::uint16_t extraValue = 0;
};

// Symbol and extra bits of every match length and of a distance.
struct Alphabet {
    // Indexed directly by match length 3..258; entries 0..2 stay zero.
    std::array<SymbolWithExtra, maxMatch + 1> length{};

    Alphabet() {
        static constexpr int base[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                         15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                         67, 83, 99, 115, 131, 163, 195, 227, 258};
        static constexpr int extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        // Each length takes the highest base not above it. E.g. length 20 lands on base 19, which
        // gives symbol 269 with two extra bits holding 1. Length 258 stops at the last base and
        // needs no extra bits.
        for (int value = 3; value <= static_cast<int>(maxMatch); ++value) {
            int k = 28;
            while (base[k] > value) {
                --k;
            }
            length[value] = {static_cast<std::uint16_t>(257 + k),
                             static_cast<std::uint8_t>(extra[k]),
                             static_cast<std::uint16_t>(value - base[k])};
        }
    }

    // Same search over the distance bases, for distances 1..32768. E.g. distance 4 gives symbol 3
    // with no extra bits; distance 12 gives symbol 6 with two extra bits holding 3.
    static SymbolWithExtra distance(std::size_t value) {
        static constexpr int base[30] = {
            1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
            193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        static constexpr int extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                          6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        int k = 29;
        while (base[k] > static_cast<int>(value)) {
            --k;
        }
        return {static_cast<std::uint16_t>(k), static_cast<std::uint8_t>(extra[k]),
                static_cast<std::uint16_t>(static_cast<int>(value) - base[k])};
    }
};

const Alphabet& alphabet() {
    static const Alphabet table;
    return table;
}

// Bit-reversed canonical codes for code lengths, as the LSB-first stream wants.
template <std::size_t N>
std::array<std::uint32_t, N> canonicalCodes(const std::array<std::uint8_t, N>& lengths) {
    // count[0] is cleared so unused symbols take no code space. next[bits] becomes the first code
    // of each length, and equal lengths get consecutive codes in symbol order. E.g. lengths
    // {2,1,3,3} give symbol 1 '0', symbol 0 '10', symbols 2 and 3 '110' and '111'.
    std::array<int, maxCodeLength + 2> count{};
    for (std::uint8_t length : lengths) {
        ++count[length];
    }
    count[0] = 0;
    std::array<std::uint32_t, maxCodeLength + 2> next{};
    std::uint32_t code = 0;
    for (int bits = 1; bits <= maxCodeLength; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::array<std::uint32_t, N> codes{};
    for (std::size_t symbol = 0; symbol < N; ++symbol) {
        if (const int length = lengths[symbol]) {
            codes[symbol] = reversed(next[length]++, length);
        }
    }
    return codes;
}

// Huffman code lengths for the frequencies, none longer than `limit`. Too
// long codes are shortened as miniz does: the counts per length are moved
// under the limit, then codes are split until the lengths fill the code
// space exactly; the shortest lengths go to the most frequent symbols.
template <std::size_t N>
std::array<std::uint8_t, N> codeLengths(const std::array<std::uint32_t, N>& frequency, int limit) {
    std::array<std::uint8_t, N> lengths{};
    std::vector<int> used;
    for (std::size_t s = 0; s < N; ++s) {
        if (frequency[s] > 0) {
            used.push_back(static_cast<int>(s));
        }
    }
    if (used.empty()) {
        return lengths;
    }
    // A tree of one leaf would give depth 0, so a lone symbol is given length 1 by hand.
    if (used.size() == 1) {
        lengths[used.front()] = 1;
        return lengths;
    }
    // Plain Huffman tree over (weight, node); leaves are 0..N-1.
    struct Node {
        std::uint64_t weight;
        int id;
        bool operator>(const Node& other) const {
            // Ties on weight break by id, so equal input always builds the same tree and the same
            // output.
            return weight != other.weight ? weight > other.weight : id > other.id;
        }
    };
    // Internal nodes take ids from N upward; fewer than N of them exist, so 2N parent slots
    // suffice.
    std::vector<int> parent(2 * N, -1);
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
    for (int s : used) {
        queue.push({frequency[s], s});
    }
    int nextId = static_cast<int>(N);
    while (queue.size() > 1) {
        const Node a = queue.top();
        queue.pop();
        const Node b = queue.top();
        queue.pop();
        parent[a.id] = nextId;
        parent[b.id] = nextId;
        queue.push({a.weight + b.weight, nextId++});
    }
    std::array<int, 64> countPerLength{};
    int longest = 0;
    for (int s : used) {
        int depth = 0;
        // A leaf's code length is its depth, counted by walking parents up to the root.
        for (int node = s; parent[node] >= 0; node = parent[node]) {
            ++depth;
        }
        longest = std::max(longest, depth);
        // Depths above 63 share the last slot; they are above any limit used here and are folded
        // in below.
        ++countPerLength[std::min(depth, 63)];
    }
    if (longest > limit) {
        // Over-long codes are first cut to the limit. This overfills the code space, which is
        // counted in units of 2^-limit, so total ends above 2^limit.
        for (int bits = limit + 1; bits < 64; ++bits) {
            countPerLength[limit] += countPerLength[bits];
            countPerLength[bits] = 0;
        }
        std::uint64_t total = 0;
        for (int bits = 1; bits <= limit; ++bits) {
            total += static_cast<std::uint64_t>(countPerLength[bits]) << (limit - bits);
        }
        // Each pass drops one code at the limit and splits a shorter code into two that are one
        // bit longer. The split costs no units and the drop frees one, so total falls by exactly
        // one while the number of codes stays the same.
        while (total != (std::uint64_t(1) << limit)) {
            --countPerLength[limit];
            for (int bits = limit - 1; bits > 0; --bits) {
                if (countPerLength[bits] > 0) {
                    --countPerLength[bits];
                    countPerLength[bits + 1] += 2;
                    break;
                }
            }
            --total;
        }
    }
    // Most frequent symbols come first, with ties in symbol order, so lengths handed out from
    // shortest up go to them.
    std::sort(used.begin(), used.end(), [&](int a, int b) {
        return frequency[a] != frequency[b] ? frequency[a] > frequency[b] : a < b;
    });
    std::size_t next = 0;
    for (int bits = 1; bits <= limit; ++bits) {
        for (int k = 0; k < countPerLength[bits]; ++k) {
            lengths[used[next++]] = static_cast<std::uint8_t>(bits);
        }
    }
    return lengths;
}

class BitWriter {
public:
    // Packs bits from the low end into a 64-bit buffer and stores each full 32-bit word
    // little-endian. out must have room for everything written, which callers size with
    // segmentBound.
    explicit BitWriter(std::uint8_t* out) : out_(out) {}

    // At most 32 bits at a time.
    void put(std::uint64_t bits, int count) {
        // filled_ is below 32 before each call, so up to 32 more bits still fit. bits must be zero
        // above count, since it is ORed in unmasked.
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
        // Writes out the partial word byte by byte; the high bits of the last byte are zero
        // padding.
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

// Compares eight bytes at a time. The lowest set bit of the XOR marks the first differing byte on
// little-endian loads; e.g. a first difference in byte 2 gives ctz 16..23, which adds 2.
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

// A parsed symbol: a literal byte, or a match (top bit set) with its length
// in the low bits and which of the two distances in bit 16.
constexpr std::uint32_t matchFlag = 0x80000000u;
// Lengths are at most 258, so they fit the low 16 bits and leave bit 16 free.
constexpr std::uint32_t aboveFlag = 0x10000u;

struct Parse {
    std::vector<std::uint32_t> tokens;
    std::array<std::uint32_t, 288> literalFrequency{};
    std::array<std::uint32_t, 32> distanceFrequency{};
    std::uint64_t extraBits = 0;
};

// Greedy parse: at each position it takes the longer of the left and above matches when either
// reaches 3, preferring left on a tie, and otherwise one literal. Matches may overlap the bytes
// they produce, as deflate allows; e.g. a row of identical RGB pixels gives three literals, then
// one left match of up to 258 bytes.
void parse(const std::uint8_t* data, std::size_t n, std::size_t left, bool useAbove,
           std::size_t rowStride, const SymbolWithExtra& leftDistance,
           const SymbolWithExtra& aboveDistance, Parse& result) {
    const Alphabet& table = alphabet();
    result.tokens.clear();
    result.literalFrequency.fill(0);
    result.distanceFrequency.fill(0);
    result.extraBits = 0;
    std::size_t i = 0;
    while (i < n) {
        // A match never runs past the end of data or beyond 258 bytes.
        const std::size_t limit = std::min(maxMatch, n - i);
        const std::size_t fromLeft = i >= left ? matchLength(data + i, data + i - left, limit) : 0;
        const std::size_t fromAbove =
            useAbove && i >= rowStride ? matchLength(data + i, data + i - rowStride, limit) : 0;
        if (fromLeft >= 3 || fromAbove >= 3) {
            const bool above = fromAbove > fromLeft;
            const std::size_t length = above ? fromAbove : fromLeft;
            const SymbolWithExtra& distance = above ? aboveDistance : leftDistance;
            result.tokens.push_back(matchFlag | (above ? aboveFlag : 0) |
                                    static_cast<std::uint32_t>(length));
            ++result.literalFrequency[table.length[length].symbol];
            ++result.distanceFrequency[distance.symbol];
            result.extraBits += table.length[length].extraBits + distance.extraBits;
            i += length;
        } else {
            result.tokens.push_back(data[i]);
            ++result.literalFrequency[data[i]];
            ++i;
        }
    }
    // End-of-block is always sent once, so it must receive a code.
    ++result.literalFrequency[endOfBlock];
}

Parse& scratchParse() {
    // Encoding runs on the UI thread only.
    static Parse parse;
    return parse;
}

// Code-length symbols (0..18) with their extra bits for the dynamic header.
struct LengthRun {
    std::uint8_t symbol;
    std::uint8_t extraBits;
    std::uint8_t extraValue;
};

// Encodes code lengths with deflate's code-length alphabet: 18 for 11–138 zeros, 17 for 3–10
// zeros, 16 to repeat the last length 3–6 times after sending it once, and short leftovers as
// plain lengths. E.g. five 8s become 8, then 16 with extra value 1; 150 zeros become 18 with 127,
// then 18 with 1.
std::vector<LengthRun> runLengths(const std::vector<std::uint8_t>& lengths) {
    std::vector<LengthRun> runs;
    std::size_t i = 0;
    while (i < lengths.size()) {
        const std::uint8_t value = lengths[i];
        std::size_t run = 1;
        while (i + run < lengths.size() && lengths[i + run] == value) {
            ++run;
        }
        i += run;
        if (value == 0) {
            while (run >= 11) {
                const std::size_t take = std::min<std::size_t>(run, 138);
                runs.push_back({18, 7, static_cast<std::uint8_t>(take - 11)});
                run -= take;
            }
            if (run >= 3) {
                runs.push_back({17, 3, static_cast<std::uint8_t>(run - 3)});
                run = 0;
            }
        } else {
            runs.push_back({value, 0, 0});
            --run;
            while (run >= 3) {
                const std::size_t take = std::min<std::size_t>(run, 6);
                runs.push_back({16, 2, static_cast<std::uint8_t>(take - 3)});
                run -= take;
            }
        }
        for (; run > 0; --run) {
            runs.push_back({value, 0, 0});
        }
    }
    return runs;
}

// Lengths of the fixed Huffman table.
std::array<std::uint8_t, 288> fixedLiteralLengths() {
    std::array<std::uint8_t, 288> lengths{};
    for (int s = 0; s < 288; ++s) {
        lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    }
    return lengths;
}

// Lengths and bit-reversed codes of the table actually written.
struct Codes {
    std::array<std::uint8_t, 288> literalLengths{};
    std::array<std::uint32_t, 288> literalCodes{};
    std::array<std::uint8_t, 32> distanceLengths{};
    std::array<std::uint32_t, 32> distanceCodes{};
};

} // namespace

std::size_t segmentBound(std::size_t n) {
    // The fixed table's nine bits per literal at worst, plus block headers
    // and the stored block; a dynamic block is only used when shorter.
    return n + n / 8 + 16;
}

std::size_t compressSegment(const std::uint8_t* data, std::size_t n, int pixelBytes,
                            std::size_t rowStride, std::uint8_t* out) {
    const Alphabet& table = alphabet();
    // Left matches reach one pixel back. Above matches reach one row back, and only when that
    // distance fits the window and differs from the left one.
    const std::size_t left = static_cast<std::size_t>(pixelBytes);
    const bool useAbove = rowStride <= window && rowStride > left;
    const SymbolWithExtra leftDistance = Alphabet::distance(left);
    const SymbolWithExtra aboveDistance =
        useAbove ? Alphabet::distance(rowStride) : SymbolWithExtra{};

    Parse& parsed = scratchParse();
    parse(data, n, left, useAbove, rowStride, leftDistance, aboveDistance, parsed);

    // Dynamic codes for these symbols, and what they and the fixed table cost.
    Codes dynamic;
    std::array<std::uint32_t, 288> literalFrequency = parsed.literalFrequency;
    dynamic.literalLengths = codeLengths(literalFrequency, maxCodeLength);
    std::array<std::uint32_t, 32> distanceFrequency = parsed.distanceFrequency;
    if (std::all_of(distanceFrequency.begin(), distanceFrequency.end(),
                    [](std::uint32_t f) { return f == 0; })) {
        distanceFrequency[0] = 1; // one code of one bit stands for "none used"
    }
    dynamic.distanceLengths = codeLengths(distanceFrequency, maxCodeLength);

    // Trailing unused symbols are trimmed, but the header needs at least 257 literal/length
    // entries and one distance entry.
    int literalCount = literalSymbols;
    while (literalCount > 257 && dynamic.literalLengths[literalCount - 1] == 0) {
        --literalCount;
    }
    int distanceCount = distanceSymbols;
    while (distanceCount > 1 && dynamic.distanceLengths[distanceCount - 1] == 0) {
        --distanceCount;
    }
    // Literal and distance lengths are run-length coded as one sequence, so a run may cross from
    // one to the other.
    std::vector<std::uint8_t> allLengths(dynamic.literalLengths.begin(),
                                         dynamic.literalLengths.begin() + literalCount);
    allLengths.insert(allLengths.end(), dynamic.distanceLengths.begin(),
                      dynamic.distanceLengths.begin() + distanceCount);
    const std::vector<LengthRun> runs = runLengths(allLengths);
    std::array<std::uint32_t, 19> runFrequency{};
    for (const LengthRun& run : runs) {
        ++runFrequency[run.symbol];
    }
    // Code-length codes are limited to 7 bits because their lengths are sent in 3-bit fields.
    const std::array<std::uint8_t, 19> runLengthsOfCodes = codeLengths(runFrequency, 7);
    // Deflate's fixed order for sending those lengths; trailing zeros are dropped down to the
    // minimum of four.
    static constexpr int order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};
    int orderCount = 19;
    while (orderCount > 4 && runLengthsOfCodes[order[orderCount - 1]] == 0) {
        --orderCount;
    }

    // Header: 3 bits block type, 5 HLIT, 5 HDIST, 4 HCLEN, then 3 bits per code-length code.
    std::uint64_t dynamicBits = 3 + 5 + 5 + 4 + 3 * static_cast<std::uint64_t>(orderCount);
    for (const LengthRun& run : runs) {
        dynamicBits += runLengthsOfCodes[run.symbol] + run.extraBits;
    }
    const std::array<std::uint8_t, 288> fixedLengths = fixedLiteralLengths();
    // The fixed block pays only its 3 header bits. Both totals leave out match extra bits, which
    // cost the same either way.
    std::uint64_t fixedBits = 3;
    for (int s = 0; s < 288; ++s) {
        dynamicBits += std::uint64_t(parsed.literalFrequency[s]) * dynamic.literalLengths[s];
        fixedBits += std::uint64_t(parsed.literalFrequency[s]) * fixedLengths[s];
    }
    for (int s = 0; s < 30; ++s) {
        dynamicBits += std::uint64_t(parsed.distanceFrequency[s]) * dynamic.distanceLengths[s];
        fixedBits += std::uint64_t(parsed.distanceFrequency[s]) * 5;
    }
    // A tie goes to the fixed table.
    const bool useDynamic = dynamicBits < fixedBits;

    Codes codes;
    BitWriter writer(out);
    if (useDynamic) {
        codes = dynamic;
        writer.put(0b100, 3); // not final, dynamic Huffman
        // HLIT, HDIST and HCLEN are sent as their counts minus 257, 1 and 4.
        writer.put(static_cast<std::uint32_t>(literalCount - 257), 5);
        writer.put(static_cast<std::uint32_t>(distanceCount - 1), 5);
        writer.put(static_cast<std::uint32_t>(orderCount - 4), 4);
        for (int k = 0; k < orderCount; ++k) {
            writer.put(runLengthsOfCodes[order[k]], 3);
        }
        const std::array<std::uint32_t, 19> runCodes = canonicalCodes(runLengthsOfCodes);
        for (const LengthRun& run : runs) {
            writer.put(runCodes[run.symbol], runLengthsOfCodes[run.symbol]);
            if (run.extraBits > 0) {
                writer.put(run.extraValue, run.extraBits);
            }
        }
    } else {
        codes.literalLengths = fixedLengths;
        // Every fixed distance code is five bits long.
        codes.distanceLengths.fill(5);
        writer.put(0b010, 3); // not final, fixed Huffman
    }
    codes.literalCodes = canonicalCodes(codes.literalLengths);
    codes.distanceCodes = canonicalCodes(codes.distanceLengths);

    // Every match length with its code and extra bits in one word.
    std::array<std::uint32_t, maxMatch + 1> matchBits{};
    std::array<std::uint8_t, maxMatch + 1> matchBitCount{};
    for (std::size_t length = 3; length <= maxMatch; ++length) {
        const SymbolWithExtra& code = table.length[length];
        matchBits[length] = codes.literalCodes[code.symbol] |
                            (std::uint32_t(code.extraValue) << codes.literalLengths[code.symbol]);
        matchBitCount[length] =
            static_cast<std::uint8_t>(codes.literalLengths[code.symbol] + code.extraBits);
    }
    // Same packing for the two distances, at most 15 + 13 bits, within put's 32-bit limit.
    auto distanceWord = [&](const SymbolWithExtra& d) {
        return std::pair<std::uint32_t, int>(
            codes.distanceCodes[d.symbol] |
                (std::uint32_t(d.extraValue) << codes.distanceLengths[d.symbol]),
            codes.distanceLengths[d.symbol] + d.extraBits);
    };
    const auto [leftBits, leftCount] = distanceWord(leftDistance);
    // Without useAbove this encodes the zero symbol, but no token then refers to it.
    const auto [aboveBits, aboveCount] = distanceWord(aboveDistance);

    for (const std::uint32_t token : parsed.tokens) {
        if (token & matchFlag) {
            const std::uint32_t length = token & 0xFFFFu;
            writer.put(matchBits[length], matchBitCount[length]);
            if (token & aboveFlag) {
                writer.put(aboveBits, aboveCount);
            } else {
                writer.put(leftBits, leftCount);
            }
        } else {
            writer.put(codes.literalCodes[token], codes.literalLengths[token]);
        }
    }
    writer.put(codes.literalCodes[endOfBlock], codes.literalLengths[endOfBlock]);
    writer.put(0, 3); // an empty stored block brings the stream to a byte boundary
    std::uint8_t* end = writer.alignToByte();
    // LEN 0 and its complement NLEN 0xFFFF complete the empty stored block after alignment.
    const std::uint8_t storedLengths[4] = {0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(end, storedLengths, 4);
    // The length includes those four bytes.
    return static_cast<std::size_t>(end + 4 - out);
}

} // namespace fastdeflate
