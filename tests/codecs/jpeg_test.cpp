// The JPEG reader against cjpeg's files: the pixels are exactly djpeg's
// (without fancy upsampling, as the reader decodes).
#include "quoll_test.h"

#include "fixtures.h"

namespace {

constexpr int W = 61, H = 35;  // not a multiple of any block size

void make_sources() {
    static bool done = false;
    if (done) return;
    done = true;
    qc::write_ppm(qc::path("j_rgb.ppm"), W, H, qc::pattern(W, H));
    qc::Bytes g(W * H);
    for (int i = 0; i < W * H; i++) g[i] = (unsigned char)(i * 13 % 256);
    qc::write_pgm(qc::path("j_grey.pgm"), W, H, g);
}

struct Case {
    const char *name;
    const char *cjpeg_args;
    const char *source;
};

// Parameters print by name in test names and messages.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class JpegVariants : public ::testing::TestWithParam<Case> {};

TEST_P(JpegVariants, PixelsEqualDjpegWithoutSmoothing) {
    const Case &c = GetParam();
    make_sources();
    std::string file = std::string(c.name) + ".jpg";
    ASSERT_TRUE(qc::sh(std::string("cjpeg ") + c.cjpeg_args + " " + c.source + " > " + file));
    qc::Pnm ref;
    ASSERT_TRUE(qc::tool_pnm("djpeg -nosmooth -pnm " + file, &ref));
    qc::Bytes want = ref.channels == 1 ? qc::grey_to_rgb(qc::high_bytes(ref)) : qc::high_bytes(ref);
    qc::Loaded l = qc::load(_gdk_quoll_loadjpeg, qc::path(file));
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.w, W);
    EXPECT_EQ(l.h, H);
    EXPECT_EQ(l.transparent, 0);
    EXPECT_EQ(qc::diff(l.rgb, want), "");
}

INSTANTIATE_TEST_SUITE_P(
    Jpeg, JpegVariants,
    ::testing::Values(Case{"h2v2", "-quality 90", "j_rgb.ppm"},
                      Case{"h1v1", "-quality 95 -sample 1x1", "j_rgb.ppm"},
                      Case{"h2v1", "-quality 80 -sample 2x1", "j_rgb.ppm"},
                      Case{"progressive", "-progressive", "j_rgb.ppm"},
                      Case{"restarts", "-restart 1 -optimize", "j_rgb.ppm"},
                      Case{"grey_from_colour", "-grayscale", "j_rgb.ppm"},
                      Case{"grey", "-quality 75", "j_grey.pgm"},
                      Case{"grey_progressive", "-progressive", "j_grey.pgm"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(JpegReader, GreyComesOutWithThreeEqualChannels) {
    make_sources();
    ASSERT_TRUE(qc::sh("cjpeg j_grey.pgm > g.jpg"));
    qc::Loaded l = qc::load(_gdk_quoll_loadjpeg, qc::path("g.jpg"));
    ASSERT_TRUE(l.ok);
    for (size_t i = 0; i < l.rgb.size(); i += 3) {
        ASSERT_EQ(l.rgb[i], l.rgb[i + 1]);
        ASSERT_EQ(l.rgb[i], l.rgb[i + 2]);
    }
}

TEST(JpegReader, CmykFails) {
    make_sources();
    ASSERT_TRUE(qc::sh("convert j_rgb.ppm -colorspace CMYK cmyk.jpg"));
    qc::Bytes f = qc::read_file(qc::path("cmyk.jpg"));
    ASSERT_GT(f.size(), 2u);
    qc::Loaded l = qc::load(_gdk_quoll_loadjpeg, qc::path("cmyk.jpg"));
    EXPECT_FALSE(l.ok);
}

// A fatal libjpeg error prints libjpeg's message and gives NULL.
TEST(JpegReader, HeaderCutShortFailsWithLibjpegsMessage) {
    make_sources();
    ASSERT_TRUE(qc::sh("cjpeg j_rgb.ppm > cut.jpg"));
    qc::Bytes f = qc::read_file(qc::path("cut.jpg"));
    for (size_t n : {0ul, 2ul, 20ul, 100ul}) {
        qc::Loaded l;
        std::string err = qt::capture_stderr(
            [&] { l = qc::load_mem(_gdk_quoll_loadjpeg, qc::Bytes(f.begin(), f.begin() + n)); });
        EXPECT_FALSE(l.ok) << n;
        EXPECT_FALSE(err.empty()) << n;
    }
}

// libjpeg treats data that ends early as a warning and fills the rest; the
// reader gives the image it decoded.
TEST(JpegReader, DataCutShortGivesTheDecodedPart) {
    make_sources();
    ASSERT_TRUE(qc::sh("cjpeg j_rgb.ppm > cut.jpg"));
    qc::Bytes f = qc::read_file(qc::path("cut.jpg"));
    qc::Loaded l;
    std::string err = qt::capture_stderr(
        [&] { l = qc::load_mem(_gdk_quoll_loadjpeg, qc::Bytes(f.begin(), f.end() - 200)); });
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.w, W);
    EXPECT_NE(err.find("Premature end of JPEG file"), std::string::npos) << err;
}

// A progressive file whose last scan repeats thousands of times: refused
// after a bounded number of scans instead of decoding every one.
TEST(JpegReader, EndlessScansAreCapped) {
    make_sources();
    ASSERT_TRUE(qc::sh("cjpeg -progressive j_rgb.ppm > prog.jpg"));
    qc::Bytes f = qc::read_file(qc::path("prog.jpg"));
    // Find the last start-of-scan marker (0xFF 0xDA) and the end marker.
    size_t last_sos = 0;
    for (size_t i = 2; i + 1 < f.size(); i++)
        if (f[i] == 0xFF && f[i + 1] == 0xDA) last_sos = i;
    ASSERT_GT(last_sos, 0u);
    ASSERT_EQ(f[f.size() - 2], 0xFF);
    ASSERT_EQ(f[f.size() - 1], 0xD9);
    qc::Bytes scan(f.begin() + long(last_sos), f.end() - 2);
    auto repeated = [&](int times) {
        qc::Bytes out(f.begin(), f.end() - 2);
        for (int i = 0; i < times; i++) out.insert(out.end(), scan.begin(), scan.end());
        out.push_back(0xFF);
        out.push_back(0xD9);
        return out;
    };
    qc::Loaded some, endless;
    qt::capture_stderr([&] {
        some = qc::load_mem(_gdk_quoll_loadjpeg, repeated(100));
        endless = qc::load_mem(_gdk_quoll_loadjpeg, repeated(5000));
    });
    EXPECT_TRUE(some.ok) << "a hundred repeated scans still decode";
    EXPECT_FALSE(endless.ok);
}

}  // namespace
