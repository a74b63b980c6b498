// Damaged and hostile files: every named case gives NULL from its reader, the
// stored copies too, and cut or bit-flipped versions of good files never
// break any reader (the AddressSanitizer build watches for the rest).
#include "quoll_test.h"

#include "badfiles.h"
#include "gifwriter.h"

#include <dirent.h>
#include <zlib.h>

namespace {

// A name without a dot comes back whole, since npos + 1 is 0.
std::string ext(const std::string &name) { return name.substr(name.rfind('.') + 1); }

// Every reader for the format of `name`; true when all of them gave NULL.
bool all_fail(const std::string &name, const qc::Bytes &data) {
    // The readers want an open file or a file name, so the bytes go to the scratch folder first.
    std::string file = qc::path("bad_" + name);
    qc::write_file(file, data);
    std::string e = ext(name);
    // The &= below does not short-circuit, so every reader for the format runs even after one has
    // wrongly accepted the file.
    bool failed = true;
    qt::capture_stderr([&] {
        if (e == "png") {
            failed &= !qc::load(_gdk_quoll_loadpng, file).ok;
            // PNG has three ways in: a stream, a block of memory and a file name. All of them must
            // refuse the data.
            GdkQuollImage *a = _gdk_quoll_inlined_png_to_image(data.data(), int(data.size()));
            GdkQuollImage *b = _gdk_quoll_load_alpha_png(file.c_str());
            failed &= !a && !b;
            qc::free_image(a);
            qc::free_image(b);
        } else if (e == "jpg") {
            failed &= !qc::load(_gdk_quoll_loadjpeg, file).ok;
        } else if (e == "tif") {
            failed &= !qc::load_tiff(file).ok;
        } else if (e == "gif") {
            failed &= !qc::load(_gdk_quoll_loadgif, file).ok;
        } else {
            ADD_FAILURE() << "no reader for " << name;
        }
    });
    return failed;
}

// One test for each name, so a failure report says which file was accepted.
class ShouldFail : public ::testing::TestWithParam<std::string> {};

TEST_P(ShouldFail, GivesNull) {
    // The whole list is built again for each name, tools included, and only the matching entry is
    // used.
    for (const qc::BadFile &b : qc::bad_files()) {
        if (b.name != GetParam()) continue;
        // Empty data would be refused by any reader and the test would pass for the wrong reason,
        // so a missing fixture is an error of its own.
        ASSERT_FALSE(b.data.empty()) << "fixture not made";
        EXPECT_TRUE(all_fail(b.name, b.data));
        // QUOLL_WRITE_BAD_DIR=DIR refreshes the stored copies.
        if (const char *d = std::getenv("QUOLL_WRITE_BAD_DIR")) qc::write_file(std::string(d) + "/" + b.name, b.data);
        return;
    }
    // Reached only when bad_files() has no entry of this name.
    FAIL() << "no case " << GetParam();
}

// Keep the order of bad_files(): NamesEveryCase compares the two lists element by element, so a
// new case has to be added at the same place in both.
std::vector<std::string> case_names() {
    // The names only (the data needs the tools, so it is made inside the test).
    return {"png_cut_in_header.png", "png_cut_in_data.png", "png_bad_header_crc.png",
            "png_corrupt_deflate.png", "png_short_of_rows.png", "png_width_0.png",
            "png_beyond_every_buffer.png", "png_bad_colour_type.png", "jpeg_cut_in_header.jpg",
            "jpeg_cmyk.jpg", "jpeg_beyond_every_buffer.jpg", "jpeg_height_0.jpg",
            "jpeg_endless_scans.jpg", "jpeg_no_frame.jpg", "jpeg_20000_square_data_of_16x16.jpg", "tiff_cut_in_directory.tif",
            "tiff_raster_overflow.tif", "tiff_width_beyond_int.tif", "tiff_width_0.tif",
            "tiff_no_width.tif", "tiff_directory_past_end.tif", "tiff_strip_past_end.tif",
            "tiff_strip_too_small.tif", "gif_no_colour_map.gif",
            "gif_frame_height_0.gif", "gif_frame_width_0.gif", "gif_bad_lzw_code_size.gif",
            "gif_no_image.gif", "gif_cut_in_screen.gif", "gif_cut_before_image.gif",
            "gif_cut_in_descriptor.gif", "gif_20000_square_in_34_bytes.gif"};
}

// GoogleTest accepts only letters, digits and underscores here, so png_width_0.png becomes
// png_width_0_png. Two names must not turn into the same one, as test names have to be unique.
INSTANTIATE_TEST_SUITE_P(Codecs, ShouldFail, ::testing::ValuesIn(case_names()), [](const auto &info) {
    std::string n = info.param;
    for (char &c : n)
        if (!std::isalnum((unsigned char)c)) c = '_';
    return n;
});

TEST(ShouldFailList, NamesEveryCase) {
    std::vector<std::string> names;
    for (const qc::BadFile &b : qc::bad_files()) names.push_back(b.name);
    EXPECT_EQ(names, case_names());
}

// Works from what is in the folder, not from the name list, so a file dropped in there is tested
// without a code change, as long as its extension is known to all_fail.
TEST(StoredShouldFail, EveryStoredFileFails) {
    DIR *d = opendir(qc::data_dir().c_str());
    ASSERT_NE(d, nullptr) << qc::data_dir();
    int n = 0;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        // The dot test also skips the "." and ".." entries.
        if (name[0] == '.' || name == "README") continue;
        n++;
        EXPECT_TRUE(all_fail(name, qc::read_file(qc::data_dir() + "/" + name))) << name;
    }
    closedir(d);
    // More files than named cases are fine; fewer means that stored copies are missing, and an
    // empty folder cannot pass.
    EXPECT_GE(n, int(case_names().size()));
}

