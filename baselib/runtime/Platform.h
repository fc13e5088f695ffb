// Operating-system and C run-time services of the base library: floating-point
// traps and the translation of hardware faults into RTException, folders,
// process times and memory, the system version text and file status.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Fault codes; each names a row of the fault table (fault_message).
enum FaultCode : uint32_t {
    fault_access_violation = 0xC0000005,
    fault_invalid_handle = 0xC0000008,
    fault_fp_denormal = 0xC000008D,
    fault_fp_divide_by_zero = 0xC000008E,
    fault_fp_inexact = 0xC000008F,
    fault_fp_invalid = 0xC0000090,
    fault_fp_overflow = 0xC0000091,
    fault_fp_stack_check = 0xC0000092,
    fault_fp_underflow = 0xC0000093,
    fault_int_divide_by_zero = 0xC0000094,
    fault_int_overflow = 0xC0000095,
    fault_stack_overflow = 0xC00000FD,
};

// Exit code of a process ended by a memory fault.
constexpr int fault_exit_code = 70;

// Message of a fault code; "Unknown Error" for a code the table does not hold.
const char* fault_message(uint32_t code);

// Floating point, per thread: clears the status, makes invalid operation,
// division by zero and overflow trap (underflow, inexact and denormal stay
// masked), and installs the fault translator (SIGFPE, SIGSEGV, SIGBUS, with an
// alternate signal stack for this thread). Every thread calls it on entry.
void install_fp_traps();
// x87 precision control to 53-bit mantissas (SSE arithmetic is always 53-bit).
void set_precision_53();
// Whether the calling thread runs with the floating-point traps armed.
bool fp_traps_armed();

// Masks the floating-point traps of the calling thread while it lives, for
// calls into code that cannot unwind a fault (LAPACK, BLAS, the C library) or
// that raises spurious flags; restores the traps with cleared flags.  Within a
// scope that already runs masked it leaves the flags raised meanwhile.
class FPTrapMask {
public:
    FPTrapMask();
    ~FPTrapMask();
    FPTrapMask(const FPTrapMask&) = delete;
    FPTrapMask& operator=(const FPTrapMask&) = delete;

private:
    int saved_;
};

// Fault translator, run on the faulting thread: clears the floating-point
// status, reports the fault to the thread's log and the global log with a
// traceback, and throws an RTException of category 1 with the fault message.
[[noreturn]] void SEHmapper(uint32_t code, const void* address);
// The console program also shows the message of a fault that ends the program on
// standard error.
void set_fault_console_echo(bool on);

// Test aid: with a random byte b below level, raises what the translator makes
// of an access violation (b odd) or an invalid floating-point operation (b even).
void fault_inject(int level);

// Folders. Each result ends with '/', is written to buf (n bytes, always
// terminated) and its length is returned; 0 with an empty text on failure.
// home_dir: the user's documents folder (the temporary folder when it cannot be
// had) with the sub-folder appended and created; raises "Can't create Home Dir"
// when the sub-folder cannot be created or its path does not fit.
int home_dir(char* buf, const char* sub, int n);
// The documents folder named by the text of a user-dirs file: the last line
// XDG_DOCUMENTS_DIR="$HOME/x" or ="/abs/x" ($HOME replaced by home, quotes with
// backslash escapes, a line with an unclosed quote ignored); empty when none.
std::string user_dirs_documents(std::string_view text, const std::string& home);
int program_dir(char* buf, int n);
int current_dir(char* buf, int n);

// Process and system.
long long cpu_time_ms();
long long cpu_time_since(long long start);
int working_set_kib();
const char* system_error_text();
int last_error_number();
// Operating-system version text without line feeds (static buffer; empty when unknown).
const char* os_version_text();
// False when the path does not exist; else its owner-write flag, directory flag and size.
bool file_status(const char* path, bool& writable, bool& directory, long long& size);
