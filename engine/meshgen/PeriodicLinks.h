// Periodic images made while a mesh is generated.  What the solution and the
// mesh check read of the images (find_images, check_periodics, side_image,
// image_match) stays with the mesh.
#pragma once

class CompMesh;

// The node rows of the image edges mapped from their masters' (each inner node
// the image of its master's node).
void copy_periodics(CompMesh& m);
// The sides of every 2-D image edge linked to its master's: the cells across
// name each other negated, the sides each other's image.  Rows that do not
// match: "IMAGE LIST MISMATCH".
void map_2d_periodics(CompMesh& m);
// Not available: the periodic faces of three-dimensional meshes.
void map_3d_periodics(CompMesh& m);
