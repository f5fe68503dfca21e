#include "notify/NotificationPage.h"

namespace quibnet {
namespace {

// The page declares UTF-8 because every text of the program is UTF-8; the mail part that
// carries it says the same.
constexpr std::string_view kHeadOpen = "<HTML>\n<HEAD>\n<TITLE>";
constexpr std::string_view kHeadTitleClose = "</TITLE>\n";
constexpr std::string_view kHeadMeta = "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\">\n";
constexpr std::string_view kHeadStyle =
    "<STYLE TYPE=\"TEXT/CSS\"><!--\na:hover {color: #FF0000}\n-->\n</STYLE>\n</HEAD>\n";
constexpr std::string_view kBodyOpen =
    "<BODY BGCOLOR=\"#000000\" TEXT=\"#FFFFFF\">\n<FONT FACE=\"Tahoma\">\n<CENTER>\n";
constexpr std::string_view kRule = "<HR WIDTH=\"75%\">\n";
constexpr std::string_view kTableOpen = "<TABLE BORDER=\"1\">\n";
constexpr std::string_view kTableClose = "</TABLE>\n";
constexpr std::string_view kTail = "</CENTER>\n</FONT>\n</BODY>\n</HTML>\n";

std::string head(std::string_view heading) {
    const std::string title = HtmlEscape(heading);
    std::string page;
    page.append(kHeadOpen).append(title).append(kHeadTitleClose);
    page.append(kHeadMeta).append(kHeadStyle).append(kBodyOpen);
    page.append("<H1>").append(title).append("</H1>\n");
    return page;
}

std::string h3(std::string_view text) {
    return "<H3>" + HtmlEscape(text) + "</H3>\n";
}

}  // namespace

std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string FailurePage(std::string_view heading, std::string_view detail) {
    std::string page = head(heading);
    page.append(kRule).append(h3(detail)).append(kTail);
    return page;
}

std::string TablePage(std::string_view heading, std::string_view summary, std::string_view rows) {
    std::string page = head(heading);
    page.append(h3(summary)).append(kRule).append(kTableOpen).append(rows).append(kTableClose).append(kTail);
    return page;
}

std::string TableRow(std::string_view label, std::string_view value) {
    return "<TR><TH>" + HtmlEscape(label) + "</TH><TD>" + HtmlEscape(value) + "</TD></TR>\n";
}

}  // namespace quibnet
