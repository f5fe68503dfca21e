#pragma once

#include <string>
#include <string_view>

namespace quibnet {

// The one HTML layout of every mail the program sends: white Tahoma on black, centred, a title
// repeated as the page's heading. Lines end with LF. Every text placed in the page is
// HTML-escaped here, so an address, a server's error text or a name cannot add markup.

// &, <, > and " as entities; everything else (UTF-8 included, and the apostrophe of the French
// texts, which no page puts inside a single-quoted attribute) as it is.
std::string HtmlEscape(std::string_view text);

// A failed notification: the heading, a rule, then the detail as a third-level heading.
std::string FailurePage(std::string_view heading, std::string_view detail);

// A report: the heading, the summary as a third-level heading, a rule, then a bordered table of
// the rows made by TableRow (already HTML).
std::string TablePage(std::string_view heading, std::string_view summary, std::string_view rows);

// One table row: the label as a header cell, the value as a data cell.
std::string TableRow(std::string_view label, std::string_view value);

}  // namespace quibnet
