// The turn of a source's picture by its orientation tag: upright frames go
// on as they came, turned ones are turned.
#include "platform/gstreamer/picture_turn.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

// The memory of each buffer that reached the turn, in order; the streaming
// thread writes while the test reads.  At namespace scope, so that the
// lock exists before any thread of GStreamer's pool (whose hand-over the
// race checker cannot see) takes it.
std::mutex arrivals_mutex;
std::vector<GstMemory*>& arrivals = *new std::vector<GstMemory*>;

GstPadProbeReturn note_memory(GstPad*, GstPadProbeInfo* info, gpointer) {
    std::lock_guard<std::mutex> lock(arrivals_mutex);
    arrivals.push_back(gst_buffer_peek_memory(GST_PAD_PROBE_INFO_BUFFER(info), 0));
    return GST_PAD_PROBE_OK;
}

TEST(PictureTurn, UprightFramesGoOnUncopiedAndTaggedOnesAreTurned) {
    gst_init(nullptr, nullptr);
    ASSERT_FALSE(picture_turn_description().empty()) << "videoflip is not installed";
    struct Case {
        const char* tag;  // a taginject element, or empty
        bool copied;
        int width;
        int height;
    };
    const Case cases[] = {
        {"", false, 320, 240},
        {"taginject tags=\"image-orientation=rotate-0\" ! ", false, 320, 240},
        {"taginject tags=\"image-orientation=rotate-90\" ! ", true, 240, 320},
        {"taginject tags=\"image-orientation=flip-rotate-0\" ! ", true, 320, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const std::string text = std::string(
                                     "videotestsrc num-buffers=4 pattern=black ! "
                                     "video/x-raw,format=BGRx,width=320,height=240 ! ") +
                                 c.tag + "identity name=before ! " + picture_turn_description() +
                                 "appsink name=out sync=false";
        GError* err = nullptr;
        GstElement* pipeline = gst_parse_launch(text.c_str(), &err);
        ASSERT_NE(pipeline, nullptr) << (err != nullptr ? err->message : "");
        picture_turn_pass_upright(pipeline);
        {
            std::lock_guard<std::mutex> lock(arrivals_mutex);
            arrivals.clear();
        }
        GstElement* before = gst_bin_get_by_name(GST_BIN(pipeline), "before");
        GstPad* pad = gst_element_get_static_pad(before, "src");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, note_memory, nullptr, nullptr);
        gst_object_unref(pad);
        gst_object_unref(before);
        GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
        ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);

        int frames = 0;
        while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(out))) {
            GstVideoInfo info;
            ASSERT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(sample)));
            EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), c.width);
            EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), c.height);
            // The frames come out in the order they went in; the pools
            // that hold them live to the end, so memory that differs is
            // a copy.
            GstMemory* memory = gst_buffer_peek_memory(gst_sample_get_buffer(sample), 0);
            GstMemory* in = nullptr;
            {
                std::lock_guard<std::mutex> lock(arrivals_mutex);
                in = arrivals.at(frames);
            }
            EXPECT_EQ(memory != in, c.copied) << "frame " << frames;
            gst_sample_unref(sample);
            frames++;
        }
        EXPECT_EQ(frames, 4);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(out);
        gst_object_unref(pipeline);
    }
}

}  // namespace