// A decompression bomb in a text chunk is never inflated: the image loads.
TEST(PngRobustness, HugeCompressedTextChunkIsSkipped) {
    // A zTXt chunk holds a keyword, a zero byte, the compression method (0 for deflate) and then
    // the compressed text.
    qc::Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    // 64 MiB of one letter, which deflate packs into roughly a thousandth of that.
    qc::Bytes zeros(64u << 20, 'a');
    uLongf n = compressBound(uLong(zeros.size()));
    qc::Bytes z(n);
    compress2(z.data(), &n, zeros.data(), uLong(zeros.size()), 9);
    z.resize(n);
    text.insert(text.end(), z.begin(), z.end());
    qc::write_ppm(qc::path("zt.ppm"), 5, 4, qc::pattern(5, 4));
    ASSERT_TRUE(qc::sh("pnmtopng zt.ppm > zt.png"));
    // The new chunk goes in at offset 33: 8 signature bytes plus the 25 of IHDR (12 of framing and
    // 13 of data). PNG requires IHDR to stay first.
    qc::Bytes png = qc::read_file(qc::path("zt.png"));
    qc::Bytes chunk = qc::png_chunk("zTXt", text);
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // after IHDR
    qc::Loaded l = qc::load_mem(_gdk_quoll_loadpng, png);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.w, 5);
}

// The stream readers need no seeking (standard input may be a pipe); TIFF
// does, and fails cleanly on one.
TEST(Streams, ReadersWorkOnAPipe) {
    qc::write_ppm(qc::path("pipe.ppm"), 9, 7, qc::pattern(9, 7));
    ASSERT_TRUE(qc::sh("pnmtopng pipe.ppm > pipe.png && cjpeg pipe.ppm > pipe.jpg && "
                       "convert pipe.ppm pipe.gif && convert pipe.ppm pipe.tif"));
    // A null reader marks the TIFF case, whose loader also takes the file name and is expected to
    // fail here.
    struct {
        const char *file;
        GdkQuollLoader reader;
    } cases[] = {{"pipe.png", _gdk_quoll_loadpng}, {"pipe.jpg", _gdk_quoll_loadjpeg},
                 {"pipe.gif", _gdk_quoll_loadgif}, {"pipe.tif", nullptr}};
    for (const auto &c : cases) {
        // popen gives a stream on a pipe, where seeking fails, unlike in the other tests.
        FILE *p = popen(("cat '" + qc::path(c.file) + "'").c_str(), "r");
        ASSERT_NE(p, nullptr);
        int w = 0, h = 0, t = -1;
        unsigned char *rgb = c.reader ? c.reader(p, &w, &h, &t)
                                      : _gdk_quoll_loadtiff(p, c.file, &w, &h, &t);
        if (c.reader) {
            ASSERT_NE(rgb, nullptr) << c.file;
            // The same reader on the ordinary file gives the reference, so this checks that the
            // source makes no difference, not that the colours are right.
            qc::Loaded ref = qc::load(c.reader, qc::path(c.file));
            EXPECT_EQ(qc::diff(qc::Bytes(rgb, rgb + 9 * 7 * 3), ref.rgb), "") << c.file;
        } else {
            EXPECT_EQ(rgb, nullptr);
        }
        std::free(rgb);
        // Reads what the reader left over so that cat can finish; otherwise closing the pipe could
        // kill it with SIGPIPE.
        while (std::fgetc(p) != EOF) {
        }
        pclose(p);
    }
}

