// Which Debian package brings the decoder a video stream needs, so that a
// file that cannot be played is told with what to install.
#pragma once

// The package for a stream of this media type ("video/x-h264"), or a
// general hint when the type is not one of the common ones.
const char* decoder_package(const char* media_type);
