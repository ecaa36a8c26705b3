/**
 * SECTION:element-flarewake
 * @title: flarewake
 *
 * Flarewake watches the video for moving bright light and draws a glowing
 * trail that follows it: faint parts green, bright parts toward white,
 * mirrored like a looking-glass, slowly zooming in and out.  Only the trail
 * is shown, never the picture itself.
 *
 * The effect's passes follow a display clock of #GstFlarewake:pass-rate
 * passes per second of the stream's running time, as a window refreshing at
 * that rate would run them, so a file rendered through the element looks
 * like the effect live.  A flush or a new segment starts the trail afresh.
 *
 * The look can be changed while playing, from any thread, and shows from
 * the next buffer on: #GstFlarewake:trail (how long the trail lasts),
 * #GstFlarewake:sensitivity and #GstFlarewake:motion (how bright a light
 * must be, and how much it must move, to count), #GstFlarewake:colour,
 * #GstFlarewake:mirror, #GstFlarewake:zoom and #GstFlarewake:background with
 * #GstFlarewake:background-strength (the picture under the trail, for a
 * live long exposure).  Their defaults are the effect's own look.
 *
 * Frames of any size are taken: the picture, turned as the stream's
 * image-orientation tag says, is fitted into the effect's 320 x 240
 * analysis picture keeping its display shape, between black bars.  The
 * trail is drawn at the source pad's size, by default the picture's own as
 * shown, straight from the effect's finer glow, with the bars cropped away;
 * at 320 x 240 it is the effect's own picture.
 *
 * ## Example launch line
 * |[
 * gst-launch-1.0 -v videotestsrc pattern=ball ! videoconvert ! flarewake ! videoconvert ! \
 *   autovideosink
 * ]| This pipeline shows the trail of the test source's moving ball.
 * |[
 * gst-launch-1.0 v4l2src ! videoscale ! videoconvert ! \
 *   video/x-raw,format=BGRx,width=320,height=240 ! \
 *   flarewake trail=4.0 colour=fire mirror=false zoom=1.0 background=picture ! \
 *   videoconvert ! autovideosink
 * ]| A long exposure: the trail over the camera's own picture, where the
 * light was.
 */
#include "gst/element.h"

#include <gst/video/video.h>

#include <cstdint>
#include <cstdlib>

GST_DEBUG_CATEGORY_STATIC(gst_flarewake_debug);
#define GST_CAT_DEFAULT gst_flarewake_debug

#define gst_flarewake_parent_class parent_class
G_DEFINE_TYPE(GstFlarewake, gst_flarewake, GST_TYPE_VIDEO_FILTER);
GST_ELEMENT_REGISTER_DEFINE(flarewake, "flarewake", GST_RANK_NONE, GST_TYPE_FLAREWAKE);

enum {
    PROP_0,
    PROP_PASS_RATE,
    PROP_TRAIL,
    PROP_SENSITIVITY,
    PROP_MOTION,
    PROP_COLOUR,
    PROP_MIRROR,
    PROP_ZOOM,
    PROP_BACKGROUND,
    PROP_BACKGROUND_STRENGTH,
};

// The enumerations' values are the engine's own.
static const GEnumValue gst_flarewake_colours[] = {
    {EFFECT_COLOUR_GREEN, "Black, green, then toward white", "green"},
    {EFFECT_COLOUR_FIRE, "Black, red, yellow, white", "fire"},
    {EFFECT_COLOUR_ICE, "Black, blue, cyan, white", "ice"},
    {EFFECT_COLOUR_WHITE, "Black to white through the greys", "white"},
    {0, nullptr, nullptr},
};
static const GEnumValue gst_flarewake_backgrounds[] = {
    {EFFECT_BACKGROUND_NONE, "Black: only the trail", "none"},
    {EFFECT_BACKGROUND_PICTURE, "The video's picture, lightened by the trail", "picture"},
    {0, nullptr, nullptr},
};

static GType gst_flarewake_colour_get_type() {
    static GType type = 0;
    if (g_once_init_enter(&type)) {
        g_once_init_leave(&type,
                          g_enum_register_static("GstFlarewakeColour", gst_flarewake_colours));
    }
    return type;
}

static GType gst_flarewake_background_get_type() {
    static GType type = 0;
    if (g_once_init_enter(&type)) {
        g_once_init_leave(
            &type, g_enum_register_static("GstFlarewakeBackground", gst_flarewake_backgrounds));
    }
    return type;
}

