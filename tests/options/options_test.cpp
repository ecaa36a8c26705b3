// The command line: which command each argument list asks for, and what a
// list that cannot be understood is told.
#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Lays the arguments out as main receives them: program name first, one writable char* per
// argument, a null at the end. {"-x"} becomes "flarewake", "-x", null with a count of 2. The
// strings and the pointer array are static, so a pointer into them that the returned Options may
// hold outlives this function, but only until the next call to parse.
Options parse(std::vector<std::string> arguments) {
    static std::vector<std::string> kept;
    // This replaces the previous call's strings, so a test must finish reading text from one
    // result before it parses again.
    kept = std::move(arguments);
    // The name goes in before any address is taken below, because inserting at the front moves
    // every string and may reallocate the vector.
    kept.insert(kept.begin(), "flarewake");
    static std::vector<char*> argv;
    // The array persists between calls; without this the previous call's pointers would still come
    // first.
    argv.clear();
    for (std::string& argument : kept) {
        // From here on kept must not change: a short string can hold its characters inside the
        // string object, so moving the object would leave this pointer dangling.
        argv.push_back(argument.data());
    }
    // C and C++ promise main a null at argv[argc]. It is not part of the count passed below, which
    // comes from kept.
    argv.push_back(nullptr);
    return options_parse(static_cast<int>(kept.size()), argv.data());
}

