/*
 * Text helpers that work on raw bytes and return new strings; cutting and cleaning step through
 * UTF-8 themselves, without a locale. The cleaner takes ASCII first, then asks the sequence check
 * for a valid multi-byte character, and only when that gives 0 treats the single byte as Latin-1.
 * Each pass of its loop moves forward by at least one byte, so malformed input cannot stall it.
 */
#include "base/FormatText.h"

namespace quibnet {

std::string cutToChars(std::string_view text, std::size_t maxChars) {
    std::size_t chars = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        // A UTF-8 sequence starts at a byte that is not a continuation byte (10xxxxxx).
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // The limit is tested before a new character is counted, so the continuation bytes of
            // the last one still get in: with maxChars 2, "aéb" stops at i = 3 and gives "aé".
            if (chars == maxChars) {
                break;
            }
            ++chars;
        }
        ++i;
    }
    return std::string(text.substr(0, i));
}

namespace {

constexpr unsigned char kDelete = 0x7F;
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kFirstC1 = 0x80;
constexpr unsigned char kLastC1 = 0x9F;

unsigned char byteAt(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]);
}

// The length of the valid UTF-8 sequence of two bytes or more that starts at i, or 0: no overlong
// form, no surrogate, nothing above U+10FFFF.
std::size_t utf8SequenceAt(std::string_view text, std::size_t i) {
    const unsigned char lead = byteAt(text, i);
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte, narrowed where the rules say
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 followed by less than A0 would be an overlong form, ED followed by more than 9F a
        // surrogate; E0 80 80 therefore yields 0.
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    } else {
        return 0;
    }
    // Must come before the loop, which reads up to i + length - 1 without a bounds check of its
    // own.
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char b = byteAt(text, i + k);
        if (k == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) {
            return 0;
        }
    }
    return length;
}

}  // namespace

std::string withoutControlCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = byteAt(text, i);
        if (b < kFirstC1) {
            if (b == '\t') {
                out.push_back(' ');
            } else if (b >= kFirstPrintable && b != kDelete) {
                out.push_back(static_cast<char>(b));
            }
            ++i;
            continue;
        }
        if (const std::size_t length = utf8SequenceAt(text, i); length > 0) {
            // U+0080..U+009F are C2 80..C2 9F.
            const bool c1 = length == 2 && b == 0xC2 && byteAt(text, i + 1) <= kLastC1;
            if (!c1) {
                out.append(text.substr(i, length));
            }
            i += length;
            continue;
        }
        // 0xE9 becomes C3 A9: the top two bits go into the first byte, the low six into the
        // second. One input byte can thus give two, so out may outgrow its reserve.
        if (b > kLastC1) {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
        ++i;
    }
    return out;
}

std::string replaceAll(std::string_view text, std::string_view placeholder, std::string_view value) {
    // An empty placeholder would match at from every time without advancing it, and the loop would
    // never end.
    if (placeholder.empty()) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(placeholder); at != std::string_view::npos; at = text.find(placeholder, from)) {
        out.append(text.substr(from, at - from));
        out.append(value);
        from = at + placeholder.size();
    }
    out.append(text.substr(from));
    return out;
}

std::string formatAddressChangeTime(const CalendarTime& t) {
    return formatText(kAddressChangeTimeFormat, t.day, t.month, t.year, t.hour, t.minute, t.second);
}

}  // namespace quibnet