// The one format the effect reads and draws, at any size up to the
// largest it plans for (PICTURE_MAX_*) and any rate.
#define ELEMENT_CAPS                                                                      \
    "video/x-raw, format=(string)BGRx, width=(int)[ 1, 7680 ], height=(int)[ 1, 4320 ], " \
    "framerate=(fraction)[ 0/1, 2147483647/1 ]"
static_assert(PICTURE_MAX_WIDTH == 7680 && PICTURE_MAX_HEIGHT == 4320, "the caps' largest size");

static GstStaticPadTemplate gst_flarewake_sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(ELEMENT_CAPS));
static GstStaticPadTemplate gst_flarewake_src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(ELEMENT_CAPS));

static gboolean gst_flarewake_start(GstBaseTransform* transform) {
    GstFlarewake* self = GST_FLAREWAKE(transform);
    Effect* effect = effect_create(nullptr);
    auto* fit = static_cast<PictureFit*>(std::calloc(1, sizeof(PictureFit)));
    auto* analysis = static_cast<uint32_t*>(std::calloc(EFFECT_PIXELS, sizeof(uint32_t)));
    auto* scaled = static_cast<ComposeScaled*>(std::calloc(1, sizeof(ComposeScaled)));
    if (effect == nullptr || fit == nullptr || analysis == nullptr || scaled == nullptr) {
        effect_destroy(effect);
        std::free(fit);
        std::free(analysis);
        std::free(scaled);
        GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT,
                          ("Out of memory: cannot allocate the effect's state."), (nullptr));
        return FALSE;
    }
    pthread_mutex_lock(&self->lock);
    self->effect = effect;
    self->fit = fit;
    self->analysis = analysis;
    self->scaled = scaled;
    self->clock = pass_clock_start(self->pass_rate);
    // The properties were checked as they were set.
    effect_set_controls(*effect, self->settings);
    self->settings_changed = FALSE;
    pthread_mutex_unlock(&self->lock);
    return TRUE;
}

static gboolean gst_flarewake_stop(GstBaseTransform* transform) {
    GstFlarewake* self = GST_FLAREWAKE(transform);
    pthread_mutex_lock(&self->lock);
    Effect* effect = self->effect;
    self->effect = nullptr;
    std::free(self->fit);
    std::free(self->analysis);
    std::free(self->scaled);
    self->fit = nullptr;
    self->analysis = nullptr;
    self->scaled = nullptr;
    pthread_mutex_unlock(&self->lock);
    effect_destroy(effect);
    return TRUE;
}

// ---- sizes and orientation -------------------------------------------------

// The effect's orientation for GStreamer's.
static PictureOrientation gst_flarewake_orientation_of(GstVideoOrientationMethod method) {
    switch (method) {
        case GST_VIDEO_ORIENTATION_90R:
            return PictureOrientation::rotate_90;
        case GST_VIDEO_ORIENTATION_180:
            return PictureOrientation::rotate_180;
        case GST_VIDEO_ORIENTATION_90L:
            return PictureOrientation::rotate_270;
        case GST_VIDEO_ORIENTATION_HORIZ:
            return PictureOrientation::flip_horizontal;
        case GST_VIDEO_ORIENTATION_VERT:
            return PictureOrientation::flip_vertical;
        case GST_VIDEO_ORIENTATION_UL_LR:
            return PictureOrientation::transpose;
        case GST_VIDEO_ORIENTATION_UR_LL:
            return PictureOrientation::antitranspose;
        default:
            return PictureOrientation::identity;
    }
}

static gboolean gst_flarewake_swaps(GstFlarewake* self) {
    pthread_mutex_lock(&self->lock);
    const bool swaps = picture_orientation_swaps(self->orientation);
    pthread_mutex_unlock(&self->lock);
    return swaps ? TRUE : FALSE;
}

// A structure's width and height, and its pixels' shape, swapped: the
// picture turned a quarter.
static void gst_flarewake_swap_sides(GstStructure* s) {
    const GValue* width = gst_structure_get_value(s, "width");
    const GValue* height = gst_structure_get_value(s, "height");
    if (width == nullptr || height == nullptr) {
        return;
    }
    GValue w = G_VALUE_INIT;
    GValue h = G_VALUE_INIT;
    g_value_init(&w, G_VALUE_TYPE(width));
    g_value_init(&h, G_VALUE_TYPE(height));
    g_value_copy(width, &w);
    g_value_copy(height, &h);
    gst_structure_take_value(s, "width", &h);
    gst_structure_take_value(s, "height", &w);
    gint n = 0;
    gint d = 0;
    if (gst_structure_get_fraction(s, "pixel-aspect-ratio", &n, &d) && n > 0 && d > 0) {
        gst_structure_set(s, "pixel-aspect-ratio", GST_TYPE_FRACTION, d, n, nullptr);
    }
}

