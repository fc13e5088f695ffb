// Reference values of the special functions (computed once with an independent
// double-precision library), checked within the accuracy of each approximation.
#include "math/SpecialFunctions.h"

#include "runtime/RTException.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// One row of the table: fn picks the function by name in evaluate() and tolerance(), and x is its
// argument. The order n matters only for the Bessel and En rows; the others carry 0 there.
struct RefValue {
    const char* fn;
    int n;
    double x;
    double value;
};

const RefValue kReference[] = {
    {"J", 0, 0.10000000000000001, 0.99750156206604002},
    {"J", 1, 0.10000000000000001, 0.049937526036241998},
    {"Y", 0, 0.10000000000000001, -1.5342386513503667},
    {"Y", 1, 0.10000000000000001, -6.4589510947020274},
    {"J", 0, 0.5, 0.93846980724081297},
    {"J", 1, 0.5, 0.24226845767487387},
    {"Y", 0, 0.5, -0.44451873350670662},
    {"Y", 1, 0.5, -1.4714723926702433},
    {"J", 0, 1, 0.76519768655796649},
    {"J", 1, 1, 0.44005058574493355},
    {"Y", 0, 1, 0.08825696421567697},
    {"Y", 1, 1, -0.7812128213002888},
    {"J", 0, 2.5, -0.048383776468198039},
    {"J", 1, 2.5, 0.49709410246427399},
    {"Y", 0, 2.5, 0.49807035961523199},
    {"Y", 1, 2.5, 0.14591813796678577},
    {"J", 0, 3.75, -0.40140605493617437},
    {"J", 1, 3.75, 0.033229349129679731},
    {"Y", 0, 3.75, 0.085256756977363124},
    {"Y", 1, 3.75, 0.41586877934522737},
    {"J", 0, 5, -0.17759677131433829},
    {"J", 1, 5, -0.32757913759146529},
    {"Y", 0, 5, -0.30851762524903303},
    {"Y", 1, 5, 0.14786314339122691},
    {"J", 0, 7.9000000000000004, 0.19436184484127819},
    {"J", 1, 7.9000000000000004, 0.21917939992175126},
    {"Y", 0, 7.9000000000000004, 0.20652094814437574},
    {"Y", 1, 7.9000000000000004, -0.1817210772805731},
    {"J", 0, 8, 0.1716508071375539},
    {"J", 1, 8, 0.2346363468539146},
    {"Y", 0, 8, 0.22352148938756622},
    {"Y", 1, 8, -0.15806046173124746},
    {"J", 0, 8.0999999999999996, 0.14751745404437763},
    {"J", 1, 8.0999999999999996, 0.24760776698159287},
    {"Y", 0, 8.0999999999999996, 0.23809132870223482},
    {"Y", 1, 8.0999999999999996, -0.13314879595249587},
    {"J", 0, 12, 0.047689310796833348},
    {"J", 1, 12, -0.2234471044906276},
    {"Y", 0, 12, -0.2252373126343615},
    {"Y", 1, 12, -0.057099218260896756},
    {"J", 0, 30, -0.086367983581040308},
    {"J", 1, 30, -0.11875106261662305},
    {"Y", 0, 30, -0.11729573168666398},
    {"Y", 1, 30, 0.084425570661747135},
    {"I", 0, 0.10000000000000001, 1.0025015629340956},
    {"I", 1, 0.10000000000000001, 0.050062526047092694},
    {"K", 0, 0.10000000000000001, 2.4270690247020164},
    {"K", 1, 0.10000000000000001, 9.853844780870606},
    {"I", 0, 0.5, 1.0634833707413234},
    {"I", 1, 0.5, 0.25789430539089636},
    {"K", 0, 0.5, 0.92441907122766565},
    {"K", 1, 0.5, 1.6564411200033007},
    {"I", 0, 1, 1.2660658777520082},
    {"I", 1, 1, 0.56515910399248515},
    {"K", 0, 1, 0.42102443824070823},
    {"K", 1, 1, 0.60190723019723458},
    {"I", 0, 2, 2.2795853023360668},
    {"I", 1, 2, 1.5906368546373295},
    {"K", 0, 2, 0.1138938727495334},
    {"K", 1, 2, 0.13986588181652246},
    {"I", 0, 2.5, 3.2898391440501231},
    {"I", 1, 2.5, 2.5167162452886984},
    {"K", 0, 2.5, 0.062347553200366196},
    {"K", 1, 2.5, 0.073890816347747051},
    {"I", 0, 3.75, 9.1189458608445673},
    {"I", 1, 3.75, 7.7800152298244161},
    {"K", 0, 3.75, 0.014774250877128702},
    {"K", 1, 3.75, 0.016638191754688905},
    {"I", 0, 5, 27.239871823604442},
    {"I", 1, 5, 24.335642142450524},
    {"K", 0, 5, 0.0036910983340425942},
    {"K", 1, 5, 0.0040446134454521629},
    {"I", 0, 10, 2815.716628466254},
    {"I", 1, 10, 2670.9883037012551},
    {"K", 0, 10, 1.778006231616765e-05},
    {"K", 1, 10, 1.8648773453825585e-05},
    {"I", 0, 20, 43558282.559553534},
    {"I", 1, 20, 42454973.385127775},
    {"K", 0, 20, 5.7412378153365238e-10},
    {"K", 1, 20, 5.8830579695570384e-10},
    {"J", 2, 1, 0.1149034849319005},
    {"Y", 2, 1, -1.6506826068162548},
    {"I", 2, 1, 0.13574766976703831},
    {"K", 2, 1, 1.6248388986351774},
    {"J", 3, 2.5, 0.21660039103911358},
    {"Y", 3, 2.5, -0.75605549675367134},
    {"I", 3, 2.5, 0.47437040877803588},
    {"K", 3, 2.5, 0.26822714639344925},
    {"J", 5, 5, 0.26114054612017001},
    {"Y", 5, 5, -0.45369482249110193},
    {"I", 5, 5, 2.1579745473225467},
    {"K", 5, 5, 0.032706273712031858},
    {"J", 5, 12, -0.073470963101658418},
    {"Y", 5, 12, -0.22981794662508234},
    {"I", 5, 12, 6493.6125766038058},
    {"K", 5, 12, 5.9239191842518325e-06},
    {"J", 10, 3, 1.2928351645715883e-05},
    {"Y", 10, 3, -2582.6071294842986},
    {"I", 10, 3, 1.946439347061297e-05},
    {"K", 10, 3, 2459.6204220569462},
    {"J", 4, 4, 0.28112906496136003},
    {"Y", 4, 4, -0.48893676853384244},
    {"I", 4, 4, 1.4162757076535888},
    {"K", 4, 4, 0.062228812154620734},
    {"J", 2, 20, -0.16034135192299823},
    {"Y", 2, 20, -0.079191758245635943},
    {"I", 2, 20, 39312785.221040756},
    {"K", 2, 20, 6.3295436122922271e-10},
    {"J", 7, 30, 0.14518518957232834},
    {"Y", 7, 30, 0.027202118395205609},
    {"I", 7, 30, 341954833059.76935},
    {"K", 7, 30, 4.7468816490626124e-14},
    {"erfc", 0, -1.5, 1.9661051464753108},
    {"erfc", 0, -0.29999999999999999, 1.3286267594591274},
    {"erfc", 0, 0, 1},
    {"erfc", 0, 0.20000000000000001, 0.77729741078952153},
    {"erfc", 0, 0.69999999999999996, 0.32219880616258167},
    {"erfc", 0, 1, 0.15729920705028516},
    {"erfc", 0, 2, 0.0046777349810472662},
    {"erfc", 0, 3.5, 7.4309837234141288e-07},
    {"En", 1, 0.10000000000000001, 1.8229239584193906},
    {"En", 1, 1, 0.21938393439552051},
    {"En", 1, 2, 0.048900510708061146},
    {"En", 2, 0.5, 0.32664386232455322},
    {"En", 2, 1, 0.14849550677592194},
    {"En", 2, 3, 0.010641925085272832},
    {"En", 3, 0.5, 0.22160436427517846},
    {"En", 3, 5, 0.00087780089277063875},
    {"En", 5, 1, 0.070454237461720429},
    {"En", 5, 10, 3.0897289142536858e-06},
    {"En", 0, 2, 0.067667641618306351},
    {"En", 1, 20, 9.8355252906498815e-11},
    {"Ei", 0, 0.001, -6.3295393640250381},
    {"Ei", 0, 0.10000000000000001, -1.6228128139692766},
    {"Ei", 0, 0.5, 0.45421990486317343},
    {"Ei", 0, 1, 1.8951178163559368},
    {"Ei", 0, 2, 4.9542343560018907},
    {"Ei", 0, 5, 40.185275355803171},
    {"Ei", 0, 10, 2492.2289762418773},
    {"Ei", 0, 20, 25615652.664056595},
    {"Ei", 0, 20.699999999999999, 49738881.823757239},
    {"Ei", 0, 20.800000000000001, 54690609.3732825},
    {"Ei", 0, 25, 3005950906.5255475},
    {"Ei", 0, 40, 6039718263611238},
    {"lgam", 0, 0.10000000000000001, 2.252712651734206},
    {"gam", 0, 0.10000000000000001, 9.5135076986687324},
    {"lgam", 0, 0.5, 0.57236494292469997},
    {"gam", 0, 0.5, 1.7724538509055159},
    {"lgam", 0, 1, 0},
    {"gam", 0, 1, 1},
    {"lgam", 0, 1.5, -0.12078223763524526},
    {"gam", 0, 1.5, 0.88622692545275794},
    {"lgam", 0, 2, 0},
    {"gam", 0, 2, 1},
    {"lgam", 0, 3.7000000000000002, 1.4280723266653881},
    {"gam", 0, 3.7000000000000002, 4.170651783796604},
    {"lgam", 0, 10, 12.801827480081469},
    {"gam", 0, 10, 362880},
    {"lgam", 0, 30.5, 72.953471184169402},
    {"gam", 0, 30.5, 4.8226969334909077e+31},
};

