#include "runtime/Platform.h"

#include <cerrno>
#include <cfenv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#endif

#include "runtime/Log.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

namespace fs = std::filesystem;

namespace {

constexpr int trap_mask = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;

// Per-thread state read by the signal handlers: the trap mask to restore after
// a fault, the precision setting, and the thread's stack bounds for telling a
// stack overflow from another access violation.
thread_local int t_trap_mask = 0;
thread_local bool t_precision_53 = false;
thread_local uintptr_t t_stack_low = 0;
thread_local uintptr_t t_stack_guard = 0;

std::once_flag handlers_once;
bool console_echo = false;

// Alternate signal stack of a thread, freed when the thread ends.
struct AltStack {
    void* memory = nullptr;
    size_t size = 0;
    ~AltStack() {
        if (!memory) return;
        stack_t ss{};
        ss.ss_flags = SS_DISABLE;
        sigaltstack(&ss, nullptr);
        std::free(memory);
    }
};
thread_local AltStack t_alt_stack;

void arm_traps(int mask) {
    feclearexcept(FE_ALL_EXCEPT);
    fedisableexcept(FE_ALL_EXCEPT & ~mask);
    if (mask) feenableexcept(mask);
}

void apply_precision_53() {
#if defined(__x86_64__) || defined(__i386__)
    fpu_control_t cw;
    _FPU_GETCW(cw);
    cw = (cw & ~_FPU_EXTENDED) | _FPU_DOUBLE;
    _FPU_SETCW(cw);
#endif
}

const void* fault_pc(void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
    if (!uc) return nullptr;
#if defined(__x86_64__)
    return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<const void*>(uc->uc_mcontext.pc);
#else
    return nullptr;
#endif
}

uint32_t fpe_code(int si_code) {
    switch (si_code) {
    case FPE_INTDIV:
        return fault_int_divide_by_zero;
    case FPE_INTOVF:
        return fault_int_overflow;
    case FPE_FLTDIV:
        return fault_fp_divide_by_zero;
    case FPE_FLTOVF:
        return fault_fp_overflow;
    case FPE_FLTUND:
        return fault_fp_underflow;
    case FPE_FLTRES:
        return fault_fp_inexact;
    case FPE_FLTINV:
        return fault_fp_invalid;
    default:
        return 0xE0000000u | (SIGFPE << 8) | (si_code & 0xff);
    }
}

bool is_stack_overflow(const void* address) {
    if (!t_stack_low) return false;
    auto a = reinterpret_cast<uintptr_t>(address);
    const uintptr_t page = 4096;
    // The guard region below the stack, and a little below it for large frames.
    uintptr_t below = t_stack_guard + 256 * 1024;
    return a < t_stack_low + page && a + below >= t_stack_low;
}

// The report of a fault: the two log lines, then message and traceback to the
// thread's log and the global log; with the console echo, a fault that ends the
// program also shows its message on standard error (a fault that becomes an
// exception is reported with it). Writes straight to the files (no log lock),
// so a fault inside a log call cannot deadlock.
const char* report_fault(uint32_t code, const void* address, bool ends) {
    // A thread without a slot reports as thread 0 without a log or traceback
    // (the main thread's stack belongs to the main thread).
    ThreadContext* ctx = own_thread_context();
    int thread = ctx ? ctx->thread_number : 0;
    FILE* own = ctx ? ctx->log : nullptr;
    FILE* global = global_log_file();
    if (own) {
        std::fprintf(own, "dbf:SEHmapper(%x) in thread %d at %p\n", code, thread, address);
        std::fflush(own);
    }
    if (global) {
        std::fprintf(global, "bconsole:SEHmapper(%x) in thread %d at %p\n", code, thread, address);
        std::fflush(global);
    }
    const char* message = fault_message(code);
    if (console_echo && ends) {
        std::fprintf(stderr, "%s: the program ends (the report is in its debug log)\n", message);
        std::fflush(stderr);
    }
    FILE* targets[2] = {own, global};
    for (FILE* f : targets) {
        if (!f) continue;
        std::fprintf(f, "%s\n", message);
        if (ctx && ctx->trace) ctx->trace->dump_n(f, 10);
        std::fflush(f);
    }
    return message;
}

#if defined(__x86_64__)
// A floating-point fault inside code that cannot unwind it (the C library,
// BLAS: not built to throw, called through noexcept declarations) is stepped
// over instead: the faulting instruction is re-run with the traps masked and a
// single-step trap restores them right after it, so the library's own result
// (an infinity, a NaN) stands and the thread keeps its traps.
thread_local bool t_stepping = false;
thread_local uint32_t t_step_mxcsr = 0;
thread_local uint16_t t_step_cwd = 0;
struct sigaction previous_trap_action;

// Code segments of the program and of the project's own shared libraries (a
// build may link them as shared objects), recorded when the handlers are set.
struct CodeRange {
    uintptr_t low, high;
};
CodeRange own_code[16];
int own_code_count = 0;

int record_own_code(dl_phdr_info* info, size_t, void*) {
    const char* name = info->dlpi_name ? info->dlpi_name : "";
    const char* slash = std::strrchr(name, '/');
    const char* file = slash ? slash + 1 : name;
    if (*name && std::strncmp(file, "libmorvane_", 11) != 0) return 0;
    for (int i = 0; i < info->dlpi_phnum && own_code_count < 16; i++) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
        uintptr_t low = info->dlpi_addr + ph.p_vaddr;
        own_code[own_code_count++] = {low, low + ph.p_memsz};
    }
    return 0;
}

