// The OBJ reader: the file's "v" points, its "f" faces (triangles, and
// quadrilaterals cut into four triangles about their centre) in blocks
// between "o" and "g" lines, and the object and group names of the blocks;
// the name scan and the starter script of the interactive program's Open.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "containers/LPointVector.h"
#include "front/FrontMesh.h"
#include "front/NodeFront3d.h"
#include "objimport/OBJData.h"
#include "objimport/PointIndex.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"

namespace {

// Appends the whole file to text, in binary mode so that carriage returns and NUL bytes reach
// Lines unchanged. After a read error the result is false, though text may hold the part read so
// far.
bool slurp(const char* path, std::string& text) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    // The error flag has to be read before fclose, which ends the stream.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return !failed;
}

// The lines of a file's text, each without its line feed (and the carriage
// return before it), with its number; tokens are separated by blanks.
class Lines {
public:
    // Only a reference is kept, so the text must outlive this object and stay unchanged while
    // lines are read.
    explicit Lines(const std::string& text) : text_(text) {}
    // The next line into tokens; false at the end of the text.
    bool next(std::vector<std::string>& tokens) {
        tokens.clear();
        // A line feed at the very end starts no further line: "v 1 2 3" with its line feed is one
        // line, not two.
        if (at_ >= text_.size()) return false;
        ++number_;
        size_t end = text_.find('\n', at_);
        if (end == std::string::npos) end = text_.size();
        size_t stop = end;
        if (stop > at_ && text_[stop - 1] == '\r') --stop;
        nul_ = std::memchr(text_.data() + at_, 0, stop - at_) != nullptr;
        size_t i = at_;
        while (i < stop) {
            while (i < stop && text_[i] == ' ')
                ++i;
            size_t j = i;
            while (j < stop && text_[j] != ' ')
                ++j;
            // Blanks at the end of a line leave i equal to j, and no empty token is made.
            if (j > i) tokens.emplace_back(text_, i, j - i);
            i = j;
        }
        at_ = end + 1;
        return true;
    }
    int number() const { return number_; }
    // The line held a NUL byte (the file is not text).
    bool nul() const { return nul_; }
    // Makes a second pass over the same text possible, with line numbers starting at 1 again.
    void rewind() {
        at_ = 0;
        number_ = 0;
    }

private:
    const std::string& text_;
    size_t at_ = 0;
    int number_ = 0;
    bool nul_ = false;
};

// A coordinate: the whole token a finite decimal number.
bool coordinate(const std::string& token, double& x) {
    const char* s = token.c_str();
    char* end = nullptr;
    errno = 0;
    x = std::strtod(s, &end);
    // The three tests refuse an empty token, trailing characters as in "1.5x", and values such as
    // "nan" or "1e999", which strtod turns into infinity.
    return end != s && *end == 0 && std::isfinite(x);
}

// A face index: the leading number of the token (7 of "7/3/2"); 0 when the
// token does not start with one.
long face_index(const std::string& token) {
    const char* s = token.c_str();
    char* end = nullptr;
    // A minus sign is accepted here and gives a negative number, which read_obj refuses. A number
    // too large for long stops at its limit instead of wrapping.
    const long v = std::strtol(s, &end, 10);
    if (end == s) return 0;
    return v;
}

// The statements of the OBJ format besides v, f, o and g: read past.
bool known_statement(const std::string& t) {
    static const std::unordered_set<std::string> known = {
        "vt",       "vn",       "vp",   "l",          "p",         "s",     "mg",    "usemtl",
        "mtllib",   "cstype",   "deg",  "bmat",       "step",      "curv",  "curv2", "surf",
        "parm",     "trim",     "hole", "scrv",       "sp",        "end",   "con",   "bevel",
        "c_interp", "d_interp", "lod",  "shadow_obj", "trace_obj", "ctech", "stech"};
    // The first character decides for comments, so "#note" without a blank counts as one too.
    return t[0] == '#' || known.count(t) > 0;
}