// The two results are scaled differently: upper = Gamma(a) * (1 - lower_p). For a = 3 and x = 10,
// Gamma(3) is 2 and 2 * (1 - 0.99723) gives the stored 0.005539.
struct IncGammaRef {
    double a, x, upper, lower_p; // Gamma(a, x) unnormalised, P(a, x)
};

// Four rows have x below a + 1 and four above it, so the check of the continued fraction, which
// needs x >= a + 1, runs for half of them.
const IncGammaRef kIncGamma[] = {
    {0.5, 0.29999999999999999, 0.77735931124980773, 0.56142197391900028},
    {0.5, 2, 0.080647117960317954, 0.95449973610364147},
    {1, 0.5, 0.60653065971263342, 0.39346934028736652},
    {1, 3, 0.049787068367863951, 0.95021293163213605},
    {2.5, 1, 1.1288027918891022, 0.15085496391539038},
    {2.5, 4, 0.20769032981158031, 0.84376437242227786},
    {3, 10, 0.005538791431023155, 0.9972306042844884},
    {4.5, 2, 10.601302969335336, 0.088587473168320829},
};

} // namespace

namespace {

// Maps a table row to a call. Orders 0 and 1 go to their dedicated functions, so the general
// bessj, bessy, bessi and bessk are reached from the table only with n of 2 or more: {"J", 5, 12}
// calls bessj(5, 12), while {"J", 1, 12} calls bessj1(12).
double evaluate(const RefValue& r) {
    const std::string f = r.fn;
    if (f == "J") return r.n == 0 ? bessj0(r.x) : r.n == 1 ? bessj1(r.x) : bessj(r.n, r.x);
    if (f == "Y") return r.n == 0 ? bessy0(r.x) : r.n == 1 ? bessy1(r.x) : bessy(r.n, r.x);
    if (f == "I") return r.n == 0 ? bessi0(r.x) : r.n == 1 ? bessi1(r.x) : bessi(r.n, r.x);
    if (f == "K") return r.n == 0 ? bessk0(r.x) : r.n == 1 ? bessk1(r.x) : bessk(r.n, r.x);
    if (f == "erfc") return special::erfc(r.x);
    // The order parameter is 16-bit unsigned; the table's orders run from 0 to 5, so the cast
    // changes nothing.
    if (f == "En") return Expint(static_cast<uint16_t>(r.n), r.x);
    if (f == "Ei") return Ei(r.x);
    if (f == "lgam") return log_gamma(r.x);
    if (f == "gam") return gammaf(r.x);
    // A misspelt name is recorded as a failure and the loop goes on with the next row, instead of
    // the row passing unnoticed.
    ADD_FAILURE() << "unknown function " << f;
    return 0.0;
}

// Error bound of the approximation behind each function: absolute plus relative part.
void tolerance(const RefValue& r, double& abs_tol, double& rel_tol) {
    const std::string f = r.fn;
    // Both parts start at zero, so each branch sets only what it needs and a name without a branch
    // gets an exact comparison.
    abs_tol = 0.0;
    rel_tol = 0.0;
    // J and Y cross zero, where a purely relative bound would shrink to nothing, so an absolute
    // part is added. For J0(1) = 0.765 the two give 5e-8 + 7.7e-8, about 1.3e-7.
    if (f == "J" || f == "Y") {
        // Rational fits below 8 and asymptotic forms above: about 1e-8 in the
        // amplitude; the recurrences of higher orders carry it along.
        abs_tol = 5e-8;
        // Orders from 2 up come out of a recurrence that multiplies the errors of its starting
        // values, hence the wider bound.
        rel_tol = r.n <= 1 ? 1e-7 : 1e-6;
    } else if (f == "I" || f == "K") {
        // Polynomial fits with relative error up to 2.2e-7.
        rel_tol = r.n <= 1 ? 2.5e-7 : 1e-6;
    } else if (f == "erfc") {
        // The bound does not scale with the value: at x = 3.5, where erfc is 7.4e-7, it allows an
        // error of about 20 percent.
        abs_tol = 1.5e-7; // formula 7.1.26
    } else if (f == "En" || f == "Ei") {
        rel_tol = 5e-9; // series and fractions converged to 1e-9
    } else if (f == "lgam") {
        // The logarithm is zero at 1 and 2, where a relative bound would demand an exact result.
        abs_tol = 2e-10;
    } else if (f == "gam") {
        // An absolute error in the logarithm becomes a relative error of the same size after exp,
        // so this bound matches the one for lgam. For x = 30.5, with a value of 4.8e31, it allows
        // about 1e22.
        rel_tol = 2e-10;
    }
}

} // namespace

