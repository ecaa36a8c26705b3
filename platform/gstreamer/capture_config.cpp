// The capture configuration text, read with GLib's markup parser.
#include "platform/gstreamer/capture_config.h"

#include <glib.h>

#include <cstring>

namespace {

// Where the parser is in the one shape the text may have.
enum class Level { top, input, camera, pixel_format, format };

// Handed to the callbacks as their user data. The level says which element is open; the seen flags
// outlive it, because closing an element steps the level back and a second sibling would otherwise
// look like the first. In config, PIXELFORMAT_UNKNOWN means that no format has been read yet.
struct ParseState {
    Level level = Level::top;
    bool seen_input = false;
    bool seen_camera = false;
    bool seen_pixel_format = false;
    CaptureConfig config;
};

struct FormatName {
    const char* name;
    PIXELFORMAT format;
};

const FormatName FORMAT_NAMES[] = {
    {"UYVY", PIXELFORMAT_UYVY},     {"YUY2", PIXELFORMAT_YUY2},   {"RGB565", PIXELFORMAT_RGB565},
    {"RGB555", PIXELFORMAT_RGB555}, {"RGB24", PIXELFORMAT_RGB24}, {"RGB32", PIXELFORMAT_RGB32},
};

// The match is exact, case included. PIXELFORMAT_INVALID for an unlisted name is kept apart from
// PIXELFORMAT_UNKNOWN, so a wrong name and a missing one get different messages.
PIXELFORMAT format_from_name(const char* name) {
    for (const FormatName& f : FORMAT_NAMES) {
        if (std::strcmp(f.name, name) == 0) {
            return f.format;
        }
    }
    return PIXELFORMAT_INVALID;
}

// The parser callbacks return nothing, so setting the error is what makes GLib stop parsing; no
// further callback runs after it.
void fail(GError** error, const char* what, const char* name) {
    g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, "%s <%s>", what, name);
}

// Checks that an element carries no attribute at all.
bool no_attributes(const char* element, const char** names, const char** values, GError** error) {
    // The list of expected attributes ends at once, so GLib finds any given attribute unexpected
    // and sets the error itself.
    return g_markup_collect_attributes(element, names, values, error, G_MARKUP_COLLECT_INVALID,
                                       nullptr);
}

// Each level accepts a single kind of child. The level moves down only once the element and its
// attributes have been accepted, so on_end can undo exactly one step for each end tag.
void on_start(GMarkupParseContext*, const char* element, const char** names, const char** values,
              gpointer data, GError** error) {
    ParseState* s = static_cast<ParseState*>(data);
    switch (s->level) {
        case Level::top:
            if (s->seen_input || std::strcmp(element, "dsvl_input") != 0) {
                return fail(error, "expected one <dsvl_input> around everything, found", element);
            }
            if (no_attributes(element, names, values, error)) {
                s->seen_input = true;
                s->level = Level::input;
            }
            return;
        case Level::input:
            if (s->seen_camera || std::strcmp(element, "camera") != 0) {
                return fail(error, "expected one <camera> in <dsvl_input>, found", element);
            }
            {
                // The attribute may be left out; GLib then stores FALSE, and that replaces
                // whatever show_format_dialog held before.
                gboolean dialog = FALSE;
                if (g_markup_collect_attributes(
                        element, names, values, error,
                        static_cast<GMarkupCollectType>(G_MARKUP_COLLECT_BOOLEAN |
                                                        G_MARKUP_COLLECT_OPTIONAL),
                        "show_format_dialog", &dialog, G_MARKUP_COLLECT_INVALID)) {
                    s->config.show_format_dialog = dialog;
                    s->seen_camera = true;
                    s->level = Level::camera;
                }
            }
            return;
        case Level::camera:
            if (s->seen_pixel_format || std::strcmp(element, "pixel_format") != 0) {
                return fail(error, "expected one <pixel_format> in <camera>, found", element);
            }
            if (no_attributes(element, names, values, error)) {
                s->seen_pixel_format = true;
                s->level = Level::pixel_format;
            }
            return;
        case Level::pixel_format:
            // The format doubles as its own seen flag. After UYVY has closed, the level is
            // pixel_format again, and a following YUY2 is refused here before it can overwrite the
            // first choice.
            if (s->config.pixel_format != PIXELFORMAT_UNKNOWN) {
                return fail(error, "more than one pixel format, the second is", element);
            }
            s->config.pixel_format = format_from_name(element);
            if (s->config.pixel_format == PIXELFORMAT_INVALID) {
                return fail(error, "unknown pixel format", element);
            }
            if (no_attributes(element, names, values, error)) {
                s->level = Level::format;
            }
            return;
        case Level::format:
            return fail(error, "a pixel format has no content, found", element);
    }
}

void on_end(GMarkupParseContext*, const char*, gpointer data, GError**) {
    // The parser itself checks that every end tag matches its start tag.
    ParseState* s = static_cast<ParseState*>(data);
    switch (s->level) {
        case Level::top:
            break;
        case Level::input:
            s->level = Level::top;
            break;
        case Level::camera:
            s->level = Level::input;
            break;
        case Level::pixel_format:
            s->level = Level::camera;
            break;
        case Level::format:
            s->level = Level::pixel_format;
            break;
    }
}

// Whitespace between tags arrives here too and has to pass. GLib does not end the text with a
// null, so only length bounds the loop.
void on_text(GMarkupParseContext*, const char* text, gsize length, gpointer, GError** error) {
    for (gsize i = 0; i < length; i++) {
        if (!g_ascii_isspace(text[i])) {
            g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT,
                        "text outside any attribute");
            return;
        }
    }
}

}  // namespace

// Fills config only on success and error only on failure; the other one is left as it was.
bool capture_config_parse(const char* text, size_t length, CaptureConfig* config,
                          std::string* error) {
    // GLib takes a signed length, and a larger value would turn negative in the cast below.
    if (length > G_MAXSSIZE) {
        *error = "configuration text too long";
        return false;
    }
    static const GMarkupParser parser = {on_start, on_end, on_text, nullptr, nullptr};
    ParseState state;
    // The context only borrows state, which therefore has to outlive it. The flag puts the line
    // and character position in front of error messages.
    GMarkupParseContext* context =
        g_markup_parse_context_new(&parser, G_MARKUP_PREFIX_ERROR_POSITION, &state, nullptr);
    GError* gerror = nullptr;
    // Ending the parse catches what a single pass cannot: empty text or elements still open. It is
    // skipped after a failed parse, so gerror is set at most once.
    bool ok = g_markup_parse_context_parse(context, text, static_cast<gssize>(length), &gerror) &&
              g_markup_parse_context_end_parse(context, &gerror);
    g_markup_parse_context_free(context);
    // Well-formed text can still stop short, such as an empty dsvl_input or a pixel_format without
    // a child. No GError exists in that case, hence the fixed message.
    if (ok && !(state.seen_camera && state.config.pixel_format != PIXELFORMAT_UNKNOWN)) {
        *error = "the configuration names no camera pixel format";
        return false;
    }
    if (!ok) {
        *error = gerror->message;
        g_error_free(gerror);
        return false;
    }
    *config = state.config;
    return true;
}