bool in_own_code(const void* pc) {
    auto p = reinterpret_cast<uintptr_t>(pc);
    for (int i = 0; i < own_code_count; i++)
        if (p >= own_code[i].low && p < own_code[i].high) return true;
    return false;
}

bool step_over_masked(ucontext_t* uc) {
    auto* fp = uc->uc_mcontext.fpregs;
    if (!fp || t_stepping) return false;
    t_step_mxcsr = fp->mxcsr;
    t_step_cwd = fp->cwd;
    fp->mxcsr = (fp->mxcsr | 0x1f80) & ~0x3fu;
    fp->cwd |= 0x3f;
    fp->swd &= ~0xffu;
    uc->uc_mcontext.gregs[REG_EFL] |= 0x100;
    t_stepping = true;
    return true;
}

extern "C" void trap_handler(int sig, siginfo_t* info, void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
    if (t_stepping && uc && uc->uc_mcontext.fpregs) {
        auto* fp = uc->uc_mcontext.fpregs;
        fp->mxcsr = t_step_mxcsr & ~0x3fu;
        fp->swd &= ~0xffu;
        fp->cwd = t_step_cwd;
        uc->uc_mcontext.gregs[REG_EFL] &= ~0x100LL;
        t_stepping = false;
        return;
    }
    // Not ours: the previous disposition.
    if (previous_trap_action.sa_flags & SA_SIGINFO) {
        if (previous_trap_action.sa_sigaction)
            previous_trap_action.sa_sigaction(sig, info, context);
    } else if (previous_trap_action.sa_handler == SIG_IGN) {
    } else if (previous_trap_action.sa_handler != SIG_DFL && previous_trap_action.sa_handler) {
        previous_trap_action.sa_handler(sig);
    } else {
        signal(SIGTRAP, SIG_DFL);
        raise(SIGTRAP);
    }
}
#endif

bool is_fp_fault(int si_code) {
    return si_code != FPE_INTDIV && si_code != FPE_INTOVF;
}

