// The command line: which command each argument list asks for, and what a
// list that cannot be understood is told.
#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

Options parse(std::vector<std::string> arguments) {
    static std::vector<std::string> kept;
    kept = std::move(arguments);
    kept.insert(kept.begin(), "flarewake");
    static std::vector<char*> argv;
    argv.clear();
    for (std::string& argument : kept) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    return options_parse(static_cast<int>(kept.size()), argv.data());
}

TEST(Options, EachArgumentListAsksForOneCommand) {
    struct Case {
        std::vector<std::string> arguments;
        Command command;
        const char* argument;  // the one a usage error names
    };
    const Case cases[] = {
        {{}, Command::window, nullptr},
        {{"--help"}, Command::help, nullptr},
        {{"-h"}, Command::help, nullptr},
        {{"--version"}, Command::version, nullptr},
        {{"--list-cameras"}, Command::list_cameras, nullptr},
        {{"--frobnicate"}, Command::usage_error, "--frobnicate"},
        {{"-x"}, Command::usage_error, "-x"},
        {{"clip.webm"}, Command::usage_error, "clip.webm"},
        {{"--help", "--bogus"}, Command::usage_error, "--bogus"},
        {{"--help", "--version"}, Command::usage_error, "--version"},
        {{"--HELP"}, Command::usage_error, "--HELP"},
        {{""}, Command::usage_error, ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments) {
            shown += "'" + a + "' ";
        }
        SCOPED_TRACE(shown);
        const Options options = parse(c.arguments);
        EXPECT_EQ(options.command, c.command);
        if (c.command == Command::usage_error) {
            ASSERT_NE(options.argument, nullptr);
            EXPECT_STREQ(options.argument, c.argument);
            ASSERT_NE(options.problem, nullptr);
        }
    }
}

// The usage names every option and every setting the program reads.
TEST(Options, UsageNamesEveryOptionAndSetting) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    options_print_usage(out);
    std::fclose(out);
    const std::string usage(text, size);
    free(text);
    for (const char* name :
         {"--help", "-h", "--version", "FLAREWAKE_CAMERA ", "FLAREWAKE_CAMERA_SIZE",
          "FLAREWAKE_SCREEN_FORMAT", "FLAREWAKE_VSYNC"}) {
        EXPECT_NE(usage.find(name), std::string::npos) << name;
    }
}

}  // namespace
