/*
 * Builds in memory the broken PNG, JPEG, TIFF and GIF files that the codec readers must refuse.
 * PNG and TIFF bytes are assembled by hand, JPEGs come from cjpeg or convert run in the scratch
 * folder, and GIFs from write_gif or a literal; small helpers then cut, patch or repeat parts of
 * them. bad_files() returns the cases in a fixed order, which the test's own name list has to
 * match. When cjpeg fails, its cases stay in the list with empty data.
 */
#include "badfiles.h"

#include "gifwriter.h"

#include <cstdlib>
#include <zlib.h>

namespace qc {

// Without QUOLL_SOURCE_DIR the path is relative, so the program must then be started from the
// source root.
std::string data_dir() {
    const char *s = std::getenv("QUOLL_SOURCE_DIR");
    return std::string(s ? s : ".") + "/tests/codecs/data";
}

namespace {

// PNG stores integers most significant byte first: 300 becomes 0, 0, 1, 44.
void be32(Bytes &o, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) o.push_back((unsigned char)(v >> s));
}
void le16(Bytes &o, unsigned v) {
    o.push_back((unsigned char)v);
    o.push_back((unsigned char)(v >> 8));
}
void le32(Bytes &o, uint32_t v) {
    for (int s = 0; s < 32; s += 8) o.push_back((unsigned char)(v >> s));
}

Bytes deflate_bytes(const Bytes &raw) {
    // compressBound gives the worst-case size; compress2 then sets n to the length really written,
    // and the buffer shrinks to that.
    uLongf n = compressBound(uLong(raw.size()));
    Bytes out(n);
    compress2(out.data(), &n, raw.data(), uLong(raw.size()), 9);
    out.resize(n);
    return out;
}

Bytes ihdr(uint32_t w, uint32_t h, int depth, int ctype) {
    Bytes d;
    be32(d, w);
    be32(d, h);
    // Depth and colour type, then compression, filter and interlace methods, all 0. With the two
    // sizes this makes the 13 bytes an IHDR must have.
    d.insert(d.end(), {(unsigned char)depth, (unsigned char)ctype, 0, 0, 0});
    return png_chunk("IHDR", d);
}

// An 8-bit RGB PNG of w x h with `rows` rows of data.
Bytes png_rgb(uint32_t w, uint32_t h, uint32_t rows) {
    Bytes f = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes i = ihdr(w, h, 8, 2);
    f.insert(f.end(), i.begin(), i.end());
    Bytes raw;
    for (uint32_t y = 0; y < rows; y++) {
        // Each PNG row starts with a filter byte; 0 means the samples are stored unfiltered.
        raw.push_back(0);
        for (uint32_t x = 0; x < w * 3; x++) raw.push_back((unsigned char)(x * 7 + y));
    }
    Bytes idat = png_chunk("IDAT", deflate_bytes(raw));
    f.insert(f.end(), idat.begin(), idat.end());
    Bytes end = png_chunk("IEND", {});
    f.insert(f.end(), end.begin(), end.end());
    return f;
}

// A baseline TIFF of 8-bit RGB in one strip; `tags` may replace entries.
struct TiffTag {
    // Type 3 is a 16-bit SHORT and type 4 a 32-bit LONG.
    uint16_t tag, type;
    uint32_t count, value;
};
// The strip holds 48 bytes whatever w and h say, so any size other than 4 x 4 makes the directory
// disagree with the data.
Bytes tiff(uint32_t w, uint32_t h, std::vector<TiffTag> override_tags, bool drop_width = false) {
    uint32_t data_size = 3 * 4 * 4;  // a 4 x 4 picture's worth of data
    std::vector<TiffTag> tags = {
        {256, 4, 1, w},   {257, 4, 1, h},  {258, 3, 1, 8},   {259, 3, 1, 1},
        {262, 3, 1, 2},   {273, 4, 1, 0},  {277, 3, 1, 3},   {278, 4, 1, h},
        {279, 4, 1, data_size},
    };
    // Relies on the width (tag 256) being the first entry.
    if (drop_width) tags.erase(tags.begin());
    // An override replaces an entry with the same tag; one whose tag is not in the table has no
    // effect.
    for (const TiffTag &o : override_tags)
        for (TiffTag &t : tags)
            if (t.tag == o.tag) t = o;
    // Entry count, 12 bytes an entry, then the offset of the next directory. Nine entries take 2 +
    // 108 + 4 = 114 bytes, so the strip starts at 8 + 114 = 122.
    uint32_t ifd_size = 2 + 12 * uint32_t(tags.size()) + 4;
    uint32_t data_at = 8 + ifd_size;
    // A strip offset of 0 stands for "right after the directory"; an offset set by an override is
    // kept.
    for (TiffTag &t : tags)
        if (t.tag == 273 && t.value == 0) t.value = data_at;
    Bytes f = {'I', 'I', 42, 0};
    le32(f, 8);
    le16(f, unsigned(tags.size()));
    for (const TiffTag &t : tags) {
        le16(f, t.tag);
        le16(f, t.type);
        le32(f, t.count);
        // A SHORT fills the first two bytes of the four-byte value field, and the rest is padding.
        if (t.type == 3) {
            le16(f, t.value);
            le16(f, 0);
        } else {
            le32(f, t.value);
        }
    }
    le32(f, 0);
    for (uint32_t i = 0; i < data_size; i++) f.push_back((unsigned char)(i * 9));
    return f;
}

// The tool runs inside dir(), so the bare names in the command and path(name) mean the same files.
Bytes jpeg_of(const std::string &args, int w, int h, const std::string &name) {
    write_ppm(path(name + ".ppm"), w, h, pattern(w, h));
    if (!sh("cjpeg " + args + " " + name + ".ppm > " + name + ".jpg")) return {};
    return read_file(path(name + ".jpg"));
}

// Patches the frame header's height and width.
Bytes jpeg_with_size(Bytes j, unsigned w, unsigned h) {
    // After the marker come a two-byte length and one precision byte, so height sits at i + 5 and
    // width at i + 7. 0xC0 starts a baseline frame and 0xC2 a progressive one.
    for (size_t i = 2; i + 9 < j.size(); i++)
        if (j[i] == 0xFF && (j[i + 1] == 0xC0 || j[i + 1] == 0xC2)) {
            j[i + 5] = (unsigned char)(h >> 8), j[i + 6] = (unsigned char)h;
            j[i + 7] = (unsigned char)(w >> 8), j[i + 8] = (unsigned char)w;
            break;
        }
    return j;
}

// Keeps everything but the two-byte end marker, appends the last scan `times` more times, then
// ends the file again. With 1000 that scan occurs 1001 times.
Bytes repeat_last_scan(const Bytes &j, int times) {
    size_t last = 0;
    for (size_t i = 2; i + 1 < j.size(); i++)
        if (j[i] == 0xFF && j[i + 1] == 0xDA) last = i;
    // The search starts at 2, so 0 can only mean that no scan was found.
    if (!last) return {};
    Bytes scan(j.begin() + long(last), j.end() - 2), out(j.begin(), j.end() - 2);
    for (int i = 0; i < times; i++) out.insert(out.end(), scan.begin(), scan.end());
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

using Map = std::vector<std::array<unsigned char, 3>>;

// Every pixel has index 1, which a two-colour map covers and an empty map does not. A width or
// height of 0 gives no pixels.
GifFile gif(int sw, int sh_, Map m, int w, int h, int code_size = 8) {
    GifFrame f;
    f.w = w, f.h = h, f.lzw_code_size = code_size;
    f.pixels.assign(size_t(w) * size_t(h), 1);
    GifFile g{sw, sh_, std::move(m), {f}};
    return g;
}

Bytes cut(Bytes b, size_t n) {
    if (b.size() > n) b.resize(n);
    return b;
}

}  // namespace

Bytes png_chunk(const char *type, const Bytes &data) {
    Bytes c;
    c.reserve(data.size() + 12);  // length, type, data, CRC
    be32(c, uint32_t(data.size()));
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    // The CRC covers the type and the data but not the length, hence the start at byte 4.
    uLong crc = crc32(0, c.data() + 4, uInt(data.size() + 4));
    be32(c, uint32_t(crc));
    return c;
}

void png_fix_crcs(Bytes &png) {
    size_t i = 8;
    while (i + 12 <= png.size()) {
        uint32_t len = uint32_t(png[i]) << 24 | png[i + 1] << 16 | png[i + 2] << 8 | png[i + 3];
        // The loop condition keeps this subtraction from wrapping. A length that runs past the end
        // stops the walk, and the chunks from there on keep their old CRCs.
        if (len > png.size() - i - 12) return;
        uLong crc = crc32(0, png.data() + i + 4, uInt(len + 4));
        for (int k = 0; k < 4; k++) png[i + 8 + len + k] = (unsigned char)(crc >> (24 - 8 * k));
        i += 12 + len;
    }
}

std::vector<BadFile> bad_files() {
    std::vector<BadFile> v;
    Map two = {{{1, 2, 3}}, {{4, 5, 6}}};

    Bytes good_png = png_rgb(40, 30, 30);
    Bytes bad_crc = good_png;
    bad_crc[29] ^= 0x40;  // inside IHDR's CRC
    Bytes bad_deflate = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The chunks are whole and their CRCs right, so the failure has to come from inflating the
    // data.
    for (const Bytes &c : {ihdr(8, 8, 8, 2), png_chunk("IDAT", {0x78, 0x9c, 0xff, 0xff, 0xff, 0x12, 0x34}),
                           png_chunk("IEND", {})})
        bad_deflate.insert(bad_deflate.end(), c.begin(), c.end());
    Bytes bad_ctype = good_png;
    // Offset 25 is 8 signature bytes, 8 of length and type, 8 of sizes and 1 of depth. PNG defines
    // no colour type 5; the CRC is redone so that the reader gets to see it.
    bad_ctype[25] = 5;
    png_fix_crcs(bad_ctype);
    v.push_back({"png_cut_in_header.png", cut(good_png, 30)});
    // The last 40 bytes are IEND (12), the IDAT CRC (4) and 24 bytes of compressed data.
    v.push_back({"png_cut_in_data.png", cut(good_png, good_png.size() - 40)});
    v.push_back({"png_bad_header_crc.png", bad_crc});
    v.push_back({"png_corrupt_deflate.png", bad_deflate});
    v.push_back({"png_short_of_rows.png", png_rgb(40, 30, 12)});
    v.push_back({"png_width_0.png", png_rgb(0, 30, 0)});
    // 30000 x 30000 x 3 is 2700000000 bytes, more than a signed 32-bit int holds.
    v.push_back({"png_beyond_every_buffer.png", png_rgb(30000, 30000, 1)});
    v.push_back({"png_bad_colour_type.png", bad_ctype});

    Bytes j = jpeg_of("-quality 80", 16, 16, "bad_base");
    Bytes jp = jpeg_of("-progressive", 8, 8, "bad_prog");
    write_ppm(path("bad_cmyk.ppm"), 8, 8, pattern(8, 8));
    sh("convert bad_cmyk.ppm -colorspace CMYK bad_cmyk.jpg");
    v.push_back({"jpeg_cut_in_header.jpg", cut(j, 100)});
    v.push_back({"jpeg_cmyk.jpg", read_file(path("bad_cmyk.jpg"))});
    v.push_back({"jpeg_beyond_every_buffer.jpg", jpeg_with_size(j, 65500, 65500)});
    v.push_back({"jpeg_height_0.jpg", jpeg_with_size(j, 16, 0)});
    v.push_back({"jpeg_endless_scans.jpg", repeat_last_scan(jp, 1000)});
    v.push_back({"jpeg_no_frame.jpg", {0xFF, 0xD8, 0xFF, 0xD9}});
    // A size bomb: a small file's frame made to say 20000 x 20000.
    v.push_back({"jpeg_20000_square_data_of_16x16.jpg", jpeg_with_size(j, 20000, 20000)});

    // 30 bytes end inside the second entry: 8 of header, 2 of count, 12 for the first entry and 8
    // of the next.
    v.push_back({"tiff_cut_in_directory.tif", cut(tiff(4, 4, {}), 30)});
    // 65536 x 65536 is 2^32, which wraps to 0 in 32-bit arithmetic.
    v.push_back({"tiff_raster_overflow.tif", tiff(65536, 65536, {})});
    v.push_back({"tiff_width_beyond_int.tif", tiff(0xFFFFFFFFu, 1, {})});
    v.push_back({"tiff_width_0.tif", tiff(0, 4, {})});
    v.push_back({"tiff_no_width.tif", tiff(4, 4, {}, true)});
    v.push_back({"tiff_directory_past_end.tif", {'I', 'I', 42, 0, 0xff, 0xff, 0xff, 0x0f}});
    // Size bombs: a huge image whose strip lies beyond the file, and one
    // whose strip holds a sliver of it.
    v.push_back({"tiff_strip_past_end.tif", tiff(57095, 8453, {{273, 4, 1, 1u << 30}})});
    // The picture needs 4000 x 4000 x 3 = 48000000 bytes and the strip has 48.
    v.push_back({"tiff_strip_too_small.tif", tiff(4000, 4000, {})});

    // GIF codes are at most 12 bits wide, but a code size of 12 would make them start at 13.
    GifFile bad_lzw = gif(4, 4, two, 4, 4, 12);
    v.push_back({"gif_no_colour_map.gif", write_gif(gif(4, 4, {}, 4, 4))});
    v.push_back({"gif_frame_height_0.gif", write_gif(gif(4, 4, two, 4, 0))});
    v.push_back({"gif_frame_width_0.gif", write_gif(gif(4, 4, two, 0, 4))});
    v.push_back({"gif_bad_lzw_code_size.gif", write_gif(bad_lzw)});
    v.push_back({"gif_no_image.gif", write_gif(GifFile{4, 4, two, {}})});
    v.push_back({"gif_cut_in_screen.gif", cut(write_gif(gif(4, 4, two, 4, 4)), 9)});
    // 19 bytes are the signature (6), the screen descriptor (7) and the two-colour map (6).
    v.push_back({"gif_cut_before_image.gif", cut(write_gif(gif(4, 4, two, 4, 4)), 19)});
    v.push_back({"gif_cut_in_descriptor.gif", cut(write_gif(gif(4, 4, two, 4, 4)), 24)});
    // A size bomb: 20000 x 20000 pixels in 34 bytes (the data ends at once).
    v.push_back({"gif_20000_square_in_34_bytes.gif",
                 {'G', 'I', 'F', '8', '9', 'a', 0x20, 0x4E, 0x20, 0x4E, 0x80, 0, 0, 0, 0, 0, 255, 255,
                  255, 0x2C, 0, 0, 0, 0, 0x20, 0x4E, 0x20, 0x4E, 0, 2, 1, 0x44, 0, 0x3B}});
    return v;
}

}  // namespace qc