TEST(SpecialFunctions, ReferenceTable) {
    for (const RefValue& r : kReference) {
        double abs_tol, rel_tol;
        tolerance(r, abs_tol, rel_tol);
        const double v = evaluate(r);
        // EXPECT rather than ASSERT lets one run report all failing rows, which shows whether a
        // single branch or a whole function is off.
        EXPECT_NEAR(v, r.value, abs_tol + rel_tol * std::fabs(r.value))
            << r.fn << " n=" << r.n << " x=" << r.x;
    }
}

TEST(SpecialFunctions, NamedValues) {
    // Familiar constants, kept apart from the table so that a mistake in evaluate() or tolerance()
    // cannot hide a wrong function. The error function is checked through its complement, 1 -
    // erfc, and Gamma(5) is 4! = 24 with its relative bound multiplied out.
    struct {
        const char* what;
        double got, want, tol;
    } cases[] = {
        {"J0(1)", bessj0(1.0), 0.7651976866, 1e-8},
        {"Y0(1)", bessy0(1.0), 0.0882569642, 1e-8},
        {"I0(1)", bessi0(1.0), 1.2660658778, 2.5e-7},
        {"K0(1)", bessk0(1.0), 0.4210244382, 1e-7},
        {"Gamma(0.5)", gammaf(0.5), std::sqrt(M_PI), 1e-9},
        {"E1(1)", Expint(1, 1.0), 0.2193839344, 1e-9},
        {"Ei(1)", Ei(1.0), 1.8951178164, 1e-9},
        {"erf(0.5)", 1.0 - special::erfc(0.5), 0.5204998778, 1.5e-7},
        {"Gamma(5)", gammaf(5.0), 24.0, 24.0 * 2e-10},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.got, c.want, c.tol) << c.what;
}