// The block state of a read or scan: the current object and group name and
// the faces (or the face count) since the last "o" or "g" line.
struct BlockState {
    std::string object, group;
    // The number for the next nameless block; it runs on through the whole file and is not reset
    // when a block closes.
    int unnamed = 1;
};

// Called only when a block with faces closes without a group name. read_obj and scan_names both
// follow that rule, so a file they both read through gets the same made-up names, from
// Unnamed_Group_1 up.
std::string unnamed_name(BlockState& s) {
    return "Unnamed_Group_" + std::to_string(s.unnamed++);
}

// Enters the names of the blocks, each once, in order of first appearance.
void enter_names(const BStringVector& names, BStringVector& distinct) {
    // Names already in distinct are put into the set first, so a list that is partly filled gains
    // no duplicates.
    std::unordered_set<std::string> seen;
    for (int i = 1; i <= distinct.length; ++i)
        seen.insert(distinct[i].c_str());
    for (int i = 1; i <= names.length; ++i)
        if (seen.insert(names[i].c_str()).second) distinct.append(names[i]);
}

// Joins the tokens after the keyword without blanks: "o My Part" gives "MyPart". A line with the
// keyword alone gives an empty string, which the callers take as a missing name.
std::string joined(const std::vector<std::string>& tokens) {
    std::string s;
    for (size_t i = 1; i < tokens.size(); ++i)
        s += tokens[i];
    return s;
}

} // namespace

OBJFront::OBJFront() {
    node_surfaces.name = "node_surfaces";
}
OBJFront::~OBJFront() = default;

OBJData::OBJData(PDEData* pd) : problem(pd) {
    vertices.name = "obj_vertices";
    blocks.name = "obj_blocks";
    block_lines.name = "obj_block_lines";
    vertex_nodes.name = "vertex_nodes";
    node_surfaces.name = "node_surfaces";
    cell_matches.name = "cell_matches";
    thread = int16_t(pd ? pd->thread_number : ::thread_number());
}

OBJData::~OBJData() {
    TRACE_FN_HINT("ReadOBJ::~OBJData", thread);
    // Done in the body, while the other members still exist; they are destroyed after it.
    fronts.clear();
}

