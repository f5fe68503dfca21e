#include "base/FormatText.h"

namespace quibnet {

std::string cutToChars(std::string_view text, std::size_t maxChars) {
    std::size_t chars = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        // A UTF-8 sequence starts at a byte that is not a continuation byte (10xxxxxx).
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == maxChars) {
                break;
            }
            ++chars;
        }
        ++i;
    }
    return std::string(text.substr(0, i));
}

std::string formatAddressChangeTime(const CalendarTime& t) {
    return formatText(kAddressChangeTimeFormat, t.day, t.month, t.year, t.hour, t.minute, t.second);
}

}  // namespace quibnet
