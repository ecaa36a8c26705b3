// The plugin is loaded, not linked: the program runs (its window, --help)
// whether or not the plugin is there, and the plugin's own copy of the
// effect and of the capture class stays apart from the program's.
#include "app/plugin_loader.h"

#include <gst/gst.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <string>

// The effect's element, as the plugin names it.
constexpr const char ELEMENT_NAME[] = "flarewake";
// Where the plugin is, from the program's own folder: in the build, and
// where an install puts the two, under any prefix.
constexpr const char* PLUGINS_FROM_PROGRAM[] = {"../gst/libgstflarewake.so",
                                                FLAREWAKE_INSTALLED_PLUGIN_FROM_PROGRAM};

static bool element_known() {
    GstElementFactory* factory = gst_element_factory_find(ELEMENT_NAME);
    if (factory == nullptr) {
        return false;
    }
    gst_object_unref(factory);
    return true;
}

// This program's folder with a slash, empty when its path cannot be read.
static std::string program_folder() {
    char program[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0) {
        return "";
    }
    const std::string path(program, static_cast<size_t>(length));
    return path.substr(0, path.rfind('/') + 1);
}

// Loads the plugin at path into the registry, where it takes the place of
// one of the same name found elsewhere; false when there is none to load.
static bool plugin_load(const std::string& path) {
    if (access(path.c_str(), R_OK) != 0) {
        return false;
    }
    GError* error = nullptr;
    GstPlugin* plugin = gst_plugin_load_file(path.c_str(), &error);
    g_clear_error(&error);
    if (plugin == nullptr) {
        return false;
    }
    gst_object_unref(plugin);
    return true;
}

bool plugin_loader_find_element() {
    // A program runs the plugin that was built or installed with it, ahead
    // of one that another install left in GStreamer's folder (which has the
    // same file name); a program with neither beside it takes GStreamer's.
    const std::string folder = program_folder();
    if (!folder.empty()) {
        for (const char* relative : PLUGINS_FROM_PROGRAM) {
            if (plugin_load(folder + relative)) {
                break;
            }
        }
    }
    if (element_known()) {
        return true;
    }
    std::fprintf(stderr,
                 "flarewake: the effect's GStreamer plugin (libgstflarewake.so) is not "
                 "installed; run make install, or point GST_PLUGIN_PATH at the build's gst "
                 "folder\n");
    return false;
}