// Returns false with the reason in error, except that an illegal face index goes to Exec_Error.
// The tables are appended to and not cleared, so file_vertices is the file's own count only if
// vertices was empty before the call.
bool OBJData::read_obj(const char* file, const TextLoc& at) {
    TRACE_FN_HINT("ReadOBJ::read_obj", thread);
    path = file ? file : "";
    error.clear();
    std::string text;
    if (!slurp(path.c_str(), text)) {
        error = path + ": " + std::strerror(errno ? errno : ENOENT);
        return false;
    }
    import_position = at;
    auto fail = [&](int line, const std::string& why) {
        error = path + " line " + std::to_string(line) + ": " + why;
        return false;
    };
    Lines lines(text);
    std::vector<std::string> t;
    // First pass: the points, so that faces may name points that come later.
    int first_foreign = 0;
    // Just the first unknown statement is remembered. It becomes an error only if the file turns
    // out to hold no faces; otherwise such lines are passed over.
    std::string foreign;
    while (lines.next(t)) {
        // Checked in this pass alone, which sees each line before the second pass begins.
        if (lines.nul()) return fail(lines.number(), "a NUL byte: this is not an OBJ text file");
        if (t.empty() || t[0] != "v") {
            if (!t.empty() && t[0] != "f" && t[0] != "o" && t[0] != "g" && !first_foreign &&
                !known_statement(t[0])) {
                first_foreign = lines.number();
                foreign = t[0];
            }
            continue;
        }
        // Values after the third coordinate are ignored.
        if (t.size() < 4) return fail(lines.number(), "a vertex needs three coordinates");
        DPoint3 p;
        double* xyz[3] = {&p.x, &p.y, &p.z};
        for (int k = 0; k < 3; ++k)
            if (!coordinate(t[size_t(k) + 1], *xyz[k]))
                return fail(lines.number(),
                            "the vertex coordinate \"" + t[size_t(k) + 1] + "\" is not a number");
        vertices.push(p);
    }
    // Taken before the second pass adds the centres of quadrilaterals to the same table. In a file
    // of 8 points the first centre becomes number 9, yet a face naming 9 is still refused.
    file_vertices = vertices.length();
    const int line_count = lines.number();
    UIServices& ui = ui_services();
    void* gauge = problem ? problem->gauge : nullptr;
    ui.progress_start(gauge, "Read OBJ", line_count, false);
    // Second pass: the blocks.
    lines.rewind();
    BlockState s;
    LPoint3Vector faces;
    LVector face_lines;
    // Does nothing while no faces are collected, so "o Box" followed by "g Top" gives one block
    // with both names. Once a block is stored both names are cleared, and a further "g" line
    // starts a block whose object name is empty. The rows of blocks and block_lines, and the
    // entries of the two name lists, must stay in step.
    auto close_block = [&] {
        if (faces.length() == 0) return;
        const int b = blocks.push_row();
        blocks[b].copy(faces);
        blocks[b].name = "obj_block";
        const int l = block_lines.push_row();
        block_lines[l].copy(face_lines);
        block_lines[l].name = "obj_lines";
        block_objects.append(s.object.c_str());
        block_groups.append(s.group.empty() ? unnamed_name(s).c_str() : s.group.c_str());
        s.object.clear();
        s.group.clear();
        faces.resize(0, faces.capacity());
        face_lines.resize(0, face_lines.capacity());
    };
    while (lines.next(t)) {
        const int line = lines.number();
        if ((line & 255) == 0) ui.progress_update(gauge, line);
        if (t.empty()) continue;
        if (t[0] == "o") {
            // The faces collected so far belong to the old names, so the block is closed before
            // the new name is set.
            close_block();
            s.object = joined(t);
            if (s.object.empty()) return fail(line, "an object line needs a name");
        } else if (t[0] == "g") {
            close_block();
            if (t.size() < 2) return fail(line, "a group line needs a name");
            s.group = t[1];
        } else if (t[0] == "f") {
            if (t.size() < 4)
                return fail(line, "a face needs three vertex indices, this one has " +
                                      std::to_string(t.size() - 1));
            long v[4] = {face_index(t[1]), face_index(t[2]), face_index(t[3]),
                         t.size() > 4 ? face_index(t[4]) : 0};
            // A fourth index of 0 means a triangle, which is also the outcome when the fourth
            // token does not start with a number, as in "f 1 2 3 # top".
            for (int k = 0; k < 4; ++k)
                if ((k < 3 && v[k] < 1) || v[k] < 0 || v[k] > file_vertices) {
                    const std::string why = std::string("OBJ face definition uses illegal vertex "
                                                        "index\n") +
                                            path + " line " + std::to_string(line) + ": index " +
                                            t[size_t(k) + 1] + ", the file has " +
                                            std::to_string(file_vertices) + " vertices";
                    // The indices are used to address vertices right below, so the code relies on
                    // this call not returning.
                    Exec_Error(why.c_str());
                }
            const int a = (int)v[0], b = (int)v[1], c = (int)v[2], e = (int)v[3];
            if (e == 0) {
                faces.push({a, b, c});
                face_lines.push(line);
            } else {
                // These references are read to form the centre before push stores it. They must
                // not be used afterwards, because growing the table may move its points.
                const DPoint3 &P = vertices[a], &Q = vertices[b], &R = vertices[c],
                              &S = vertices[e];
                const int m =
                    vertices.push({(P.x + Q.x + R.x + S.x) / 4, (P.y + Q.y + R.y + S.y) / 4,
                                   (P.z + Q.z + R.z + S.z) / 4});
                // Each quarter runs along one edge in the face's own direction and then to the
                // centre, which keeps the winding. Corners 1, 2, 3, 4 with centre 9 give (1,2,9),
                // (2,3,9), (3,4,9) and (4,1,9), all under the same line number.
                const LPoint3 quarters[4] = {{a, b, m}, {b, c, m}, {c, e, m}, {e, a, m}};
                for (const LPoint3& q : quarters) {
                    faces.push(q);
                    face_lines.push(line);
                }
            }
        }
    }
    // The last block has no "o" or "g" line after it to close it.
    close_block();
    ui.progress_update(gauge, line_count);
    if (blocks.length() == 0) {
        if (first_foreign)
            return fail(first_foreign, "\"" + foreign +
                                           "\" is no OBJ statement, and the file holds no faces: "
                                           "it is not an OBJ surface mesh");
        error = path + ": the file holds no faces";
        return false;
    }
    enter_names(block_objects, region_names);
    enter_names(block_groups, surface_names);
    return true;
}

