#include "domain/Joint.h"

#include <cmath>

#include "domain/Domain.h"
#include "symbolic/CoordinateMetric.h"
#include "trees/ScriptError.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

void Joint::to_cartesian(const CoordinateMetric& metric) {
    if (coord_code) pos = metric.to_cartesian(script);
}

void Joint::add_image(int m) {
    for (int k = 0; k < 3; ++k)
        if (master[k] == m) return;
    for (int k = 0; k < 3; ++k)
        if (master[k] == 0) {
            master[k] = m;
            return;
        }
    script_error(&source, "%s", "Too Many Periodic Images");
}

bool Joint::near_point(const DPoint3& p, const DPoint3& tol) const {
    return std::fabs(pos.x - p.x) <= tol.x && std::fabs(pos.y - p.y) <= tol.y &&
           std::fabs(pos.z - p.z) <= tol.z;
}

void JointList::invalid_entry() {
    Exec_Error("INVALID JOINT ENTRY");
}

int JointList::add(const DPoint3& p, int coord_code) {
    Joint* j = new Joint;
    j->pos = p;
    j->script = p;
    j->coord_code = (uint8_t)coord_code;
    j->number = j->base = count + 1;
    j->edges.name = "jedges";
    j->faces.name = "jfaces";
    j->regions.name = "jregions";
    return append(j);
}

int JointList::find_near(const DPoint3& p, const DPoint3& tol) const {
    for (int i = 1; i <= count; ++i)
        if (items[i] && items[i]->near_point(p, tol)) return i;
    return 0;
}

int JointList::find_or_add(const DPoint3& p, DomainTolerance& tol, int coord_code) {
    TRACE_FN("JointList::find_or_add");
    if (domain && domain->feature_induction > 0) {
        if (int j = find_near(p, tol.axis)) return j;
    }
    tol.bounds.include(p);
    int n = add(p, coord_code);
    tol.update();
    return n;
}

int JointList::copy_joint(const Joint& o) {
    int n = add(o.pos, o.coord_code);
    Joint& j = *items[n];
    j.script = o.script;
    j.bcset = o.bcset;
    j.base = o.base;
    for (int k = 0; k < 3; ++k)
        j.master[k] = o.master[k];
    j.image_of = o.image_of;
    j.image_map = o.image_map;
    j.source = o.source;
    j.flags = o.flags;
    j.live = o.live;
    return n;
}