TEST(SpecialFunctions, DerivativeIdentities) {
    // A central difference divides function errors by 2h = 2e-5. A jump of only 1e-8 between two
    // approximations would become 5e-4 and break the 2e-6 bound, so no x may lie within h of a
    // switch point; that is why 7.99 is used and not 8.
    const double h = 1e-5;
    for (double x : {0.3, 1.0, 2.5, 5.0, 7.99, 8.5, 15.0}) {
        // Takes a plain function pointer, so the functions under test must keep the signature
        // double(double) without overloads that make the name ambiguous.
        auto d = [&](double (*f)(double)) { return (f(x + h) - f(x - h)) / (2 * h); };
        EXPECT_NEAR(d(bessj0), -bessj1(x), 2e-6) << "J0' = -J1 at " << x;
        EXPECT_NEAR(d(bessy0), -bessy1(x), 2e-6) << "Y0' = -Y1 at " << x;
        // The bound grows with I1, which is about 3.3e5 at x = 15; the absolute part covers small
        // x, where I1 goes to zero.
        EXPECT_NEAR(d(bessi0), bessi1(x), 1e-6 * bessi1(x) + 1e-6) << "I0' = I1 at " << x;
        EXPECT_NEAR(d(bessk0), -bessk1(x), 1e-6 * bessk1(x) + 1e-7) << "K0' = -K1 at " << x;
        // erfc' = -2/sqrt(pi) exp(-x^2), within the formula's derivative error.
        EXPECT_NEAR(d(special::erfc), -2.0 / std::sqrt(M_PI) * std::exp(-x * x), 2e-6);
    }
    // Wronskian J1 Y0 - J0 Y1 = 2/(pi x), on both sides of the switch at 8.
    for (double x : {0.5, 3.0, 7.9, 8.1, 20.0})
        EXPECT_NEAR(bessj1(x) * bessy0(x) - bessj0(x) * bessy1(x), 2.0 / (M_PI * x), 1e-7)
            << "x=" << x;
    // I0 K1 + I1 K0 = 1/x.
    for (double x : {0.5, 1.9, 2.1, 3.7, 3.8, 10.0})
        EXPECT_NEAR(x * (bessi0(x) * bessk1(x) + bessi1(x) * bessk0(x)), 1.0, 1e-6) << "x=" << x;
}