// What one pad's caps allow on the other: the same picture as shown (its
// sides swapped when the orientation turns it a quarter) first, then any
// size.
static GstCaps* gst_flarewake_transform_caps(GstBaseTransform* transform, GstPadDirection,
                                             GstCaps* caps, GstCaps* filter) {
    const gboolean swaps = gst_flarewake_swaps(GST_FLAREWAKE(transform));
    GstCaps* result = gst_caps_new_empty();
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        GstStructure* same = gst_structure_copy(gst_caps_get_structure(caps, i));
        if (swaps) {
            gst_flarewake_swap_sides(same);
        }
        GstStructure* any = gst_structure_copy(same);
        gst_structure_set(any, "width", GST_TYPE_INT_RANGE, 1, PICTURE_MAX_WIDTH, "height",
                          GST_TYPE_INT_RANGE, 1, PICTURE_MAX_HEIGHT, nullptr);
        gst_structure_remove_field(any, "pixel-aspect-ratio");
        result = gst_caps_merge_structure(result, same);
        result = gst_caps_merge_structure(result, any);
    }
    if (filter != nullptr) {
        GstCaps* both = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(result);
        result = both;
    }
    return result;
}

// The output's caps, where downstream leaves a choice: the picture's own
// size as shown, its pixels' shape and its rate.
static GstCaps* gst_flarewake_fixate_caps(GstBaseTransform* transform, GstPadDirection direction,
                                          GstCaps* caps, GstCaps* othercaps) {
    othercaps = gst_caps_make_writable(gst_caps_truncate(othercaps));
    if (direction == GST_PAD_SINK) {
        const gboolean swaps = gst_flarewake_swaps(GST_FLAREWAKE(transform));
        GstStructure* in = gst_structure_copy(gst_caps_get_structure(caps, 0));
        if (swaps) {
            gst_flarewake_swap_sides(in);
        }
        GstStructure* out = gst_caps_get_structure(othercaps, 0);
        gint width = 0;
        gint height = 0;
        gint n = 0;
        gint d = 0;
        if (gst_structure_get_int(in, "width", &width) &&
            gst_structure_get_int(in, "height", &height)) {
            gst_structure_fixate_field_nearest_int(out, "width", width);
            gst_structure_fixate_field_nearest_int(out, "height", height);
        }
        if (gst_structure_get_fraction(in, "framerate", &n, &d)) {
            gst_structure_fixate_field_nearest_fraction(out, "framerate", n, d);
        }
        if (gst_structure_get_fraction(in, "pixel-aspect-ratio", &n, &d) &&
            gst_structure_has_field(out, "pixel-aspect-ratio")) {
            gst_structure_fixate_field_nearest_fraction(out, "pixel-aspect-ratio", n, d);
        }
        gst_structure_free(in);
    }
    return gst_caps_fixate(othercaps);
}