// Runs every row through parse and compares the command; a usage error must also name the right
// argument and give a problem.
TEST(Options, EachArgumentListAsksForOneCommand) {
    struct Case {
        std::vector<std::string> arguments;
        Command command;
        // Null in a usage error row stands for the row's own last argument, which suits a value
        // built at run time such as the 101-character name. In the other rows it is not looked at.
        const char* argument;  // the one a usage error names
    };
    // The rows show which argument is blamed. A bad value is named itself ("641x480"), while an
    // option that lacks its value, is repeated or does not fit the command is named instead. "-y"
    // is reported under its long form, "--overwrite". Limits are tried from both sides where it
    // matters: a pass rate of 1000 is accepted and 1001 refused, and a --size is refused without a
    // render, recording or virtual camera to apply it to.
    const Case cases[] = {
        {{}, Command::window, nullptr},
        {{"--help"}, Command::help, nullptr},
        {{"-h"}, Command::help, nullptr},
        {{"--version"}, Command::version, nullptr},
        {{"--list-cameras"}, Command::list_cameras, nullptr},
        {{"--render", "in.mp4", "out.webm"}, Command::render, nullptr},
        {{"--render", "in.mp4", "out.webm", "--size", "1280x960"}, Command::render, nullptr},
        {{"--size", "640x480", "--render", "in.mp4", "out.webm"}, Command::render, nullptr},
        {{"--record", "trail.webm"}, Command::window, nullptr},
        {{"--output", "v4l2sink device=/dev/video10"}, Command::window, nullptr},
        {{"--record", "t.mp4", "--output", "autovideosink", "--size", "640x480"},
         Command::window,
         nullptr},
        {{"--virtual-camera"}, Command::window, nullptr},
        {{"--virtual-camera", "Desk light"}, Command::window, nullptr},
        {{"--virtual-camera", "--record", "a.webm"}, Command::window, nullptr},
        {{"--virtual-camera", "--size", "640x480"}, Command::window, nullptr},
        {{"--virtual-camera", ""}, Command::usage_error, ""},
        {{"--virtual-camera", std::string(101, 'x')}, Command::usage_error, nullptr},
        {{"--virtual-camera", "a", "b"}, Command::usage_error, "b"},
        {{"--virtual-camera", "a", "--virtual-camera"}, Command::usage_error, "--virtual-camera"},
        {{"--render", "a", "b", "--virtual-camera"}, Command::usage_error, "--virtual-camera"},
        {{"--frobnicate"}, Command::usage_error, "--frobnicate"},
        {{"-x"}, Command::usage_error, "-x"},
        {{"clip.webm"}, Command::usage_error, "clip.webm"},
        {{"--help", "--bogus"}, Command::usage_error, "--bogus"},
        {{"--help", "--version"}, Command::usage_error, "--version"},
        {{"--list-cameras", "--record", "a.webm"}, Command::usage_error, "--record"},
        {{"--render", "in.mp4", "out.webm", "--help"}, Command::usage_error, "--render"},
        {{"--HELP"}, Command::usage_error, "--HELP"},
        {{""}, Command::usage_error, ""},
        {{"--render"}, Command::usage_error, "--render"},
        {{"--render", "in.mp4"}, Command::usage_error, "--render"},
        {{"--render", "a", "b", "extra"}, Command::usage_error, "extra"},
        {{"--render", "a", "b", "--record", "c.webm"}, Command::usage_error, "--record"},
        {{"--render", "a", "b", "--output", "fakesink"}, Command::usage_error, "--output"},
        {{"--record"}, Command::usage_error, "--record"},
        {{"--record", "a.webm", "--record", "b.webm"}, Command::usage_error, "--record"},
        {{"--output"}, Command::usage_error, "--output"},
        {{"--size", "640x480"}, Command::usage_error, "--size"},
        {{"--output", "fakesink", "--size", "640x480"}, Command::usage_error, "--size"},
        {{"--record", "a.webm", "--size", "640"}, Command::usage_error, "640"},
        {{"--record", "a.webm", "--size", "641x480"}, Command::usage_error, "641x480"},
        {{"--record", "a.webm", "--size", "0x480"}, Command::usage_error, "0x480"},
        {{"--record", "a.webm", "--size", "-640x480"}, Command::usage_error, "-640x480"},
        {{"--record", "a.webm", "--size", "640x480x2"}, Command::usage_error, "640x480x2"},
        {{"--record", "a.webm", "--size", "7682x480"}, Command::usage_error, "7682x480"},
        {{"--record", "a.webm", "--size", "640X480"}, Command::usage_error, "640X480"},
        {{"--render", "a", "b", "--pass-rate", "0"}, Command::render, nullptr},
        {{"--render", "a", "b", "--pass-rate", "1000"}, Command::render, nullptr},
        {{"--render", "a", "b", "--pass-rate", "1001"}, Command::usage_error, "1001"},
        {{"--render", "a", "b", "--pass-rate", "-1"}, Command::usage_error, "-1"},
        {{"--render", "a", "b", "--pass-rate", "60fps"}, Command::usage_error, "60fps"},
        {{"--render", "a", "b", "--pass-rate", ""}, Command::usage_error, ""},
        {{"--render", "a", "b", "--pass-rate"}, Command::usage_error, "--pass-rate"},
        {{"--record", "a.webm", "--pass-rate", "30"}, Command::usage_error, "--pass-rate"},
        {{"--pass-rate", "30"}, Command::usage_error, "--pass-rate"},
        {{"--render", "a", "b", "--overwrite"}, Command::render, nullptr},
        {{"-y", "--record", "a.webm"}, Command::window, nullptr},
        {{"--overwrite"}, Command::usage_error, "--overwrite"},
        {{"--output", "fakesink", "-y"}, Command::usage_error, "--overwrite"},
        {{"--render", "a", "b", "-y", "--overwrite"}, Command::usage_error, "--overwrite"},
        {{"--trail", "1.5", "--colour", "fire", "--mirror", "off"}, Command::window, nullptr},
        {{"--render", "a", "b", "--zoom", "1", "--background", "picture"},
         Command::render,
         nullptr},
        {{"--record", "a.webm", "--sensitivity", "200", "--motion", "0"}, Command::window, nullptr},
        {{"--trail", "0.05"}, Command::usage_error, "0.05"},
        {{"--trail", "6.5"}, Command::usage_error, "6.5"},
        {{"--trail", "2s"}, Command::usage_error, "2s"},
        {{"--trail", "nan"}, Command::usage_error, "nan"},
        {{"--trail"}, Command::usage_error, "--trail"},
        {{"--sensitivity", "256"}, Command::usage_error, "256"},
        {{"--motion", "-1"}, Command::usage_error, "-1"},
        {{"--colour", "blue"}, Command::usage_error, "blue"},
        {{"--colour", "Fire"}, Command::usage_error, "Fire"},
        {{"--mirror", "yes"}, Command::usage_error, "yes"},
        {{"--zoom", "0.9"}, Command::usage_error, "0.9"},
        {{"--zoom", "2.81"}, Command::usage_error, "2.81"},
        {{"--zoom", "0"}, Command::usage_error, "0"},
        {{"--background", "camera"}, Command::usage_error, "camera"},
        {{"--background-strength", "101"}, Command::usage_error, "101"},
        {{"--background-strength", "50.5"}, Command::usage_error, "50.5"},
        {{"--colour", "ice", "--colour", "fire"}, Command::usage_error, "--colour"},
        {{"--help", "--trail", "1"}, Command::usage_error, "--trail"},
        {{"--render", "a", "b", "--no-audio"}, Command::render, nullptr},
        {{"--no-audio", "--render", "a", "b"}, Command::render, nullptr},
        {{"--record", "a.webm", "--no-audio"}, Command::usage_error, "--no-audio"},
        {{"--render", "a", "b", "--no-audio", "--no-audio"}, Command::usage_error, "--no-audio"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments) {
            // The quotes keep an empty argument visible: {"--virtual-camera", ""} is shown as
            // '--virtual-camera' ''.
            shown += "'" + a + "' ";
        }
        // The trace lasts for one turn of the loop, so a failure is printed with the arguments of
        // its own row.
        SCOPED_TRACE(shown);
        // parse takes its vector by value, so the row stays intact for the comparison with its
        // last argument below.
        const Options options = parse(c.arguments);
        EXPECT_EQ(options.command, c.command);
        if (c.command == Command::usage_error) {
            // An ASSERT returns from the test body, so a null here skips the remaining rows too; a
            // failed EXPECT lets them run.
            ASSERT_NE(options.argument, nullptr);
            // null: the last argument
            EXPECT_STREQ(options.argument, c.argument ? c.argument : c.arguments.back().c_str());
            // Only the presence of a problem text is checked, so its wording can change without
            // touching this table.
            ASSERT_NE(options.problem, nullptr);
        }
    }
}

