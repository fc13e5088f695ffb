// The transfer-file writer: the header, the domain tables, the mesh, the
// coefficients of the exported fields, the histories and the border lists of
// a run, in formats 6, 7 and 8.  Numbers are written with the text of
// BString::format_double (12 digits); the file is written under a temporary
// name beside the final one and renamed into place when complete.
#pragma once

#include <string>
#include <vector>

#include "containers/DVector.h"
#include "containers/DVectorV.h"
#include "transfer/Transfer.h"

class AtomicFile;
class CellPoint;
class CompMesh;
class Domain;

// One exported variable: a field (values at every mesh coefficient) or a
// value (a global variable or the eigenvalue).
struct TransferVariable {
    std::string name;
    bool field = true;
    double value = 0;
};

// Where the fields' values come from.  Either the coefficients themselves
// (a field that is a variable of the run), or values at points: at every
// nodal point of every cell of a material the source is asked for the value
// of each field, which the writer turns into the mesh's coefficients.
class TransferFieldSource {
public:
    virtual ~TransferFieldSource() = default;
    // The coefficients of field f (0-based), or none to evaluate it.
    virtual const DVector* coefficients(int) const { return nullptr; }
    // The value of field f at the point (its cell loaded in pt.context) of
    // cell c in region r.
    virtual double value(int f, CellPoint& pt, int c, int r) = 0;
};

// Everything a transfer file holds besides the mesh.
struct TransferContent {
    int format = 8;
    std::vector<std::string> header_lines; // the brace comment, without its braces
    std::vector<std::string> coordinates;  // names of the problem's coordinates
    int ngrid = 0;
    int curvegrid = 0, curveall = 0;
    double grow2d = 0, grow3d = 0;
    int axis_char = 0;
    bool time_dependent = false;
    double time = 0, deltat = 0;
    std::vector<TransferVariable> variables;
    int materials = 0; // at least the largest material of a cell
    double zcurvature = 0;
    std::vector<XferControl> controls; // four tags each
    const Domain* domain = nullptr;
    std::vector<double> history_times;
    std::vector<XferHistory> histories;
    // BSCALE: values below size_scale times spcutoff are written as 0.
    double size_scale = 1, spcutoff = 0;
};

class TransferWriter {
public:
    // Writes the file; false with error naming the file when it cannot be
    // created or written (no file is left under its name then).
    static bool transfer_export(const std::string& path, const TransferContent& content,
                                CompMesh& mesh, TransferFieldSource* fields, std::string& error);
    // The same into an open file (no rename).
    static void write_file(AtomicFile& out, const TransferContent& content, CompMesh& mesh,
                           TransferFieldSource* fields);
    static void write_domain_tables(AtomicFile& out, const Domain& domain, const CompMesh& mesh,
                                    int format);
    static void write_transfer(AtomicFile& out, const TransferContent& content, CompMesh& mesh,
                               TransferFieldSource* fields);
    // The power-series coefficients of every field in material k (into tcof),
    // with the done bits of the coefficients evaluated; their count.
    static int build_transfer_data(CompMesh& mesh, int material, std::vector<uint8_t>& done,
                                   DVectorV& tcof, DVectorV& tnodal, TransferFieldSource& fields,
                                   int nfields);
    static void transfer_histories(AtomicFile& out, const TransferContent& content);
};
