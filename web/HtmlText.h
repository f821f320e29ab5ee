// Text put into a page. Everything shown comes from outside (record data,
// device names, a query's own parameters): it is escaped, so it is always
// shown as the text it is and never read as markup.
#pragma once

#include <string>
#include <string_view>

namespace web {

// &, <, >, " and ' as character references; fit for element text and for
// attribute values in double or single quotes. Control characters other
// than tab, CR and LF become U+FFFD, so they cannot upset the page.
std::string HtmlText(std::string_view text);

// A query parameter's value, percent-encoded for a link (RFC 3986
// unreserved characters stay as they are).
std::string UrlParameter(std::string_view text);

}  // namespace web
