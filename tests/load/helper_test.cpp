#include "load_support.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lt;

namespace {

class Helper : public ::testing::Test {
  protected:
    void SetUp() override {
        // SetUp runs before each test, but PATH should grow only once per process.
        static bool path_set = false;
        if (!path_set) {
            // The stand-in programs: argdump, and djpeg / cjpeg linked to it.
            std::string dir = tmp("helper-bin");
            sh("mkdir -p " + dir + " && ln -sf " ARGDUMP_PATH " " + dir + "/argdump && ln -sf " ARGDUMP_PATH
               " " + dir + "/djpeg && ln -sf " ARGDUMP_PATH " " + dir + "/cjpeg");
            setenv("PATH", (dir + ":" + std::getenv("PATH")).c_str(), 1);
            path_set = true;
        }
        // Tests change the mode in the environment, where it would outlast them, so each one
        // starts again from "args".
        setenv("ARGDUMP_MODE", "args", 1);
    }
};

// Appends by count, since the output contains null bytes that would end a C string early.
std::string drain(FILE *f) {
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}

struct Outcome {
    std::vector<std::string> args;
    std::string fds;
    // Lies outside the exit codes 0 to 255, so a helper that never started cannot be mistaken for
    // one that succeeded.
    int status = -99;
    bool started = false;
};

Outcome run_r(const char *tmpl, const char *file) {
    Outcome r;
    FILE *f = _gdk_quoll_open_helper(tmpl, file, "rb");
    if (!f) return r;
    r.started = true;
    // Read to the end before closing, so that the program can finish writing and end normally.
    std::string out = drain(f);
    r.status = _gdk_quoll_close_helper(f);
    // The output is each argument followed by a null byte, then "fds:" and the list of
    // descriptors. "argdump\0-x\0fds:" gives two arguments and an empty list, while a missing
    // marker gives "?", which no test takes for an empty list.
    size_t at = out.find("fds:");
    r.fds = at == std::string::npos ? "?" : out.substr(at + 4);
    std::string argpart = out.substr(0, at);
    for (size_t p = 0; p < argpart.size();) {
        size_t z = argpart.find('\0', p);
        r.args.push_back(argpart.substr(p, z - p));
        p = z + 1;
    }
    return r;
}

using Args = std::vector<std::string>;

TEST_F(Helper, TemplatesExpandWithoutAShell) {
    // A code is replaced only where it forms a whole argument: "%s" becomes the file name, but
    // "x%s" and "%Jx" stay as written. Shell characters and blanks in the file name arrive
    // untouched. The long template shows the limit: 15 entries, the program and 14 arguments, and
    // the rest is dropped.
    struct Case {
        const char *tmpl, *file;
        Args want;
    } cases[] = {
        {"%C/argdump %s pnm:-", "photo with blanks.gif", {"argdump", "photo with blanks.gif", "pnm:-"}},
        {"  \t%P/argdump   a \n\r\v\f b  ", "f", {"argdump", "a", "b"}},
        {"%N/argdump x%s %sx %s", "f", {"argdump", "x%s", "%sx", "f"}},
        {"argdump %J %H %Jx a%Q", "f", {"argdump", "djpeg", "cjpeg", "%Jx", "a%Q"}},
        {"argdump $HOME ; `ls` | >x &", "f", {"argdump", "$HOME", ";", "`ls`", "|", ">x", "&"}},
        {"argdump 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18",
         "f",
         {"argdump", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14"}},
        {"argdump %s", "-rf; rm x", {"argdump", "-rf; rm x"}},
    };
    for (auto &c : cases) {
        Outcome r = run_r(c.tmpl, c.file);
        ASSERT_TRUE(r.started) << c.tmpl;
        EXPECT_EQ(r.args, c.want) << c.tmpl;
        EXPECT_EQ(r.status, 0) << c.tmpl;
    }
    // The programs named by code are started from the search path.
    Outcome r = run_r("%J -x", "f");
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.args, (Args{"djpeg", "-x"}));
}

TEST_F(Helper, OnlyTheStandardStreamsAreInherited) {
    // Would normally be inherited, so an empty list below shows that the launcher keeps it from
    // the program.
    int stray = open("/dev/null", O_RDONLY);  // not close-on-exec
    ASSERT_GE(stray, 3);
    Outcome r = run_r("argdump", "f");
    close(stray);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.fds, "");
}

TEST_F(Helper, RedirectionFillsTheFile) {
    setenv("ARGDUMP_MODE", "cat", 1);
    // The blank after ">" is optional, and whatever follows "%s" in the same argument is ignored.
    for (const char *tmpl : {"%N/argdump > %s", "%N/argdump >%s", "%N/argdump >%sjunk"}) {
        std::string out = tmp("helper-redirect.txt");
        spit(out, "old contents that are longer");
        FILE *f = _gdk_quoll_open_helper(tmpl, out.c_str(), "wb");
        ASSERT_TRUE(f) << tmpl;
        std::fputs("P6 data", f);
        // Closing waits for the program and returns its status, so the file is complete when it is
        // read next. An exact match also shows that the longer old contents were cut off.
        EXPECT_EQ(_gdk_quoll_close_helper(f), 0);
        auto got = slurp(out);
        EXPECT_EQ(std::string(got.begin(), got.end()), "P6 data") << tmpl;
    }
    // ">" before anything but "%s" is an ordinary argument.
    setenv("ARGDUMP_MODE", "args", 1);
    Outcome r = run_r("argdump > x", "f");
    EXPECT_EQ(r.args, (Args{"argdump", ">", "x"}));
    // A redirection file that cannot be made: nothing starts.
    setenv("ARGDUMP_MODE", "cat", 1);
    EXPECT_EQ(_gdk_quoll_open_helper("argdump > %s", "/nonexistent/dir/x", "wb"), nullptr);
}

TEST_F(Helper, RefusedOpens) {
    std::string err = qt::capture_stderr([] {
        EXPECT_EQ(_gdk_quoll_open_helper("%Q %N/argdump > %s", "x", "wb"), nullptr);
    });
    EXPECT_EQ(err, "Not currently supported: install ImageMagic.\n");
    // Unlike the template above, these fail without a message: an unknown program, an unsupported
    // mode, and empty, blank or null templates.
    err = qt::capture_stderr([] {
        EXPECT_EQ(_gdk_quoll_open_helper("no-such-program-quoll %s", "x", "rb"), nullptr);
        EXPECT_EQ(_gdk_quoll_open_helper("argdump", "x", "ab"), nullptr);
        EXPECT_EQ(_gdk_quoll_open_helper("", "x", "rb"), nullptr);
        EXPECT_EQ(_gdk_quoll_open_helper("   ", "x", "rb"), nullptr);
        EXPECT_EQ(_gdk_quoll_open_helper(nullptr, "x", "rb"), nullptr);
    });
    EXPECT_EQ(err, "");
    // None of them leaves the launcher busy.
    EXPECT_TRUE(run_r("argdump", "f").started);
}

TEST_F(Helper, ExitCodes) {
    setenv("ARGDUMP_MODE", "exit", 1);
    for (int code : {0, 1, 3, 255}) {
        setenv("ARGDUMP_CODE", std::to_string(code).c_str(), 1);
        Outcome r = run_r("argdump", "f");
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.status, code);
    }
    // A program killed by a signal has failed, though status >> 8 is 0.
    setenv("ARGDUMP_MODE", "kill", 1);
    Outcome r = run_r("argdump", "f");
    ASSERT_TRUE(r.started);
    EXPECT_NE(r.status, 0);
    // A stream that no open returned is no success either.
    EXPECT_NE(_gdk_quoll_close_helper(nullptr), 0);
}