// Plans the fit of the input's frames and the composition at the output's
// size.  The input's display shape is its size times its pixels' shape,
// turned as it is shown.
static gboolean gst_flarewake_set_info(GstVideoFilter* filter, GstCaps*, GstVideoInfo* in_info,
                                       GstCaps*, GstVideoInfo* out_info) {
    GstFlarewake* self = GST_FLAREWAKE(filter);
    const int32_t width = GST_VIDEO_INFO_WIDTH(in_info);
    const int32_t height = GST_VIDEO_INFO_HEIGHT(in_info);
    // Caps past the largest planned size get here only after the caps
    // check has said what the element takes; the plans cannot hold them.
    if (width > PICTURE_MAX_WIDTH || height > PICTURE_MAX_HEIGHT ||
        GST_VIDEO_INFO_WIDTH(out_info) > PICTURE_MAX_WIDTH ||
        GST_VIDEO_INFO_HEIGHT(out_info) > PICTURE_MAX_HEIGHT) {
        return FALSE;
    }
    const int64_t par_n = GST_VIDEO_INFO_PAR_N(in_info) > 0 ? GST_VIDEO_INFO_PAR_N(in_info) : 1;
    const int64_t par_d = GST_VIDEO_INFO_PAR_D(in_info) > 0 ? GST_VIDEO_INFO_PAR_D(in_info) : 1;
    pthread_mutex_lock(&self->lock);
    const bool swaps = picture_orientation_swaps(self->orientation);
    const int64_t aspect_width = swaps ? height * par_d : width * par_n;
    const int64_t aspect_height = swaps ? width * par_n : height * par_d;
    picture_fit_plan(*self->fit, width, height, self->orientation, aspect_width, aspect_height);
    self->screen_sized = GST_VIDEO_INFO_WIDTH(out_info) == EFFECT_WIDTH &&
                         GST_VIDEO_INFO_HEIGHT(out_info) == EFFECT_HEIGHT;
    const gint out_par_n = GST_VIDEO_INFO_PAR_N(out_info) > 0 ? GST_VIDEO_INFO_PAR_N(out_info) : 1;
    const gint out_par_d = GST_VIDEO_INFO_PAR_D(out_info) > 0 ? GST_VIDEO_INFO_PAR_D(out_info) : 1;
    compose_scaled_plan(*self->scaled, self->fit->box, GST_VIDEO_INFO_WIDTH(out_info),
                        GST_VIDEO_INFO_HEIGHT(out_info), out_par_n, out_par_d);
    pthread_mutex_unlock(&self->lock);
    GST_DEBUG_OBJECT(self, "%dx%d fitted into a %dx%d box, drawn at %dx%d", width, height,
                     self->fit->box.width, self->fit->box.height, GST_VIDEO_INFO_WIDTH(out_info),
                     GST_VIDEO_INFO_HEIGHT(out_info));
    return TRUE;
}

// Takes the stream's orientation from its tags (a new one turns the
// output, which is negotiated again before the next buffer), and passes
// the tags on with the picture upright, as the element draws it.
static GstEvent* gst_flarewake_take_orientation(GstFlarewake* self, GstEvent* event) {
    GstTagList* tags = nullptr;
    gst_event_parse_tag(event, &tags);
    GstVideoOrientationMethod method = GST_VIDEO_ORIENTATION_IDENTITY;
    if (tags == nullptr || !gst_video_orientation_from_tag(tags, &method)) {
        return event;
    }
    const PictureOrientation orientation = gst_flarewake_orientation_of(method);
    pthread_mutex_lock(&self->lock);
    const bool changed = orientation != self->orientation;
    self->orientation = orientation;
    pthread_mutex_unlock(&self->lock);
    if (changed) {
        gst_base_transform_reconfigure_src(GST_BASE_TRANSFORM(self));
    }
    GstTagList* upright = gst_tag_list_copy(tags);
    gst_tag_list_add(upright, GST_TAG_MERGE_REPLACE, GST_TAG_IMAGE_ORIENTATION, "rotate-0",
                     nullptr);
    gst_event_unref(event);
    return gst_event_new_tag(upright);
}

// A new stream starts unturned until its tags say otherwise.
static void gst_flarewake_forget_orientation(GstFlarewake* self) {
    pthread_mutex_lock(&self->lock);
    const bool changed = self->orientation != PictureOrientation::identity;
    self->orientation = PictureOrientation::identity;
    pthread_mutex_unlock(&self->lock);
    if (changed) {
        gst_base_transform_reconfigure_src(GST_BASE_TRANSFORM(self));
    }
}

// The length of a buffer on the pass clock: its own duration, else one
// frame at the caps' rate, else not known.
static int64_t gst_flarewake_duration(GstVideoFilter* filter, GstBuffer* buffer) {
    if (GST_BUFFER_DURATION_IS_VALID(buffer)) {
        return static_cast<int64_t>(GST_BUFFER_DURATION(buffer));
    }
    const GstVideoInfo& info = filter->in_info;
    if (info.fps_n > 0 && info.fps_d > 0) {
        return static_cast<int64_t>(gst_util_uint64_scale_int(GST_SECOND, info.fps_d, info.fps_n));
    }
    return PASS_CLOCK_NONE;
}

