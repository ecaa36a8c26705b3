// The kinds of video file the program writes, chosen by the file's
// extension: the encoder and muxer of each, what to install when the
// encoder is missing, and the temporary name a file is written under until
// its muxer has finished.
#pragma once

#include <cstdint>
#include <string>

struct Encoding {
    const char* extension;  // ".webm"
    const char* codec;      // as a user names it: "VP8"
    const char* encoder;    // the GStreamer element
    // Its settings for a render, which must give the same file on every run
    // and machine, and for a recording, which must keep up with the window.
    const char* render_settings;
    const char* live_settings;
    const char* muxer;
    // The muxer's settings for a recording, which a killed process must
    // leave playable up to its last seconds.
    const char* live_muxer_settings;
    const char* package;  // the Debian package that brings the encoder
    // A render's sound where the source's cannot be copied into the muxer
    // as it is: the encoder, and the package that brings it.
    const char* audio_encoder;
    const char* audio_package;
};

// The extensions known, as the messages list them.
constexpr const char ENCODING_EXTENSIONS[] = ".webm, .mkv or .mp4";

// The encoding for a file name, by its extension (in any case); null for
// one that is not known.
const Encoding* encoding_for(const char* path);
// Checks that the encoder and muxer are installed; when one is not, gives
// false and says on stderr which element is missing and what to install.
bool encoding_check_installed(const Encoding& encoding);
// The description that scales the finished picture to width x height with
// nearest neighbours ending in " ! ", or nothing when width is 0.
std::string encoding_scale(int32_t width, int32_t height);
// The description from raw video to the file: conversion to the encoder's
// format, the encoder, the muxer and a filesink named "file".
std::string encoding_tail(const Encoding& encoding, bool live);
