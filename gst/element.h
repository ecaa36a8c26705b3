// The effect as a GStreamer element, "flarewake": a video filter of BGRx
// frames of any size with an instance of the effect of its own, whose
// passes follow the pass clock of the stream's running time.  Its frames
// are fitted into the effect's 320 x 240 picture, turned as the stream's
// orientation tag says, and the trail is drawn at the source pad's size
// (by default the picture's own, as shown).
#pragma once

#include <gst/gst.h>
#include <gst/video/gstvideofilter.h>
#include <pthread.h>

#include "effect/effect.h"
#include "effect/pass_clock.h"
#include "effect/picture.h"

G_BEGIN_DECLS

#define GST_TYPE_FLAREWAKE (gst_flarewake_get_type())
G_DECLARE_FINAL_TYPE(GstFlarewake, gst_flarewake, GST, FLAREWAKE, GstVideoFilter)

struct _GstFlarewake {
    GstVideoFilter parent;

    // Taken around every use of the fields below: by the streaming thread,
    // and by the threads that change the element's state or set its
    // properties.  A lock of the system's rather than GLib's, so that
    // ThreadSanitizer sees what it orders.
    pthread_mutex_t lock;

    // The element's instance of the effect, from start to stop.
    Effect* effect;
    PassClock clock;

    // From start to stop: how the frames are fitted, the picture the
    // effect reads when they are not read in place, and the plan of the
    // composition at the output's size.  Planned when the caps are set.
    PictureFit* fit;
    uint32_t* analysis;
    ComposeScaled* scaled;
    // The output is the effect's own 320 x 240 picture, drawn as the
    // window draws it.
    gboolean screen_sized;

    // How the stream's frames are turned to be shown, from its last
    // orientation tag.
    PictureOrientation orientation;

    // Properties: set from any thread, read by the streaming thread at each
    // buffer.
    gint pass_rate;
    // The effect's controls, handed to the instance at the next buffer
    // whenever they changed.
    EffectSettings settings;
    gboolean settings_changed;

    // Streaming thread only: a buffer whose memory does not hold its
    // picture has been warned of (once per element).
    gboolean bad_buffer_told;
};

GST_ELEMENT_REGISTER_DECLARE(flarewake);

G_END_DECLS
