// Restart and initial-mesh files of a problem: every variable of the current
// solution (fields by their coefficients, globals by their values), the time
// of a time-dependent run, the mesh controls, read back as the solution of a
// later run; the initial-mesh file carries the mesh alone.
#include <gtest/gtest.h>

#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "assembly/SolutionSet.h"
#include "support/TempDirTest.h"
#include "support/TransferFixtures.h"
#include "transfer/MeshImport.h"
#include "transfer/RestartFile.h"

namespace {

// Writes a small solved problem to disk and checks what a later run gets back from it. SetUp fills
// pd with two fields, one global, a square mesh, a domain with one mesh control and solution set
// 0. The tests pass pd to the restart or initial-mesh writer, read the file with a Transfer and
// compare it with pd, or import it into a second PDEData. Mesh and coefficient tables count from
// 1, while the vectors of a Transfer count from 0.
struct Restart : TempDirTest {
    PDEData pd{nullptr, "run", "", 1, false};
    void SetUp() override {
        TempDirTest::SetUp();
        pd.dimension = 2;
        pd.variables.add("u", nullptr, variable_field);
        pd.variables.add("v", nullptr, variable_field);
        pd.variables.add("energy", nullptr, variable_global);
        pd.mesh = make_owned(static_cast<CompMesh*>(new FieldMesh));
        build_transfer_square(*pd.mesh, 2, 1, 2);
        pd.domain = make_owned(new Domain(&pd));
        build_transfer_domain(*pd.domain, false);
        pd.domain->spacing_values.resize(1, 1);
        pd.domain->spacing_values.elem[1] = 0.125;
        pd.solution_sets[0] = make_owned(new SolutionSet);
        SolutionSet& s = *pd.solution_sets[0];
        s.resize(2, 1, false, nullptr);
        // Values are sized by meshdof, so the mesh has to be built first. Multiples of 0.25 and
        // whole numbers are exact in binary and short in decimal, which lets the tests compare
        // with plain equality after a trip through text.
        for (int v = 1; v <= 2; v++) {
            s.values[v].resize(pd.mesh->meshdof, pd.mesh->meshdof);
            for (int g = 1; g <= pd.mesh->meshdof; g++)
                s.values[v].elem[g] = v == 1 ? 0.25 * g : -g;
        }
        s.globals.elem[1] = 42.5;
    }
};

TEST_F(Restart, TheFileHoldsTheCurrentSolution) {
    pd.time_dependent = 1;
    pd.problem_time = 1.25;
    pd.DELTAT = 0.0625;
    const std::string path = (dir / "run_restart.xfr").string();
    std::string error;
    ASSERT_TRUE(restart_transfer(pd, path, error)) << error;
    Transfer t;
    ASSERT_TRUE(t.read_file(path)) << t.error_text;
    EXPECT_EQ(t.varnames, (std::vector<std::string>{"u", "v", "energy"}));
    EXPECT_EQ(t.isfieldvar, (std::vector<uint8_t>{1, 1, 0}));
    // Global values are indexed by place in the whole variable list, so energy, the third
    // variable, is at 2 and not at 0.
    EXPECT_EQ(t.gdata[2], 42.5);
    for (int g = 1; g <= pd.mesh->meshdof; g++) {
        EXPECT_EQ(t.xdata[0].elem[g], 0.25 * g);
        EXPECT_EQ(t.xdata[1].elem[g], -g);
    }
    EXPECT_TRUE(t.has_time);
    EXPECT_EQ(t.time, 1.25);
    EXPECT_EQ(t.deltat, 0.0625);
    ASSERT_EQ(t.meshcontrols.size(), 1u);
    EXPECT_EQ(t.meshcontrols[0].value, 0.125);
    EXPECT_EQ(t.regions.size(), 2u);
}

TEST_F(Restart, TheInitialMeshFileHasNoVariables) {
    const std::string path = (dir / "run_initialmesh.xfr").string();
    std::string error;
    ASSERT_TRUE(write_initial_mesh(pd, path, error)) << error;
    const std::string text = read_text(path);
    // The problem does hold three variables and a solution here, so a zero count shows that the
    // writer leaves them out on purpose.
    EXPECT_NE(text.find(" 0 VARIABLES\n"), std::string::npos);
    EXPECT_EQ(text.find("COEFFICIENTS"), std::string::npos);
    Transfer t;
    ASSERT_TRUE(t.read_text(text, path)) << t.error_text;
    EXPECT_EQ(t.mesh->ncells, pd.mesh->ncells);
}

// A later run restarts from the file: the imported mesh with the file's
// coefficient numbering and the same values at every coefficient.
TEST_F(Restart, ARestartContinuesWithTheSameSolution) {
    // Both runs with the settings the square's files are made with.
    set_square_problem(pd);
    set_mesh_control(*pd.domain, 0.125);
    tag_square_boundary(*pd.mesh);
    const std::string path = (dir / "run_restart.xfr").string();
    std::string error;
    ASSERT_TRUE(restart_transfer(pd, path, error)) << error;
    Transfer t;
    ASSERT_TRUE(t.read_file(path)) << t.error_text;
    t.position = TextLoc(nullptr, 1, 7, 20, 7);
    using Variables = std::vector<std::pair<const char*, uint8_t>>;
    // Makes a fresh problem with the same settings, the given variables and an empty mesh. The
    // mesh control is set through the domain, so set_square_problem comes before it.
    auto later = [](const Variables& variables) {
        auto p = std::make_unique<PDEData>(nullptr, "next", "", 1, false);
        set_square_problem(*p);
        set_mesh_control(*p->domain, 0.125);
        for (const auto& [name, kind] : variables)
            p->variables.add(name, nullptr, kind);
        p->mesh = make_owned(static_cast<CompMesh*>(new FieldMesh));
        return p;
    };
    auto next = later({{"u", variable_field}, {"v", variable_field}, {"energy", variable_global}});
    // The mesh goes in before the variables, because the values belong to its coefficients.
    ASSERT_TRUE(MeshImport::importmesh(*next, *next->mesh, t, true));
    import_variables(*next, t);
    const CompMesh &a = *pd.mesh, &b = *next->mesh;
    // Fatal on a mismatch, since the loops below index the new mesh and solution by the old one's
    // counts.
    ASSERT_EQ(b.meshdof, a.meshdof);
    for (int n = 1; n <= a.nnodes; n++)
        EXPECT_EQ(b.nodecoflist[1].elem[n], a.nodecoflist[1].elem[n]);
    const SolutionSet &was = *pd.solution_sets[0], &now = *next->solution_sets[0];
    for (int v = 1; v <= 2; v++)
        for (int g = 1; g <= a.meshdof; g++)
            EXPECT_EQ(now.values[v].elem[g], was.values[v].elem[g]);
    EXPECT_EQ(now.globals.elem[1], 42.5);

    // Another count, name or kind of a variable is refused at the file's
    // reference, the solution untouched.
    const Variables other[] = {
        {{"u", variable_field}, {"v", variable_field}},
        {{"u", variable_field}, {"w", variable_field}, {"energy", variable_global}},
        {{"u", variable_field}, {"v", variable_field}, {"energy", variable_field}},
    };
    // No mesh is imported into these problems, so the refusal has to come from the variable lists
    // alone.
    for (const Variables& vars : other) {
        auto p = later(vars);
        std::string message;
        int line = 0;
        try {
            import_variables(*p, t);
        } catch (const RTException& e) {
            message = e.message ? e.message : "";
            line = e.position ? e.position->start_line : 0;
        }
        EXPECT_EQ(message, "Variable lists don't match.");
        EXPECT_EQ(line, 7);
        EXPECT_EQ(p->solution_sets[0].get(), nullptr);
    }
}

TEST_F(Restart, MissingPiecesAreNamed) {
    std::string error;
    const std::string path = (dir / "x.xfr").string();
    // With set 0 gone there are no values to write, and the error names the first variable, u. The
    // file must not exist afterwards, not even empty.
    pd.solution_sets[0].reset();
    EXPECT_FALSE(restart_transfer(pd, path, error));
    EXPECT_NE(error.find("the run has no solution of u"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(path));
    // An eigenvalue run's files are the modes': a run holding no mode writes none.
    pd.eigenvalue = 1;
    // For an eigenvalue problem the plain writer raises an exception instead of returning false,
    // and its text points to restart_modes.
    EXPECT_NE(
        raised_error([&] { restart_transfer(pd, path, error); }).message.find("restart_modes"),
        std::string::npos);
    // Takes a path stem rather than a file name and returns 0 when there is no mode.
    EXPECT_EQ(restart_modes(pd, (dir / "x").string(), error), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "x_mode1_restart.xfr"));
}

} // namespace
