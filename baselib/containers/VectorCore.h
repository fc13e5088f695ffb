// Shared storage protocol of the 1-based vector family.
//
// Every one-level vector has the same 32-byte header: element pointer, length,
// capacity word (capacity << 4, reference flag in the low four bits), debug
// name and owner thread.  Storage holds capacity + 1 elements; element 0 is
// spare.  Storage is charged to the byte counter of the allocating thread's
// context and credited on the freeing thread's counter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

struct ThreadContext;

namespace vector_detail {

// Largest capacity the capacity word can hold (capacity << 4 in an int32).
constexpr int32_t max_capacity = INT32_MAX >> 4;

// Zeroed storage of n bytes; throws std::bad_alloc on failure.
void* alloc_zeroed(size_t bytes);
// Uninitialised storage of n bytes; throws std::bad_alloc on failure.
void* alloc_raw(size_t bytes);
void free_storage(void* p) noexcept;
// Moves p's storage into a block of n bytes (contents kept up to the old size);
// throws std::bad_alloc and leaves p untouched on failure.
void* grow_storage(void* p, size_t bytes);

// Context of the calling thread through the thread check (expected = owner).
ThreadContext* lookup(int expected, const char* label);
// Context of the calling thread without the check.
ThreadContext* lookup_unchecked(int hint);
void charge(ThreadContext* ctx, int64_t bytes);
int16_t context_thread(const ThreadContext* ctx);

// Refuses a negative length or a capacity the capacity word cannot hold.
void check_size(long long n, long long cap, const char* label);

// "RESIZE ..." log line followed by the reference-resize trap.
[[noreturn]] void reference_resize(const void* header, const char* name, int n, int cap,
                                   int old_len, int old_cap, const void* old_elem, int flag,
                                   const char* message);
[[noreturn]] void trap(const char* message);
[[noreturn]] void uncle(const char* message);
// Index outside 1..length: the length error with the index, the length and the label.
[[noreturn]] void index_error(long long i, long long n, const char* label);

// Storage of two parallel arrays in one zeroed block: cap + 1 elements of
// first_width bytes, then cap + 1 elements of second_width bytes.
inline void* alloc_pair(int cap, size_t first_width, size_t second_width) {
    return alloc_zeroed((size_t)(cap + 1) * (first_width + second_width));
}
// A new pair block of capacity cap holding both arrays of the old block (of
// capacity old_cap, then freed); throws std::bad_alloc and leaves the old block
// untouched on failure.
void* grow_pair(void* block, int old_cap, int cap, size_t first_width, size_t second_width);

// Destructor form of a guarded release: release(true) checks element 0; if it
// raises, release(false) frees the storage anyway.  Nothing leaves.
template <typename Release> void destroy_guarded(Release&& release) noexcept {
    try {
        release(true);
    } catch (...) {
        try {
            release(false);
        } catch (...) {
        }
    }
}

inline int growth(int capacity, int divisor) {
    long long c = (long long)capacity * (divisor + 1) / divisor + 8;
    return c > max_capacity ? max_capacity + 1 : (int)c;
}

// Moves the header words (length, capacity word, name, owner) from o to d;
// o is left empty with its flag bits kept.  The storage pointers are the
// caller's.
template <typename V> void move_header(V& d, V& o) noexcept {
    d.len = o.len;
    d.capw = o.capw;
    d.name = o.name;
    d.owner = o.owner;
    o.len = 0;
    o.capw &= 15;
}

// Sign-extended low four bits of a capacity word, as diagnostics print them.
inline int flag_bits(int32_t capw) {
    return (int32_t)((uint32_t)capw << 28) >> 28;
}

} // namespace vector_detail

#define MORVANE_VECTOR_LABELS(Cls)                                                                 \
    struct Cls##Labels {                                                                           \
        static constexpr const char* cls = #Cls;                                                   \
        static constexpr const char* create = #Cls "::create";                                     \
        static constexpr const char* resize = #Cls "::resize";                                     \
        static constexpr const char* release = #Cls "::release";                                   \
        static constexpr const char* index = #Cls "[]";                                            \
        static constexpr const char* ref_resize = "Illegal " #Cls " Reference Resize";             \
        static constexpr const char* ref_release = "Illegal " #Cls " Reference Release";           \
        static constexpr const char* ref_move = "Illegal " #Cls " Reference Move";                 \
    }

