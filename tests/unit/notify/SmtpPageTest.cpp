#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notify/NotificationPage.h"

namespace quibnet {
namespace {

// The head and tail every mail shares, for a heading that needs no escaping.
std::string head(const std::string& heading) {
    return "<HTML>\n<HEAD>\n<TITLE>" + heading +
           "</TITLE>\n"
           "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\">\n"
           "<STYLE TYPE=\"TEXT/CSS\"><!--\na:hover {color: #FF0000}\n-->\n</STYLE>\n</HEAD>\n"
           "<BODY BGCOLOR=\"#000000\" TEXT=\"#FFFFFF\">\n<FONT FACE=\"Tahoma\">\n<CENTER>\n<H1>" +
           heading + "</H1>\n";
}
const std::string kTail = "</CENTER>\n</FONT>\n</BODY>\n</HTML>\n";

TEST(HtmlEscape, EscapesMarkupAndKeepsTheRest) {
    struct Case {
        const char* text;
        const char* html;
    };
    const std::vector<Case> cases = {
        {"192.0.2.7", "192.0.2.7"},
        {"<NULL>", "&lt;NULL&gt;"},
        {"a & b", "a &amp; b"},
        {"&amp;", "&amp;amp;"},
        {"say \"hi\" it's", "say &quot;hi&quot; it's"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"Echec de la mise à jour HTTP", "Echec de la mise à jour HTTP"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HtmlEscape(c.text), c.html);
    }
}

TEST(NotificationPage, FailureFormIsTheHeadingARuleAndTheDetail) {
    EXPECT_EQ(FailurePage("HTTP update failed", "Could not resolve host: members.example.net"),
              head("HTTP update failed") +
                  "<HR WIDTH=\"75%\">\n<H3>Could not resolve host: members.example.net</H3>\n" + kTail);
}

TEST(NotificationPage, TableFormIsTheSummaryARuleAndTheRows) {
    const std::string rows = TableRow("New IP address", "192.0.2.7") + TableRow("Previous IP address", "<NULL>");
    EXPECT_EQ(rows,
              "<TR><TH>New IP address</TH><TD>192.0.2.7</TD></TR>\n"
              "<TR><TH>Previous IP address</TH><TD>&lt;NULL&gt;</TD></TR>\n");
    EXPECT_EQ(TablePage("IP address changed", "192.0.2.7", rows),
              head("IP address changed") + "<H3>192.0.2.7</H3>\n<HR WIDTH=\"75%\">\n<TABLE BORDER=\"1\">\n" + rows +
                  "</TABLE>\n" + kTail);
}

TEST(NotificationPage, TextsFromOutsideCannotAddMarkup) {
    const std::string page = FailurePage("<b>heading</b>", "550 <user@example.com> & \"more\"");
    EXPECT_NE(page.find("<TITLE>&lt;b&gt;heading&lt;/b&gt;</TITLE>"), std::string::npos);
    EXPECT_NE(page.find("<H1>&lt;b&gt;heading&lt;/b&gt;</H1>"), std::string::npos);
    EXPECT_NE(page.find("<H3>550 &lt;user@example.com&gt; &amp; &quot;more&quot;</H3>"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_EQ(TableRow("<i>", "</TD>"), "<TR><TH>&lt;i&gt;</TH><TD>&lt;/TD&gt;</TD></TR>\n");
}

}  // namespace
}  // namespace quibnet