extern "C" void fpe_handler(int, siginfo_t* info, void* context) {
    const void* pc = fault_pc(context);
#if defined(__x86_64__)
    if (is_fp_fault(info->si_code) && !in_own_code(pc) &&
        step_over_masked(static_cast<ucontext_t*>(context)))
        return;
#endif
    // The handler never returns to the faulting context: restore its signal
    // mask (an interposed handler may block more than SA_NODEFER asks) and
    // re-arm the traps, since the handler runs in the default environment.
    if (context)
        pthread_sigmask(SIG_SETMASK, &static_cast<ucontext_t*>(context)->uc_sigmask, nullptr);
    arm_traps(t_trap_mask);
    if (t_precision_53) apply_precision_53();
    SEHmapper(fpe_code(info->si_code), pc);
}

extern "C" void memory_fault_handler(int, siginfo_t* info, void* context) {
    uint32_t code =
        is_stack_overflow(info->si_addr) ? fault_stack_overflow : fault_access_violation;
    // A memory fault cannot be unwound reliably: report it and end the process.
    // The report is not async-signal-safe (a fault inside the allocator or a
    // stream lock may stall it), so an alarm bounds its time.
    alarm(10);
    report_fault(code, fault_pc(context), true);
    _exit(fault_exit_code);
}

void install_handlers() {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_sigaction = fpe_handler;
    // SA_NODEFER: the handler leaves by throwing, so SIGFPE must not stay blocked.
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigaction(SIGFPE, &sa, nullptr);
#if defined(__x86_64__)
    struct sigaction st {};
    sigemptyset(&st.sa_mask);
    st.sa_sigaction = trap_handler;
    st.sa_flags = SA_SIGINFO;
    sigaction(SIGTRAP, &st, &previous_trap_action);
    if (own_code_count == 0) dl_iterate_phdr(record_own_code, nullptr);
#endif

    struct sigaction sm {};
    sigemptyset(&sm.sa_mask);
    sm.sa_sigaction = memory_fault_handler;
    sm.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(SIGSEGV, &sm, nullptr);
    sigaction(SIGBUS, &sm, nullptr);
}

void setup_alt_stack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return; // the thread has one already (ours, or a sanitizer's)
    long min = sysconf(_SC_SIGSTKSZ);
    size_t size = 64 * 1024;
    if (min > 0 && size_t(min) * 4 > size) size = size_t(min) * 4;
    void* memory = std::malloc(size);
    if (!memory) return;
    stack_t ss{};
    ss.ss_sp = memory;
    ss.ss_size = size;
    ss.ss_flags = 0;
    if (sigaltstack(&ss, nullptr) != 0) {
        std::free(memory);
        return;
    }
    t_alt_stack.memory = memory;
    t_alt_stack.size = size;
}

void record_stack_bounds() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void* addr = nullptr;
    size_t size = 0, guard = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
        t_stack_low = reinterpret_cast<uintptr_t>(addr);
        if (pthread_attr_getguardsize(&attr, &guard) == 0) t_stack_guard = guard;
    }
    pthread_attr_destroy(&attr);
}

// Copies text into buf when it fits; returns its length, or 0 with an empty text.
int put_text(char* buf, int n, const std::string& text) {
    if (!buf || n <= 0) return 0;
    if (text.size() + 1 > size_t(n)) {
        buf[0] = 0;
        return 0;
    }
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return int(text.size());
}

std::string with_separator(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

bool folder_exists(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

std::string home_folder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/' && folder_exists(home)) return home;
    struct passwd pw;
    struct passwd* found = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/' && folder_exists(found->pw_dir))
        return found->pw_dir;
    return {};
}

// XDG_DOCUMENTS_DIR from the user-dirs file.
std::string documents_from_user_dirs(const std::string& home) {
    std::string config;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        config = xdg;
    else if (!home.empty())
        config = home + "/.config";
    else
        return {};
    FILE* f = std::fopen((config + "/user-dirs.dirs").c_str(), "r");
    if (!f) return {};
    std::string text;
    char block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, f)) > 0)
        text.append(block, got);
    std::fclose(f);
    return user_dirs_documents(text, home);
}