TEST(SpecialFunctions, IntegerOrderForms) {
    // Zero argument and negative orders.
    EXPECT_EQ(bessj(5, 0.0), 0.0);
    EXPECT_EQ(bessi(3, 0.0), 0.0);
    // K and Y are infinite at zero. These functions return a plain 0 there, with no infinity and
    // no exception, so callers cannot recognise the pole from the result.
    EXPECT_EQ(bessk(0, 0.0), 0.0);
    EXPECT_EQ(bessy(1, 0.0), 0.0);
    // Negative orders give 0 for all four functions; the reflection formulas, such as J(-1, x) =
    // -J(1, x), are not applied.
    for (int n : {-1, -7}) {
        EXPECT_EQ(bessj(n, 2.0), 0.0);
        EXPECT_EQ(bessy(n, 2.0), 0.0);
        EXPECT_EQ(bessi(n, 2.0), 0.0);
        EXPECT_EQ(bessk(n, 2.0), 0.0);
    }
    // Orders 0 and 1 delegate.
    EXPECT_EQ(bessj(1, 3.3), bessj1(3.3));
    // Exact equality is right here because the general function must return the dedicated
    // function's result untouched.
    EXPECT_EQ(bessi(0, 3.3), bessi0(3.3));
    // Parity.
    for (double x : {0.7, 3.0, 9.5}) {
        // Odd orders change sign with x and even orders do not. The comparison is exact, so the
        // magnitude has to be computed from |x| and the sign applied afterwards.
        EXPECT_EQ(bessj(3, -x), -bessj(3, x));
        EXPECT_EQ(bessj(4, -x), bessj(4, x));
        EXPECT_EQ(bessi(2, -x), bessi(2, x));
        EXPECT_EQ(bessi(3, -x), -bessi(3, x));
        EXPECT_EQ(bessj1(-x), -bessj1(x));
        EXPECT_EQ(bessi1(-x), -bessi1(x));
    }
    // Three-term recurrence across the method switch at |x| = n: J4 comes from
    // the downward recurrence at x = 4 and J3, J5 from upward and downward ones.
    for (double x : {3.0, 4.0, 5.0}) {
        const double lhs = bessj(3, x) + bessj(5, x);
        EXPECT_NEAR(lhs, 8.0 / x * bessj(4, x), 5e-7) << "x=" << x;
        EXPECT_NEAR(bessi(3, x) - bessi(5, x), 8.0 / x * bessi(4, x), 1e-6 * bessi(3, x))
            << "x=" << x;
    }
    // Large orders: the downward recurrence rescales instead of overflowing.
    EXPECT_NEAR(bessj(60, 1.0) / 1.0381149765645164e-100, 1.0, 1e-9);
    // The value is divided by its reference first. Compared directly, a result of 0 would lie
    // within 1e-6 of 1e-100 and pass.
    EXPECT_NEAR(bessi(60, 1.0) / 1.0466590847408302e-100, 1.0, 1e-6);
}

