/*
 * Turns Markdown into one HTML page in a single pass over its lines. The main function tests each
 * line against the block forms in a fixed order, and the first match wins. Paragraph text is
 * gathered in a string and a list stays open in the output, so the other block forms end both
 * before they write. Text in blocks goes through inline_html, which calls itself for nested forms;
 * code blocks go through escaped alone, so that markers in them stay visible.
 */
#include "dialogs/MarkdownHtml.h"

#include <sstream>
#include <vector>

namespace {

// Works byte by byte; the four replaced characters are ASCII, so the bytes of a UTF-8 sequence
// pass through unchanged.
std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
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

// Inline forms: `code`, **bold**, [text](target) (the text alone: the guide's
// links name files of the source tree).
std::string inline_html(const std::string& s) {
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        // Code is tested before the other forms so that asterisks and brackets between backticks
        // stay literal. Without a closing backtick the test falls through and the character is
        // written as it stands.
        if (s[i] == '`') {
            size_t end = s.find('`', i + 1);
            if (end != std::string::npos) {
                out += "<code>" + escaped(s.substr(i + 1, end - i - 1)) + "</code>";
                i = end + 1;
                continue;
            }
        }
        if (s.compare(i, 2, "**") == 0) {
            size_t end = s.find("**", i + 2);
            if (end != std::string::npos) {
                // The recursion lets bold text hold code and links. The nearest following pair of
                // asterisks closes it.
                out += "<b>" + inline_html(s.substr(i + 2, end - i - 2)) + "</b>";
                i = end + 2;
                continue;
            }
        }
        if (s[i] == '[') {
            size_t close = s.find(']', i + 1);
            // The parenthesis must follow the bracket directly: [a](b) gives a, while [a] b keeps
            // its brackets.
            if (close != std::string::npos && close + 1 < s.size() && s[close + 1] == '(') {
                size_t end = s.find(')', close + 2);
                if (end != std::string::npos) {
                    out += inline_html(s.substr(i + 1, close - i - 1));
                    i = end + 1;
                    continue;
                }
            }
        }
        out += escaped(std::string(1, s[i]));
        ++i;
    }
    return out;
}

// Cuts a row at its pipes and trims the spaces of each cell: "| a | b |" gives "a" and "b". The
// outer pipes go first, as they would otherwise add an empty cell at each end.
std::vector<std::string> table_cells(const std::string& line) {
    std::vector<std::string> cells;
    std::string t = line;
    while (!t.empty() && (t.back() == ' ' || t.back() == '\r'))
        t.pop_back();
    if (!t.empty() && t.front() == '|') t.erase(0, 1);
    if (!t.empty() && t.back() == '|') t.pop_back();
    std::string cell;
    bool in_code = false;
    for (char c : t) {
        if (c == '`') in_code = !in_code;
        // A pipe between backticks belongs to the cell's text and does not split it.
        if (c == '|' && !in_code) {
            cells.push_back(cell);
            cell.clear();
        } else {
            cell += c;
        }
    }
    cells.push_back(cell);
    for (std::string& c : cells) {
        size_t a = c.find_first_not_of(' '), b = c.find_last_not_of(' ');
        c = a == std::string::npos ? "" : c.substr(a, b - a + 1);
    }
    return cells;
}

// True for rows such as |:--|--:|. The hyphen is required so that an empty line or a row of empty
// cells does not count.
bool separator_row(const std::string& line) {
    return line.find_first_not_of("|-: ") == std::string::npos &&
           line.find('-') != std::string::npos;
}

} // namespace

std::string markdown_to_html(const std::string& markdown) {
    std::istringstream in(markdown);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    std::string out = "<html><body>\n";
    std::string paragraph;
    bool in_list = false;
    auto end_paragraph = [&] {
        if (!paragraph.empty()) out += "<p>" + inline_html(paragraph) + "</p>\n";
        paragraph.clear();
    };
    auto end_list = [&] {
        if (in_list) out += "</li></ul>\n";
        in_list = false;
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        // The fence comes first because its content must not be tested for other forms. A fence
        // without an end runs to the last line.
        if (l.rfind("```", 0) == 0) {
            end_paragraph();
            end_list();
            out += "<pre>";
            for (++i; i < lines.size() && lines[i].rfind("```", 0) != 0; ++i)
                out += escaped(lines[i]) + "\n";
            out += "</pre>\n";
            continue;
        }
        if (l.empty()) {
            end_paragraph();
            end_list();
            continue;
        }
        if (l[0] == '#') {
            end_paragraph();
            end_list();
            // The number of leading hashes is the level, held at 6: "## Title" gives h2 with
            // "Title". A line of hashes alone has no other character, so its length is the level
            // and the heading is empty.
            size_t level = l.find_first_not_of('#');
            if (level == std::string::npos) level = l.size();
            const int n = level > 6 ? 6 : (int)level;
            std::string text = l.substr(level);
            text.erase(0, text.find_first_not_of(' ') == std::string::npos
                              ? text.size()
                              : text.find_first_not_of(' '));
            out += "<h" + std::to_string(n) + ">" + inline_html(text) + "</h" + std::to_string(n) +
                   ">\n";
            continue;
        }
        if (l[0] == '|') {
            end_paragraph();
            end_list();
            out += "<table border=\"1\" cellpadding=\"3\" cellspacing=\"0\">\n";
            bool header = true;
            for (; i < lines.size() && !lines[i].empty() && lines[i][0] == '|'; ++i) {
                if (separator_row(lines[i])) continue;
                // Header cells are used just for the first row written, and then only if a
                // separator row follows it; the separator itself is never output.
                const char* tag =
                    header && i + 1 < lines.size() && separator_row(lines[i + 1]) ? "th" : "td";
                out += "<tr>";
                for (const std::string& c : table_cells(lines[i]))
                    out += std::string("<") + tag + ">" + inline_html(c) + "</" + tag + ">";
                out += "</tr>\n";
                header = false;
            }
            // The inner loop stopped on the first line after the table; stepping back lets the
            // outer ++i land on that line.
            --i;
            out += "</table>\n";
            continue;
        }
        if (l.rfind("- ", 0) == 0 || l.rfind("* ", 0) == 0) {
            end_paragraph();
            // An item is left open so that continuation lines can still join it; the next item or
            // end_list closes it.
            out += in_list ? "</li><li>" : "<ul><li>";
            in_list = true;
            out += inline_html(l.substr(2));
            continue;
        }
        // Must precede the indented-code test: within a list, four leading spaces also continue
        // the item.
        if (in_list && l.rfind("  ", 0) == 0) {
            out += ' ';
            out += inline_html(l.substr(l.find_first_not_of(' ')));
            continue;
        }
        // Indented code cannot interrupt a paragraph; after paragraph text such a line is joined
        // to it.
        if (l.rfind("    ", 0) == 0 && paragraph.empty()) {
            end_list();
            out += "<pre>";
            // Empty lines stay in the block, and the size test keeps substr from starting beyond
            // their end.
            for (; i < lines.size() && (lines[i].rfind("    ", 0) == 0 || lines[i].empty()); ++i)
                out += escaped(lines[i].size() >= 4 ? lines[i].substr(4) : "") + "\n";
            --i;
            out += "</pre>\n";
            continue;
        }
        end_list();
        // Lines are joined before the inline pass, so bold or code may span a line break.
        if (!paragraph.empty()) paragraph += ' ';
        paragraph += l;
    }
    end_paragraph();
    end_list();
    out += "</body></html>\n";
    return out;
}
