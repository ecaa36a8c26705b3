// The process's entry: the command line, then the program.
#include <cstdio>

#include "app/app.h"
#include "app/options.h"

int main(int argc, char** argv) {
    const Options options = options_parse(argc, argv);
    switch (options.command) {
        case Command::window:
            app_main();
        case Command::help:
            options_print_usage(stdout);
            return 0;
        case Command::version:
            options_print_version(stdout);
            return 0;
        case Command::usage_error:
            break;
    }
    std::fprintf(stderr, "flarewake: %s '%s'\n", options.problem, options.argument);
    options_print_usage(stderr);
    return USAGE_ERROR_STATUS;
}
