// The conversion of a two-dimensional DXF drawing (text form) into a new
// script: outlines become BOUNDARIES with one REGION per layer, texts become
// the script's head and tail (layer 0), region parameters (the region's layer),
// boundary conditions (VALUE, NATURAL, LOAD next to a segment) and point
// conditions (POINT next to a segment end).  One converter converts one
// drawing, on the user-interface thread; notices go through warning_message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "containers/BString.h"
#include "containers/DPoint.h"
#include "text/BFile.h"

struct DxfText {
    DPoint3 at{0, 0, 0}; // insertion point
    double height = 0;
    BString text;
    int16_t layer = 0;      // -1: a layer the layer table lacks
    int16_t segment = 0;    // attached segment, 0 none
    bool condition = false; // first word VALUE, NATURAL or LOAD
    bool point = false;     // first word POINT
};

struct DxfSegment {
    DPoint3 start{0, 0, 0}, end{0, 0, 0}, centre{0, 0, 0};
    double radius = 0; // the major radius of an elliptic arc
    // Degrees: a circular arc's sweep (0: given by its end point), an elliptic
    // arc's rotation of its major axis.
    double angle = 0;
    int16_t head = 0; // the first piece of the ellipse this piece belongs to, else 0
    int16_t layer = 0;
    int16_t previous = 0, next = 0;
    int8_t kind = 0;      // 0 line, 1 circular arc, 2 elliptic arc
    bool closing = false; // closes a closed polyline
    bool written = false;
    double ratio = 1; // minor / major radius
};

class DxfConverter {
public:
    // The merge-distance question: (caption, message, current value) -> the answer.
    using AskNumber = std::function<double(const char* caption, const char* message, double value)>;

    static constexpr int max_records = 8000;

    explicit DxfConverter(AskNumber ask);
    ~DxfConverter();
    DxfConverter(const DxfConverter&) = delete;
    DxfConverter& operator=(const DxfConverter&) = delete;

    // Input folder + name + the drawing's extension (".dxf", or as the file
    // has it); output folder + name + extension (a dot is put in front of an
    // extension that has none).
    void set_names(const char* name, const char* folder, const char* extension,
                   const char* drawing_extension = ".dxf");
    const BString& input_path() const { return input; }
    const BString& output_path() const { return output; }

    // Reads the drawing and writes the script; 1 after a "DXF ERROR" (the script
    // is then written from what was read) or when nothing could be written, else 0.
    int16_t convert();
    // Whether convert wrote the output (also after a "DXF ERROR").
    bool written() const { return output_written; }

    // The counts of segments and texts read.
    int segment_count() const { return nsegments; }
    int text_count() const { return int(texts.size()) - 1; }

    // Distance from p to segment k.
    double segment_distance(const DPoint3& p, int k) const;

private:
    // Reading (the drawing).
    int next_group();
    void push_back() { pushed = true; }
    int next_section();
    void read_tables();
    int next_table();
    void read_layer_table();
    int16_t layer_index(const BString& name) const;
    void read_entities();
    bool is_pair(int code, const char* text) const;
    // Reads an entity's pairs: use(code) takes the codes the entity uses,
    // dropped(code) says which it reads and drops; the first other pair is
    // pushed back and ends the entity.
    template <class Use, class Dropped> void read_entity(Use use, Dropped dropped);
    // A point's group (base, base + 10, base + 20 for x, y, z) into p.
    bool point_group(int c, int base, DPoint3& p) const;
    void read_text(bool mtext);
    void mtext_paragraph(const BString& chunk, bool last);
    void add_text();
    int new_segment(int16_t layer);
    void read_line();
    void read_arc();
    void read_ellipse();
    void add_curve(int k, double ratio);
    int add_vertex_segment(const DPoint3& p1, const DPoint3& p2, double bulge, int16_t layer);
    void read_lwpolyline();
    void read_polyline();
    bool read_vertex(DPoint3& p);
    void extend(const DPoint3& p);
    void join_before(int first, int before, bool clear_closing);
    bool link(int a, int b);
    void error(const char* message);

    // After reading (texts, merging, the script).
    void attach_texts();
    void merge_segments();
    void reverse(int k);
    void write_script();
    void write_chain(int k, const std::vector<std::vector<int>>& attached);
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    static const char* number(char* buf, double x);

    AskNumber ask_number;
    BString input, output;
    BFile in;
    std::FILE* out = nullptr;
    bool output_written = false;
    bool write_failed = false;

    // The current pair and the one-pair look-ahead.
    int code = 0;
    double real = 0;
    int integer = 0;
    BString value;
    bool pushed = false;
    bool input_ended = false;
    int line_count = 0;
    int16_t failure = 0;

    // Extents.
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0, xextent = 0, yextent = 0, size = 0;
    double merge_tolerance = 0;

    std::vector<BString> layers;      // layer n is layers[n]
    std::vector<DxfText> texts;       // 1-based, highest y first
    DxfText current;                  // the text record TEXT and MTEXT fill
    std::vector<DxfSegment> segments; // 1-based, max_records entries
    int nsegments = 0;
    int layer0_segments = 0;
    int first_tail = 0;
    bool text_overflow = false;
};