// True when the frame's first plane holds the rows the effect reads or
// writes at info's size: its stride at least a row, and its last row within
// the memory mapped for it.  A video meta's stride and offset are an
// upstream element's word, not checked by the frame's mapping, and one
// that overstates them would have the effect read past the buffer.
static bool gst_flarewake_frame_fits(const GstVideoFrame* frame, const GstVideoInfo& info) {
    const gint64 row = static_cast<gint64>(GST_VIDEO_INFO_WIDTH(&info)) * 4;
    const gint64 rows = GST_VIDEO_INFO_HEIGHT(&info);
    const gint64 stride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0);
    const auto* data = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0));
    const GstMapInfo& map = frame->map[0];
    if (stride < row || rows <= 0 || data < map.data || data > map.data + map.size) {
        return false;
    }
    const gint64 available = static_cast<gint64>(map.data + map.size - data);
    return stride * (rows - 1) + row <= available;
}

// Drops a buffer that does not fit, with one warning for the element's
// life: a malformed buffer must cost a frame, not the process.
static bool gst_flarewake_frames_fit(GstFlarewake* self, const GstVideoFrame* in,
                                     const GstVideoFrame* out) {
    GstVideoFilter* filter = GST_VIDEO_FILTER(self);
    if (gst_flarewake_frame_fits(in, filter->in_info) &&
        gst_flarewake_frame_fits(out, filter->out_info)) {
        return true;
    }
    if (!self->bad_buffer_told) {
        self->bad_buffer_told = TRUE;
        GST_ELEMENT_WARNING(self, STREAM, FORMAT,
                            ("Dropped a buffer whose memory does not hold its picture."),
                            ("input stride %d, %" G_GSIZE_FORMAT " bytes mapped; output stride "
                             "%d, %" G_GSIZE_FORMAT " bytes mapped",
                             GST_VIDEO_FRAME_PLANE_STRIDE(in, 0), in->map[0].size,
                             GST_VIDEO_FRAME_PLANE_STRIDE(out, 0), out->map[0].size));
    }
    return false;
}

static GstFlowReturn gst_flarewake_transform_frame(GstVideoFilter* filter, GstVideoFrame* in,
                                                   GstVideoFrame* out) {
    GstFlarewake* self = GST_FLAREWAKE(filter);
    GstBaseTransform* transform = GST_BASE_TRANSFORM(filter);
    if (!gst_flarewake_frames_fit(self, in, out)) {
        return GST_BASE_TRANSFORM_FLOW_DROPPED;
    }

    pthread_mutex_lock(&self->lock);
    if (self->pass_rate != self->clock.rate) {
        // Ticks at the new rate start from this buffer's time on.
        self->clock.rate = self->pass_rate;
        self->clock.next_tick = 0;
    }
    if (self->settings_changed) {
        effect_set_controls(*self->effect, self->settings);
        self->settings_changed = FALSE;
    }

    const GstClockTime running = gst_segment_to_running_time(&transform->segment, GST_FORMAT_TIME,
                                                             GST_BUFFER_PTS(in->buffer));
    const int64_t time_ns =
        GST_CLOCK_TIME_IS_VALID(running) ? static_cast<int64_t>(running) : PASS_CLOCK_NONE;
    const int64_t duration_ns = gst_flarewake_duration(filter, in->buffer);

    const EffectFrame frame = picture_fit_frame(
        *self->fit, static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(in, 0)),
        GST_VIDEO_FRAME_PLANE_STRIDE(in, 0), self->analysis);
    // Video frames' rows start on word boundaries, so the output's pixels
    // are drawn in place.
    auto* screen = static_cast<uint32_t*>(GST_VIDEO_FRAME_PLANE_DATA(out, 0));
    const ptrdiff_t stride = GST_VIDEO_FRAME_PLANE_STRIDE(out, 0) / sizeof(uint32_t);
    const int32_t passes =
        effect_run_passes(*self->effect, self->clock, frame, time_ns, duration_ns);
    if (self->screen_sized) {
        effect_draw(*self->effect, screen, stride);
    } else {
        glow_compose_scaled(*self->effect, *self->scaled, screen, stride);
    }
    pthread_mutex_unlock(&self->lock);
    GST_LOG_OBJECT(self, "%d passes for the buffer at %" GST_TIME_FORMAT, static_cast<int>(passes),
                   GST_TIME_ARGS(running));
    return GST_FLOW_OK;
}

