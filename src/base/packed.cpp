#include "base/packed.h"

#include "base/bytetext.h"

#include <algorithm>
#include <cstdint>

namespace base {

bool DateBefore(const PackedDate& a, const PackedDate& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](char x, char y) { return static_cast<uint8_t>(x) < static_cast<uint8_t>(y); });
}

PackedDigits PackDigits(std::string_view digits) {
    const size_t len = digits.size();
    std::string_view trimmed = TrimBlanks(digits);
    std::string text(len - trimmed.size(), '0');
    text += trimmed;
    for (char& c : text)
        if (c == ' ') c = '0';
    auto digit = [&](size_t i) { return i < len && text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : 0; };
    PackedDigits out((len + 1) / 2, '\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(128 + 10 * digit(2 * i) + digit(2 * i + 1));
    return out;
}

std::string UnpackDigits(std::string_view packed) {
    std::string out;
    out.reserve(packed.size() * 2);
    for (char c : packed) {
        int v = static_cast<uint8_t>(c) & 127;
        out += static_cast<char>('0' + (v / 10) % 10);
        out += static_cast<char>('0' + v % 10);
    }
    return out;
}

} // namespace base