// One-level vector of a trivially copyable element type T.  Labels supplies
// the class name used in thread-check labels and messages.
template <typename T, typename Labels> class VectorOf {
    static_assert(std::is_trivially_copyable_v<T>, "vector elements are copied as bytes");

public:
    using value_type = T;
    static constexpr int width = (int)sizeof(T);

    T* elem = nullptr;          // storage of capacity + 1 elements, element 0 spare
    int32_t len = 0;            // elements in use, 1..len
    int32_t capw = 0;           // capacity << 4 | reference flag
    const char* name = nullptr; // debug name, not owned
    int16_t owner = -1;         // thread that last created or grew the storage

    VectorOf() = default;
    explicit VectorOf(int n) { create(n, n); }
    VectorOf(const VectorOf&) = delete;
    VectorOf& operator=(const VectorOf&) = delete;
    VectorOf(VectorOf&& o) noexcept { take(o); }
    ~VectorOf() {
        try {
            release();
        } catch (...) {
        }
    }

    int length() const { return len; }
    int capacity() const { return capw >> 4; }
    int ref_flag() const { return capw & 15; }
    bool is_view() const { return (capw & 15) != 0; }
    bool empty() const { return len == 0; }

    // Raw storage: data()[i] is element i (element 0 spare).  For kernels that
    // have sized the vector before the loop.
    T* data() { return elem; }
    const T* data() const { return elem; }
    T* begin() { return elem ? elem + 1 : nullptr; }
    T* end() { return elem ? elem + 1 + len : nullptr; }
    const T* begin() const { return elem ? elem + 1 : nullptr; }
    const T* end() const { return elem ? elem + 1 + len : nullptr; }

    // Checked access to elements 1..length.
    T& operator[](int i) {
        if (__builtin_expect((uint32_t)(i - 1) >= (uint32_t)len, 0))
            vector_detail::index_error(i, len, Labels::index);
        return elem[i];
    }
    const T& operator[](int i) const {
        if (__builtin_expect((uint32_t)(i - 1) >= (uint32_t)len, 0))
            vector_detail::index_error(i, len, Labels::index);
        return elem[i];
    }
    T& operator()(int i) { return (*this)[i]; }
    const T& operator()(int i) const { return (*this)[i]; }
    T& last() { return (*this)[len]; }

    void create(int n, int cap) {
        int c = n > cap ? n : cap;
        vector_detail::check_size(n, c, Labels::create);
        if (c <= 0) {
            elem = nullptr;
            c = 0;
        } else {
            ThreadContext* ctx = vector_detail::lookup(owner, Labels::create);
            T* p = (T*)vector_detail::alloc_zeroed((size_t)(c + 1) * sizeof(T));
            elem = p;
            owner = vector_detail::context_thread(ctx);
            vector_detail::charge(ctx, (int64_t)(c + 1) * width);
        }
        capw = c << 4;
        len = n;
    }

    void resize(int n, int cap) {
        if (capw & 15)
            vector_detail::reference_resize(this, name, n, cap, len, capacity(), elem,
                                            vector_detail::flag_bits(capw), Labels::ref_resize);
        int c = n > cap ? n : cap;
        int old_cap = capacity();
        if (old_cap == 0) {
            create(n, c);
        } else if (c > old_cap) {
            vector_detail::check_size(n, c, Labels::resize);
            ThreadContext* ctx = vector_detail::lookup(owner, Labels::resize);
            // On failure the old storage stays with the vector.
            T* p = (T*)vector_detail::grow_storage(elem, (size_t)(c + 1) * sizeof(T));
            owner = vector_detail::context_thread(ctx);
            vector_detail::charge(ctx, (int64_t)(c - old_cap) * width);
            std::memset((void*)(p + old_cap + 1), 0, (size_t)(c - old_cap) * sizeof(T));
            elem = p;
            capw = (c << 4) | (capw & 15);
        } else if (n < 0) {
            vector_detail::check_size(n, c, Labels::resize);
        }
        len = n;
    }

    void release() {
        if (capw & 15) vector_detail::trap(Labels::ref_release);
        int cap = capacity();
        if (cap > 0) {
            ThreadContext* ctx = vector_detail::lookup(owner, Labels::release);
            vector_detail::free_storage(elem);
            vector_detail::charge(ctx, -(int64_t)(cap + 1) * width);
        }
        elem = nullptr;
        len = 0;
        capw &= 15;
    }

    int push(const T& x) {
        if (capacity() < len + 1) {
            T copy = x; // x may live in this vector's storage
            resize(len + 1, vector_detail::growth(capacity(), 4));
            elem[len] = copy;
            return len;
        }
        elem[++len] = x;
        return len;
    }

    // this = other over other's length.
    VectorOf& assign(const VectorOf& o) {
        if (&o == this) return *this;
        if (capacity() < o.len && (o.len != len || capacity() < o.capacity()))
            resize(o.len, o.capacity());
        if (o.len > 0) std::memcpy((void*)(elem + 1), (const void*)(o.elem + 1), o.len * sizeof(T));
        len = o.len;
        return *this;
    }
    VectorOf& copy(const VectorOf& o) { return assign(o); }

    // Takes over other's storage; other is left empty.  Other must own it.
    VectorOf& move(VectorOf& o) {
        if (&o == this) return *this;
        if (o.capw & 15) vector_detail::trap(Labels::ref_move);
        if (capacity() >= 1) release();
        elem = o.elem;
        len = o.len;
        capw = (o.capw & ~15) | (capw & 15);
        o.elem = nullptr;
        o.len = 0;
        o.capw = 0;
        return *this;
    }

    // Makes this empty header a view of elements offset+1 .. offset+n of
    // another container's storage (base points at that container's element 0).
    void view(T* base, int offset, int n) {
        elem = base + offset;
        len = n;
        capw = (n << 4) | 1;
        name = nullptr;
        owner = -1;
    }
    // View of elements offset+1 .. offset+n of another vector, checked against its capacity.
    void view(VectorOf& o, int offset, int n) {
        if (offset < 0 || n < 0 || (long long)offset + n > o.capacity())
            vector_detail::index_error((long long)offset + n, o.capacity(), Labels::index);
        view(o.elem, offset, n);
    }

    // Ends a reference view.
    void detach() {
        elem = nullptr;
        len = 0;
        capw = 0;
        release();
    }

    // Moves the whole header from o into this empty record; o is left empty
    // (its flag bits kept).  Used when arrays of headers grow.
    void relocate_from(VectorOf& o) noexcept {
        elem = o.elem;
        o.elem = nullptr;
        vector_detail::move_header(*this, o);
    }

protected:
    void take(VectorOf& o) noexcept {
        relocate_from(o);
        o.capw = 0;
    }
};