// Here true means failure, the opposite of read_obj: the file cannot be read, holds a NUL byte or
// has a group line without a name, and both lists are then left as they were. An object line
// without a name returns false with both lists emptied. Face indices are not checked.
bool OBJData::scan_names(const char* file, BStringVector& regions, BStringVector& surfaces) {
    std::string text;
    if (!file || !slurp(file, text)) return true;
    Lines lines(text);
    std::vector<std::string> t;
    BlockState s;
    BStringVector objects, groups;
    int faces = 0;
    auto close_block = [&] {
        if (faces == 0) return;
        objects.append(s.object.c_str());
        groups.append(s.group.empty() ? unnamed_name(s).c_str() : s.group.c_str());
        s.object.clear();
        s.group.clear();
        faces = 0;
    };
    while (lines.next(t)) {
        if (lines.nul()) return true;
        if (t.empty()) continue;
        if (t[0] == "o") {
            close_block();
            s.object = joined(t);
            if (s.object.empty()) {
                regions.resize(0, regions.capacity);
                surfaces.resize(0, surfaces.capacity);
                return false;
            }
        } else if (t[0] == "g") {
            close_block();
            if (t.size() < 2) return true;
            s.group = t[1];
        } else if (t[0] == "f") {
            ++faces;
        }
    }
    close_block();
    enter_names(objects, regions);
    enter_names(groups, surfaces);
    return false;
}

// Also returns true on failure. base is the file name without its extension, which the title and
// the Import line add; names go between single quotes as they are.
bool OBJData::write_script(const char* script, const char* base, const BStringVector& regions,
                           const BStringVector& surfaces) {
    FILE* f = script ? std::fopen(script, "w") : nullptr;
    if (!f) return true;
    std::fprintf(f, "Title \"Import OBJ mesh '%s.obj'\"\n\n", base);
    std::fprintf(f, "Coordinates Cartesian3\n\n");
    std::fprintf(f, "Variables U\n\n");
    std::fprintf(f, "Materials\n");
    for (int k = 1; k <= regions.length; ++k)
        std::fprintf(f, "  '%s' : k = %d\n", regions[k].c_str(), k);
    std::fprintf(f, "  'Default' : k = 0.1\n\n");
    std::fprintf(f, "Boundary Conditions\n");
    for (int i = 1; i <= surfaces.length; ++i) {
        const char* name = surfaces[i].c_str();
        // The value is the position in the whole list, so skipped groups leave gaps: "Top", an
        // unnamed group and "Side" give values 1 and 3.
        if (std::strstr(name, "Unnamed_Group_"))
            std::fprintf(f,
                         "  '%s' : nobc(u) ! this group was not named explicitly in the OBJ file\n",
                         name);
        else
            std::fprintf(f, "  '%s' : value(u) = %d\n", name, i);
    }
    std::fprintf(f, "  'Default' : nobc(u)\n\n");
    std::fprintf(f, "Equations\n  u: div(k*grad(u))=0\n\n");
    std::fprintf(f, "Boundaries\n  Import OBJ '%s.obj'\n\n", base);
    std::fprintf(f, "Plots\n  grid(x,y,z)\n  contour(u) on x=0\n\n");
    std::fprintf(f, "End\n");
    const bool failed = std::ferror(f) != 0;
    // fclose writes out what is still buffered, so its result counts as well as the earlier error
    // flag. It comes first in the expression so that the file is closed in either case.
    return std::fclose(f) != 0 || failed;
}
