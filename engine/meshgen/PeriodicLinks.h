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
// The sides of every 3-D image face linked to its master's: each master side
// matched with the image side its points map onto; the cells across name
// each other negated, the sides each other's image, the legs' reference nodes
// made to correspond.  Faces whose sides do not match stop the run.
void map_3d_periodics(CompMesh& m);
// Cells that became their own periodic neighbour are split at the leg
// between the two nodes facing their own image.
void split_self_periodics(CompMesh& m);
