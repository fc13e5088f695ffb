/*
 * Makes a context's scratch record on first request and registers the function that deletes it.
 */
#include "linalg/MatrixWork.h"

#include "runtime/TraceStack.h"

namespace {
void delete_matrix_work(MatrixWork* w) {
    delete w;
}
} // namespace

MatrixWork::~MatrixWork() {
    // Members are destroyed in reverse order of declaration.
}

MatrixWork& MatrixWork::get(ThreadContext* context) {
    if (!context->matrix_work) {
        // The static initialiser runs once, so the deleter is registered a single time, before the
        // first record is allocated.
        static const bool installed = (set_matrix_work_deleter(delete_matrix_work), true);
        (void)installed;
        context->matrix_work = new MatrixWork;
    }
    return *context->matrix_work;
}

MatrixWork& MatrixWork::current() {
    return get(thread_context());
}

void free_matrix_work(ThreadContext* context) {
    ThreadContext::free_matrix_work(context);
}
