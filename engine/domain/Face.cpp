#include "domain/Face.h"

int Face::attach_region(int r) {
    if (left == r) return -1;
    if (right == r) return 1;
    if (left == 0) {
        left = r;
        return -1;
    }
    if (right == 0) {
        right = r;
        return 1;
    }
    return 0;
}

void FaceList::grow() {
    Face** a = new Face*[capacity + 33]();
    for (int i = 0; i <= capacity && faces; ++i)
        a[i] = faces[i];
    delete[] faces;
    faces = a;
    capacity += 32;
}

int FaceList::add(int shape) {
    if (count + 1 > capacity) grow();
    Face* f = new Face;
    f->number = ++count;
    f->shape = shape;
    f->loops.name = "loops";
    f->bloops.name = "bloops";
    f->spaces.name = "fspaces";
    faces[count] = f;
    return count;
}

void FaceList::clear() {
    for (int i = 1; i <= count; ++i)
        delete faces[i];
    delete[] faces;
    faces = nullptr;
    count = capacity = 0;
}
