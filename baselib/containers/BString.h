// BString: the engine's text string with a 16-bit length and limit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>

class BString {
public:
    // Sizes are 16-bit: an owned buffer is at most 65,520 bytes.
    static constexpr int max_chars = 65519;

    uint16_t length = 0; // characters in use
    uint16_t limit = 0;  // buffer size - 1; 0 when no buffer is owned
    char* text = nullptr;

    BString() = default;
    BString(const char* s);
    BString(int length, int capacity);
    BString(const BString& other);
    BString(BString&& other) noexcept;
    ~BString() { release(); }

    BString& operator=(const BString& other) {
        copy(other);
        return *this;
    }
    BString& operator=(BString&& other) noexcept {
        if (this != &other) move(other);
        return *this;
    }
    BString& operator=(const char* s) {
        set(s);
        return *this;
    }

    // Storage.
    void release() noexcept;
    void resize(int n, int capacity);
    void set(const char* s);
    void copy(const BString& other);
    void move(BString& other) noexcept;
    // Forgets a text owned elsewhere without freeing it.
    void detach() noexcept {
        length = limit = 0;
        text = nullptr;
    }
    const char* c_str() const { return text ? text : ""; }
    bool empty() const { return length == 0; }

    // Editing; positions are 1-based.
    void append(const BString& other);
    void append(const char* s, int n = 0);
    void append_char(char c);
    void join(const char* a, const char* b, const char* c = nullptr, const char* d = nullptr,
              const char* e = nullptr, const char* f = nullptr);
    void insert(const BString& other, int p);
    void remove(int p, int n);
    char pop_char();
    void trim();
    void upper();
    void lower();
    void replace_char(char a, char b);
    void split_path(BString& folder, BString& name, BString& extension,
                    char separator = std::filesystem::path::preferred_separator) const;

    // Comparing and searching.
    int compare(const BString& other) const;
    int icompare(const BString& other) const;
    int compare(const char* s) const;
    int icompare(const char* s) const;
    int find(const char* s) const;
    static int ifind(const char* a, const char* b);
    static uint32_t hash(const char* s);
    uint32_t hash() const;

    // Numbers to text; each returns the new text.
    const char* format_int(int n);
    const char* format_int(int n, int width);
    const char* format_double(double x, int digits, bool strip, bool wide);
    const char* format_double(double x) { return format_double(x, default_digits(), false, false); }
    const char* format_double_stripped(double x) {
        return format_double(x, default_digits(), true, false);
    }
    // The same text into buf (at least format_chars bytes, zero-terminated); its length.
    static constexpr int format_chars = 48;
    static int format_double_text(char* buf, double x, int digits, bool strip, bool wide);
    static int default_digits();
    static void set_default_digits(int digits);

    // Writing to a file.
    void print(FILE* f, const char* prefix = nullptr, const char* suffix = nullptr) const;
    void println(FILE* f) const;
    void print_padded(FILE* f, int width, const char* suffix = nullptr) const;

private:
    void assign(const char* s, int n);
};

// Writes format_double(x, digits) right-aligned in a field of the given width.
void print_number(FILE* f, double x, int digits, int width);