TEST(SpecialFunctions, ErrorFunctions) {
    // The true value, about 2e-45, fits in a double, so an exact 0 means the function cuts off
    // here and does not evaluate its formula. On the negative side the limit is 2.
    EXPECT_EQ(special::erfc(10.0), 0.0);
    EXPECT_EQ(special::erfc(-10.0), 2.0);
    // NaN in gives 0 out, so an invalid argument does not carry through to the caller. EXPECT_EQ
    // would fail on a NaN result, since NaN equals nothing.
    EXPECT_EQ(special::erfc(NAN), 0.0);
    // Half of erfc, so the limits are 0 and 1. The cut lies beyond |x| = 10, unlike that of
    // special::erfc, which already returns its limit at 10.
    EXPECT_EQ(half_erfc(11.0), 0.0);
    EXPECT_EQ(half_erfc(-11.0), 1.0);
    EXPECT_NEAR(half_erfc(0.0), 0.5, 1.5e-7);
    // At |x| = 10 the formula is still evaluated: a tiny positive value.
    EXPECT_GT(half_erfc(10.0), 0.0);
    EXPECT_LT(half_erfc(10.0), 1e-40);
    for (double x : {-3.0, -0.4, 0.0, 0.4, 1.3, 3.0}) {
        EXPECT_NEAR(half_erfc(x), special::erfc(x) / 2.0, 2e-7) << "x=" << x;
        // The errors of the two calls can add up: 1.5e-7 each gives 3e-7.
        EXPECT_NEAR(special::erfc(x) + special::erfc(-x), 2.0, 3e-7) << "x=" << x;
    }
}