// Good files of every reader, cut at many lengths and with single bits
// flipped (PNG also with its CRCs made right again), through every reader.
TEST(Robustness, CutAndFlippedFilesNeverBreakAReader) {
    qc::write_ppm(qc::path("rb.ppm"), 19, 13, qc::pattern(19, 13));
    qc::Bytes a(19 * 13);
    // Steps of 41 put alpha on both sides of the 128 threshold: pixel 3 gets 123 and pixel 4 gets
    // 164.
    for (size_t i = 0; i < a.size(); i++) a[i] = (unsigned char)(i * 41);
    qc::write_pgm(qc::path("rb_a.pgm"), 19, 13, a);
    const char *make[] = {
        "pnmtopng rb.ppm > rb1.png",
        "pnmtopng -interlace -alpha=rb_a.pgm rb.ppm > rb2.png",
        "convert rb.ppm -colors 8 -type palette -transparent 'rgb(255,0,255)' rb3.png",
        "cjpeg rb.ppm > rb1.jpg",
        "cjpeg -progressive -sample 2x1 rb.ppm > rb2.jpg",
        "convert rb.ppm -compress lzw rb1.tif",
        "convert rb.ppm rb_a.pgm -alpha off -compose CopyOpacity -composite rb2.tif",
        "convert rb.ppm -interlace GIF -transparent 'rgb(255,0,255)' rb1.gif",
    };
    // These are the outputs of the commands above; a new command needs its file name here too.
    std::vector<std::string> files = {"rb1.png", "rb2.png", "rb3.png", "rb1.jpg",
                                      "rb2.jpg", "rb1.tif", "rb2.tif", "rb1.gif"};
    for (const char *m : make) ASSERT_TRUE(qc::sh(m));
    // Feeds the bytes to every reader whatever their format. A damaged file may still load, so the
    // only demand on a success is a positive size.
    auto every_reader = [](const qc::Bytes &b) {
        for (GdkQuollLoader r : {_gdk_quoll_loadpng, _gdk_quoll_loadjpeg, _gdk_quoll_loadgif}) {
            qc::Loaded l = qc::load_mem(r, b);
            if (l.ok) {
                EXPECT_GT(l.w, 0);
                EXPECT_GT(l.h, 0);
            }
        }
        // The TIFF and alpha PNG loaders need a named file, so each variant overwrites this one.
        qc::write_file(qc::path("rb_variant"), b);
        qc::load_tiff(qc::path("rb_variant"));
        qc::free_image(_gdk_quoll_inlined_png_to_image(b.data(), int(b.size())));
        qc::free_image(_gdk_quoll_load_alpha_png(qc::path("rb_variant").c_str()));
    };
    qt::capture_stderr([&] {
        for (const std::string &f : files) {
            qc::Bytes good = qc::read_file(qc::path(f));
            ASSERT_GT(good.size(), 16u) << f;
            // The step gives at most 60 cuts a file, starting with an empty one. A file of 600
            // bytes is cut at 0, 11, 22 and so on up to 594.
            for (size_t n = 0; n < good.size(); n += 1 + good.size() / 60)
                every_reader(qc::Bytes(good.begin(), good.begin() + long(n)));
            // The fixed seed makes every run flip the same bits, so a failure can be repeated.
            unsigned seed = 12345;
            for (int k = 0; k < 80; k++) {
                qc::Bytes b = good;
                seed = seed * 1103515245u + 12345u;
                // Skips the lowest bits, which repeat after short periods in this kind of
                // generator.
                size_t at = (seed >> 8) % b.size();
                // % binds tighter than <<, so the top four bits of the seed pick a bit from 0 to 7
                // and exactly one bit changes.
                b[at] ^= (unsigned char)(1u << (seed >> 28) % 8);
                // Every second PNG variant gets right CRCs again, so that both the CRC check and
                // the decoding behind it are exercised.
                if (f.ends_with(".png") && k % 2) qc::png_fix_crcs(b);
                every_reader(b);
            }
        }
    });
}

}  // namespace