// A flush or a new segment starts the trail afresh, and the clock with it:
// a seek must not smear the old trail over the new picture.
static gboolean gst_flarewake_sink_event(GstBaseTransform* transform, GstEvent* event) {
    GstFlarewake* self = GST_FLAREWAKE(transform);
    const GstEventType type = GST_EVENT_TYPE(event);
    if (type == GST_EVENT_TAG) {
        event = gst_flarewake_take_orientation(self, event);
    } else if (type == GST_EVENT_STREAM_START) {
        gst_flarewake_forget_orientation(self);
    }
    if (type == GST_EVENT_FLUSH_STOP || type == GST_EVENT_SEGMENT) {
        pthread_mutex_lock(&self->lock);
        if (self->effect != nullptr) {
            effect_clear(*self->effect);
            self->clock = pass_clock_start(self->clock.rate);
        }
        pthread_mutex_unlock(&self->lock);
    }
    return GST_BASE_TRANSFORM_CLASS(parent_class)->sink_event(transform, event);
}

// Caps the element cannot take are refused by the pad before any handler
// of the element sees them; this look at the event as it arrives turns
// that refusal into an error that says what to do.
static GstPadProbeReturn gst_flarewake_check_caps(GstPad* pad, GstPadProbeInfo* info,
                                                  gpointer data) {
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
                          ("flarewake takes BGRx video up to 7680 x 4320; put \"videoconvert\" "
                           "(and \"videoscale\" for a larger picture) before it."),
                          ("offered %s", text));
        g_free(text);
    }
    gst_caps_unref(taken);
    return GST_PAD_PROBE_OK;
}

// The caps the pads answer.  Upstream is told what the element takes
// whenever it can give that, so that converters before it choose it.  Where
// upstream can give nothing of it (a fixed format, a decoder's own), or
// while pads are being linked, the answer takes in what upstream offers,
// and the source pad answers what the element gives whatever its input:
// the link is made and the caps arrive, to be refused with the element's
// own message (gst_flarewake_check_caps) instead of a bare "could not link"
// or "not negotiated" from another element.
static GstCaps* gst_flarewake_caps_answer(GstBaseTransform* transform, GstPadDirection direction,
                                          GstCaps* filter, GstCaps* result) {
    if (direction == GST_PAD_SRC) {
        if (!gst_caps_is_empty(result)) {
            return nullptr;
        }
        GstCaps* given = gst_pad_get_pad_template_caps(GST_BASE_TRANSFORM_SRC_PAD(transform));
        if (filter == nullptr) {
            return given;
        }
        GstCaps* answer = gst_caps_intersect_full(filter, given, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(given);
        return answer;
    }
    if (filter == nullptr) {
        GstCaps* answer = gst_caps_copy(result);
        gst_caps_append(answer, gst_caps_new_empty_simple("video/x-raw"));
        return answer;
    }
    GstCaps* taken = gst_pad_get_pad_template_caps(GST_BASE_TRANSFORM_SINK_PAD(transform));
    const bool offered_nothing_taken = !gst_caps_can_intersect(filter, taken);
    gst_caps_unref(taken);
    return offered_nothing_taken ? gst_caps_ref(filter) : nullptr;
}

static gboolean gst_flarewake_query(GstBaseTransform* transform, GstPadDirection direction,
                                    GstQuery* query) {
    if (direction == GST_PAD_SINK && GST_QUERY_TYPE(query) == GST_QUERY_ACCEPT_CAPS) {
        // Caps that could never be taken are let through to the caps
        // event, which says why they are not.
        GstCaps* offered = nullptr;
        gst_query_parse_accept_caps(query, &offered);
        GstCaps* taken = gst_pad_get_pad_template_caps(GST_BASE_TRANSFORM_SINK_PAD(transform));
        const bool never_taken = !gst_caps_can_intersect(offered, taken);
        gst_caps_unref(taken);
        if (never_taken) {
            gst_query_set_accept_caps_result(query, TRUE);
            return TRUE;
        }
    }
    if (!GST_BASE_TRANSFORM_CLASS(parent_class)->query(transform, direction, query)) {
        return FALSE;
    }
    if (GST_QUERY_TYPE(query) != GST_QUERY_CAPS) {
        return TRUE;
    }
    GstCaps* filter = nullptr;
    GstCaps* result = nullptr;
    gst_query_parse_caps(query, &filter);
    gst_query_parse_caps_result(query, &result);
    GstCaps* answer = gst_flarewake_caps_answer(transform, direction, filter, result);
    if (answer != nullptr) {
        gst_query_set_caps_result(query, answer);
        gst_caps_unref(answer);
    }
    return TRUE;
}

// Sets one control from value into settings; false when the value is one
// the effect does not take (a zoom between the swing and 1.0).
static bool gst_flarewake_set_control(EffectSettings& settings, guint id, const GValue* value) {
    EffectSettings changed = settings;
    switch (id) {
        case PROP_TRAIL:
            changed.trail = g_value_get_double(value);
            break;
        case PROP_SENSITIVITY:
            changed.sensitivity = g_value_get_double(value);
            break;
        case PROP_MOTION:
            changed.motion = g_value_get_double(value);
            break;
        case PROP_COLOUR:
            changed.colour = g_value_get_enum(value);
            break;
        case PROP_MIRROR:
            changed.mirror = g_value_get_boolean(value) != FALSE;
            break;
        case PROP_ZOOM:
            changed.zoom = g_value_get_double(value);
            break;
        case PROP_BACKGROUND:
            changed.background = g_value_get_enum(value);
            break;
        case PROP_BACKGROUND_STRENGTH:
            changed.strength = g_value_get_int(value);
            break;
        default:
            return false;
    }
    if (!effect_settings_valid(changed)) {
        return false;
    }
    settings = changed;
    return true;
}

static void gst_flarewake_set_property(GObject* object, guint id, const GValue* value,
                                       GParamSpec* param) {
    GstFlarewake* self = GST_FLAREWAKE(object);
    if (id == PROP_PASS_RATE) {
        pthread_mutex_lock(&self->lock);
        self->pass_rate = g_value_get_int(value);
        pthread_mutex_unlock(&self->lock);
        return;
    }
    if (id < PROP_TRAIL || id > PROP_BACKGROUND_STRENGTH) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
        return;
    }
    pthread_mutex_lock(&self->lock);
    const bool taken = gst_flarewake_set_control(self->settings, id, value);
    self->settings_changed |= taken ? TRUE : FALSE;
    pthread_mutex_unlock(&self->lock);
    if (!taken) {
        GST_WARNING_OBJECT(self, "%s: 0 swings, a fixed zoom is %.1f to %.1f; kept as it was",
                           g_param_spec_get_name(param), EFFECT_ZOOM_MIN, EFFECT_ZOOM_MAX);
    }
}