// The documents folder, created when missing (its parent must exist); empty
// when it cannot be had.
std::string documents_folder() {
    std::string home = home_folder();
    std::string docs;
    const char* env = std::getenv("XDG_DOCUMENTS_DIR");
    if (env && env[0] == '/') docs = env;
    if (docs.empty()) docs = documents_from_user_dirs(home);
    if (docs.empty() && !home.empty()) docs = home + "/Documents";
    if (docs.empty()) return {};
    while (docs.size() > 1 && docs.back() == '/')
        docs.pop_back();
    std::error_code ec;
    if (!folder_exists(docs)) {
        fs::create_directory(docs, ec);
        if (!folder_exists(docs)) return {};
    }
    return docs;
}

std::string temp_folder() {
    std::error_code ec;
    fs::path p = fs::temp_directory_path(ec);
    if (ec || p.empty() || !folder_exists(p)) return "/tmp";
    return p.string();
}

} // namespace

std::string user_dirs_documents(std::string_view text, const std::string& home) {
    static constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
    std::string result;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        size_t p = line.find_first_not_of(" \t");
        if (p == std::string_view::npos || line.compare(p, key.size(), key) != 0) continue;
        p += key.size();
        std::string value;
        if (p < line.size() && line[p] == '"') {
            bool closed = false;
            for (++p; p < line.size(); ++p) {
                if (line[p] == '"') {
                    closed = true;
                    break;
                }
                if (line[p] == '\\' && p + 1 < line.size()) ++p;
                value += line[p];
            }
            if (!closed) continue; // an unclosed quote names no folder
        } else {
            value = line.substr(p, line.find('\r', p) - p);
        }
        if (value.find('\0') != std::string::npos) continue;
        if (value.compare(0, 5, "$HOME") == 0) {
            if (home.empty()) continue;
            value = home + value.substr(5);
        }
        if (!value.empty() && value[0] == '/') result = value;
    }
    return result;
}

const char* fault_message(uint32_t code) {
    switch (code) {
    case fault_access_violation:
        return "Memory Protection Fault";
    case fault_invalid_handle:
        return "Invalid Handle";
    case fault_fp_denormal:
        return "Denormalized Floating-Point Operand";
    case fault_fp_divide_by_zero:
        return "Floating-Point Divide by Zero";
    case fault_fp_inexact:
        return "Inexact Floating-Point Result";
    case fault_fp_invalid:
        return "Invalid Floating-Point Operation";
    case fault_fp_overflow:
        return "Floating-Point Overflow";
    case fault_fp_stack_check:
        return "Floating-Point Stack Check";
    case fault_fp_underflow:
        return "Floating-Point Underflow";
    case fault_int_divide_by_zero:
        return "Integer Divide by Zero";
    case fault_int_overflow:
        return "Integer Overflow";
    case fault_stack_overflow:
        return "Stack Overflow";
    default:
        return "Unknown Error";
    }
}

void install_fp_traps() {
    std::call_once(handlers_once, install_handlers);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGFPE);
    sigaddset(&set, SIGSEGV);
    sigaddset(&set, SIGBUS);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    setup_alt_stack();
    if (!t_stack_low) record_stack_bounds();
    t_trap_mask = trap_mask;
    arm_traps(trap_mask);
}

void set_precision_53() {
    t_precision_53 = true;
    apply_precision_53();
}

bool fp_traps_armed() {
    return (fegetexcept() & trap_mask) == trap_mask;
}

FPTrapMask::FPTrapMask() : saved_(t_trap_mask) {
    t_trap_mask = 0;
    fedisableexcept(FE_ALL_EXCEPT);
}

FPTrapMask::~FPTrapMask() {
    t_trap_mask = saved_;
    // Inside a masked scope the flags stay for that scope to test; traps are armed
    // again only over cleared flags.
    if (saved_) arm_traps(saved_);
}

void SEHmapper(uint32_t code, const void* address) {
    feclearexcept(FE_ALL_EXCEPT);
    const char* message = report_fault(code, address, false);
    throw RTException(message, stop_exec);
}

