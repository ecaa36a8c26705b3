// The command line.  Run without arguments the program opens its window
// and runs the effect; the options add what a user of such a program
// expects beside it.
#pragma once

#include <cstdio>

enum class Command {
    window,        // no arguments: the window and the camera
    help,          // --help, -h: the usage on stdout, status 0
    version,       // --version: the version on stdout, status 0
    list_cameras,  // --list-cameras: the cameras the system offers, on stdout
    usage_error,   // anything else: what is wrong and the usage on stderr, status 2
};

struct Options {
    Command command;
    // For usage_error: what is wrong, and the argument it is about.
    const char* problem;
    const char* argument;
};

Options options_parse(int argc, char** argv);
void options_print_usage(std::FILE* out);
void options_print_version(std::FILE* out);

// The status a usage error ends with, as command-line tools give it.
constexpr int USAGE_ERROR_STATUS = 2;
