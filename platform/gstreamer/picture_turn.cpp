// The turn of a source's picture by its orientation tag.
#include "platform/gstreamer/picture_turn.h"

#include <gst/base/gstbasetransform.h>

std::string picture_turn_description() {
    GstElementFactory* flip = gst_element_factory_find("videoflip");
    if (flip == nullptr) {
        return "";
    }
    gst_object_unref(flip);
    return std::string("videoflip name=") + PICTURE_TURN_NAME + " video-direction=auto ! ";
}

void picture_turn_pass_upright(GstElement* bin) {
    GstElement* turn = gst_bin_get_by_name(GST_BIN(bin), PICTURE_TURN_NAME);
    if (turn == nullptr) {
        return;
    }
    // Every frame arrives upright until a tag says otherwise, so that
    // until then the turn is the identity; videoflip itself clears this
    // when a tag turns the picture and sets it again when one turns it
    // back.
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(turn), TRUE);
    gst_object_unref(turn);
}
