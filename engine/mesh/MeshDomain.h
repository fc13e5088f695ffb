// What the mesh reads of the domain it covers: the entities under pairs of
// boundary nodes, the curve marks of edges and faces, and the face lists that
// the face queries intersect.  The domain record implements it; a mesh made
// without a domain has none.
#pragma once

class LVector;

class MeshDomain {
public:
    virtual ~MeshDomain() = default;
    // Domain edge on which two nodes of the given kinds and boundary numbers
    // both lie; 0 if none.
    virtual int common_edge(int kind_a, int id_a, int kind_b, int id_b) const = 0;
    // Domain face on which both nodes lie; 0 if none.
    virtual int common_face(int kind_a, int id_a, int kind_b, int id_b) const = 0;
    // Curve flag of an edge, curve byte of a face.
    virtual bool edge_curved(int edge) const = 0;
    virtual bool face_curved(int face) const = 0;
    // Face lists (signed face numbers allowed); null when the entity has none.
    virtual const LVector* joint_faces(int joint) const = 0;
    virtual const LVector* edge_faces(int edge) const = 0;
    virtual const LVector* region_faces(int region) const = 0;
    // Left and right region of a face.
    virtual void face_regions(int face, int& left, int& right) const = 0;
};
