// TAV files: the magic line, one entry line per image, the pixels right behind
// it; names after the last ';'; appends that never lose what was there.
#include "save_support.h"

namespace {

// Compares TAV output byte for byte with text put together here, then loads saved files back
// through the library. Each test makes an image in memory and a scratch folder, calls the save or
// append function, and reads the whole file or lists the folder. The entry helper rebuilds what
// one image should add to a file: a text line with byte count, name, size, shape colour and
// borders, then raw pixels. Tests that expect a save to work start the context first, because
// without it these functions return 0.
std::string entry(const GdkQuollImage *im, const std::string &name) {
    char line[512];
    std::snprintf(line, sizeof line, "IMAGE %d %s %d %d %d %d %d %d %d %d %d\n",
                  im->rgb_width * im->rgb_height * 3, name.c_str(), im->rgb_width, im->rgb_height,
                  im->shape_color.r, im->shape_color.g, im->shape_color.b, im->border.left,
                  im->border.right, im->border.top, im->border.bottom);
    return line + st::rgb_of(im);
}

TEST(Tav, NamesAfterTheLastSemicolon) {
    st::context();
    auto im = st::make_image(2, 1, st::pattern);
    std::string dir = st::fresh_dir("tav");
    const struct {
        const char *arg, *path, *name;
    } cases[] = {
        {"/out.tav;logo", "/out.tav", "logo"},
        {"/out2.tav", "/out2.tav", "default"},
        {"/out3.tav;", "/out3.tav", "default"},
        {"/a;b.tav;icon", "/a;b.tav", "icon"},
    };
    for (auto c : cases) {
        ASSERT_EQ(gdk_quoll_save_image_to_tav(im.get(), (dir + c.arg).c_str()), 1) << c.arg;
        // The text is spelled out here instead of built by entry(), so this test also pins the
        // line format itself: 2 x 1 pixels give 6 bytes, and an unset shape colour is written as
        // three times -1.
        EXPECT_EQ(st::read_file(dir + c.path), "TAV 1\nIMAGE 6 " + std::string(c.name) +
                                                   " 2 1 -1 -1 -1 0 0 0 0\n" + st::rgb_of(im.get()))
            << c.arg;
    }
    // The listing shows that the name never ends up in a file name and that "a;b.tav" was split at
    // its second semicolon, not its first.
    EXPECT_EQ(st::list_dir(dir), (std::vector<std::string>{"a;b.tav", "out.tav", "out2.tav", "out3.tav"}));
}

TEST(Tav, AppendsBehindThePreviousEntry) {
    st::context();
    auto a = st::make_image(3, 2, st::pattern);
    a->shape_color = {255, 0, 255, 0};
    a->border = {1, 2, 0, 1};
    auto b = st::make_image(1, 1, [](int, int) { return qt::Rgb{255, 0, 255}; });
    b->border = {0, 0, 7, 0};
    auto c = st::make_image(4, 1, st::pattern);
    std::string path = st::fresh_dir("tav") + "/multi.tav";
    ASSERT_EQ(gdk_quoll_save_image_to_tav(a.get(), (path + ";first").c_str()), 1);
    ASSERT_EQ(gdk_quoll_add_image_to_tav(b.get(), (path + ";second").c_str()), 1);
    // With no semicolon an append falls back to the name "default", just as a save does.
    ASSERT_EQ(gdk_quoll_add_image_to_tav(c.get(), path.c_str()), 1);
    ASSERT_EQ(gdk_quoll_add_image_to_tav(a.get(), (path + ";again").c_str()), 1);
    // Nothing separates an entry's last pixel byte from the next IMAGE line, so a reader has to
    // trust the byte count. The second entry, for instance, reads "IMAGE 3 second 1 1 -1 -1 -1 0 0
    // 7 0", followed by three bytes.
    EXPECT_EQ(st::read_file(path), "TAV 1\n" + entry(a.get(), "first") + entry(b.get(), "second") +
                                       entry(c.get(), "default") + entry(a.get(), "again"));
}

TEST(Tav, AppendToAMissingOrEmptyFileStartsWithTheMagicLine) {
    st::context();
    auto im = st::make_image(2, 2, st::pattern);
    std::string dir = st::fresh_dir("tav");
    st::write_file(dir + "/empty.tav", "");
    for (const char *name : {"/missing.tav", "/empty.tav"}) {
        ASSERT_EQ(gdk_quoll_add_image_to_tav(im.get(), (dir + name + ";x").c_str()), 1) << name;
        EXPECT_EQ(st::read_file(dir + name), "TAV 1\n" + entry(im.get(), "x")) << name;
    }
}

TEST(Tav, RefusesWhatCouldNotBeReadBack) {
    st::context();
    auto im = st::make_image(2, 2, st::pattern);
    std::string dir = st::fresh_dir("tav");
    // White space in a name would shift the fields of the space-separated entry line or end it
    // early. The last argument leaves the folder itself as the path, which cannot be written as a
    // file.
    for (const char *arg : {"/a.tav;two words", "/a.tav;tab\there", "/a.tav;line\nbreak", ";name"}) {
        EXPECT_EQ(gdk_quoll_save_image_to_tav(im.get(), (dir + arg).c_str()), 0) << arg;
        EXPECT_EQ(gdk_quoll_add_image_to_tav(im.get(), (dir + arg).c_str()), 0) << arg;
    }
    // Here nothing stands before the semicolon, so the path is empty.
    EXPECT_EQ(gdk_quoll_save_image_to_tav(im.get(), ";name"), 0);
    // The argument, path and name together, holds at most 4095 characters.
    std::string base = dir + "/long.tav;";
    // The name is padded until path, semicolon and name make exactly 4095 characters; one more
    // must be refused.
    std::string fits = base + std::string(4095 - base.size(), 'n');
    ASSERT_EQ(gdk_quoll_save_image_to_tav(im.get(), fits.c_str()), 1);
    // Six characters of magic line and eleven of "IMAGE 12 nn" make 17; the 12 is 2 x 2 pixels of
    // 3 bytes.
    EXPECT_EQ(st::read_file(dir + "/long.tav").substr(0, 17), "TAV 1\nIMAGE 12 nn");
    std::string too_long = fits + "n";
    // The accepted file has to go, or the empty folder demanded at the end would not prove that
    // the refused calls created nothing.
    unlink((dir + "/long.tav").c_str());
    EXPECT_EQ(gdk_quoll_save_image_to_tav(im.get(), too_long.c_str()), 0);
    EXPECT_EQ(gdk_quoll_add_image_to_tav(im.get(), too_long.c_str()), 0);
    EXPECT_TRUE(st::list_dir(dir).empty());
}

TEST(Tav, NothingBeforeStartUp) {
    // The body needs a process in which the context was never started, which its first assertion
    // checks.
    QT_IN_CHILD({
        ASSERT_EQ(_gdk_quoll_data, nullptr);
        auto im = st::make_image(2, 2, st::pattern);
        std::string dir = st::fresh_dir("nostart");
        EXPECT_EQ(gdk_quoll_save_image_to_tav(im.get(), (dir + "/a.tav").c_str()), 0);
        EXPECT_EQ(gdk_quoll_add_image_to_tav(im.get(), (dir + "/a.tav").c_str()), 0);
        EXPECT_EQ(gdk_quoll_save_image_to_ppm(im.get(), (dir + "/a.ppm").c_str()), 0);
        EXPECT_TRUE(st::list_dir(dir).empty());
        // The slot writer needs no context.
        EXPECT_EQ(_gdk_quoll_saveppm(im.get(), (dir + "/b.ppm").c_str(), nullptr), 1);
    });
}

TEST(Tav, LoadsBackWithShapeColourAndBorder) {
    st::context();
    auto im = st::make_image(5, 4, st::pattern);
    im->shape_color = {255, 0, 255, 0};
    im->border = {1, 2, 3, 0};
    std::string dir = st::fresh_dir("tavload");
    ASSERT_EQ(gdk_quoll_save_image_to_tav(im.get(), (dir + "/saved.tav;one").c_str()), 1);
    // Appending to a file that does not exist must give something as loadable as a plain save.
    ASSERT_EQ(gdk_quoll_add_image_to_tav(im.get(), (dir + "/added.tav;one").c_str()), 1);
    for (const char *name : {"/saved.tav", "/added.tav"}) {
        // The image cache is off by default, so the record is the test's alone.
        st::Image back(gdk_quoll_load_image((dir + name).c_str()));
        // Stop here on a failed load, since the checks below read through the pointer.
        ASSERT_NE(back, nullptr) << name;
        EXPECT_EQ(back->rgb_width, 5);
        EXPECT_EQ(back->rgb_height, 4);
        EXPECT_EQ(st::rgb_of(back.get()), st::rgb_of(im.get())) << name;
        EXPECT_EQ(back->shape_color.r, 255);
        EXPECT_EQ(back->shape_color.g, 0);
        EXPECT_EQ(back->shape_color.b, 255);
        EXPECT_EQ(back->border.left, 1);
        EXPECT_EQ(back->border.right, 2);
        EXPECT_EQ(back->border.top, 3);
        EXPECT_EQ(back->border.bottom, 0);
    }
}

}  // namespace
