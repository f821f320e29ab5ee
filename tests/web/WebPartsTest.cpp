// The web view's parts on their own: where it listens, the token check,
// escaping, cursors and the record filters' parameters, the metrics' label
// escaping, the chart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ResultAssertions.h"
#include "tests/support/TempDir.h"
#include "web/AccessToken.h"
#include "web/ActivityChart.h"
#include "web/HtmlText.h"
#include "web/ListenAddress.h"
#include "web/MetricsText.h"
#include "web/RecordCursor.h"
#include "web/RecordQuery.h"

namespace {

TEST(ListenAddress, ReadsAddressAndPortAndKnowsLoopback) {
  struct Case {
    std::string text;
    std::string host;
    int port;
    bool loopback;
  };
  const std::vector<Case> cases{
      {"8080", "127.0.0.1", 8080, true},        {"0", "127.0.0.1", 0, true},
      {"localhost:81", "127.0.0.1", 81, true},  {"127.1.2.3:82", "127.1.2.3", 82, true},
      {"[::1]:83", "[::1]", 83, true},          {"0.0.0.0:84", "0.0.0.0", 84, false},
      {"192.168.1.20:85", "192.168.1.20", 85, false}, {"[::]:86", "[::]", 86, false},
      {"[fe80::1]:65535", "[fe80::1]", 65535, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<web::ListenAddress> a = web::ListenAddress::Parse(c.text);
    // An assertion, not an expectation: the lines below read through the result, which holds an
    // address only on success.
    ASSERT_TRUE(Succeeded(a));
    EXPECT_EQ(a->host, c.host);
    EXPECT_EQ(a->port, c.port);
    EXPECT_EQ(a->loopback, c.loopback);
  }
}

TEST(ListenAddress, RefusesWhatIsNoAddressAndPort) {
  for (const std::string text : {"", "http", "65536", "-1", "80x", "1.2.3.4:", ":80", "::1:80", "[::1]80", "[::1",
                                 "station.example:80", "1.2.3:80", "[127.0.0.1]:80", " 80"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(web::ListenAddress::Parse(text).Ok());
  }
}

TEST(AccessToken, AdmitsOnlyTheWholeTokenAfterBearer) {
  const web::AccessToken token("s3cret-token-0123456789");
  struct Case {
    std::string header;
    bool admitted;
  };
  // The scheme word may differ in case, but exactly one space and then the whole token must
  // follow. The refused tokens are one character short, one too long, or wrong in only the last or
  // first character, so comparing a prefix would not pass. The last header is given its length,
  // 31: 30 visible characters and a zero byte that a C string comparison would overlook.
  const std::vector<Case> cases{
      {"Bearer s3cret-token-0123456789", true},   {"bearer s3cret-token-0123456789", true},
      {"Bearer s3cret-token-012345678", false},   {"Bearer s3cret-token-01234567890", false},
      {"Bearer s3cret-token-0123456788", false},  {"Bearer t3cret-token-0123456789", false},
      {"Basic s3cret-token-0123456789", false},   {"s3cret-token-0123456789", false},
      {"Bearer ", false},                          {"", false},
      {"Bearer  s3cret-token-0123456789", false}, {std::string("Bearer s3cret-token-0123456789\0", 31), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(token.Admits(c.header), c.admitted);
  }
}

TEST(AccessToken, ReadsTheFirstLineOfItsFileAndRefusesAWeakOne) {
  TempDir dir;
  // The file has a Windows line end and a second line. Only the text before "\r\n" is the token,
  // so the header that still carries the "\r" must be refused below.
  const std::string good = dir.Write("good", "s3cret-token-0123456789\r\nsecond line\n");
  const Result<web::AccessToken> read = web::AccessToken::FromFile(good);
  ASSERT_TRUE(Succeeded(read));
  EXPECT_TRUE(read->Admits("Bearer s3cret-token-0123456789"));
  EXPECT_FALSE(read->Admits("Bearer s3cret-token-0123456789\r"));
  EXPECT_TRUE(FailedWith(web::AccessToken::FromFile(dir.Write("short", "short\n")), "at least 16"));
  EXPECT_TRUE(FailedWith(web::AccessToken::FromFile(dir.Write("empty", "")), "at least 16"));
  // At 25 characters this token is long enough, so the spaces alone must cause the refusal.
  EXPECT_TRUE(FailedWith(web::AccessToken::FromFile(dir.Write("space", "a token with spaces in it\n")), "space"));
  EXPECT_TRUE(FailedWith(web::AccessToken::FromFile(dir.File("missing")), "cannot read"));
}

TEST(HtmlText, MarkupFromOutsideStaysText) {
  struct Case {
    std::string text;
    std::string html;
  };
  // Both kinds of quote are escaped, so a text cannot close the attribute it stands in. An
  // ampersand is escaped even when it already begins an entity, so "&lt;" is displayed as typed.
  // Control bytes (here zero and escape) become the replacement character U+FFFD, three bytes in
  // UTF-8. The expected literal is split before "b" because b is a hex digit and would otherwise
  // be read as part of the \xBD escape.
  const std::vector<Case> cases{
      {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\" onmouseover=\"x", "&quot; onmouseover=&quot;x"},
      {"' autofocus onfocus='x", "&#39; autofocus onfocus=&#39;x"},
      {"&lt;", "&amp;lt;"},
      {std::string("a\0b\x1b[2Jc", 8), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD[2Jc"},
      {"ITEM-00042", "ITEM-00042"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(web::HtmlText(c.text), c.html);
  }
  // A space becomes %20, not "+", and the characters that separate parameters are encoded too, so
  // a value cannot start another parameter.
  EXPECT_EQ(web::UrlParameter("a b&c=d/<e>"), "a%20b%26c%3Dd%2F%3Ce%3E");
}

TEST(RecordCursor, ReadsOnlyStoreDotPosition) {
  const auto c = web::RecordCursor::Parse("12.345");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->store, 12);
  EXPECT_EQ(c->position, 345);
  EXPECT_EQ(c->Text(), "12.345");
  // Both numbers must be present, unsigned and free of spaces, with nothing after the second. The
  // last text has a 20-digit store, too large for 64 bits, and must be refused instead of
  // wrapping.
  for (const std::string bad : {"", "12", "12.", ".3", "1.2.3", "a.b", "-1.2", "1.-2", "1 .2", "99999999999999999999.1"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(web::RecordCursor::Parse(bad));
  }
}

TEST(RecordQuery, ReadsTheFiltersAndNamesAWrongOne) {
  web::HttpRequest request;
  request.query = {{"reader", "300"}, {"device", "/dev/tty USB&0"}, {"station", "north"}, {"download", "7"}, {"since", "2025-06-02"},
                   {"until", "2025-06-02T08:30:00"}, {"text", "<b>"}, {"other", "ignored"}};
  const Result<web::RecordQuery> q = web::RecordQuery::FromRequest(request);
  ASSERT_TRUE(Succeeded(q));
  EXPECT_EQ(q->reader, 300);
  EXPECT_EQ(q->device, "/dev/tty USB&0");
  EXPECT_EQ(q->download, 7);
  // Parameters() writes the filters back as an encoded query string. The unknown "other" is
  // dropped, and a date alone comes back with its time filled in: 2025-06-02 as a lower bound
  // means midnight, 00:00:00.
  EXPECT_EQ(q->Parameters(),
            "reader=300&device=%2Fdev%2Ftty%20USB%260&station=north&download=7&since=2025-06-02T00%3A00%3A00&until=2025-06-02T08%3A30%3A00&"
            "text=%3Cb%3E");

  struct Bad {
    std::string name, value, named;
  };
  const std::vector<Bad> bad{
      {"reader", "x", "reader"},        {"reader", "65536", "reader"},         {"reader", "-1", "reader"},
      {"download", "0", "download"},    {"download", "1e3", "download"},       {"since", "yesterday", "since"},
      {"until", "2025-6-2", "until"},   {"since", "2025-06-02T08:30+2", "since"}, {"text", std::string(257, 'a'), "text"},
      {"device", std::string(300, 'd'), "device"},
  };
  // Each wrong value travels alone in a fresh request, so the error can come only from it and must
  // name that parameter.
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name + "=" + b.value);
    web::HttpRequest r;
    r.query = {{b.name, b.value}};
    EXPECT_TRUE(FailedWith(web::RecordQuery::FromRequest(r), b.named));
  }
  // A parameter that is present but empty, as a form sends for a field left blank, counts as no
  // filter. It is not an error and is not written back.
  web::HttpRequest empty;
  empty.query = {{"reader", ""}, {"text", ""}};
  const Result<web::RecordQuery> none = web::RecordQuery::FromRequest(empty);
  ASSERT_TRUE(Succeeded(none));
  EXPECT_FALSE(none->reader);
  EXPECT_EQ(none->Parameters(), "");
}

TEST(MetricsText, EscapesLabelValuesAndCountsEveryResult) {
  web::StoreTotals t;
  t.records = 7;
  t.downloadsByOutcome = {{"complete", 2}};
  // The first device name holds the three characters a label value must escape: backslash, quote
  // and newline. The second has a time that cannot be read, so the device must be missing from the
  // output, not shown with a made-up time.
  t.lastDownloadByDevice = {{"COM\\1 \"cradle\"\nA", "2025-06-02T08:30:00Z"}, {"bad", "not a time"}};
  const std::string text = web::MetricsText(t);
  EXPECT_NE(text.find("orvik_records_stored_total 7\n"), std::string::npos);
  EXPECT_NE(text.find("orvik_downloads_total{result=\"complete\"} 2\n"), std::string::npos);
  // The totals hold no "failed" entry, yet its line must appear with 0, so the series exists
  // before the first failure.
  EXPECT_NE(text.find("orvik_downloads_total{result=\"failed\"} 0\n"), std::string::npos);
  // 08:30:00 UTC on 2 June 2025 is 1748853000 seconds after the start of 1970.
  EXPECT_NE(text.find("orvik_last_download_timestamp_seconds{device=\"COM\\\\1 \\\"cradle\\\"\\nA\"} 1748853000\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("device=\"bad\""), std::string::npos);
}

TEST(ActivityChart, StacksEachBarByReaderScaledToTheHighest) {
  // Reader 301 is listed first in the data but has 2 records in all against 3 for reader 300, so
  // the order of stack, colours and legend must come from the totals. The final 2 asks for a label
  // on every second bar.
  const std::string svg = web::ActivityChart("Records <per> hour",
                                             {{"2025-06-02T07", "07", 0, {}},
                                              {"2025-06-02T08", "08", 4, {{301, 1}, {300, 3}}},
                                              {"2025-06-02T09", "09", 1, {{301, 1}}}},
                                             2);
  EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
  EXPECT_NE(svg.find("Records &lt;per&gt; hour"), std::string::npos);
  // An hour without records keeps its group and title but draws no rectangle.
  EXPECT_NE(svg.find("<g class=\"bar\"><title>2025-06-02T07: 0</title></g>"), std::string::npos);
  EXPECT_NE(svg.find("<g class=\"bar\"><title>2025-06-02T08: 4</title>"), std::string::npos);
  // 146 pixels for the highest bar: reader 300 (the most records, the first
  // colour) at the bottom, 301 on it, together the whole height.
  EXPECT_NE(svg.find("y=\"66\" width=\"176.0\" height=\"110\" fill=\"#3b6ea5\"><title>2025-06-02T08, reader 300: 3"),
            std::string::npos)
      << svg;
  // With 4 records as the highest bar, 3 of them take 109.5 pixels, rounded to 110, from y 66 down
  // to the base at 176. The remaining one gets 146 - 110 = 36, so the stack ends exactly at y 30.
  EXPECT_NE(svg.find("y=\"30\" width=\"176.0\" height=\"36\" fill=\"#e08a2c\"><title>2025-06-02T08, reader 301: 1"),
            std::string::npos);
  // The same single record standing alone rounds 36.5 up to 37.
  EXPECT_NE(svg.find("height=\"37\" fill=\"#e08a2c\"><title>2025-06-02T09, reader 301: 1"), std::string::npos);
  EXPECT_LT(svg.find(">reader 300</text>"), svg.find(">reader 301</text>"));
  // Labelled from the newest: 09 and 07, not 08.
  EXPECT_NE(svg.find(">09</text>"), std::string::npos);
  EXPECT_NE(svg.find(">07</text>"), std::string::npos);
  EXPECT_EQ(svg.find(">08</text>"), std::string::npos);
}

TEST(ActivityChart, ReadersBeyondTheColoursShareOne) {
  // The count of 16 equals the sum of the readers added below: six with 1 record and reader 7 with
  // 10.
  web::ChartBar bar{"2025-06-02", "06-02", 16, {}};
  for (std::int64_t reader = 1; reader <= 6; ++reader) bar.readers.emplace_back(reader, 1);
  bar.readers.emplace_back(7, 10);
  const std::string svg = web::ActivityChart("Records per day", {bar}, 1);
  // Reader 7 is added last but has the most records, so it takes the first colour. Readers 1 to 4
  // tie and follow in number order, which leaves 5 and 6 to share the grey and a single legend
  // entry.
  EXPECT_NE(svg.find("fill=\"#3b6ea5\"><title>2025-06-02, reader 7: 10"), std::string::npos);
  EXPECT_NE(svg.find("fill=\"#9aa3ad\"><title>2025-06-02, reader 5: 1"), std::string::npos);
  EXPECT_NE(svg.find("fill=\"#9aa3ad\"><title>2025-06-02, reader 6: 1"), std::string::npos);
  EXPECT_NE(svg.find(">other readers</text>"), std::string::npos);
  EXPECT_EQ(svg.find(">reader 5</text>"), std::string::npos);
  EXPECT_NE(svg.find(">reader 4</text>"), std::string::npos);
}

}  // namespace