TEST(SpecialFunctions, ExponentialIntegrals) {
    // At x = 0 the integral is 1/(n - 1) for n > 1, here 1/2. Orders 0 and 1 diverge there and
    // throw, as the checks below expect.
    EXPECT_EQ(Expint(3, 0.0), 0.5);
    EXPECT_DOUBLE_EQ(Expint(0, 2.0), std::exp(-2.0) / 2.0);
    EXPECT_EQ(error_message([] { Expint(1, 0.0); }), "Expint: Bad Arguments");
    EXPECT_EQ(error_message([] { Expint(0, 0.0); }), "Expint: Bad Arguments");
    EXPECT_EQ(error_message([] { Expint(2, -1.0); }), "Expint: Bad Arguments");
    EXPECT_EQ(error_message([] { Ei(0.0); }), "Ei: Bad Argument");
    EXPECT_EQ(error_message([] { Ei(-2.0); }), "Ei: Bad Argument");
    // For so small an x only ln(x) plus Euler's constant counts, about -92.1 + 0.58; the next
    // term, x itself, is far below the last digit. The result must come out without the series
    // failing to converge or underflowing.
    EXPECT_DOUBLE_EQ(Ei(1e-40), std::log(1e-40) + 0.5772156649);
    // The power series and the asymptotic series join at x = -ln(1e-9); the
    // asymptotic series, cut at its smallest term, is good to about 1e-8 there.
    const double x0 = -std::log(1e-9), dx = 1e-6;
    // Ei rises by itself between the two points, with slope e^x / x. At x0 = 20.72 that is 2e-6 *
    // 1e9 / 20.72, about 97, and is subtracted so that only the mismatch of the two series
    // remains. The limit below is then about 0.5.
    const double jump = Ei(x0 + dx) - Ei(x0 - dx) - 2 * dx * std::exp(x0) / x0;
    EXPECT_LT(std::fabs(jump), 1e-8 * Ei(x0));
    // E_n recurrence n E_{n+1} = e^-x - x E_n on both sides of x = 1.
    for (double x : {0.3, 1.0, 1.5, 6.0})
        for (uint16_t n : {1, 2, 4})
            EXPECT_NEAR(n * Expint(n + 1, x), std::exp(-x) - x * Expint(n, x), 1e-9)
                << "n=" << n << " x=" << x;
}

TEST(SpecialFunctions, IncompleteGamma) {
    for (const IncGammaRef& r : kIncGamma) {
        // Gammap and Gammaq_cf take log_gamma(a) as an argument and Gammaq1 does not. A value
        // belonging to another a would scale the results wrongly, so it is computed afresh for
        // each row.
        const double lg = log_gamma(r.a);
        EXPECT_NEAR(Gammaq1(r.a, r.x), r.upper, 1e-9 * r.upper + 1e-12)
            << "a=" << r.a << " x=" << r.x;
        EXPECT_NEAR(Gammap(r.a, r.x, lg), r.lower_p, 1e-9) << "a=" << r.a << " x=" << r.x;
        // The continued fraction converges well only from about x = a + 1. For a = 2.5 the row
        // with x = 4 is checked, since 4 >= 3.5, and the row with x = 1 is skipped.
        if (r.x >= r.a + 1.0) {
            EXPECT_NEAR(Gammaq_cf(r.a, r.x, lg), 1.0 - r.lower_p, 1e-9)
                << "a=" << r.a << " x=" << r.x;
        }
    }
    for (double x : {0.0, 0.5, 1.99, 2.0, 7.0})
        EXPECT_NEAR(Gammaq1(1.0, x), std::exp(-x), 1e-10) << "x=" << x;
    // With x = 0 the upper integral covers the whole range and equals the complete gamma function.
    for (double a : {0.5, 1.0, 3.5})
        EXPECT_NEAR(Gammaq1(a, 0.0), gammaf(a), 1e-12);
    // The last argument is log_gamma(2) = ln(1!) = 0, so it is a consistent value and not a
    // placeholder.
    EXPECT_EQ(Gammap(2.0, 0.0, 0.0), 0.0);
    EXPECT_EQ(error_message([] { Gammaq1(0.0, 1.0); }), "Gammaq1: Illegal argument");
    EXPECT_EQ(error_message([] { Gammaq1(1.0, -1.0); }), "Gammaq1: Illegal argument");
    EXPECT_EQ(error_message([] { Gammap(1.0, -1.0, 0.0); }), "Gammap: X < 0");
    // A large argument far below a needs more than 100 series terms.
    EXPECT_EQ(error_message([] { Gammap(1000.0, 900.0, log_gamma(1000.0)); }),
              "Gammap: Iteration failure");
}

