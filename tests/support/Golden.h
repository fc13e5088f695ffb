// Test helper: regression digests.  A result is reduced to a 64-bit digest of
// its bits (FNV-1a) and compared with a table recorded once from a trusted
// build (tests/data/golden/NAME.txt, one "key digest" line per case).  With
// MORVANE_GOLDEN_RECORD set in the environment the test writes the table
// instead of comparing.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

struct Digest {
    uint64_t h = 1469598103934665603ull;
    void bytes(const void* p, size_t n) {
        const unsigned char* c = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; i++) {
            h ^= c[i];
            h *= 1099511628211ull;
        }
    }
    void add(double x) { bytes(&x, sizeof x); }
    void add(int64_t x) { bytes(&x, sizeof x); }
};

class GoldenTable {
public:
    explicit GoldenTable(const std::string& name)
        : path_(std::string(MORVANE_TEST_DATA) + "/golden/" + name + ".txt"),
          record_(std::getenv("MORVANE_GOLDEN_RECORD") != nullptr) {
        if (record_) return;
        std::ifstream in(path_);
        std::string key, value;
        while (in >> key >> value)
            table_[key] = std::strtoull(value.c_str(), nullptr, 16);
        EXPECT_FALSE(table_.empty()) << "no golden table " << path_;
    }
    ~GoldenTable() {
        if (!record_) return;
        std::ofstream out(path_);
        for (const auto& [key, value] : table_) {
            char hex[20];
            std::snprintf(hex, sizeof hex, "%016llx", (unsigned long long)value);
            out << key << ' ' << hex << '\n';
        }
    }
    GoldenTable(const GoldenTable&) = delete;
    GoldenTable& operator=(const GoldenTable&) = delete;

    void check(const std::string& key, const Digest& d) {
        if (record_) {
            table_[key] = d.h;
            return;
        }
        auto it = table_.find(key);
        ASSERT_NE(it, table_.end()) << "no golden digest for " << key;
        EXPECT_EQ(it->second, d.h) << key << " differs from its recorded result";
    }

private:
    std::string path_;
    bool record_;
    std::map<std::string, uint64_t> table_;
};
