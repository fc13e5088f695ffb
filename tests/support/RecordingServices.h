// Test helper: user-interface services that record every notice and answer
// questions from a script of answers; raisers use the log form.  Installed for
// the lifetime of the object.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/UIServices.h"

// Turns service callbacks into Call entries: the overrides that carry a message go through
// record(), which appends under the mutex, and calls_of() filters the list afterwards. Key polls
// are not recorded; they consume the keys queue under the same mutex.
class RecordingServices : public LogServices {
public:
    struct Call {
        std::string kind, title, text;
    };

    RecordingServices() { install_ui_services(this); }
    // Installs null and not the earlier services, so lifetimes should not overlap.
    ~RecordingServices() override { install_ui_services(nullptr); }

    void askok(const char* t, const char* m) override { record("askok", t, m); }
    void warning_message(const char* t, const char* m) override { record("warning", t, m); }
    void halt_message(const char* t, const char* m) override { record("halt", t, m); }
    bool askyesno(const char* t, const char* m, bool d) override {
        record("askyesno", t, m);
        // The answer is the caller's default; the keys queue is not consulted.
        return d;
    }
    void catch_parserror(JobPage*, const UIPosition&, const char* m) override {
        record("parserror", nullptr, m);
    }
    void closejob(JobPage*, PDEThread* thread) override {
        record("closejob", nullptr, nullptr);
        // Stored before the atomic flag, so a thread that sees closed as true also sees this
        // pointer.
        closed_thread = thread;
        closed = true;
    }
    void pause_quit(const char* t, const char* m) override { record("pause", t, m); }
    void report(void*, int line, const char* label, const char* text, bool) override {
        record("report", label, (std::to_string(line) + " " + (text ? text : "")).c_str());
    }
    int poll_key(int) override {
        std::lock_guard<std::mutex> g(mutex);
        // An empty queue gives 0 at once, without waiting.
        if (keys.empty()) return 0;
        int k = keys.front();
        keys.pop_front();
        return k;
    }
    // A queued 0 also comes back as EOF.
    int read_key() override { return poll_key(0) ?: EOF; }
    bool pages_stay() const override { return stay; }

    // Returns copies, which stay valid while other threads go on recording.
    std::vector<Call> calls_of(const std::string& kind) {
        std::lock_guard<std::mutex> g(mutex);
        std::vector<Call> r;
        for (auto& c : calls)
            if (c.kind == kind) r.push_back(c);
        return r;
    }

    std::mutex mutex;
    std::vector<Call> calls;
    std::deque<int> keys; // answers of poll_key, then of read_key
    bool stay = false;
    std::atomic<bool> closed{false};
    PDEThread* closed_thread = nullptr;

private:
    void record(const char* kind, const char* t, const char* m) {
        std::lock_guard<std::mutex> g(mutex);
        // Null becomes an empty string, since std::string cannot be built from null.
        calls.push_back({kind, t ? t : "", m ? m : ""});
    }
};