TEST(SpecialFunctions, CubeRootAndAngles) {
    // Zero is tested apart from the loop below, where the ratio would be 0/0.
    EXPECT_EQ(cube_root(0.0, 0.0), 0.0);
    EXPECT_NEAR(cube_root(27.0, std::sqrt(27.0)), 3.0, 3e-9);
    // The caller passes the square root along with the value. The range runs over 600 decades, so
    // the result is judged by its ratio to std::cbrt; an absolute bound would mean nothing at
    // either end.
    for (double a : {1e-300, 1e-12, 0.001, 2.0, 1e9, 1e300}) {
        const double r = cube_root(a, std::sqrt(a));
        EXPECT_NEAR(r / std::cbrt(a), 1.0, 1e-9) << "a=" << a;
    }
    EXPECT_NEAR(two_pi, 2.0 * M_PI, 1e-15);
    EXPECT_EQ(atan2_2pi(0.0, 1.0), 0.0);
    // Arguments are (y, x) as in std::atan2, but the range is [0, 2 pi): std::atan2 gives -pi/2
    // here, and adding a full turn makes 1.5 pi.
    EXPECT_NEAR(atan2_2pi(-1.0, 0.0), 1.5 * M_PI, 1e-15);
    EXPECT_NEAR(atan2_2pi(1.0, -1.0), 0.75 * M_PI, 1e-15);
    // The direction runs from the first point to the second: (1, 1) to (1, 0) is (0, -1), straight
    // down, hence 1.5 pi.
    EXPECT_NEAR(segment_angle(1.0, 1.0, 1.0, 0.0), 1.5 * M_PI, 1e-15);
    EXPECT_NEAR(segment_angle(2.0, 0.0, 1.0, -1.0), 1.25 * M_PI, 1e-15);
    for (double a = -3.1; a < 3.2; a += 0.37) {
        const double v = atan2_2pi(std::sin(a), std::cos(a));
        EXPECT_GE(v, 0.0);
        EXPECT_LT(v, two_pi);
    }
}

TEST(SpecialFunctions, NoTrapsInsideTheDomain) {
    // The engine threads trap invalid operations, divisions by zero and overflow.
    feclearexcept(FE_ALL_EXCEPT);
    // Volatile, so the compiler has to carry out the sums; otherwise it could drop the calls and
    // no flag would ever be raised.
    volatile double s = 0.0;
    for (double x : {1e-8, 0.5, 2.0, 3.75, 8.0, 30.0, 300.0}) {
        s = s + bessj0(x) + bessj1(-x) + bessy0(x) + bessy1(x) + bessj(4, x) + bessy(3, x);
        // I0 grows like e^x and leaves the range of a double a little above 710, so x is capped at
        // 700. The present list ends at 300; the cap matters only if a larger value is added.
        s = s + bessi0(x > 700 ? 700 : x) + bessk0(x) + bessk1(x) + bessk(3, x);
        s = s + special::erfc(x) + half_erfc(-x) + log_gamma(x) + Expint(2, x);
    }
    for (double x : {1e-30, 5.0, 50.0, 700.0})
        s = s + Ei(x);
    // Underflow and inexact are left out of the mask: ordinary rounding raises inexact in almost
    // any calculation.
    EXPECT_EQ(fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), 0);
    (void)s;
}
