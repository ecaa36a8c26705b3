// The turn of a source's picture to the way it is shown: its
// image-orientation tag (a phone's clip held upright, a picture taken on
// its side) applied by videoflip where it is installed.
#pragma once

#include <gst/gst.h>

#include <string>

// The name of the turning element in a description made from
// picture_turn_description.
constexpr char PICTURE_TURN_NAME[] = "flarewake_turn";

// "videoflip name=flarewake_turn video-direction=auto ! ", to go first
// after the source; empty when videoflip is not installed.
std::string picture_turn_description();

// Lets the turning element in bin hand upright frames on as they came.
// videoflip starts out turning by the identity, which it does by copying
// every frame, and hands frames on untouched only once a tag has turned it
// and another has turned it back upright; this puts it where such a tag
// would.  A tag that turns the picture later makes it turn, as before.
// Nothing happens when bin has no turning element.
void picture_turn_pass_upright(GstElement* bin);
