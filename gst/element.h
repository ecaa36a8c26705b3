// The effect as a GStreamer element, "flarewake": a video filter of 320 x
// 240 BGRx frames with an instance of the effect of its own, whose passes
// follow the pass clock of the stream's running time.
#pragma once

#include <gst/gst.h>
#include <gst/video/gstvideofilter.h>

#include "effect/effect.h"
#include "effect/pass_clock.h"

G_BEGIN_DECLS

#define GST_TYPE_FLAREWAKE (gst_flarewake_get_type())
G_DECLARE_FINAL_TYPE(GstFlarewake, gst_flarewake, GST, FLAREWAKE, GstVideoFilter)

struct _GstFlarewake {
    GstVideoFilter parent;

    // The element's instance of the effect, from start to stop; used by the
    // streaming thread alone.
    Effect* effect;
    PassClock clock;

    // Properties, under the object's lock: set from any thread, read by the
    // streaming thread at each buffer.
    gint pass_rate;
};

GST_ELEMENT_REGISTER_DECLARE(flarewake);

G_END_DECLS
