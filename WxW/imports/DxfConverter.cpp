// Reading a DXF drawing: group pairs, the LAYER table and the entities.
#include "imports/DxfConverter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>

#include "runtime/Platform.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"

namespace {

// Turns the group pairs of a drawing into two tables, segments and texts, from which a script is
// written. convert drives it: next_group reads one pair into shared members, the section and table
// readers find their place by it, and an entity reader takes pairs until one is not its own and
// pushes that one back. Each outline entity becomes numbered segments chained by previous and
// next. Extents grow as lines and vertices arrive and set the merge tolerance that later joins
// use. An error sets failure, which stops the reading loops, but the script is still written from
// what was read.
constexpr double pi = std::numbers::pi;

// The value kind of a group code: 1 real, 2 integer, 3 integer kept as a real,
// 0 text.
int value_kind(int c) {
    if ((c >= 10 && c <= 59) || (c >= 140 && c <= 149) || (c >= 210 && c <= 239) ||
        (c >= 1010 && c <= 1059))
        return 1;
    if ((c >= 60 && c <= 79) || (c >= 90 && c <= 99) || (c >= 170 && c <= 179) ||
        (c >= 1060 && c <= 1079))
        return 2;
    if ((c >= 280 && c <= 289) || (c >= 370 && c <= 389) || (c >= 400 && c <= 409)) return 3;
    // For these codes next_group leaves real and integer at 0, and only the text in value counts.
    return 0;
}

// The number at the start of text after blanks (a plus sign allowed); false
// when there is none.  Numbers never depend on the locale.
template <class T> bool parse_number(const BString& text, T& v) {
    const char* p = text.c_str();
    const char* end = p + text.length;
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (p < end && *p == '+') ++p;
    // Only the start of the text has to be a number, so "12abc" gives 12. A number too large for T
    // counts as none, and the callers then use their own default.
    return std::from_chars(p, end, v).ec == std::errc();
}

// Keeps the low 16 bits as a signed number, so 40000 becomes -25536 and 65537 becomes 1. Group
// codes and integer values both pass through here.
int16_t low16(long long v) {
    return int16_t(uint16_t(uint64_t(v) & 0xFFFF));
}

// Whether code c is in the list.
bool listed(int c, std::initializer_list<int> codes) {
    return std::find(codes.begin(), codes.end(), c) != codes.end();
}

// Codes the entity readers skip without ending the entity. Code 0 must stay out of this list,
// since it begins the next entity and has to stop read_entity.
bool ignored_common(int c) {
    return (c >= 5 && c <= 7) || listed(c, {60, 62, 67, 71, 72, 100, 210, 220, 230, 330});
}

// Height counts too: two ends that agree in x and y but differ in z by more than the merge
// tolerance do not meet.
double distance3(const DPoint3& a, const DPoint3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

} // namespace

// Record 0 of both tables is a placeholder, so that index 0 can mean "none" in links and
// attachments. The segment table gets its full size here and new_segment does not resize it, which
// lets callers hold a reference to one record while they add others.
DxfConverter::DxfConverter(AskNumber ask) : ask_number(std::move(ask)), segments(max_records + 1) {
    texts.reserve(max_records + 1);
    texts.emplace_back();
}

// convert sets out to null once it has closed the file, so this closes only a file that was still
// open.
DxfConverter::~DxfConverter() {
    if (out) std::fclose(out);
}

// Nothing is put between folder and name, so the folder must end with its separator. For example,
// name "part", folder "/d/" and extension "pde" give "/d/part.dxf" and "/d/part.pde". Null
// arguments count as empty, except that a null drawing extension means ".dxf".
void DxfConverter::set_names(const char* name, const char* folder, const char* extension,
                             const char* drawing_extension) {
    BString base(folder ? folder : "");
    base.append(name ? name : "");
    input = base;
    input.append(drawing_extension ? drawing_extension : ".dxf");
    output = base;
    if (!extension || extension[0] != '.') output.append(".");
    output.append(extension ? extension : "");
}

// Does not leave the caller: it only sets failure, which the reading loops test. Code that goes on
// after a call must therefore still have valid records to work with. The line shown is the last
// one read.
void DxfConverter::error(const char* message) {
    char text[512];
    std::snprintf(text, sizeof text, "%s\nat line %d", message, line_count);
    warning_message("DXF ERROR", text);
    failure = 1;
}

int16_t DxfConverter::convert() {
    TRACE_FN("DxfConverter::convert");
    // The drawing's numbers may overflow or be no numbers: they go on as such.
    FPTrapMask mask;
    // Inverted limits, so that the first point given to extend becomes both minimum and maximum.
    xmin = ymin = 1e37;
    xmax = ymax = -1e37;
    xextent = yextent = size = merge_tolerance = 0;
    failure = 0;
    line_count = 0;
    nsegments = layer0_segments = 0;
    // Keeps the placeholder record 0 and drops the texts behind it.
    texts.resize(1);
    layers.clear();
    input_ended = pushed = text_overflow = false;
    output_written = write_failed = false;
    if (!in.open(32768, input.c_str())) {
        warning_message("Can't open file", input.c_str());
        return 1;
    }
    // Opening for writing empties an existing script, so this waits until the drawing has been
    // opened.
    out = std::fopen(output.c_str(), "w");
    if (!out) {
        warning_message(nullptr, "Can't Open PDE Output File");
        in.close_read();
        return 1;
    }
    while (!input_ended && !failure) {
        const int c = next_section();
        if (c == 2 && value.compare("TABLES") == 0) {
            read_tables();
        } else if (c == 2 && value.compare("ENTITIES") == 0) {
            read_entities();
        } else if (c != 2) {
            // next_section returns 0 both for the EOF pair and for input that just stops. Only the
            // first passes here, since is_pair is false once the input has ended; a drawing cut
            // short is thus reported as an error.
            if (!is_pair(0, "EOF")) error("Illegal Group ID");
            if (c == 0) break;
        }
    }
    // The order matters: texts are matched to segments by number, merging then links and may
    // reverse segments, and the script follows those links and prints the tolerance that merging
    // settled. All three also run after an error.
    attach_texts();
    merge_segments();
    write_script();
    // Buffered output may fail only when it is flushed here, so the result of closing counts as
    // much as the individual writes.
    const bool closed = std::fclose(out) == 0;
    out = nullptr;
    in.close_read();
    output_written = true;
    if (write_failed || !closed) {
        warning_message(nullptr, "Can't write the PDE Output File");
        return 1;
    }
    return failure;
}

// Reads a code line and a value line into code, value, real and integer, and returns the code. A
// pushed-back pair is returned again with these members untouched, so there is room for one pair
// only, and none may be read between push_back and its reuse.
int DxfConverter::next_group() {
    if (pushed) {
        pushed = false;
        return code;
    }
    BString line;
    if (!input_ended && !in.at_end()) {
        in.read_line(line);
        if (!in.at_end() || line.length) {
            ++line_count;
            long long c = 0;
            // A code line without a number gives -1, which no reader accepts, so such a pair ends
            // the entity being read.
            code = parse_number(line, c) ? low16(c) : -1;
        }
        if (!in.at_end()) {
            in.read_line(value);
            if (!in.at_end() || value.length) ++line_count;
            real = 0;
            integer = 0;
            switch (value_kind(code)) {
            case 1:
                if (!parse_number(value, real)) real = 0;
                break;
            case 2:
            case 3: {
                long long v = 0;
                integer = parse_number(value, v) ? low16(v) : 0;
                real = integer;
                break;
            }
            default:
                break;
            }
            return code;
        }
    }
    // The end of the input, also inside a pair.
    input_ended = true;
    code = -1;
    value.set("");
    real = 0;
    integer = 0;
    return code;
}

// Looks at the current pair without reading. It therefore also works on a pair that has been
// pushed back, as read_polyline needs.
bool DxfConverter::is_pair(int c, const char* text) const {
    return !input_ended && code == c && value.compare(text) == 0;
}

// Skips everything up to the next SECTION, including the contents of sections nobody reads. It
// returns the code of the pair after it, normally 2 with the section's name in value, or 0 at the
// end.
int DxfConverter::next_section() {
    for (;;) {
        const int c = next_group();
        if (input_ended) return 0;
        if (c != 0) continue;
        if (value.compare("SECTION") == 0) {
            next_group();
            return input_ended ? 0 : code;
        }
        if (value.compare("EOF") == 0) return 0;
    }
}

int DxfConverter::next_table() {
    for (;;) {
        const int c = next_group();
        if (input_ended) return 0;
        if (c != 0) continue;
        if (value.compare("TABLE") == 0) {
            next_group();
            return input_ended ? 0 : code;
        }
        // Both ends return 0, but value still holds the word. read_tables tells them apart by it:
        // ENDSEC stops it, ENDTAB lets it look for the next table.
        if (value.compare("ENDTAB") == 0 || value.compare("ENDSEC") == 0) return 0;
    }
}

void DxfConverter::read_tables() {
    TRACE_FN("DxfConverter::read_tables");
    while (!input_ended && !failure) {
        const int c = next_table();
        if (input_ended) break;
        if (c == 2 && value.compare("LAYER") == 0)
            read_layer_table();
        else if (is_pair(0, "ENDSEC"))
            break;
    }
}

void DxfConverter::read_layer_table() {
    // Group 70 before the entries sizes the table; the table holds the names
    // actually read, so a count that disagrees with them changes nothing.
    bool entries = false;
    while (!failure) {
        const int c = next_group();
        if (input_ended) return;
        if (c == 0) {
            if (value.compare("ENDTAB") == 0) return;
            if (value.compare("ENDSEC") == 0) {
                // Given back so that next_table meets it and read_tables stops; otherwise the
                // search would run on into the following sections.
                push_back();
                return;
            }
            if (value.compare("LAYER") == 0) entries = true;
            continue;
        }
        if (!entries) {
            if (c == 70 && integer > 0) layers.reserve(size_t(integer));
        } else if (c == 2) {
            // Names beginning "0_" get no entry of their own, since layer_index sends them to
            // layer 0.
            if (value.length >= 2 && value.text[0] == '0' && value.text[1] == '_') continue;
            layers.push_back(value);
        }
    }
}

// Any name that begins with 0 maps to index 0 without a search. A name the table lacks gives -1;
// its segments are kept but belong to no region when the script is written. The limit on n keeps
// the index within 16 bits.
int16_t DxfConverter::layer_index(const BString& name) const {
    if (name.length && name.text[0] == '0') return 0;
    const int n = std::min<int>(int(layers.size()), INT16_MAX);
    for (int i = 0; i < n; ++i)
        if (layers[i].compare(name) == 0) return int16_t(i);
    return -1;
}

void DxfConverter::read_entities() {
    TRACE_FN("DxfConverter::read_entities");
    while (!input_ended && !failure) {
        const int c = next_group();
        if (input_ended) break;
        // Discards the pairs of entity types not handled below, and also what is left of an entity
        // whose reader stopped at an unexpected code.
        if (c != 0) continue;
        if (value.compare("ENDSEC") == 0) break;
        if (value.compare("TEXT") == 0)
            read_text(false);
        else if (value.compare("MTEXT") == 0)
            read_text(true);
        else if (value.compare("LINE") == 0)
            read_line();
        else if (value.compare("POLYLINE") == 0)
            read_polyline();
        else if (value.compare("LWPOLYLINE") == 0)
            read_lwpolyline();
        else if (value.compare("ARC") == 0 || value.compare("CIRCLE") == 0)
            read_arc();
        else if (value.compare("ELLIPSE") == 0)
            read_ellipse();
    }
}

// --- entities ---

template <class Use, class Dropped> void DxfConverter::read_entity(Use use, Dropped dropped) {
    // The use test comes first, so a code that an entity takes wins over the same code in its
    // dropped list. use may itself read further pairs, as read_vertex does, provided it leaves at
    // most one pushed back.
    while (!failure) {
        const int c = next_group();
        if (input_ended) return;
        if (use(c) || dropped(c)) continue;
        push_back();
        return;
    }
}

bool DxfConverter::point_group(int c, int base, DPoint3& p) const {
    if (c == base)
        p.x = real;
    else if (c == base + 10)
        p.y = real;
    else if (c == base + 20)
        p.z = real;
    else
        return false;
    return true;
}

// A TEXT is stored once, after all its pairs. An MTEXT is stored paragraph by paragraph while its
// text pairs arrive, so its position, height and layer must come before them.
void DxfConverter::read_text(bool mtext) {
    if (mtext) current.text.set("");
    read_entity(
        [&](int c) {
            if (c == 1 && !mtext)
                current.text = value;
            else if ((c == 1 || c == 3) && mtext)
                mtext_paragraph(value, c == 1);
            else if (c == 8)
                current.layer = layer_index(value);
            else if (c == 40)
                current.height = real;
            else
                return point_group(c, 10, current.at);
            return true;
        },
        [](int c) {
            return listed(c, {41, 50, 51, 11, 21, 31}) || ignored_common(c);
        });
    if (!mtext) add_text();
}

// Code 3 brings the leading chunks of a long text and code 1 the last, so an unfinished paragraph
// stays in current.text between calls. A backslash with P ends a paragraph; before another
// character only the backslash is dropped.
void DxfConverter::mtext_paragraph(const BString& chunk, bool last) {
    const char* p = chunk.c_str();
    for (int i = 0; i < chunk.length; ++i) {
        if (p[i] != '\\') {
            current.text.append_char(p[i]);
            continue;
        }
        if (++i >= chunk.length) break;
        if (p[i] != 'P') {
            current.text.append_char(p[i]);
            continue;
        }
        add_text();
        // Each further paragraph goes down by a millionth of the drawing's height, just enough to
        // sort below the one before. With a height of 200 the step is 0.0002. If the height is
        // still 0, the order of arrival keeps them in sequence.
        current.at.y -= yextent * 0.000001;
        current.text.set("");
    }
    if (last && current.text.length) add_text();
}

void DxfConverter::add_text() {
    // Record 0 counts in the size, so exactly max_records texts fit.
    if (int(texts.size()) > max_records) {
        // The table is full: the first text beyond it ends the reading.
        if (!text_overflow) error("DXF conversion buffer overflow");
        text_overflow = true;
        return;
    }
    DxfText t;
    t.at = current.at;
    t.height = current.height;
    t.text = current.text;
    t.layer = current.layer;
    // The first word: after leading blanks, up to a blank, "(" or the end.
    const char* s = t.text.c_str();
    while (*s == ' ')
        ++s;
    char word[8] = {0};
    int n = 0;
    for (; s[n] && s[n] != ' ' && s[n] != '('; ++n)
        if (n < 7) word[n] = char(std::toupper((unsigned char)s[n]));
    // Up to seven letters are stored and n is the word's full length. The test keeps a longer
    // word, such as NATURALLY, from matching by its first seven letters.
    if (n < 8) {
        t.condition = !std::strcmp(word, "VALUE") || !std::strcmp(word, "NATURAL") ||
                      !std::strcmp(word, "LOAD");
        t.point = !std::strcmp(word, "POINT");
    }
    // Highest y first; equal heights keep the order of arrival.
    auto at = std::upper_bound(texts.begin() + 1, texts.end(), t.at.y,
                               [](double y, const DxfText& o) { return y > o.at.y; });
    texts.insert(at, std::move(t));
}

// --- segments ---

bool DxfConverter::link(int a, int b) {
    // A link is made only if both ends are free, so a segment has at most one successor and one
    // predecessor. Index 0 is refused, which lets callers link the first piece of an outline to a
    // previous of 0 without a test.
    if (a == b || a < 1 || b < 1 || segments[a].next || segments[b].previous) return false;
    segments[a].next = int16_t(b);
    segments[b].previous = int16_t(a);
    return true;
}

// Returns a usable record number even when the table is full, because callers fill the record
// before they look at failure. The count of layer 0 segments decides whether write_script gives
// that layer a region.
int DxfConverter::new_segment(int16_t layer) {
    int k;
    if (nsegments < max_records) {
        k = ++nsegments;
    } else {
        error("DXF Line buffer overflow!");
        // The last record is reused: it leaves its links first.
        k = max_records;
        DxfSegment& s = segments[k];
        if (s.previous) segments[s.previous].next = 0;
        if (s.next) segments[s.next].previous = 0;
    }
    segments[k] = DxfSegment();
    segments[k].layer = layer;
    if (layer == 0) ++layer0_segments;
    return k;
}

// Extents only grow, and the tolerance with them: a drawing 50 across gives 0.005. A coordinate
// that is not a number fails the comparisons inside min and max and leaves the limits as they
// were.
void DxfConverter::extend(const DPoint3& p) {
    xmin = std::min(xmin, p.x);
    xmax = std::max(xmax, p.x);
    ymin = std::min(ymin, p.y);
    ymax = std::max(ymax, p.y);
    xextent = std::max(xextent, xmax - xmin);
    yextent = std::max(yextent, ymax - ymin);
    size = std::max(xextent, yextent);
    merge_tolerance = size * 0.0001;
}

void DxfConverter::read_line() {
    int16_t layer = 0;
    DPoint3 a{0, 0, 0}, b{0, 0, 0};
    read_entity(
        [&](int c) {
            if (c != 8) return point_group(c, 10, a) || point_group(c, 11, b);
            layer = layer_index(value);
            return true;
        },
        [](int c) {
            return listed(c, {40, 41, 38, 39}) || ignored_common(c);
        });
    const int k = new_segment(layer);
    segments[k].start = a;
    segments[k].end = b;
    extend(a);
    extend(b);
}

void DxfConverter::read_arc() {
    int16_t layer = 0;
    DPoint3 c0{0, 0, 0};
    // A CIRCLE brings no angles, so these defaults make it a sweep of 360 degrees whose start and
    // end coincide.
    double r = 0, a0 = 0, a1 = 360;
    read_entity(
        [&](int c) {
            if (c == 8)
                layer = layer_index(value);
            else if (c == 40)
                r = real;
            else if (c == 50)
                a0 = real;
            else if (c == 51)
                a1 = real;
            else
                return point_group(c, 10, c0);
            return true;
        },
        [](int c) {
            return listed(c, {11, 21, 31, 38, 39}) || ignored_common(c);
        });
    const int k = new_segment(layer);
    DxfSegment& s = segments[k];
    s.centre = c0;
    s.radius = r;
    s.start = {c0.x + r * std::cos(a0 * pi / 180), c0.y + r * std::sin(a0 * pi / 180), 0};
    s.end = {c0.x + r * std::cos(a1 * pi / 180), c0.y + r * std::sin(a1 * pi / 180), 0};
    s.angle = a1 - a0;
    // An arc across the zero direction, such as from 350 to 10 degrees, gives -340 and becomes a
    // sweep of 20.
    if (s.angle < 0) s.angle += 360;
    s.kind = 1;
}

void DxfConverter::add_curve(int k, double ratio) {
    segments[k].ratio = ratio;
    segments[k].kind = ratio == 1 ? 1 : 2;
}

void DxfConverter::read_ellipse() {
    int16_t layer = 0;
    DPoint3 c0{0, 0, 0}, major{0, 0, 0};
    double ratio = 0, t0 = 0, t1 = 2 * pi;
    read_entity(
        [&](int c) {
            if (c == 8)
                layer = layer_index(value);
            else if (c == 40)
                ratio = real;
            else if (c == 41)
                t0 = real;
            else if (c == 42)
                t1 = real;
            else
                return point_group(c, 10, c0) || point_group(c, 11, major);
            return true;
        },
        [](int c) {
            return listed(c, {38, 39}) || ignored_common(c);
        });
    const double a = std::sqrt(major.x * major.x + major.y * major.y + major.z * major.z);
    const double b = a * ratio;
    double theta = std::atan2(major.y, major.x) * 180 / pi;
    if (theta <= -180) theta += 360;
    const double ct = std::cos(theta * pi / 180), st = std::sin(theta * pi / 180);
    // The point at parameter t, taken along the major and minor axes, then turned by theta and
    // moved to the centre.
    auto at = [&](double t) {
        return DPoint3{c0.x + a * std::cos(t) * ct - b * std::sin(t) * st,
                       c0.y + a * std::cos(t) * st + b * std::sin(t) * ct, 0};
    };
    // The ellipse runs counter-clockwise from its start parameter to its end.
    double span = t1 - t0;
    if (span < 0) span += 2 * pi;
    // The number of pieces, each a quarter turn at most, as segment_distance requires. Adding
    // slightly less than a quarter rounds up but forgives rounding errors: a full turn gives
    // 4.9999, so 4 pieces, and 100 degrees gives 2.11, so 2. A span of 0 gives none.
    const double n = std::trunc((span + 0.9999 * pi / 2) / (pi / 2));
    const int before = nsegments;
    int first = 0, previous = 0;
    DPoint3 from = at(t0);
    for (int k = 1; k <= n && !failure; ++k) {
        const int s = new_segment(layer);
        DxfSegment& piece = segments[s];
        piece.start = from;
        piece.end = at(t0 + k * span / n);
        piece.centre = c0;
        piece.radius = a;
        // A circle's pieces run to their end points; an ellipse's angle is its rotation.
        add_curve(s, ratio);
        piece.angle = piece.kind == 2 ? theta : 0;
        if (!first) first = s;
        // Every piece names the first one, so that attach_texts puts a text lying near any piece
        // on the start of the ellipse.
        piece.head = int16_t(first);
        link(previous, s);
        previous = s;
        from = piece.end;
    }
    if (first) join_before(first, before, false);
}

int DxfConverter::add_vertex_segment(const DPoint3& p1, const DPoint3& p2, double bulge,
                                     int16_t layer) {
    const int k = new_segment(layer);
    DxfSegment& s = segments[k];
    s.start = p1;
    s.end = p2;
    if (bulge != 0) {
        // A bulge is the tangent of a quarter of the sweep. The centre lies on the chord's
        // perpendicular bisector, q chord lengths from its middle. From (0,0) to (2,0), a bulge of
        // 0.41421 gives q = 0.5, centre (1,1) and a sweep of 90 degrees; a bulge of 1 gives q = 0
        // and a half circle about (1,0).
        const double q = (1 - bulge * bulge) / (4 * bulge);
        s.centre = {(p1.x + p2.x) / 2 + (p1.y - p2.y) * q, (p1.y + p2.y) / 2 + (p2.x - p1.x) * q,
                    0};
        s.radius = distance3(p1, s.centre);
        // The sweep, counter-clockwise for a positive bulge: an arc given by its
        // end point would run the shorter way, the wrong one from half a turn on.
        s.angle = 4 * std::atan(bulge) * 180 / pi;
        s.kind = 1;
    }
    return k;
}

// Called with the x pair current; y must follow at once, while z is optional. The pair read in
// search of z is pushed back if it is something else, so the caller's loop sees it next.
bool DxfConverter::read_vertex(DPoint3& p) {
    p.x = real;
    next_group();
    if (code != 20 || input_ended) error("Invalid Y-coord code");
    p.y = real;
    next_group();
    if (code == 30 && !input_ended)
        p.z = real;
    else
        push_back();
    extend(p);
    return !failure;
}

void DxfConverter::join_before(int first, int before, bool clear_closing) {
    // The first earlier open end on the layer that meets the entity's first point.
    const DxfSegment& f = segments[first];
    // before is the segment count from ahead of the entity, so its own pieces are not candidates
    // and a closed outline is not linked to itself here. The distance test is strict: with a
    // tolerance of 0 nothing joins.
    for (int k = 1; k <= before; ++k) {
        DxfSegment& s = segments[k];
        if (s.next || s.layer != f.layer || k == first) continue;
        if (distance3(s.end, f.start) < merge_tolerance && link(k, first)) {
            if (clear_closing) s.closing = false;
            return;
        }
    }
}

void DxfConverter::read_lwpolyline() {
    int16_t layer = 0;
    bool closed = false;
    std::vector<DPoint3> points;
    std::vector<double> bulges;
    read_entity(
        [&](int c) {
            if (c == 8) {
                layer = layer_index(value);
            } else if (c == 90) {
                // The vertex count sizes the buffers; more vertices still fit.
                if (integer > 0) {
                    points.reserve(size_t(integer));
                    bulges.reserve(size_t(integer));
                }
            } else if (c == 10) {
                DPoint3 p{0, 0, 0};
                read_vertex(p);
                points.push_back(p);
                bulges.push_back(0);
            } else if (c == 42) {
                // A bulge follows its vertex and shapes the segment that leaves it. One that comes
                // before the first vertex is dropped.
                if (!bulges.empty()) bulges.back() = real;
            } else if (c == 70) {
                closed = (integer & 1) != 0;
            } else {
                return false;
            }
            return true;
        },
        [](int c) {
            return listed(c, {11, 21, 31, 38, 39, 43}) || ignored_common(c);
        });
    const int n = int(points.size());
    const int before = nsegments;
    int first = 0, previous = 0;
    for (int j = 0; j + 1 < n && !failure; ++j) {
        const int k = add_vertex_segment(points[j], points[j + 1], bulges[j], layer);
        if (!first) first = k;
        link(previous, k);
        previous = k;
    }
    // The closing segment runs from the last vertex back to the first with the last vertex's
    // bulge, so four vertices give four segments. It is not linked on to the first; its closing
    // mark lets write_chain end the outline with "line to close".
    if (closed && n >= 2 && !failure) {
        const int k = add_vertex_segment(points[n - 1], points[0], bulges[n - 1], layer);
        segments[k].closing = true;
        link(previous, k);
    }
    if (first) join_before(first, before, true);
}

void DxfConverter::read_polyline() {
    int16_t layer = 0;
    bool closed = false;
    read_entity(
        [&](int c) {
            if (c == 8)
                layer = layer_index(value);
            else if (c == 70)
                closed = (integer & 1) != 0;
            else
                return false;
            return true;
        },
        [](int c) {
            return listed(c, {10, 20, 30, 40, 41, 11, 21, 31, 38, 39, 66}) || ignored_common(c);
        });
    // The vertices, each begun by a VERTEX pair; the first other pair (normally
    // the SEQEND entity) ends the polyline.
    const int before = nsegments;
    int first = 0, previous = 0;
    DPoint3 first_point{0, 0, 0}, last{0, 0, 0};
    double last_bulge = 0;
    int nvertices = 0;
    // The pair tested here has been pushed back by read_entity, so the next_group below only takes
    // it up again before the vertex's own pairs are read.
    while (!failure && is_pair(0, "VERTEX")) {
        next_group();
        DPoint3 p{0, 0, 0};
        double bulge = 0;
        read_entity(
            [&](int c) {
                if (c == 10)
                    read_vertex(p);
                else if (c == 42)
                    bulge = real;
                else
                    return false;
                return true;
            },
            [](int c) {
                // Layer code 8 of a vertex is dropped: all segments take the layer of the POLYLINE
                // itself.
                return listed(c, {40, 41, 5, 6, 8, 50, 62, 70});
            });
        if (failure) break;
        if (++nvertices == 1) {
            first_point = p;
        } else {
            // The segment is made when its second vertex arrives, hence the bulge saved from the
            // vertex before.
            const int k = add_vertex_segment(last, p, last_bulge, layer);
            if (!first) first = k;
            link(previous, k);
            previous = k;
        }
        last = p;
        last_bulge = bulge;
    }
    if (closed && nvertices >= 2 && !failure) {
        const int k = add_vertex_segment(last, first_point, last_bulge, layer);
        segments[k].closing = true;
        link(previous, k);
    }
    if (first) join_before(first, before, false);
}