// What each command carries on to the program: the files, the sink and the
// size, as given.
TEST(Options, CommandsCarryTheirValues) {
    // The file names are compared before the next parse replaces the strings behind them. The
    // numbers, flags and null pointers of this result can still be read further down.
    const Options render = parse({"--render", "in.mp4", "out.webm", "--size", "1280x960"});
    EXPECT_STREQ(render.render_input, "in.mp4");
    EXPECT_STREQ(render.render_output, "out.webm");
    EXPECT_EQ(render.width, 1280);
    EXPECT_EQ(render.height, 960);
    EXPECT_EQ(render.record_path, nullptr);

    // A sink description with a space in it is one argument, as a shell would pass it when quoted.
    const Options window = parse({"--output", "fakesink sync=false", "--record", "t.mkv"});
    EXPECT_STREQ(window.output_sink, "fakesink sync=false");
    EXPECT_STREQ(window.record_path, "t.mkv");
    // Without --size the width stays 0, which tells "not given" apart from any accepted size,
    // since the table refuses "0x480".
    EXPECT_EQ(window.width, 0);
    EXPECT_EQ(window.render_input, nullptr);

    // The render's passes follow a 60 Hz window unless told otherwise.
    EXPECT_EQ(render.pass_rate, 60);
    EXPECT_EQ(parse({"--render", "a", "b", "--pass-rate", "25"}).pass_rate, 25);
    // Zero is a value in its own right and must not fall back to the default of 60. The option
    // also comes before --render here, so the check that it belongs to a render cannot depend on
    // order.
    EXPECT_EQ(parse({"--pass-rate", "0", "--render", "a", "b"}).pass_rate, 0);
    // The render keeps the sound unless told otherwise.
    EXPECT_FALSE(render.no_audio);
    EXPECT_TRUE(parse({"--render", "a", "b", "--no-audio"}).no_audio);

    // An existing file is replaced only when asked.
    EXPECT_FALSE(render.overwrite);
    EXPECT_TRUE(parse({"--render", "a", "b", "-y"}).overwrite);
    EXPECT_TRUE(parse({"--overwrite", "--record", "t.mkv"}).overwrite);

    // The camera's name, the default one when it is left out.
    EXPECT_EQ(window.virtual_camera, nullptr);
    EXPECT_STREQ(parse({"--virtual-camera", "Desk light"}).virtual_camera, "Desk light");
    // The name is optional, so an option that follows must not be taken for it: "--size" is still
    // read as an option, the name falls back to the default and the width becomes 640.
    const Options camera = parse({"--virtual-camera", "--size", "640x480"});
    EXPECT_STREQ(camera.virtual_camera, "Flarewake");
    EXPECT_EQ(camera.width, 640);
    // 100 characters is the longest name accepted; the table above refuses 101.
    EXPECT_STREQ(parse({"--virtual-camera", std::string(100, 'x')}).virtual_camera,
                 std::string(100, 'x').c_str());

    // Both limits are inclusive: 7680 is accepted here, while the table refuses 7682. The sizes
    // are written out as text, so a change to the constants has to be made here as well.
    const Options largest = parse({"--record", "t.mkv", "--size", "7680x4320"});
    EXPECT_EQ(largest.width, OPTIONS_MAX_WIDTH);
    EXPECT_EQ(largest.height, OPTIONS_MAX_HEIGHT);
}

