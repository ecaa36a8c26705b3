// The element: each buffer is handed to the effect as the camera's frame,
// one pass runs at the buffer's running time, and the pass's screen is the
// output buffer.  The effect's state is the process's own, so one element
// at a time may run it; another that starts meanwhile fails with an error.
#include "gst/element.h"

#include <gst/video/gstvideofilter.h>
#include <gst/video/video.h>

#include <cstdint>

#include "gst/element_effect.h"

// GObject's type machinery asks for an instance and a class record.
struct GstFlarewake {
    GstVideoFilter parent;
};
struct GstFlarewakeClass {
    GstVideoFilterClass parent_class;
};

G_DEFINE_TYPE(GstFlarewake, gst_flarewake, GST_TYPE_VIDEO_FILTER)

// The one size and format the effect reads and draws, at any rate.
#define ELEMENT_CAPS                                                      \
    "video/x-raw, format=(string)BGRx, width=(int)320, height=(int)240, " \
    "framerate=(fraction)[ 0/1, 2147483647/1 ]"

static GstStaticPadTemplate element_sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(ELEMENT_CAPS));
static GstStaticPadTemplate element_src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(ELEMENT_CAPS));

// The element that runs the effect, null while none does.  Starting and
// stopping happen on the threads that change the elements' states, so the
// claim is taken under a lock.
static GMutex element_owner_lock;
static GstFlarewake* element_owner = nullptr;
// The clock the last pass ran at: a buffer without a timestamp runs at it.
static int32_t element_clock_ms = 0;

static bool element_claim(GstFlarewake* self) {
    g_mutex_lock(&element_owner_lock);
    const bool free = element_owner == nullptr;
    if (free) {
        element_owner = self;
    }
    g_mutex_unlock(&element_owner_lock);
    return free;
}

static void element_release(GstFlarewake* self) {
    g_mutex_lock(&element_owner_lock);
    if (element_owner == self) {
        element_owner = nullptr;
    }
    g_mutex_unlock(&element_owner_lock);
}

static bool element_owns_effect(GstFlarewake* self) {
    g_mutex_lock(&element_owner_lock);
    const bool owns = element_owner == self;
    g_mutex_unlock(&element_owner_lock);
    return owns;
}

static gboolean element_start(GstBaseTransform* transform) {
    GstFlarewake* self = reinterpret_cast<GstFlarewake*>(transform);
    if (!element_claim(self)) {
        GST_ELEMENT_ERROR(self, RESOURCE, BUSY,
                          ("Another flarewake element is running in this process; only one "
                           "can run at a time."),
                          ("the effect keeps one state per process"));
        return FALSE;
    }
    const int32_t missing = element_effect_start();
    if (missing != ELEMENT_EFFECT_STARTED) {
        GST_ELEMENT_ERROR(
            self, RESOURCE, NO_SPACE_LEFT,
            ("Out of memory: cannot allocate image slot %d (%d x %d).", static_cast<int>(missing),
             static_cast<int>(element_effect_slot_width(missing)),
             static_cast<int>(element_effect_slot_height(missing))),
            (nullptr));
        element_release(self);
        return FALSE;
    }
    element_clock_ms = 0;
    return TRUE;
}

static gboolean element_stop(GstBaseTransform* transform) {
    GstFlarewake* self = reinterpret_cast<GstFlarewake*>(transform);
    if (element_owns_effect(self)) {
        element_effect_stop();
        element_release(self);
    }
    return TRUE;
}

// The effect's clock for a buffer: its running time in whole milliseconds,
// rounded down, so that a render gives the same picture however fast the
// machine is.  Taken modulo 2^32 as the program's clock is.
static int32_t element_pass_clock(GstBaseTransform* transform, GstBuffer* buffer) {
    const GstClockTime running =
        gst_segment_to_running_time(&transform->segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    if (GST_CLOCK_TIME_IS_VALID(running)) {
        element_clock_ms = static_cast<int32_t>(static_cast<uint32_t>(running / GST_MSECOND));
    }
    return element_clock_ms;
}

static GstFlowReturn element_transform_frame(GstVideoFilter* filter, GstVideoFrame* in,
                                             GstVideoFrame* out) {
    GstBaseTransform* transform = GST_BASE_TRANSFORM(filter);
    const int32_t elapsed_ms = element_pass_clock(transform, in->buffer);
    element_effect_pass(static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(in, 0)),
                        GST_VIDEO_FRAME_PLANE_STRIDE(in, 0), elapsed_ms,
                        static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(out, 0)),
                        GST_VIDEO_FRAME_PLANE_STRIDE(out, 0));
    return GST_FLOW_OK;
}

// A flush or a new segment starts the trail afresh: a seek must not smear
// the old trail over the new picture.
static gboolean element_sink_event(GstBaseTransform* transform, GstEvent* event) {
    GstFlarewake* self = reinterpret_cast<GstFlarewake*>(transform);
    const GstEventType type = GST_EVENT_TYPE(event);
    if ((type == GST_EVENT_FLUSH_STOP || type == GST_EVENT_SEGMENT) && element_owns_effect(self)) {
        element_effect_clear();
        element_clock_ms = 0;
    }
    return GST_BASE_TRANSFORM_CLASS(gst_flarewake_parent_class)->sink_event(transform, event);
}

// Caps the element cannot take are refused by the pad before any handler
// of the element sees them; this look at the event as it arrives turns
// that refusal into an error that says what to do.
static GstPadProbeReturn element_check_caps(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) {
        return GST_PAD_PROBE_OK;
    }
    GstCaps* offered = nullptr;
    gst_event_parse_caps(event, &offered);
    GstCaps* taken = gst_pad_get_pad_template_caps(pad);
    if (!gst_caps_can_intersect(offered, taken)) {
        gchar* text = gst_caps_to_string(offered);
        GST_ELEMENT_ERROR(static_cast<GstFlarewake*>(data), CORE, NEGOTIATION,
                          ("flarewake takes 320 x 240 BGRx video only; put \"videoscale ! "
                           "videoconvert\" before it."),
                          ("offered %s", text));
        g_free(text);
    }
    gst_caps_unref(taken);
    return GST_PAD_PROBE_OK;
}

static void gst_flarewake_class_init(GstFlarewakeClass* klass) {
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element_class, &element_sink_template);
    gst_element_class_add_static_pad_template(element_class, &element_src_template);
    gst_element_class_set_static_metadata(
        element_class, "Flarewake light trail", "Filter/Effect/Video",
        "Draws a glowing trail that follows moving bright light, mirrored", "Flarewake");

    GstBaseTransformClass* transform_class = GST_BASE_TRANSFORM_CLASS(klass);
    transform_class->start = element_start;
    transform_class->stop = element_stop;
    transform_class->sink_event = element_sink_event;
    GST_VIDEO_FILTER_CLASS(klass)->transform_frame = element_transform_frame;
}

static void gst_flarewake_init(GstFlarewake* self) {
    GstPad* sink = GST_BASE_TRANSFORM_SINK_PAD(self);
    gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, element_check_caps, self, nullptr);
}

gboolean element_register(GstPlugin* plugin) {
    return gst_element_register(plugin, ELEMENT_NAME, GST_RANK_NONE, gst_flarewake_get_type());
}
