/*
 * Checks the exception by its fields, by the text its report writes for a catcher, and by the
 * lines that its constructors put in the log. A LogCapture is opened ahead of the code under test,
 * and log.text() then gives back what was logged since. The later tests go through the raise
 * helpers, which build the message themselves and throw.
 */
#include "runtime/RTException.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "support/LogCapture.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

namespace {

std::string report_text(const RTException& e, const char* catcher) {
    FILE* f = tmpfile();
    e.report(f, catcher);
    std::string s = LogCapture::read_all(f);
    // A tmpfile is deleted when it is closed, so nothing stays on disk.
    fclose(f);
    return s;
}

} // namespace

TEST(RTException, ReportNamesCategories) {
    LogCapture log;
    // A category without a name of its own prints as no_more, the name of 0, but keeps its number:
    // 7 gives "no_more(7,".
    struct Case {
        int category;
        const char* name;
    } cases[] = {{1, "stop_exec"},    {0, "no_more"},    {7, "no_more"},      {255, "stop_quit"},
                 {100, "stop_parse"}, {108, "stop_now"}, {101, "stop_close"}, {-3, "no_more"}};
    for (const Case& c : cases) {
        RTException e(c.category);
        std::string out = report_text(e, "Catcher");
        std::string head = std::string("Catcher Catches RTException ") + c.name + "(" +
                           std::to_string(c.category) + ",";
        // rfind with position 0 can match only at the start, so this is a starts-with test. In the
        // log the same text follows a prefix, hence the leading space in the search below.
        EXPECT_EQ(out.rfind(head, 0), 0u) << out;
        EXPECT_NE(log.text().find(" " + head), std::string::npos) << c.category;
    }
}

// Message and traceback stay null here, and the report must then leave out both headings.
TEST(RTException, CategoryAloneHasNoMessageLines) {
    LogCapture log;
    RTException e(stop_now);
    EXPECT_EQ(e.message, nullptr);
    EXPECT_EQ(e.traceback, nullptr);
    EXPECT_EQ(e.syserr, 0);
    std::string out = report_text(e, "Job");
    EXPECT_EQ(out.find("errmsg:"), std::string::npos);
    EXPECT_EQ(out.find("Traceback:"), std::string::npos);
    EXPECT_NE(log.text().find("Construct RTException (Cat 108) Thread 0\n"), std::string::npos);
}

TEST(RTException, SystemErrorMessageCarriesSystemText) {
    LogCapture log;
    char sys[256];
    sys_error_text(ENOENT, sys, sizeof sys);
    // Set directly before the constructor, which reads errno; the sys_error_text call above could
    // have changed it.
    errno = ENOENT;
    RTException e("Cannot open run.pde", sys_err);
    EXPECT_EQ(e.category, sys_err);
    EXPECT_EQ(e.syserr, ENOENT);
    EXPECT_EQ(std::string(e.message), std::string("Cannot open run.pde\n") + sys);
    ASSERT_NE(e.traceback, nullptr);
    EXPECT_NE(log.text().find("Construct RTException sys_err 2 Thread 0\n"), std::string::npos);

    // Without a text of its own the message is the system text alone, with no newline in front.
    errno = EACCES;
    RTException alone(sys_err);
    sys_error_text(EACCES, sys, sizeof sys);
    EXPECT_EQ(alone.syserr, EACCES);
    EXPECT_STREQ(alone.message, sys);
    EXPECT_NE(alone.traceback, nullptr);
}

// A null text is stored as an empty string, which differs from having no message: the report still
// prints the errmsg line, with nothing after the colon.
TEST(RTException, NullMessageBecomesEmpty) {
    LogCapture log;
    RTException e(static_cast<const char*>(nullptr), stop_exec);
    ASSERT_NE(e.message, nullptr);
    EXPECT_STREQ(e.message, "");
    std::string out = report_text(e, "X");
    EXPECT_NE(out.find("\nerrmsg: \n"), std::string::npos) << out;
    EXPECT_NE(out.find("Traceback:\n"), std::string::npos);

    RTException t(nullptr, nullptr, stop_exec);
    EXPECT_STREQ(t.message, "");
    EXPECT_STREQ(t.traceback, "");
}

