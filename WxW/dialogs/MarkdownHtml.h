// The help viewer's reader of the script guide: the Markdown the guide is
// written in (headings, paragraphs, lists, tables, fenced and indented code,
// inline code, bold and links) as the HTML a wxHtmlWindow shows.
#pragma once

#include <string>

std::string markdown_to_html(const std::string& markdown);