static void gst_flarewake_get_property(GObject* object, guint id, GValue* value,
                                       GParamSpec* param) {
    GstFlarewake* self = GST_FLAREWAKE(object);
    pthread_mutex_lock(&self->lock);
    const gint pass_rate = self->pass_rate;
    const EffectSettings settings = self->settings;
    pthread_mutex_unlock(&self->lock);
    switch (id) {
        case PROP_PASS_RATE:
            g_value_set_int(value, pass_rate);
            break;
        case PROP_TRAIL:
            g_value_set_double(value, settings.trail);
            break;
        case PROP_SENSITIVITY:
            g_value_set_double(value, settings.sensitivity);
            break;
        case PROP_MOTION:
            g_value_set_double(value, settings.motion);
            break;
        case PROP_COLOUR:
            g_value_set_enum(value, settings.colour);
            break;
        case PROP_MIRROR:
            g_value_set_boolean(value, settings.mirror ? TRUE : FALSE);
            break;
        case PROP_ZOOM:
            g_value_set_double(value, settings.zoom);
            break;
        case PROP_BACKGROUND:
            g_value_set_enum(value, settings.background);
            break;
        case PROP_BACKGROUND_STRENGTH:
            g_value_set_int(value, settings.strength);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
            break;
    }
}

static void gst_flarewake_finalize(GObject* object) {
    pthread_mutex_destroy(&GST_FLAREWAKE(object)->lock);
    G_OBJECT_CLASS(parent_class)->finalize(object);
}

// Every property may be set while playing, from any thread.
static constexpr GParamFlags PLAYING_FLAGS = static_cast<GParamFlags>(
    G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);

