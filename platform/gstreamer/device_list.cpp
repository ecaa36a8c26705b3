// The cameras GStreamer's device monitor sees, one line each: where the
// camera is, its name, and the modes it offers.
#include <DSVL.h>
#include <gst/gst.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <utility>

// The path a device is opened by, from whichever property its provider
// fills in; the monitor's own name for it when none does.
static std::string device_path(GstDevice* device) {
    std::string path;
    GstStructure* properties = gst_device_get_properties(device);
    for (const char* key : {"device.path", "api.v4l2.path", "object.path"}) {
        const gchar* value =
            properties != nullptr ? gst_structure_get_string(properties, key) : nullptr;
        if (value != nullptr) {
            path = value;
            break;
        }
    }
    if (properties != nullptr) {
        gst_structure_free(properties);
    }
    return path.empty() ? "(no path)" : path;
}

// The fixed sizes the device offers, raw or JPEG, largest first, each once.
static std::string device_modes(GstDevice* device) {
    GstCaps* caps = gst_device_get_caps(device);
    std::set<std::pair<int, int>, std::greater<>> sizes;
    for (guint i = 0; caps != nullptr && i < gst_caps_get_size(caps); i++) {
        const GstStructure* s = gst_caps_get_structure(caps, i);
        int width = 0;
        int height = 0;
        if ((gst_structure_has_name(s, "video/x-raw") || gst_structure_has_name(s, "image/jpeg")) &&
            gst_structure_get_int(s, "width", &width) &&
            gst_structure_get_int(s, "height", &height)) {
            sizes.insert({width, height});
        }
    }
    if (caps != nullptr) {
        gst_caps_unref(caps);
    }
    std::string text;
    for (const auto& [width, height] : sizes) {
        text += (text.empty() ? "" : " ") + std::to_string(width) + "x" + std::to_string(height);
    }
    return text.empty() ? "modes unknown" : text;
}

int DSVL_VideoSource::ListDevices(char* text, unsigned int size) {
    GError* err = nullptr;
    std::string lines;
    int count = -1;
    if (!gst_init_check(nullptr, nullptr, &err)) {
        lines = std::string("GStreamer cannot start: ") + (err != nullptr ? err->message : "");
        g_clear_error(&err);
    } else {
        GstDeviceMonitor* monitor = gst_device_monitor_new();
        gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
        GList* devices = gst_device_monitor_get_devices(monitor);
        gst_object_unref(monitor);
        count = 0;
        for (GList* item = devices; item != nullptr; item = item->next) {
            GstDevice* device = GST_DEVICE(item->data);
            gchar* name = gst_device_get_display_name(device);
            lines += device_path(device) + "  " + name + "  " + device_modes(device) + "\n";
            g_free(name);
            count++;
        }
        g_list_free_full(devices, gst_object_unref);
    }
    if (size > 0) {
        std::snprintf(text, size, "%s", lines.c_str());
    }
    return count;
}