// The controls carry the values given, over the effect's own defaults.
TEST(Options, ControlsCarryTheirValuesOverTheDefaults) {
    // The settings are copied out of the temporary Options, so they stay readable after it is gone
    // and after later parses.
    const EffectSettings none = parse({}).settings;
    EXPECT_EQ(none.trail, EFFECT_TRAIL_DEFAULT);
    EXPECT_EQ(none.sensitivity, EFFECT_SENSITIVITY_DEFAULT);
    EXPECT_EQ(none.motion, EFFECT_MOTION_DEFAULT);
    EXPECT_EQ(none.colour, EFFECT_COLOUR_GREEN);
    EXPECT_TRUE(none.mirror);
    EXPECT_EQ(none.zoom, EFFECT_ZOOM_SWING);
    EXPECT_EQ(none.background, EFFECT_BACKGROUND_NONE);
    EXPECT_EQ(none.strength, EFFECT_STRENGTH_DEFAULT);

    // One list sets all eight controls, with a colour, mirror and background other than the
    // defaults checked above, so a value that was dropped would show.
    const EffectSettings s = parse({"--trail", "0.5", "--sensitivity", "150", "--motion", "20.5",
                                    "--colour", "ice", "--mirror", "off", "--zoom", "2.8",
                                    "--background", "picture", "--background-strength", "40"})
                                 .settings;
    EXPECT_EQ(s.trail, 0.5);
    EXPECT_EQ(s.sensitivity, 150);
    EXPECT_EQ(s.motion, 20.5);
    EXPECT_EQ(s.colour, EFFECT_COLOUR_ICE);
    EXPECT_FALSE(s.mirror);
    // 2.8 has no exact binary form, so this holds only if the text is rounded to the same number
    // as the literal. It is also near the upper limit: the table refuses 2.81.
    EXPECT_EQ(s.zoom, 2.8);
    EXPECT_EQ(s.background, EFFECT_BACKGROUND_PICTURE);
    EXPECT_EQ(s.strength, 40);
    // What the parser accepts must also pass the effect's own check of its settings.
    EXPECT_TRUE(effect_settings_valid(s));
    // A repeated option is refused even when both of its values are valid alone.
    EXPECT_EQ(parse({"--zoom", "1", "--zoom", "swing"}).command, Command::usage_error);
    EXPECT_EQ(parse({"--zoom", "swing"}).settings.zoom, EFFECT_ZOOM_SWING);
}

// The usage names every option, the file kinds, how --size scales a
// recording, that the render keeps the sound, and every setting the
// program reads.
TEST(Options, UsageNamesEveryOptionAndSetting) {
    // open_memstream allocates this buffer and may move it as it grows; the caller has to free it.
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    options_print_usage(out);
    // The pointer and the size are only up to date after a flush or close, so the stream is closed
    // before either is read.
    std::fclose(out);
    // The text is copied so that the buffer can be freed before the checks.
    const std::string usage(text, size);
    free(text);
    // Names are looked up as plain substrings. The space after "FLAREWAKE_CAMERA " matters:
    // without it, "FLAREWAKE_CAMERA_SIZE" alone would satisfy the search.
    for (const char* name : {"--help",
                             "-h",
                             "--version",
                             "--list-cameras",
                             "--render",
                             "--record",
                             "--output",
                             "--virtual-camera [NAME]",
                             "PipeWire",
                             "--size",
                             "--pass-rate",
                             "--overwrite",
                             "-y",
                             "--no-audio",
                             ".webm",
                             ".mkv",
                             ".mp4",
                             "nearest neighbour",
                             "with its sound",
                             "FLAREWAKE_CAMERA ",
                             "FLAREWAKE_CAMERA_SIZE",
                             "FLAREWAKE_SCREEN_FORMAT",
                             "FLAREWAKE_VSYNC",
                             "FLAREWAKE_CPU",
                             "--trail",
                             "--sensitivity",
                             "--motion",
                             "--colour",
                             "--mirror",
                             "--zoom",
                             "--background",
                             "--background-strength",
                             "only an Escape in the window"}) {
        // A failure prints the missing name and the loop goes on, so one run reports every name
        // that is absent.
        EXPECT_NE(usage.find(name), std::string::npos) << name;
    }
}

}  // namespace
