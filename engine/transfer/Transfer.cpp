/*
 * Reads the text of a transfer file into a Transfer and looks up values in the result. read_file
 * maps the file and read_text checks its version line; load_transfer then reads the header, the
 * domain tables and the data blocks in one forward pass over the scanner, filling the mesh's
 * arrays directly. Readers that meet optional parts read one block header ahead and hand its name
 * and count on through the shared block and count arguments. A fault in the text ends in
 * invalid_file, whose throw read_text turns into false and an error text. After the last block the
 * links are checked, the coefficient owners set and a bucket grid built, on which value_at depends
 * to find the cell of a point. TransferList owns the loaded readers and numbers them from 1.
 */
#include "transfer/Transfer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <limits>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "containers/PointOps.h"
#include "fe/BasisTable.h"
#include "fe/CellPoint.h"
#include "runtime/Log.h"
#include "runtime/RTException.h"
#include "runtime/RunSwitches.h"
#include "runtime/TraceStack.h"
#include "transfer/TransferScanner.h"

namespace {

// A timing line, with the timing switch on.
template <class... A> void timing_line(const char* format, A... args) {
    // The arguments are computed by the caller even with the switch off; only the logging is
    // skipped.
    if (timing_switch.load()) log_printf_noflush(format, args...);
}

// Block names pass through here, so the file may write them in any case. The key words TIME and
// DELTAT, the basis names and the variable names are compared as written.
std::string upper(std::string_view s) {
    std::string out(s);
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char for
    // bytes above 127.
    for (char& c : out)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Element kinds by code, with the empty element above 10.
const BasisKind& kind_of(int code) {
    // Code 0 gives the empty element as well. Negative codes would too, but read_header refuses
    // them before it relies on the kind.
    return code >= 1 && code <= 10 ? basis_table[code] : basis_table[0];
}

} // namespace

// The mesh exists from the start, so that read_header can set its basis and the block readers can
// fill it without testing for it.
Transfer::Transfer(PDEData* owner) : problem(owner) {
    mesh = std::make_unique<CompMesh>(owner, true, true);
    xdupindex.name = "xdupindex";
    dupcofs.name = "dupcofs";
}

Transfer::~Transfer() = default;

// Does not return: it stores the message and its line in the reader and throws
// transfer_format_error, which read_text catches. Code after a failed test can therefore rely on
// the test having held. Text taken from the file must be passed as an argument and not as the
// format, or a percent sign in it would be interpreted.
void Transfer::invalid_file(const char* format, ...) {
    char reason[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(reason, sizeof reason, format, ap);
    va_end(ap);
    // A line set by check_links wins over the scanner's position, which by then is at the end of
    // the file. Without a scanner the line is 0.
    error_line = at_line_ ? at_line_ : scan_ ? scan_->line() : 0;
    char text[1024];
    std::snprintf(text, sizeof text, "Invalid Transfer File\n '%s':\n %s\n at line %d",
                  file_name.c_str(), reason, error_line);
    error_text = text;
    throw transfer_format_error;
}

// ---------------------------------------------------------------------------
// Token readers

int64_t Transfer::read_integer() {
    // The scanner delivers a minus sign as a token of its own, so -12 arrives as '-' and then 12
    // and the sign is applied at the end.
    XToken t = scan_->next();
    bool negative = false;
    if (t == XToken::other && scan_->character() == '-') {
        negative = true;
        t = scan_->next();
    }
    if (t != XToken::integer) invalid_file("Integer expected");
    return negative ? -scan_->integer() : scan_->integer();
}

int32_t Transfer::read_int() {
    const int64_t v = read_integer();
    // The token is read in 64 bits and narrowed only after this test, so a number too large for 32
    // bits is refused instead of wrapping.
    if (v < INT32_MIN || v > INT32_MAX) invalid_file("Integer expected");
    return int32_t(v);
}

// Both bounds belong to the range. The result is narrowed without a further test, so the bounds
// passed in must themselves fit 32 bits.
int32_t Transfer::read_index(int64_t low, int64_t high, const char* what) {
    const int64_t v = read_integer();
    if (v < low || v > high)
        invalid_file("%s %lld out of range %lld..%lld", what, (long long)v, (long long)low,
                     (long long)high);
    return int32_t(v);
}

double Transfer::read_number() {
    XToken t = scan_->next();
    bool negative = false;
    if (t == XToken::other && scan_->character() == '-') {
        negative = true;
        t = scan_->next();
    }
    // A value that is no finite number would fail only where it is used, far
    // from its file: it is refused here with its text.
    const std::string_view text = scan_->text();
    // The message quotes at most 40 characters of the token, which keeps a very long one from
    // filling the error text.
    const int n = int(std::min<size_t>(text.size(), 40));
    if (t == XToken::end) invalid_file("Number expected, found the end of the file");
    if (t != XToken::integer && t != XToken::real)
        invalid_file("Number expected, found '%s%.*s'", negative ? "-" : "", n, text.data());
    const double x = scan_->real();
    if (!std::isfinite(x))
        invalid_file("Number out of range: %s%.*s", negative ? "-" : "", n, text.data());
    return negative ? -x : x;
}

// Takes an optional name. When the next token is something else it is put back and out stays as it
// was, so the caller can go on with the next item of the row; the edge table uses this to read
// names until the list begins.
bool Transfer::read_name(std::string& out) {
    const XToken t = scan_->next();
    if (t == XToken::name || t == XToken::text) {
        out.assign(scan_->text());
        return true;
    }
    scan_->put_back();
    return false;
}

// Reads integers up to the closing parenthesis: (3 -1) gives 3 and -1, and () gives an empty list.
// The end of the file inside a list is refused by read_int, so the loop cannot run on.
void Transfer::read_list(std::vector<int32_t>& out) {
    out.clear();
    if (scan_->next() != XToken::other || scan_->character() != '(')
        invalid_file("Parenthesized List expected");
    for (;;) {
        const XToken t = scan_->next();
        if (t == XToken::other && scan_->character() == ')') return;
        // The token may be the first part of a number or its minus sign, so read_int has to see it
        // again.
        scan_->put_back();
        out.push_back(read_int());
    }
}

// A block header is its count followed by its name, such as 120 NODES. The single header values
// MATERIALS, NGRID and MESHDOF have the same form, with the value in the place of the count. The
// caller compares the name.
int32_t Transfer::read_block(std::string& name) {
    const int32_t count = read_int();
    if (scan_->next() != XToken::name) invalid_file("Bad Identifier");
    name = upper(scan_->text());
    return count;
}

// A count of items that follow: never more than the file can hold (one per
// line, or one per two bytes).
int32_t Transfer::checked_count(int64_t count, const char* what, bool lines) {
    if (count < 0) invalid_file("Negative %s count %lld", what, (long long)count);
    // An item takes at least one character and a separator, the last one no separator: nine bytes
    // such as 1 2 3 4 5 hold 9 / 2 + 1 = 5 items. Testing before anything is allocated keeps a
    // wrong count from asking for far more memory than the file's size warrants.
    const int64_t room = lines ? scan_->lines_left() : int64_t(scan_->remaining() / 2 + 1);
    if (count > room)
        invalid_file("%s count %lld exceeds what the file holds", what, (long long)count);
    return int32_t(count);
}

// ---------------------------------------------------------------------------
// Header

bool Transfer::check_header(TransferScanner& scan) {
    // The scanner is stored first because invalid_file takes the line from it. False means that
    // the text is not of this format or is of a later version, which read_text reports as a
    // version error; versions below 5 get a message of their own.
    scan_ = &scan;
    if (scan.next() != XToken::name || scan.text() != "Morvane") return false;
    if (scan.next() != XToken::name || scan.text().size() < 2 || scan.text()[0] != 'v')
        return false;
    // The version is the one character after the v. A character that is no digit gives a number
    // outside 5..8 and is refused by one of the two tests below.
    const int v = scan.text()[1] - '0';
    if (v < 5) invalid_file("Old file format no longer supported");
    if (v > 8) return false;
    version = v;
    return true;
}

// The values come in a fixed order, and later ones are tested against earlier ones. On return
// block and count hold the first header that is not part of the header or the domain tables, where
// the loop of load_transfer takes over.
void Transfer::read_header(std::string& block, int32_t& count) {
    count = read_block(block);
    if (block != "DIMENSIONS") invalid_file("Expected DIMENSIONS");
    if (count < 1 || count > 3) invalid_file("Dimension count %d out of range 1..3", count);
    dimension_names.clear();
    for (int i = 0; i < count; i++) {
        if (scan_->next() != XToken::name) invalid_file("Wrong number of dimension names");
        dimension_names.emplace_back(scan_->text());
    }
    // count is used again for the next values, so the dimension is kept apart for the two basis
    // tests.
    const int d = count;

    basis_code = read_block(block);
    if (block != "BASIS") invalid_file("Expected BASIS");
    if (basis_code < 0) invalid_file("Basis code %d out of range", basis_code);
    std::string name;
    // The file states the basis three times, by code, by name and by its number of functions per
    // cell, and the three must agree with the basis table. This catches a file whose codes are
    // numbered differently.
    if (!read_name(name) || name != kind_of(basis_code).name) invalid_file("BASIS Tag mismatch");
    celldof = read_block(block);
    if (block != "CELLDOF") invalid_file("Expected CELLDOF");
    const BasisKind& kind = kind_of(basis_code);
    if (kind.dimension != d) invalid_file("Inconsistent Basis Dimension");
    if (kind.function_count != celldof) invalid_file("Inconsistent Basis designation");

    xbasis_code = read_block(block);
    if (block != "XBASIS") invalid_file("Expected XBASIS");
    if (xbasis_code < 0) invalid_file("Basis code %d out of range", xbasis_code);
    if (!read_name(name) || name != kind_of(xbasis_code).name) invalid_file("XBASIS Tag mismatch");
    const BasisKind& xkind = kind_of(xbasis_code);
    if (xkind.dimension != d) invalid_file("Inconsistent Basis Dimension");
    BasisTable::build();
    // prepare_mesh takes the coefficient counts per vertex, side, leg and cell from the basis set
    // here, so this must come before any list is sized.
    mesh->set_basis(d, kind.order, xkind.order);

    // The count bounds the material number of the cells and the set number of the coefficient
    // blocks, and it gives the number of rows in the tables of xdupdata.
    materials = read_block(block);
    if (block != "MATERIALS") invalid_file("Expected MATERIALS");
    if (materials < 0 || materials > 65535)
        invalid_file("Material count %d out of range", materials);
    ngrid = read_block(block);
    if (block != "NGRID") invalid_file("Expected NGRID");

    count = read_block(block);
    // FLAGS may be missing. Then the header just read is already that of MESHDOF, so the next one
    // is read only inside this branch.
    if (block == "FLAGS") {
        const int32_t n = checked_count(count, "FLAGS", false);
        xflags.resize(size_t(n));
        for (int32_t& f : xflags)
            f = read_int();
        count = read_block(block);
    }
    if (block != "MESHDOF") invalid_file("Expected MESHDOF");
    // The count sizes an array for each field variable, and is therefore held to what the rest of
    // the file could spell out.
    meshdof = checked_count(count, "MESHDOF", false);

    // Both values are optional but must stand in this order. A token that does not match is put
    // back, to be tried as the next key or as the count of VARIABLES.
    for (const char* key : {"TIME", "DELTAT"}) {
        if (scan_->next() == XToken::name && scan_->text() == key) {
            if (scan_->next() != XToken::other || scan_->character() != '=')
                invalid_file("'=' expected after %s", key);
            const double v = read_number();
            // The two keys differ in their first letter, which is enough to tell them apart.
            if (key[0] == 'T') {
                time = v;
                has_time = 1;
            } else {
                deltat = v;
                has_deltat = 1;
            }
        } else {
            scan_->put_back();
        }
    }

    count = read_block(block);
    if (block != "VARIABLES") invalid_file("Expected VARIABLES");
    const int32_t nv = checked_count(count, "VARIABLES", true);
    // The three vectors share one index by variable, whatever its kind: gdata keeps 0 for a field,
    // and isfieldvar keeps 0 for a global.
    varnames.assign(size_t(nv), std::string());
    isfieldvar.assign(size_t(nv), 0);
    gdata.assign(size_t(nv), 0.0);
    field_count = 0;
    for (int32_t i = 0; i < nv; i++) {
        if (!read_name(varnames[size_t(i)])) invalid_file("Name Expected");
        // A name followed by = and a number is a global with its value. A name alone is a field,
        // whose values follow in the COEFFICIENTS blocks; the token read in looking for the = is
        // then put back, since it belongs to the next item.
        if (scan_->next() == XToken::other && scan_->character() == '=') {
            gdata[size_t(i)] = read_number();
        } else {
            scan_->put_back();
            isfieldvar[size_t(i)] = 1;
            ++field_count;
        }
    }

    count = read_block(block);
    // The block is optional. Its header is followed by the number of tags per control and by
    // zcurvature, and then come the controls, each with its tags before its value.
    if (block == "MESHCONTROLS") {
        has_controls = 1;
        const int32_t m = checked_count(count, "MESHCONTROLS", true);
        control_tags = read_int();
        // The tag count multiplies the memory of all the controls, and the line test on their
        // number does not limit it, so it has a bound of its own.
        if (control_tags < 0 || control_tags > 64)
            invalid_file("Mesh control tag count %d out of range 0..64", control_tags);
        zcurvature = read_number();
        meshcontrols.assign(size_t(m), XferControl());
        for (XferControl& c : meshcontrols) {
            c.tags.resize(size_t(control_tags));
            for (int32_t& t : c.tags)
                t = read_int();
            c.value = read_number();
        }
        count = read_block(block);
    }
    read_domain_tables(block, count);
}

// The four tables are optional, but are recognised only in the order tested here. Each branch ends
// by reading the next header into block and count; a table out of its order falls through and is
// refused by load_transfer as an unknown data block.
void Transfer::read_domain_tables(std::string& block, int32_t& count) {
    if (block == "JOINTS") {
        has_domain[0] = 1;
        const int32_t n = checked_count(count, "JOINTS", true);
        // Whatever else stands on the header line is passed over; the rows begin on the next line.
        scan_->skip_line();
        joints.assign(size_t(n), XferJoint());
        for (int32_t i = 1; i <= n; i++) {
            XferJoint& j = joints[size_t(i - 1)];
            // The labels must run from 1 to n, because links name an entry by its number and that
            // number is its position in the vector plus one.
            if (read_int() != i) invalid_file("JOINT Mislabelled");
            // The line is kept for check_links, which can test a link only after the whole file
            // has been read.
            j.line = scan_->line();
            j.image = read_int();
            j.node = read_int();
            j.sheet = read_int();
            j.alive = read_int();
            read_list(j.spaces);
            if (j.image) images_or_jumps = 1;
        }
        count = read_block(block);
    }
    if (block == "EDGES") {
        has_domain[1] = 1;
        const int32_t n = checked_count(count, "EDGES", true);
        scan_->skip_line();
        edges.assign(size_t(n), XferEdge());
        for (int32_t i = 1; i <= n; i++) {
            XferEdge& e = edges[size_t(i - 1)];
            if (read_int() != i) invalid_file("EDGE Mislabelled");
            e.line = scan_->line();
            e.base = read_int();
            e.j1 = read_int();
            e.j2 = read_int();
            e.image = read_int();
            e.sheet = read_int();
            e.layer = read_int();
            e.alive = read_int();
            e.feature = read_int();
            e.jump = read_int();
            // The column exists from version 8 on. In an older file the next token is already a
            // name or the list, so it must not be read.
            e.shape = version >= 8 ? read_int() : 0;
            // Only these two shapes carry the four extra numbers in their row. Another shape goes
            // straight on to the names.
            if (e.shape == 1 || e.shape == 2) {
                e.center[0] = read_number();
                e.center[1] = read_number();
                e.rot[0] = read_number();
                e.rot[1] = read_number();
            }
            std::string name;
            // An edge may have no name, one or several. The opening parenthesis of the list stops
            // the loop, and read_name puts it back for read_list.
            while (read_name(name))
                e.names.push_back(name);
            read_list(e.spaces);
            if (e.image || e.jump) images_or_jumps = 1;
        }
        count = read_block(block);
    }
    if (block == "FACES") {
        has_domain[2] = 1;
        const int32_t n = checked_count(count, "FACES", true);
        scan_->skip_line();
        faces.assign(size_t(n), XferFace());
        for (int32_t i = 1; i <= n; i++) {
            XferFace& f = faces[size_t(i - 1)];
            if (read_int() != i) invalid_file("FACE Mislabelled");
            f.line = scan_->line();
            f.base = read_int();
            f.lreg = read_int();
            f.rreg = read_int();
            f.image = read_int();
            f.shape = read_int();
            f.layer = read_int();
            f.alive = read_int();
            f.jump = read_int();
            // The name is optional, so the result is not tested; without one the field keeps the
            // empty string it was made with.
            read_name(f.name);
            read_list(f.spaces);
            if (f.image || f.jump) images_or_jumps = 1;
        }
        count = read_block(block);
    }
    if (block == "REGIONS") {
        has_domain[3] = 1;
        const int32_t n = checked_count(count, "REGIONS", true);
        scan_->skip_line();
        regions.assign(size_t(n), XferRegion());
        for (XferRegion& r : regions) {
            // The number is stored without comparing it with the row's position. Links to regions
            // are tested against the number of rows.
            r.number = read_int();
            r.line = scan_->line();
            r.base = read_int();
            r.layer = read_int();
            r.material = read_int();
            r.alive = read_int();
            read_name(r.name);
            read_list(r.spaces);
        }
        count = read_block(block);
    }
}

// ---------------------------------------------------------------------------
// Data blocks

void Transfer::prepare_mesh() {
    CompMesh& m = *mesh;
    const BasisKind& k = *m.ubasis;
    m.nodecoflist.Resize(k.per_vertex, k.per_vertex);
    m.sidecoflist.Resize(m.dim >= 2 ? k.per_side : 0, k.per_side);
    m.legcoflist.Resize(m.dim == 3 ? k.per_leg : 0, k.per_leg);
    m.cellcoflist.Resize(k.per_cell, k.per_cell);
    for (LVector2* lists : {&m.nodecoflist, &m.sidecoflist, &m.legcoflist, &m.cellcoflist})
        for (int j = 1; j <= lists->length(); j++)
            (*lists)[j].resize(0, 0);
    // These are defaults from the order; the header of a SIDES or LEGS block replaces them by what
    // the file says.
    m.validsiderefs = m.dim == 2 && m.order > 2;
    m.validlegrefs = m.dim == 3 && m.order > 2;
    // Clearing first drops the values of an earlier load. Entries of globals stay empty vectors,
    // and coefficients that no COEFFICIENTS block lists keep the value 0.
    xdata.clear();
    xdata.resize(varnames.size());
    for (size_t v = 0; v < varnames.size(); v++)
        if (isfieldvar[v]) {
            xdata[v].name = "xdata";
            xdata[v].resize(meshdof, meshdof);
            xdata[v].fill(0);
        }
}

// A row holds the label, as many coordinates as the mesh has dimensions, the kind, the boundary
// number and one coefficient number for each function at a vertex. Coordinates the dimension lacks
// are 0.
void Transfer::read_nodes(int32_t count) {
    CompMesh& m = *mesh;
    const int32_t n = checked_count(count, "NODES", true);
    scan_->skip_line();
    const int per = m.nodecoflist.length();
    // With MESHDOF 0 there are no coefficients to name and the range shrinks to 0..0; otherwise 0
    // is refused and the numbers run from 1 to meshdof. The side, leg and cell rows follow the
    // same rule.
    const int32_t low = meshdof > 0 ? 1 : 0;
    // Coefficient lists stay empty while the nodes are made, so that new_node
    // numbers none of its own.
    LVector2 cofs;
    cofs.Resize(per, per);
    for (int j = 1; j <= per; j++)
        cofs[j].resize(n, n);
    m.more_nodes(n, n);
    for (int32_t i = 1; i <= n; i++) {
        if (read_int() != i) invalid_file("Node Misnumbered");
        DPoint3 p = {0, 0, 0};
        p.x = read_number();
        if (m.dim > 1) p.y = read_number();
        if (m.dim > 2) p.z = read_number();
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            invalid_file("Node %d position is not finite", i);
        const int node = i;
        m.pos.elem[node] = p;
        m.nodeflags.elem[node] = 1;
        if (m.keepscale) m.nodescale.elem[node] = 0;
        if (m.keepnodeimage) m.nodeimage.elem[node] = 0;
        m.nodekind.elem[node] = uint8_t(read_index(0, 255, "Node kind"));
        m.nbdid.elem[node] = read_int();
        m.nodecells[node].name = "nodecells";
        for (int j = 1; j <= per; j++)
            cofs[j].elem[i] = read_index(low, meshdof, "Node coefficient");
        // Anything further on the row is ignored, and the next row must begin on a line of its
        // own.
        scan_->skip_line();
    }
    m.nodecoflist.Resize(per, per);
    for (int j = 1; j <= per; j++)
        m.nodecoflist[j].copy(cofs[j]);
}

namespace {

// One column per function, each with n entries, filled by row while the block is read. The mesh's
// own lists are left alone until hand_over.
void size_columns(LVector2& cofs, int per, int n) {
    cofs.Resize(per, per);
    for (int j = 1; j <= per; j++)
        cofs[j].resize(n, n);
}

// Replaces the mesh's lists by the columns, once all rows have been read and tested. The columns
// are copied, so the caller's local lists may go.
void hand_over(LVector2& lists, LVector2& cofs) {
    const int per = cofs.length();
    lists.Resize(per, per);
    for (int j = 1; j <= per; j++)
        lists[j].copy(cofs[j]);
}

} // namespace

// The header line carries two more numbers after the name, telling whether the rows have a
// reference node and an image column. They must be read before the rest of that line is skipped,
// since they decide how many numbers are taken from a row.
void Transfer::read_sides(int32_t count) {
    CompMesh& m = *mesh;
    if (m.dim < 2) invalid_file("SIDES in a one-dimensional file");
    const int32_t refs = read_int(), images = read_int();
    const int32_t n = checked_count(count, "SIDES", true);
    scan_->skip_line();
    m.validsides = 1;
    m.validsiderefs = refs > 0;
    m.keepsideimage = images > 0;
    m.sideimage.name = "sideimage";
    if (m.keepsideimage) {
        m.sideimage.resize(n, n);
        m.sideimage.fill(0);
    }
    const int per = m.sidecoflist.length();
    const int32_t low = meshdof > 0 ? 1 : 0;
    LVector2 cofs;
    size_columns(cofs, per, n);
    m.more_sides(n, n);
    for (int32_t i = 1; i <= n; i++) {
        const int s = i;
        if (read_int() != i) invalid_file("Side Misnumbered");
        // Zero marks a free place for a cell. read_cells counts on it when it tests whether a side
        // already has two cells.
        m.sidecells(s, 1) = m.sidecells(s, 2) = 0;
        if (m.validsiderefs) m.srefnode.elem[s] = 0;
        // One number packs the kind times 16 and the flag bits: 37 = 2 * 16 + 5 gives kind 2 with
        // the bits 1 and 4, a warped side with a jump. The upper bound of 4095 keeps the kind
        // within one byte.
        const int32_t flags = read_index(0, 255 * 16 + 15, "Side flags");
        uint8_t bits = 1;
        if (flags & 1) bits |= mesh_flag::warped;
        if (flags & 2) bits |= mesh_flag::periodic;
        if (flags & 4) bits |= mesh_flag::side_jump;
        m.sideflags.elem[s] = bits;
        m.sidekind.elem[s] = uint8_t(flags / 16);
        m.sbdid.elem[s] = read_int();
        // In two dimensions the bulge belongs to the side and its third component is 0. In three
        // dimensions it belongs to the leg, and read_legs fills the same array by leg number.
        if (m.dim == 2 && m.curved) {
            m.bulge.elem[s].x = read_number();
            m.bulge.elem[s].y = read_number();
            m.bulge.elem[s].z = 0;
        }
        // The bound is the number of nodes read so far, so NODES must come before SIDES;
        // load_transfer refuses the reverse order.
        if (m.validsiderefs) m.srefnode.elem[s] = read_index(0, m.nnodes, "Side reference node");
        // An image may be negative, down to minus the number of sides.
        if (m.keepsideimage) m.sideimage.elem[s] = read_index(-n, n, "Side image");
        for (int j = 1; j <= per; j++)
            cofs[j].elem[i] = read_index(low, meshdof, "Side coefficient");
        scan_->skip_line();
    }
    hand_over(m.sidecoflist, cofs);
}

// Works as read_sides does, for a mesh of three dimensions, with one extra number on the header
// line and three bulge components. The cell lists of the legs are made later, in read_cells.
void Transfer::read_legs(int32_t count) {
    CompMesh& m = *mesh;
    if (m.dim != 3) invalid_file("LEGS in a file of dimension %d", m.dim);
    const int32_t refs = read_int();
    const int32_t n = checked_count(count, "LEGS", true);
    scan_->skip_line();
    m.validlegs = 1;
    m.validlegrefs = refs > 0;
    const int per = m.legcoflist.length();
    const int32_t low = meshdof > 0 ? 1 : 0;
    LVector2 cofs;
    size_columns(cofs, per, n);
    m.more_legs(n, n);
    for (int32_t i = 1; i <= n; i++) {
        const int l = i;
        if (read_int() != i) invalid_file("Leg Misnumbered");
        m.legcells[l].name = "legcells";
        // Packed as for the sides, kind times 16 plus bits, but only the lowest bit is used here:
        // 33 gives kind 2 and warped.
        const int32_t flags = read_index(0, 255 * 16 + 15, "Leg flags");
        m.legflags.elem[l] = uint8_t(1 | ((flags & 1) ? mesh_flag::warped : 0));
        m.legkind.elem[l] = uint8_t(flags / 16);
        m.lbdid.elem[l] = read_int();
        if (m.curved) {
            m.bulge.elem[l].x = read_number();
            m.bulge.elem[l].y = read_number();
            m.bulge.elem[l].z = read_number();
        }
        if (m.validlegrefs) m.lrefnode.elem[l] = read_index(0, m.nnodes, "Leg reference node");
        for (int j = 1; j <= per; j++)
            cofs[j].elem[i] = read_index(low, meshdof, "Leg coefficient");
        scan_->skip_line();
    }
    hand_over(m.legcoflist, cofs);
}

// A row holds the label, the flags, d + 1 nodes, then d + 1 sides from two dimensions on and 6
// legs in three, d + 1 neighbours from two dimensions on, the region, the material and the
// coefficients of the cell's own functions. The links are tested against the node, side and leg
// counts, so those tables must be complete before this one.
void Transfer::read_cells(int32_t count) {
    CompMesh& m = *mesh;
    const int32_t n = checked_count(count, "CELLS", true);
    scan_->skip_line();
    const int d = m.dim, p = d + 1;
    if (n > 0 && d >= 2 && !m.validsides) invalid_file("CELLS before SIDES");
    if (n > 0 && d == 3 && !m.validlegs) invalid_file("CELLS before LEGS");
    const int per = m.cellcoflist.length();
    const int32_t low = meshdof > 0 ? 1 : 0;
    // Without a REGIONS table there is nothing to test the region against, and any positive number
    // is accepted.
    const int32_t nregions = has_domain[3] ? int32_t(regions.size()) : INT32_MAX;
    LVector2 cofs;
    size_columns(cofs, per, n);
    m.more_cells(n, n);
    int32_t links[6];
    // Cells per node and per leg, for the cell lists made after the loop.
    std::vector<int32_t> node_count(size_t(m.nnodes) + 2, 0), leg_count(size_t(m.nlegs) + 2, 0);
    for (int32_t i = 1; i <= n; i++) {
        const int c = i;
        if (read_int() != i) invalid_file("Cell Misnumbered");
        const int32_t flags = read_index(0, 3, "Cell flags");
        int bits = mesh_flag::live;
        if (flags & 1) bits |= mesh_flag::boundary;
        if (flags & 2) bits |= mesh_flag::curved;
        m.cellflags.elem[c] = uint16_t(bits);
        // The whole group of links is read and tested for range before any is stored, because they
        // serve as indices just below.
        for (int k = 0; k < p; k++) {
            links[k] = read_int();
            if (links[k] == 0) invalid_file("Illegal Zero node link");
            if (links[k] < 0 || links[k] > m.nnodes)
                invalid_file("Node link %d out of range 1..%d", links[k], m.nnodes);
        }
        for (int k = 0; k < p; k++) {
            // A cell that names a node twice would have no extent. Such a cell is refused here,
            // while its line is still known.
            for (int q = 0; q < k; q++)
                if (links[q] == links[k]) invalid_file("Node %d listed twice", links[k]);
            m.nodix(c, k + 1) = links[k];
            ++node_count[size_t(links[k])];
        }
        if (d >= 2) {
            for (int k = 0; k < p; k++) {
                links[k] = read_int();
                if (links[k] == 0) invalid_file("Illegal Zero side link");
                if (links[k] < 0 || links[k] > m.nsides)
                    invalid_file("Side link %d out of range 1..%d", links[k], m.nsides);
            }
            for (int k = 0; k < p; k++) {
                const int32_t* r = m.sidecells.row(links[k]);
                // A side has two places for cells. A third cell, one that finds both places taken
                // by others, is refused before add_sidecell is asked to store it.
                if (r[0] != c && r[1] != c && r[0] != 0 && r[1] != 0)
                    invalid_file("Side %d has more than two cells", links[k]);
                m.sidix(c, k + 1) = links[k];
                m.add_sidecell(links[k], c);
            }
        }
        if (d == 3) {
            for (int k = 0; k < 6; k++) {
                links[k] = read_int();
                if (links[k] == 0) invalid_file("Illegal Zero leg link");
                if (links[k] < 0 || links[k] > m.nlegs)
                    invalid_file("Leg link %d out of range 1..%d", links[k], m.nlegs);
            }
            for (int k = 0; k < 6; k++) {
                for (int q = 0; q < k; q++)
                    if (links[q] == links[k]) invalid_file("Leg %d listed twice", links[k]);
                m.legix(c, k + 1) = links[k];
                ++leg_count[size_t(links[k])];
            }
        }
        if (d >= 2)
            for (int k = 1; k <= p; k++)
                m.nabor(c, k) = read_index(-int64_t(n), n, "Neighbour");
        m.cellreg.elem[c] = read_index(1, nregions, "Region");
        m.cellmat.elem[c] = read_index(0, materials, "Material");
        for (int j = 1; j <= per; j++)
            cofs[j].elem[i] = read_index(low, meshdof, "Cell coefficient");
        scan_->skip_line();
    }
    hand_over(m.cellcoflist, cofs);
    // The counts give each node's list its full room at once, so the pushes below need not enlarge
    // it. The cells are pushed in rising order, which leaves the lists sorted.
    for (int k = 1; k <= m.nnodes; k++)
        m.nodecells[k].resize(0, node_count[size_t(k)]);
    for (int l = 1; l <= m.nlegs; l++)
        m.legcells[l].resize(0, leg_count[size_t(l)]);
    for (int c = 1; c <= n; c++) {
        for (int k = 1; k <= p; k++)
            m.nodecells[m.nodix(c, k)].push(c);
        if (d == 3)
            for (int k = 1; k <= 6; k++)
                m.legcells[m.legix(c, k)].push(c);
    }
    // From two dimensions on the rows gave the neighbours. The rows of a one-dimensional file have
    // no such column, so the mesh works them out itself, after the cell lists of the nodes have
    // been made.
    m.validnabors = d >= 2;
    if (d == 1) m.resolve_nabors1();
}

// Reads the values of one material's set. The number after the block name is the set, and a row is
// a coefficient number followed by one value for each field. A coefficient found in one set keeps
// its value in xdata; one that is met in several sets also gets a table in xdupdata with a row per
// material, from which slice_values picks by the material of the cell.
void Transfer::read_coefficients(int32_t count) {
    const int32_t set = read_int();
    // A file without materials still has one set, number 1.
    if (set < 1 || set > std::max(materials, 1))
        invalid_file("Coefficient set %d out of range 1..%d", set, std::max(materials, 1));
    const int32_t n = checked_count(count, "COEFFICIENTS", true);
    if (n > meshdof) invalid_file("COEFFICIENTS count %d exceeds MESHDOF %d", n, meshdof);
    scan_->skip_line();
    const int nv = int(varnames.size());
    // The first block sizes the index and later blocks add to it. Clearing it for each block would
    // lose the tables already made.
    if (xdupindex.length() != meshdof) {
        xdupindex.resize(meshdof, meshdof);
        xdupindex.fill(0);
    }
    // The set each coefficient was first met in: every material's set is a
    // block of its own, and a coefficient met again in another set (at a
    // material interface) keeps each set's values.
    if (coefficient_sets.size() != size_t(meshdof) + 1)
        coefficient_sets.assign(size_t(meshdof) + 1, 0);
    std::vector<int32_t>& met = coefficient_sets;
    std::vector<double> row(size_t(nv), 0.0);
    const int rows = std::max(materials, 1);
    for (int32_t i = 1; i <= n; i++) {
        const int32_t g = read_index(1, meshdof, "Coefficient");
        // Globals have no column in the row, so nothing is read for them and their place in row
        // stays 0.
        for (int v = 0; v < nv; v++)
            row[size_t(v)] = isfieldvar[size_t(v)] ? read_number() : 0.0;
        // The plain case is a coefficient not met before. One repeated within its first set, and
        // without a table, is simply overwritten, so the last row counts.
        if (!met[size_t(g)] || (met[size_t(g)] == set && !xdupindex.elem[g])) {
            met[size_t(g)] = set;
            for (int v = 0; v < nv; v++)
                if (isfieldvar[size_t(v)]) xdata[size_t(v)].elem[g] = row[size_t(v)];
        } else {
            int32_t table = xdupindex.elem[g];
            // Table numbers start from 1, so that 0 in xdupindex can mean that there is none. The
            // table is made when a second set first names the coefficient.
            if (!table) {
                xdupdata.emplace_back(size_t(rows) * size_t(nv), 0.0);
                table = int32_t(xdupdata.size());
                xdupindex.elem[g] = table;
                dupcofs.push(g);
                std::vector<double>& t = xdupdata.back();
                // The values in xdata came from the set met first and are copied to that set's
                // row. If coefficient 7 had 2.5 in set 1 and now has 4.0 in set 3, its table gets
                // 2.5 in row 1 and 4.0 in row 3, and xdata keeps 2.5.
                const int first = met[size_t(g)];
                for (int v = 0; v < nv; v++)
                    if (isfieldvar[size_t(v)])
                        t[size_t(first - 1) * size_t(nv) + size_t(v)] = xdata[size_t(v)].elem[g];
                // The flag array may not have its size yet while blocks are being read, hence the
                // length test. finish_mesh sets the mark from dupcofs in any case.
                if (mesh->ucofflags.length() >= g) mesh->ucofflags.elem[g] |= 0x1000;
            }
            // Rows are sets and columns are variables, both from 0 here: with two variables, set 3
            // and the second variable meet at (3 - 1) * 2 + 1 = 5. slice_values uses the same
            // layout.
            std::vector<double>& t = xdupdata[size_t(table - 1)];
            for (int v = 0; v < nv; v++)
                t[size_t(set - 1) * size_t(nv) + size_t(v)] = row[size_t(v)];
        }
        scan_->skip_line();
    }
}

// The sample times come once and are shared by all the histories. Then each history follows with
// its own header, its axis if it has one, the texts of its points and, curve by curve, a text and
// its values.
void Transfer::read_histories(int32_t count) {
    const int32_t nh = checked_count(count, "HISTORIES", true);
    const int32_t n = checked_count(read_int(), "History sample", false);
    scan_->skip_line();
    history_times.resize(size_t(n));
    for (double& t : history_times)
        t = read_number();
    histories.assign(size_t(nh), XferHistory());
    for (XferHistory& h : histories) {
        std::string block;
        // The count is tested before the block name is compared, so a foreign block may be
        // reported by its count first.
        const int32_t curves = checked_count(read_block(block), "History curve", true);
        if (block != "HISTORY") invalid_file("Expected HISTORY");
        h.points = checked_count(read_int(), "History point", true);
        h.start = read_number();
        h.window = read_number();
        h.low = read_number();
        h.high = read_number();
        h.sequence = read_int();
        const int32_t m = checked_count(read_int(), "History axis", false);
        // Without axis values the axis name is missing from the file too.
        if (m > 0) {
            if (!read_name(h.vstext)) invalid_file("Name Expected");
            h.histaxis.resize(size_t(m));
            for (double& x : h.histaxis)
                x = read_number();
        }
        h.attext.assign(size_t(h.points), std::string());
        for (std::string& a : h.attext)
            if (!read_name(a)) invalid_file("Name Expected");
        // A history without points still has one value per sample: 50 samples give 50 values with
        // no points and 150 with three. The product is formed in 64 bits and tested before the
        // vectors are sized.
        const int64_t values = int64_t(std::max(h.points, 1)) * n;
        if (values > int64_t(scan_->remaining() / 2 + 1))
            invalid_file("History sample count %lld exceeds what the file holds",
                         (long long)values);
        h.funtext.assign(size_t(curves), std::string());
        h.histdat.assign(size_t(curves), std::vector<double>());
        for (int32_t c = 0; c < curves; c++) {
            if (!read_name(h.funtext[size_t(c)])) invalid_file("Name Expected");
            std::vector<double>& dat = h.histdat[size_t(c)];
            dat.resize(size_t(values));
            for (double& x : dat)
                x = read_number();
        }
    }
}

// Each border is written as two parts with the same count and the same number: the node list under
// BNODES and one scale per node under BSCALE. The nodes become the keys of the row and the scales
// its values, so the two must agree entry by entry.
void Transfer::read_borders(int32_t count) {
    CompMesh& m = *mesh;
    const int32_t nb = checked_count(count, "BORDERS", true);
    scan_->skip_line();
    has_borders = 1;
    m.borderfeatures.Resize(nb, nb);
    for (int32_t r = 1; r <= nb; r++) {
        std::string block;
        const int32_t n = checked_count(read_block(block), "BNODES", false);
        if (block != "BNODES") invalid_file("Expected BNODES");
        if (read_int() != r) invalid_file("Bad Border Region Number");
        scan_->skip_line();
        LDVector& row = m.borderfeatures[r];
        row.name = "borders";
        row.create(n, n);
        for (int32_t i = 1; i <= n; i++) {
            row.key[i] = read_index(1, m.nnodes, "Border node");
            // The scales are not known yet; the runs below replace the zeros.
            row.val[i] = 0;
        }
        const int32_t ns = read_block(block);
        if (block != "BSCALE") invalid_file("Expected BSCALE");
        if (ns != n) invalid_file("BSCALE count %d differs from BNODES count %d", ns, n);
        if (read_int() != r) invalid_file("Bad Border Region Number");
        scan_->skip_line();
        // Runs until every index up to n - 1 is covered; the last value, when
        // not written, repeats the one before it.
        int32_t covered = 0;
        double last = 0;
        // A run is one index and its value, or a negative first index, a last index and a value
        // for the whole range. With five nodes, -1 4 0.2 sets entries 1 to 4; that covers n - 1,
        // so reading stops and entry 5 takes 0.2 as well.
        while (covered < n - 1) {
            int32_t a = read_int(), b;
            if (a < 0) {
                a = -a;
                b = read_int();
            } else {
                b = a;
            }
            // Both ends are tested before the fill, because they index the row directly.
            if (a < 1 || b < a || b > n)
                invalid_file("Border scale run %d..%d out of range 1..%d", a, b, n);
            last = read_number();
            for (int32_t k = a; k <= b; k++)
                row.val[k] = last;
            covered = std::max(covered, b);
        }
        for (int32_t k = covered + 1; k <= n; k++)
            row.val[k] = last;
    }
}

// ---------------------------------------------------------------------------
// The load

void Transfer::check_links() {
    const int64_t nj = int64_t(joints.size()), ne = int64_t(edges.size()),
                  nf = int64_t(faces.size()), nr = int64_t(regions.size());
    auto bad = [this](const char* what, int i, int64_t v, int64_t low, int64_t high) {
        if (v >= low && v <= high) return;
        // The first letter of the label selects the table that knows the line, so a new label must
        // keep the initial of its table: J, E or F, with regions taken for all others. Setting
        // at_line_ makes the message point to the table row.
        at_line_ = what[0] == 'J'   ? joints[size_t(i - 1)].line
                   : what[0] == 'E' ? edges[size_t(i - 1)].line
                   : what[0] == 'F' ? faces[size_t(i - 1)].line
                                    : regions[size_t(i - 1)].line;
        invalid_file("%s %d: link %lld out of range %lld..%lld", what, i, (long long)v,
                     (long long)low, (long long)high);
    };
    for (int i = 1; i <= int(nj); i++) {
        const XferJoint& j = joints[size_t(i - 1)];
        bad("Joint image", i, j.image, -nj, nj);
        bad("Joint node", i, j.node, 0, mesh->nnodes);
    }
    for (int i = 1; i <= int(ne); i++) {
        const XferEdge& e = edges[size_t(i - 1)];
        bad("Edge base", i, e.base, -ne, ne);
        bad("Edge joint", i, e.j1, 0, nj);
        bad("Edge joint", i, e.j2, 0, nj);
        bad("Edge image", i, e.image, -ne, ne);
    }
    for (int i = 1; i <= int(nf); i++) {
        const XferFace& f = faces[size_t(i - 1)];
        bad("Face base", i, f.base, -nf, nf);
        bad("Face region", i, f.lreg, -nr, nr);
        bad("Face region", i, f.rreg, -nr, nr);
        bad("Face image", i, f.image, -nf, nf);
    }
    for (int i = 1; i <= int(nr); i++)
        bad("Region base", i, regions[size_t(i - 1)].base, 0, nr);
}

// Works out from the coefficient lists which node, side, leg or cell each coefficient belongs to.
// It needs all the lists in place, and so runs after the last block.
void Transfer::finish_mesh() {
    CompMesh& m = *mesh;
    m.meshdof = meshdof;
    m.cofcap = meshdof;
    m.ucofflags.resize(meshdof, meshdof);
    m.ucofindex.resize(meshdof, meshdof);
    m.ucofflags.fill(0);
    m.ucofindex.fill(0);
    struct Kind {
        int kind;
        LVector2* lists;
    };
    // The numbers 1 to 4 are the owner kinds handed to set_coeff_owner, together with the function
    // j and the number e of the owner.
    const Kind kinds[4] = {
        {1, &m.nodecoflist}, {2, &m.sidecoflist}, {3, &m.legcoflist}, {4, &m.cellcoflist}};
    if (meshdof > 0)
        for (const Kind& k : kinds)
            for (int j = 1; j <= k.lists->length(); j++) {
                const LVector& v = (*k.lists)[j];
                for (int e = 1; e <= v.length(); e++)
                    if (v.elem[e] > 0) m.set_coeff_owner(v.elem[e], k.kind, j, e);
            }
    // The marks of coefficients with several sets are set again here because the fill above
    // cleared the flags. They must stay behind that fill.
    for (int i = 1; i <= dupcofs.length(); i++)
        m.ucofflags.elem[dupcofs.elem[i]] |= 0x1000;
    m.coefficients_built = meshdof > 0;
    // The reader marked all the cells live, so the live count equals the number of cells.
    m.livecells = m.ncells;
}

// Runs the whole load after check_header has read the version. A failure leaves by exception with
// the reader partly filled, which is why TransferList::load drops a reader that did not succeed.
void Transfer::load_transfer(TransferScanner& scan) {
    TRACE_FN("Transfer::load_transfer");
    scan_ = &scan;
    coefficient_sets.clear();
    const long long started = clock_ms();
    // The rest of the version line is ignored.
    scan.skip_line();
    std::string block;
    int32_t count = 0;
    read_header(block, count);
    timing_line("Timing: Read Domain Time= %d ms\n", int(clock_ms() - started));
    prepare_mesh();
    // Each data block at most once, the mesh tables in order.
    enum { NODES = 1, SIDES, LEGS, CELLS, COEFFICIENTS, HISTORIES, BORDERS };
    // last follows the mesh tables only, while seen covers all seven block kinds, indexed by
    // number, with place 0 unused.
    int last = 0;
    std::vector<uint8_t> seen(8, 0);
    while (block != "ENDFILE") {
        int id = 0;
        if (block == "NODES")
            id = NODES;
        else if (block == "SIDES")
            id = SIDES;
        else if (block == "LEGS")
            id = LEGS;
        else if (block == "CELLS")
            id = CELLS;
        else if (block == "COEFFICIENTS")
            id = COEFFICIENTS;
        else if (block == "HISTORIES")
            id = HISTORIES;
        else if (block == "BORDERS")
            id = BORDERS;
        if (!id) {
            log_printf("Illegal Data Block Header %s\n", block.c_str());
            invalid_file("Illegal Data Block Header %s", block.c_str());
        }
        // COEFFICIENTS may repeat, since each material's set is a block of its own.
        if (id != COEFFICIENTS && seen[size_t(id)])
            invalid_file("Repeated %s block", block.c_str());
        // Tables may be left out but not go backwards: a later table's links are tested against
        // the counts of the earlier ones.
        if (id <= CELLS && id < last) invalid_file("%s block out of order", block.c_str());
        // COEFFICIENTS and BORDERS must follow the cells. HISTORIES does not refer to the mesh and
        // may stand anywhere among the blocks.
        if (id >= COEFFICIENTS && !seen[CELLS] && id != HISTORIES)
            invalid_file("%s block before CELLS", block.c_str());
        seen[size_t(id)] = 1;
        if (id <= CELLS) last = id;
        const long long block_start = clock_ms();
        const char* timing = nullptr;
        switch (id) {
        case NODES:
            read_nodes(count);
            timing = "Timing: Node Data Time= %d ms\n";
            break;
        case SIDES:
            read_sides(count);
            timing = "Timing: SIDE Data Time= %d ms\n";
            break;
        case LEGS:
            read_legs(count);
            timing = "Timing: LEG Data Time= %d ms\n";
            break;
        case CELLS:
            read_cells(count);
            timing = "Timing: Cell Data Time= %d ms\n";
            break;
        case COEFFICIENTS:
            read_coefficients(count);
            timing = "Timing: Coefficient Data Time= %d ms\n";
            break;
        case HISTORIES:
            read_histories(count);
            timing = "Timing: History Data Time= %d ms\n";
            break;
        default:
            read_borders(count);
            timing = "Timing: Border Scale Data Time= %d ms\n";
            break;
        }
        timing_line(timing, int(clock_ms() - block_start));
        // Each block reader must stop exactly where the next header starts. A file that ends
        // without ENDFILE fails here, as no count follows.
        count = read_block(block);
    }
    check_links();
    const long long check_start = clock_ms();
    finish_mesh();
    // Coefficients need cells to hold them: a file whose body ends before its
    // mesh would be written back as one no reader accepts.
    if (mesh->ncells == 0 && meshdof > 0)
        invalid_file("MESHDOF count %d with no mesh cells", meshdof);
    if (mesh->ncells > 0) {
        // While the check runs, a complaint the mesh makes through this hook is turned into an
        // error of the file. The hook holds this reader's address and is taken off again after the
        // check.
        mesh->problem_pause_quit = [this](const char* message, int) {
            invalid_file("%s", message);
        };
        // The check returns null when it finds nothing, and otherwise a text that becomes the
        // error.
        const char* trouble = mesh->check_mesh("LOAD_TRANSFER", 23);
        mesh->problem_pause_quit = nullptr;
        if (trouble) invalid_file("%s", trouble);
    }
    timing_line("Timing: Mesh Check Time= %d ms\n", int(clock_ms() - check_start));
    // The grid is built last because it follows the cells' node links into the positions.
    build_locator();
    timing_line("Timing: Total Transfer Time= %d ms\n", int(clock_ms() - started));
}

// The text is needed only during the call. False means that error_text and error_line describe the
// trouble; exceptions that do not concern the file's contents go on to the caller.
bool Transfer::read_text(std::string_view text, const std::string& name) {
    file_name = name;
    // Cleared so that a line left by an earlier failed load does not appear in a new message.
    at_line_ = 0;
    TransferScanner scan(text);
    try {
        if (!check_header(scan)) invalid_file("Version Error");
        load_transfer(scan);
    } catch (int code) {
        if (code != transfer_format_error) throw;
        scan_ = nullptr;
        return false;
    } catch (const RTException& e) {
        // A mesh operation that refuses what the file holds (the neighbours of
        // a one-dimensional mesh, the consistency check) refuses the file.
        if (e.category != stop_exec) throw;
        // invalid_file is called only to compose the error text with the file name and line. Its
        // throw is swallowed, since the failure is reported by the return value.
        try {
            invalid_file("%s", e.message ? e.message : "Mesh error");
        } catch (int) {
        }
        scan_ = nullptr;
        return false;
    }
    // The scanner is local to this call, so the pointer to it must not outlast it.
    scan_ = nullptr;
    return true;
}

bool Transfer::read_file(const std::string& path) {
    // The file is mapped, not copied: the scanner reads it in place.
    const int fd = ::open(path.c_str(), O_RDONLY);
    struct stat st;
    // Only a regular file has a size that can be relied on for the mapping. Directories and pipes
    // are reported like a missing file.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        file_name = path;
        error_text = "Missing Transfer File: " + path;
        return false;
    }
    const size_t size = size_t(st.st_size);
    // A mapping of length zero is an error, so an empty file goes on as an empty text and fails in
    // read_text as a version error. The mapping stays valid after the descriptor is closed.
    void* map = size ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
    ::close(fd);
    if (size && map == MAP_FAILED) {
        file_name = path;
        error_text = "Transfer File " + path + " cannot be read: " + std::strerror(errno);
        return false;
    }
    // This is a hint for reading ahead; the load works the same if it is refused.
    if (map) ::madvise(map, size, MADV_SEQUENTIAL);
    bool ok = false;
    try {
        ok = read_text(std::string_view(static_cast<const char*>(map), size), path);
    } catch (...) {
        // read_text lets some exceptions through, and the mapping has to be released on that way
        // out as well.
        if (map) ::munmap(map, size);
        throw;
    }
    // The scanned text is gone after this, so whatever the reader keeps from it must be a copy, as
    // read_name makes with assign.
    if (map) ::munmap(map, size);
    return ok;
}

// ---------------------------------------------------------------------------
// Lookups

int Transfer::variable_index(const char* name) const {
    // Numbers start from 1, as value_at and slice_values expect them, and 0 means that there is no
    // such variable. The comparison is exact in case.
    for (size_t i = 0; i < varnames.size(); i++)
        if (varnames[i] == name) return int(i) + 1;
    return 0;
}

// Collects one variable's coefficient values for the cell loaded in cx, in the order of the cell's
// functions, ready for interpolation. The cell number serves only to find its material, so it must
// be the cell that cx holds. A global or an unknown variable gives zeros.
void Transfer::slice_values(const CellContext& cx, int var, int cell, DVector& out) const {
    const int n = cx.ecofix.length();
    out.name = "tslice";
    out.resize(n, n);
    if (var < 1 || var > int(xdata.size()) || !isfieldvar[size_t(var - 1)]) {
        out.fill(0);
        return;
    }
    const DVector& values = xdata[size_t(var - 1)];
    // A cell out of range gets material 0, for which the shared value in xdata is used even where
    // a table exists.
    const int mat = cell >= 1 && cell <= mesh->ncells ? mesh->cellmat.elem[cell] : 0;
    const size_t nv = varnames.size();
    for (int l = 1; l <= n; l++) {
        const int g = cx.ecofix.elem[l];
        double x = 0;
        if (g >= 1 && g <= values.length()) {
            x = values.elem[g];
            const int table = g <= xdupindex.length() ? xdupindex.elem[g] : 0;
            // The coefficient has values for several sets, and the one for this cell's material
            // replaces the shared one. At an interface two neighbouring cells can thus see
            // different values of the same coefficient.
            if (table > 0 && mat >= 1 && mat <= std::max(materials, 1))
                x = xdupdata[size_t(table - 1)][size_t(mat - 1) * nv + size_t(var - 1)];
        }
        out.elem[l] = x;
    }
}

// Lays a uniform grid over the mesh and lists for each bucket the cells whose boxes touch it, so
// that find_cell tests a few cells instead of all. The lists stand one after another in
// bucket_cells_, and those of bucket b run from bucket_start_[b] up to bucket_start_[b + 1].
void Transfer::build_locator() {
    const CompMesh& m = *mesh;
    bucket_start_.clear();
    bucket_cells_.clear();
    grid_n_[0] = grid_n_[1] = grid_n_[2] = 0;
    // The empty bucket_start_ left here tells find_cell that there is nothing to search.
    if (m.ncells == 0) return;
    DPoint3 lo = m.pos.elem[1], hi = lo;
    for (int i = 2; i <= m.nnodes; i++) {
        const DPoint3& p = m.pos.elem[i];
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    const int d = m.dim;
    // This gives about as many buckets as cells: 1000 cells in two dimensions give floor(31.6) =
    // 31 per axis and 961 buckets.
    const double per_axis = std::max(1.0, std::floor(std::pow(double(m.ncells), 1.0 / d)));
    double span[3] = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
    // The tiny lower limit keeps the extent above zero when all the nodes coincide.
    const double extent = std::max({span[0], span[1], span[2], 1e-300});
    for (int k = 0; k < 3; k++) {
        // Axes beyond the mesh's dimension get one bucket, and so does an axis along which the
        // mesh is practically flat. A span of 10 cut into 31 buckets is widened by 0.1 at both
        // ends, for a step of 10.2 / 31, about 0.33.
        grid_n_[k] = k < d ? int32_t(std::min(per_axis, 4096.0)) : 1;
        if (span[k] <= 1e-12 * extent) grid_n_[k] = 1;
        // A margin of 1% so that the curved sides and the search tolerance stay inside.
        const double pad = 0.01 * std::max(span[k], 1e-9 * extent);
        (&grid_low_.x)[k] = (&lo.x)[k] - pad;
        (&grid_step_.x)[k] = (span[k] + 2 * pad) / grid_n_[k];
    }
    const size_t buckets = size_t(grid_n_[0]) * size_t(grid_n_[1]) * size_t(grid_n_[2]);
    // Gives the first and last bucket, both included, that the cell's box touches on each axis. A
    // box that is too large only costs extra tests in find_cell, while one that is too small would
    // let a point in the cell go unfound.
    auto range = [&](int c, int r[3][2]) {
        DPoint3 a = m.pos.elem[m.nodix(c, 1)], b = a;
        for (int k = 2; k <= m.vertices; k++) {
            const DPoint3& p = m.pos.elem[m.nodix(c, k)];
            a = {std::min(a.x, p.x), std::min(a.y, p.y), std::min(a.z, p.z)};
            b = {std::max(b.x, p.x), std::max(b.y, p.y), std::max(b.z, p.z)};
        }
        // Curved cells reach beyond their vertices by their bulges.
        const double grow =
            (m.cellflags.elem[c] & mesh_flag::curved) ? 0.25 * point_ops::dist(a, b) : 0;
        // Clamped before the conversion: a bulge may reach far past a flat grid.
        auto bucket = [&](double v, int k) {
            // Values past either end fall into the first or last bucket.
            const double u = std::floor((v - (&grid_low_.x)[k]) / (&grid_step_.x)[k]);
            return u >= 0 ? int(std::min(u, double(grid_n_[k] - 1))) : 0;
        };
        for (int k = 0; k < 3; k++) {
            r[k][0] = bucket((&a.x)[k] - grow, k);
            r[k][1] = bucket((&b.x)[k] + grow, k);
        }
    };
    // The count of bucket b is kept at b + 1, so that adding up turns the counts into starts:
    // buckets with 2, 0 and 3 cells give 0, 2, 0, 3 and then 0, 2, 2, 5.
    std::vector<int32_t> count(buckets + 1, 0);
    int r[3][2];
    for (int c = 1; c <= m.ncells; c++) {
        range(c, r);
        for (int z = r[2][0]; z <= r[2][1]; z++)
            for (int y = r[1][0]; y <= r[1][1]; y++)
                for (int x = r[0][0]; x <= r[0][1]; x++)
                    ++count[(size_t(z) * size_t(grid_n_[1]) + size_t(y)) * size_t(grid_n_[0]) +
                            size_t(x) + 1];
    }
    for (size_t b = 1; b <= buckets; b++)
        count[b] += count[b - 1];
    // The starts are copied before the second pass, which uses count as the next free place of
    // each bucket and moves it forward.
    bucket_start_ = count;
    bucket_cells_.assign(size_t(count[buckets]), 0);
    // The second pass must visit the same buckets as the first, or the places counted would not
    // match. Within a bucket the cells stand in rising order.
    for (int c = 1; c <= m.ncells; c++) {
        range(c, r);
        for (int z = r[2][0]; z <= r[2][1]; z++)
            for (int y = r[1][0]; y <= r[1][1]; y++)
                for (int x = r[0][0]; x <= r[0][1]; x++)
                    bucket_cells_[size_t(
                        count[(size_t(z) * size_t(grid_n_[1]) + size_t(y)) * size_t(grid_n_[0]) +
                              size_t(x)]++)] = c;
    }
}

// Returns the cell that holds p, or 0. On success the point and its context are left set to that
// cell, which value_at relies on for the interpolation.
int Transfer::find_cell(CellPoint& pt, const DPoint3& p, double tol) const {
    if (bucket_start_.empty()) return 0;
    int at[3];
    for (int k = 0; k < 3; k++) {
        const double u = ((&p.x)[k] - (&grid_low_.x)[k]) / (&grid_step_.x)[k];
        // Written as a negation so that a coordinate that is not a number is refused too, before
        // the conversion to int.
        if (!(u >= 0) || u >= grid_n_[k]) return 0;
        at[k] = int(u);
    }
    const size_t b =
        (size_t(at[2]) * size_t(grid_n_[1]) + size_t(at[1])) * size_t(grid_n_[0]) + size_t(at[0]);
    CellContext& cx = *pt.context;
    int best = 0;
    double best_local = -1e300;
    for (int32_t i = bucket_start_[b]; i < bucket_start_[b + 1]; i++) {
        const int c = bucket_cells_[size_t(i)];
        mesh->load_cell(cx, c);
        pt.set_global(p);
        const double low = pt.min_local(mesh->dim);
        // No negative local coordinate means that the point lies in the cell or on its border. On
        // a border shared by several cells the lowest number wins, since a bucket lists them in
        // rising order.
        if (low >= 0) return c;
        if (low > best_local) {
            best_local = low;
            best = c;
        }
    }
    // No cell holds the point, but the nearest miss may pass: with a tolerance of 0.001 a least
    // coordinate of -0.0004 is accepted and -0.002 is not. The cell is loaded again because the
    // context may hold a candidate tested later.
    if (best && best_local + tol >= 0) {
        mesh->load_cell(cx, best);
        pt.set_global(p);
        return best;
    }
    return 0;
}

// Gives a variable's value at p, or a derivative when tags points to its three codes. A global has
// the same value everywhere, so neither p nor tags matters for it. False, with value left as it
// was, means an unknown variable or a point outside the mesh.
bool Transfer::value_at(int var, const DPoint3& p, const uint8_t* tags, double& value) const {
    if (var < 1 || var > int(varnames.size())) return false;
    if (!isfieldvar[size_t(var - 1)]) {
        value = gdata[size_t(var - 1)];
        return true;
    }
    CellContext cx;
    cx.set_mesh(*mesh);
    CellPoint pt;
    pt.set_cell(&cx);
    // The tolerance is measured in local coordinates, so the distance it allows grows with the
    // cell.
    const int c = find_cell(pt, p, 0.001);
    if (!c) return false;
    DVector slice;
    slice_values(cx, var, c, slice);
    value =
        tags ? pt.interpolate_derivative(tags[0], tags[1], tags[2], slice) : pt.interpolate(slice);
    return true;
}

// ---------------------------------------------------------------------------

Transfer* TransferList::add(PDEData* problem) {
    // Adds an empty reader, which the caller still has to fill.
    return adopt(std::make_unique<Transfer>(problem));
}

// Takes ownership and numbers the reader by its place, from 1. The returned pointer stays valid
// while the list grows, because the list moves its unique_ptr entries and not the readers.
Transfer* TransferList::adopt(std::unique_ptr<Transfer> reader) {
    reader->index = int32_t(items_.size()) + 1;
    items_.push_back(std::move(reader));
    return items_.back().get();
}

// The reader joins the list only after a complete load. On failure it is destroyed here with
// whatever it had read, the list is unchanged, and null is returned with the message in error.
Transfer* TransferList::load(PDEData* problem, const std::string& path, std::string& error) {
    auto reader = std::make_unique<Transfer>(problem);
    if (!reader->read_file(path)) {
        error = reader->error_text;
        return nullptr;
    }
    return adopt(std::move(reader));
}

// Destroys the last reader, so pointers to it end here, and its number goes to the next one
// adopted. An empty list is left alone.
void TransferList::drop_last() {
    if (!items_.empty()) items_.pop_back();
}
