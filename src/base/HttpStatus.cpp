/*
 * Maps a status to a translated meaning and formats both into one line, testing single codes
 * before the 4xx range that would otherwise claim them.
 */
#include "base/HttpStatus.h"

#include "base/FormatText.h"
#include "base/StringTable.h"

namespace quibnet {

std::string httpStatusText(long status, int language) {
    // Kept for a status outside 400 to 599, such as 302.
    StringId meaning = str::kHttpStatusUnexpected;
    if (status == 401 || status == 403 || status == 407) {
        meaning = str::kHttpStatusAccessRefused;
    } else if (status == 404 || status == 410) {
        meaning = str::kHttpStatusNotFound;
    } else if (status >= 400 && status <= 499) {
        meaning = str::kHttpStatusRequestRefused;
    } else if (status >= 500 && status <= 599) {
        meaning = str::kHttpStatusServerError;
    }
    return formatText(kHttpStatusLineFormat, status, tr(meaning, language).c_str());
}

}  // namespace quibnet