TEST_F(Helper, OneHelperAtATime) {
    setenv("ARGDUMP_MODE", "drain", 1);
    FILE *a = _gdk_quoll_open_helper("argdump", "f", "wb");
    ASSERT_TRUE(a);
    // Refused while the first helper is open. The same call works again once that one is closed.
    EXPECT_EQ(_gdk_quoll_open_helper("argdump", "f", "wb"), nullptr);
    EXPECT_EQ(_gdk_quoll_close_helper(a), 0);
    FILE *b = _gdk_quoll_open_helper("argdump", "f", "wb");
    ASSERT_TRUE(b);
    EXPECT_EQ(_gdk_quoll_close_helper(b), 0);
}

TEST_F(Helper, WritingToAnEndedProgramFailsInsteadOfKilling) {
    struct sigaction before {}, during {}, after {};
    sigaction(SIGPIPE, nullptr, &before);
    setenv("ARGDUMP_MODE", "exit", 1);
    setenv("ARGDUMP_CODE", "0", 1);
    FILE *f = _gdk_quoll_open_helper("argdump", "f", "wb");
    ASSERT_TRUE(f);
    sigaction(SIGPIPE, nullptr, &during);
    EXPECT_EQ(during.sa_handler, SIG_IGN);
    // Up to 64 blocks of 65536 bytes, 4 MiB in all, are far more than a pipe normally holds, so a
    // write must fail once the program has gone, even if the first ones are still buffered.
    std::vector<char> block(1 << 16, 'x');
    bool failed = false;
    for (int i = 0; i < 64 && !failed; i++)
        failed = std::fwrite(block.data(), 1, block.size(), f) < block.size() || std::fflush(f) != 0;
    EXPECT_TRUE(failed);
    // The failed writes do not count here; the status is still the program's own exit code.
    EXPECT_EQ(_gdk_quoll_close_helper(f), 0);
    sigaction(SIGPIPE, nullptr, &after);
    // Closing the helper puts back the SIGPIPE handler that opening it replaced.
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(Helper, ProcessStreamsAreUntouched) {
    struct stat in0, out0, in1, out1;
    fstat(0, &in0);
    fstat(1, &out0);
    setenv("ARGDUMP_MODE", "cat", 1);
    FILE *f = _gdk_quoll_open_helper("argdump", "f", "rb");
    ASSERT_TRUE(f);
    // Taken while the helper is still open; equal inode numbers show that descriptors 0 and 1 were
    // not redirected in this process, even for a moment that lasts until the close.
    fstat(0, &in1);
    fstat(1, &out1);
    EXPECT_EQ(in0.st_ino, in1.st_ino);
    EXPECT_EQ(out0.st_ino, out1.st_ino);
    _gdk_quoll_close_helper(f);
}

}  // namespace
