// The evaluation domains of fit and integral records: their selector names and
// numbers turned into the sets of regions, boundary edges and faces that the
// integrals, extremes and boundary positions read.  Run once per analysis.
#pragma once

class Domain;
class FitRecord;

namespace FitSelect {

// The selection the record's kind needs in the problem's dimension (none for the
// kinds that read no domain).  regions is the problem's region count.  Script
// errors at the record; "No Evaluation Regions Found for %s" asks whether to go on.
void select(FitRecord& r, const Domain* domain, int regions, int dimension);

// The regions of a volume kind (volume integrals, extremes, RESOLVE).
void select_regions(FitRecord& r, const Domain* domain, int regions, int dimension);
// The boundary edges and their regions of a boundary kind in two dimensions.
void select_boundary2(FitRecord& r, const Domain& domain, int regions);
// The domain edges of a path (on a surface, in a region) of a boundary kind in three
// dimensions, with the regions that reach them.
void select_boundary3(FitRecord& r, const Domain& domain, int regions);
// The boundary faces and the region each is integrated from, of a surface kind in
// three dimensions: by surface (UPPER, LOWER or a layer choosing the side), by the
// path a side wall was swept from, by base region and layer, or the outer boundary.
void select_surface3(FitRecord& r, const Domain& domain, int regions);

// Name lookups over the record's unconsumed selector names; 0 when none matches.
// "ALL" (any case) is consumed by the region lookup and yields 0 (every region).
int find_region(FitRecord& r, const Domain& domain);
int find_layer(FitRecord& r, const Domain& domain);
int find_surface(FitRecord& r, const Domain& domain);
int find_path(FitRecord& r, const Domain& domain);

} // namespace FitSelect
