// A boundary integral along a contact boundary reads the values on both sides:
// the cells of the selected region pair their side points with the image
// cell's across the contact.
#include <gtest/gtest.h>

#include <string>

#include "analysis/FitList.h"
#include "analysis/Formulas.h"
#include "assembly/SolutionSet.h"
#include "fits/FitEvaluation.h"
#include "mesh/CompMesh.h"
#include "support/DomainScript.h"
#include "system/BCTables.h"

namespace {

struct ContactIntegrals : DomainScript {};

TEST_F(ContactIntegrals, TheJumpAcrossAContactIsSeenFromEitherSide) {
    ASSERT_TRUE(read(R"(TITLE 'Jump'
SELECT
    REGRID = OFF
    ORDER = 1
VARIABLES
    u
DEFINITIONS
    from_left = BINTEGRAL(JUMP(u), 'iface', 'left')
    from_right = BINTEGRAL(JUMP(u), 'iface', 'right')
    length = BINTEGRAL(1, 'iface', 'left')
EQUATIONS
    div(grad(u)) = 0
BOUNDARIES
    REGION 'left'
        START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
    REGION 'right'
        START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) CONTACT(u) = 0 LABEL 'iface' LINE TO CLOSE
        ENDLABEL 'iface'
END
)")) << error;
    ASSERT_TRUE(attempt([&] {
        SolutionSet& u = *grid_and_analyse(true);
        // u = 1 + y on the left, 4 - y on the right: the jump seen from the left is
        // (1 + y) - (4 - y) = 2y - 3, whose integral over the unit interface is -2.
        CompMesh& m = *pd->mesh;
        for (int n = 1; n <= m.nnodes; n++) {
            if (!m.is_live_node(n) || m.nodecells[n].length() == 0) continue;
            const bool left = m.cellreg[m.nodecells[n][1]] == 1;
            u.values[1][m.nodecoflist[1][n]] = left ? 1 + m.pos[n].y : 4 - m.pos[n].y;
        }
        BCTables::tabulate_bcs(*pd, false); // marks the contact sides
        Fit::validate_all(*pd, u.eval_view(), 0, false);
    })) << error;
    FitList& fits = pd->formulas->fits;
    ASSERT_EQ(fits.count(), 3);
    EXPECT_NEAR(fits.record(3).value, 1, 1e-12);
    EXPECT_NEAR(fits.record(1).value, -2, 1e-12);
    EXPECT_NEAR(fits.record(2).value, 2, 1e-12);
}

} // namespace