// TRACE_FN puts a named frame on the trace stack. The constructor without a traceback argument
// copies that stack, while the one with three arguments keeps the "tb" it is given.
TEST(RTException, ConstructorsLogAndCopyTraceback) {
    LogCapture log;
    TRACE_FN("RTExceptionTest::outer");
    RTException e("bad thing", stop_exec);
    std::string l = log.text();
    EXPECT_NE(l.find(" bad thing\n<-RTExceptionTest::outer"), std::string::npos) << l;
    EXPECT_NE(l.find("Construct RTException (Cat 1) Thread 0 msg=0x"), std::string::npos) << l;
    EXPECT_NE(l.find("  Trace -----Called from RTExceptionTest::outer\n"), std::string::npos) << l;
    EXPECT_EQ(std::string(e.traceback).rfind("-----Called from RTExceptionTest::outer\n", 0), 0u);

    RTException f("msg", "tb", stop_parse);
    EXPECT_NE(log.text().find("Construct RTException (100)msg\nFrom tb\n"), std::string::npos);
}

TEST(RTException, CopyMoveAndClear) {
    LogCapture log;
    RTException e("text", "trace", stop_exec);
    RTException c(e);
    // The copy owns its own buffer, so the pointers differ while the texts match. The move below
    // leaves its source with a null message.
    EXPECT_NE(c.message, e.message);
    EXPECT_STREQ(c.message, "text");
    EXPECT_STREQ(c.traceback, "trace");
    RTException m(std::move(c));
    EXPECT_STREQ(m.message, "text");
    EXPECT_EQ(c.message, nullptr);
    RTException a;
    a = m;
    EXPECT_STREQ(a.traceback, "trace");
    // Self-assignment must not release the text before it has been copied.
    a = a;
    EXPECT_STREQ(a.message, "text");
    a.clear();
    EXPECT_EQ(a.category, 0);
    EXPECT_EQ(a.message, nullptr);
    EXPECT_EQ(a.traceback, nullptr);
    EXPECT_EQ(a.position, nullptr);
}

TEST(RTException, LengthErrorTrapsFirst) {
    LogCapture log;
    FILE* own = tmpfile();
    ThreadContext* main = thread_context();
    // The thread's log is pointed at a second file to check both destinations. It is put back
    // before that file is closed, so the context never holds a closed stream.
    FILE* saved = main->log;
    main->log = own;
    try {
        raise_length_error(5, 7, "DVector::copy");
        FAIL() << "no exception";
    } catch (RTException& e) {
        EXPECT_EQ(e.category, stop_exec);
        EXPECT_STREQ(e.message, "Length Error 5:7 in DVector::copy");
    }
    main->log = saved;
    std::string l = log.text();
    size_t trap = l.find("TRAP: Length Error 5:7 in DVector::copy\n");
    ASSERT_NE(trap, std::string::npos) << l;
    EXPECT_EQ(trap, 0u) << "the TRAP line carries no prefix and comes first";
    // The trap line is written before the exception is built.
    EXPECT_GT(l.find("Construct RTException (Cat 1)"), trap);
    std::string o = LogCapture::read_all(own);
    EXPECT_EQ(o.rfind("TRAP: Length Error 5:7 in DVector::copy\n", 0), 0u) << o;
    fclose(own);
}

// Unlike the TRAP line, this one carries the thread prefix.
TEST(RTException, UncleGoesThroughThePrefixedLog) {
    LogCapture log;
    EXPECT_THROW(raise_uncle("Illegal file state 3"), RTException);
    std::string l = log.text();
    EXPECT_EQ(l.rfind("[T 0] ", 0), 0u) << l;
    EXPECT_NE(l.find(" UNCLE: Illegal file state 3\n"), std::string::npos);
}

TEST(RTException, DupStringAndFormat) {
    char* s = dup_string(nullptr);
    EXPECT_STREQ(s, "");
    free_string(s);
    s = dup_string("abc");
    EXPECT_STREQ(s, "abc");
    free_string(s);
    LogCapture log;
    std::string big(3000, 'x');
    try {
        raise_fmt(stop_exec, "Bad %s", big.c_str());
    } catch (RTException& e) {
        // The formatted text would have 3004 characters; it is cut to 1023, which with the
        // terminator makes 1024 bytes.
        EXPECT_EQ(strlen(e.message), 1023u);
    }
}