static void gst_flarewake_install_controls(GObjectClass* object_class) {
    const EffectSettings& d = EFFECT_SETTINGS_DEFAULT;
    g_object_class_install_property(
        object_class, PROP_TRAIL,
        g_param_spec_double("trail", "Trail",
                            "How long the trail lasts: the seconds a full glow takes to fade "
                            "out at 60 passes a second (the default fades by 250/256 a pass)",
                            EFFECT_TRAIL_MIN, EFFECT_TRAIL_MAX, d.trail, PLAYING_FLAGS));
    g_object_class_install_property(
        object_class, PROP_SENSITIVITY,
        g_param_spec_double("sensitivity", "Sensitivity",
                            "How bright a light must be to count, as a grey level: higher "
                            "ignores dimmer light (the default's squares sum to 50,000)",
                            EFFECT_LEVEL_MIN, EFFECT_LEVEL_MAX, d.sensitivity, PLAYING_FLAGS));
    g_object_class_install_property(
        object_class, PROP_MOTION,
        g_param_spec_double("motion", "Motion",
                            "How much a pixel must change to count as moving, as a change of "
                            "grey level in each channel (the default: a squared distance of "
                            "5,000)",
                            EFFECT_LEVEL_MIN, EFFECT_LEVEL_MAX, d.motion, PLAYING_FLAGS));
    g_object_class_install_property(
        object_class, PROP_COLOUR,
        g_param_spec_enum("colour", "Colour", "The trail's colours from faint to bright",
                          gst_flarewake_colour_get_type(), d.colour, PLAYING_FLAGS));
    g_object_class_install_property(
        object_class, PROP_MIRROR,
        g_param_spec_boolean("mirror", "Mirror",
                             "Show the picture mirrored left to right, as a looking-glass",
                             d.mirror ? TRUE : FALSE, PLAYING_FLAGS));
    g_object_class_install_property(
        object_class, PROP_ZOOM,
        g_param_spec_double("zoom", "Zoom",
                            "0: swing slowly between 1.2 and 2.8; 1.0 to 2.8: a fixed zoom (1.0 "
                            "keeps the trail where the light was)",
                            EFFECT_ZOOM_SWING, EFFECT_ZOOM_MAX, d.zoom, PLAYING_FLAGS));
    g_object_class_install_property(
        object_class, PROP_BACKGROUND,
        g_param_spec_enum("background", "Background", "What is drawn under the trail",
                          gst_flarewake_background_get_type(), d.background, PLAYING_FLAGS));
    g_object_class_install_property(
        object_class, PROP_BACKGROUND_STRENGTH,
        g_param_spec_int("background-strength", "Background strength",
                         "How strongly the picture under the trail shows, in percent", 0,
                         EFFECT_STRENGTH_MAX, d.strength, PLAYING_FLAGS));
}

static void gst_flarewake_class_init(GstFlarewakeClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    object_class->finalize = gst_flarewake_finalize;
    object_class->set_property = gst_flarewake_set_property;
    object_class->get_property = gst_flarewake_get_property;
    g_object_class_install_property(
        object_class, PROP_PASS_RATE,
        g_param_spec_int("pass-rate", "Pass rate",
                         "Passes of the effect per second of running time, as a window "
                         "refreshing at that rate runs them (0: one pass per buffer)",
                         PASS_RATE_PER_FRAME, PASS_RATE_MAX, PASS_RATE_DEFAULT, PLAYING_FLAGS));
    gst_flarewake_install_controls(object_class);

    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element_class, &gst_flarewake_sink_template);
    gst_element_class_add_static_pad_template(element_class, &gst_flarewake_src_template);
    gst_element_class_set_static_metadata(
        element_class, "Flarewake light trail", "Filter/Effect/Video",
        "Draws a glowing trail that follows moving bright light, mirrored", "Flarewake");

    GstBaseTransformClass* transform_class = GST_BASE_TRANSFORM_CLASS(klass);
    transform_class->start = gst_flarewake_start;
    transform_class->stop = gst_flarewake_stop;
    transform_class->sink_event = gst_flarewake_sink_event;
    transform_class->query = gst_flarewake_query;
    transform_class->transform_caps = gst_flarewake_transform_caps;
    transform_class->fixate_caps = gst_flarewake_fixate_caps;
    GST_VIDEO_FILTER_CLASS(klass)->set_info = gst_flarewake_set_info;
    GST_VIDEO_FILTER_CLASS(klass)->transform_frame = gst_flarewake_transform_frame;

    GST_DEBUG_CATEGORY_INIT(gst_flarewake_debug, "flarewake", 0, "Flarewake light trail");
}

static void gst_flarewake_init(GstFlarewake* self) {
    pthread_mutex_init(&self->lock, nullptr);
    self->pass_rate = PASS_RATE_DEFAULT;
    self->settings = EFFECT_SETTINGS_DEFAULT;
    self->settings_changed = FALSE;
    self->clock = pass_clock_start(PASS_RATE_DEFAULT);
    GstPad* sink = GST_BASE_TRANSFORM_SINK_PAD(self);
    gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, gst_flarewake_check_caps, self,
                      nullptr);
}