void set_fault_console_echo(bool on) {
    console_echo = on;
}

void fault_inject(int level) {
    int b = std::rand() & 0xff;
    if (b >= level) return;
    SEHmapper(b & 1 ? fault_access_violation : fault_fp_invalid, __builtin_return_address(0));
}

int home_dir(char* buf, const char* sub, int n) {
    if (buf && n > 0) buf[0] = 0;
    std::string folder = documents_folder();
    if (folder.empty()) {
        log_printf("GetFolderPath Failed\n");
        folder = temp_folder();
    }
    folder = with_separator(folder);
    if (sub && *sub) {
        folder += sub;
        std::error_code ec;
        fs::create_directory(folder, ec);
        if (!folder_exists(folder)) {
            std::string text = "Can't create Home Dir " + folder;
            if (ec) text += ": " + ec.message();
            raise_uncle(text.c_str());
        }
        folder = with_separator(folder);
    }
    int len = put_text(buf, n, folder);
    if (len == 0) {
        std::string text = "Can't create Home Dir " + folder + ": longer than " +
                           std::to_string(n > 0 ? n - 1 : 0) + " characters";
        raise_uncle(text.c_str());
    }
    return len;
}

int program_dir(char* buf, int n) {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return put_text(buf, n, "");
    return put_text(buf, n, with_separator(exe.parent_path().string()));
}

int current_dir(char* buf, int n) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec || cwd.empty()) return put_text(buf, n, "");
    return put_text(buf, n, with_separator(cwd.string()));
}

long long cpu_time_ms() {
    struct rusage ru;
    if (getrusage(RUSAGE_SELF, &ru) != 0) return 0;
    long long us = (long long)(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000LL +
                   ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
    return us / 1000;
}

long long cpu_time_since(long long start) {
    return cpu_time_ms() - start;
}

int working_set_kib() {
    int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[128];
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return 0;
    text[got] = 0;
    unsigned long long size = 0, resident = 0;
    if (std::sscanf(text, "%llu %llu", &size, &resident) != 2) return 0;
    long page = sysconf(_SC_PAGESIZE);
    return int(resident * (unsigned long long)(page > 0 ? page : 4096) / 1024);
}

const char* system_error_text() {
    thread_local char text[256];
    return sys_error_text(errno, text, sizeof text);
}

int last_error_number() {
    return errno;
}

const char* os_version_text() {
    static char text[512];
    static std::once_flag once;
    std::call_once(once, [] {
        std::string pretty;
        if (FILE* f = std::fopen("/etc/os-release", "r")) {
            char line[512];
            while (std::fgets(line, sizeof line, f)) {
                if (std::strncmp(line, "PRETTY_NAME=", 12) != 0) continue;
                const char* p = line + 12;
                bool quoted = (*p == '"' || *p == '\'');
                char quote = quoted ? *p++ : 0;
                for (; *p && *p != '\n' && *p != '\r' && (!quoted || *p != quote); ++p)
                    pretty += *p;
            }
            std::fclose(f);
        }
        std::string result = pretty;
        struct utsname u;
        if (uname(&u) == 0) {
            if (!result.empty()) result += ' ';
            result += '[';
            result += u.sysname;
            result += ' ';
            result += u.release;
            result += ' ';
            result += u.machine;
            result += ']';
        }
        std::string clean;
        for (char c : result)
            if (c != '\n') clean += c;
        std::snprintf(text, sizeof text, "%s", clean.c_str());
    });
    return text;
}

bool file_status(const char* path, bool& writable, bool& directory, long long& size) {
    writable = directory = false;
    size = 0;
    struct stat st;
    if (!path || stat(path, &st) != 0) return false;
    writable = (st.st_mode & S_IWUSR) != 0;
    directory = S_ISDIR(st.st_mode);
    size = (long long)st.st_size;
    return true;
}
