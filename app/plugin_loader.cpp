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
// Where the build puts the plugin, from the program's own folder.
constexpr const char BUILD_PLUGIN_FROM_PROGRAM[] = "/../gst/libgstflarewake.so";

static bool element_known() {
    GstElementFactory* factory = gst_element_factory_find(ELEMENT_NAME);
    if (factory == nullptr) {
        return false;
    }
    gst_object_unref(factory);
    return true;
}

// The build's plugin beside this program, empty when the program's path
// cannot be read.
static std::string build_plugin_path() {
    char program[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0) {
        return "";
    }
    const std::string path(program, static_cast<size_t>(length));
    return path.substr(0, path.rfind('/')) + BUILD_PLUGIN_FROM_PROGRAM;
}

bool plugin_loader_find_element() {
    // A program in its build folder runs the plugin built with it, ahead of
    // one that an earlier install left in GStreamer's folder (which has the
    // same file name, and which the build's then takes the place of).
    const std::string path = build_plugin_path();
    if (!path.empty() && access(path.c_str(), R_OK) == 0) {
        GError* error = nullptr;
        GstPlugin* plugin = gst_plugin_load_file(path.c_str(), &error);
        g_clear_error(&error);
        if (plugin != nullptr) {
            gst_object_unref(plugin);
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
