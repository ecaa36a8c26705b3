// The capture configuration text: a reader of the little XML it may use
// (elements, attributes in quotes, processing instructions such as the XML
// declaration, comments, whitespace between elements), which hands each
// element to a checker of the one shape the text may have.  Anything else
// XML allows (character references, CDATA, a document type) is refused:
// the program's text never uses it, and nothing is silently misread.
#include "platform/capture/capture_config.h"

#include <cstring>

namespace {

// Where the checker is in the one shape the text may have.
enum class Level { top, input, camera, pixel_format, format };

struct FormatName {
    const char* name;
    PIXELFORMAT format;
};

// Names are matched with strcmp in on_start, so case counts: RGB32 is found, while rgb32 ends as
// an unknown pixel format.
const FormatName FORMAT_NAMES[] = {
    {"UYVY", PIXELFORMAT_UYVY},     {"YUY2", PIXELFORMAT_YUY2},   {"RGB565", PIXELFORMAT_RGB565},
    {"RGB555", PIXELFORMAT_RGB555}, {"RGB24", PIXELFORMAT_RGB24}, {"RGB32", PIXELFORMAT_RGB32},
};

// XML's own booleans, in any case, as GLib's markup reader took them.
const char* const TRUE_WORDS[] = {"true", "t", "yes", "y", "1"};
// Both word lists must stay in lower case, because same_word folds the value it is given but not
// the word from the list.
const char* const FALSE_WORDS[] = {"false", "f", "no", "n", "0"};

// The longest element or attribute name the shape has room for.
constexpr size_t NAME_SIZE = 32;
// At most one attribute is understood; two are kept to report the second.
constexpr int MAX_ATTRIBUTES = 2;
// One level each for dsvl_input, camera, pixel_format and the format element inside it.
constexpr int MAX_DEPTH = 4;

struct Attribute {
    char name[NAME_SIZE];
    std::string value;
};

// The cursor and the shape checker's state for one parse. The unread text is [at, end), and at may
// equal end, so a step must compare the two before it reads *at. The level and depth move
// together: a start tag raises both and its end tag lowers both, while an empty element leaves
// both as they were.
struct Reader {
    const char* at = nullptr;
    const char* end = nullptr;
    // Borrowed from the caller of capture_config_parse, and written through fail.
    std::string* error = nullptr;
    Level level = Level::top;
    // The seen flags stay set after the element closes. That is how a second sibling is refused
    // even though the level is back where the first one was accepted.
    bool seen_input = false;
    bool seen_camera = false;
    bool seen_pixel_format = false;
    CaptureConfig config;
    // The names of the open elements, for their end tags.
    char open[MAX_DEPTH + 1][NAME_SIZE] = {};
    int depth = 0;
};

// Returns false so that a caller can report and stop in one statement. The callers pass that false
// straight up, so the first message is the one that stays.
bool fail(Reader& r, const std::string& what) {
    *r.error = what;
    return false;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool is_name_char(char c) {
    return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

void skip_space(Reader& r) {
    while (r.at < r.end && is_space(*r.at)) {
        r.at++;
    }
}

// The length is compared first, so memcmp stays inside the text when fewer characters are left
// than the prefix has.
bool starts_with(const Reader& r, const char* text) {
    const size_t length = std::strlen(text);
    return static_cast<size_t>(r.end - r.at) >= length && std::memcmp(r.at, text, length) == 0;
}

// Skips past the next `terminator`; false when the text ends first.
bool skip_past(Reader& r, const char* terminator) {
    const size_t length = std::strlen(terminator);
    // The bound leaves room for the whole terminator at each position, and a text shorter than it
    // is not read at all.
    for (; static_cast<size_t>(r.end - r.at) >= length; r.at++) {
        if (std::memcmp(r.at, terminator, length) == 0) {
            r.at += length;
            return true;
        }
    }
    return false;
}

// Copies the name at the cursor and leaves the cursor on the first character that cannot belong to
// it. The array is passed by reference so that its size is fixed by the type.
bool read_name(Reader& r, char (&name)[NAME_SIZE]) {
    if (r.at >= r.end || !is_name_start(*r.at)) {
        return fail(r, "expected an element or attribute name");
    }
    size_t length = 0;
    while (r.at < r.end && is_name_char(*r.at)) {
        // One place is kept for the terminating zero: 31 characters fit, and the 32nd makes the
        // read fail.
        if (length + 1 >= NAME_SIZE) {
            return fail(r, "a name longer than any this configuration uses");
        }
        name[length++] = *r.at++;
    }
    name[length] = '\0';
    return true;
}

bool same_word(const std::string& value, const char* word) {
    if (value.size() != std::strlen(word)) {
        return false;
    }
    for (size_t i = 0; i < value.size(); i++) {
        // Folds ASCII letters alone, without the locale: 'T' is 84, and 84 + 32 is 116, which is
        // 't'.
        const char c =
            value[i] >= 'A' && value[i] <= 'Z' ? static_cast<char>(value[i] + 32) : value[i];
        if (c != word[i]) {
            return false;
        }
    }
    return true;
}

// Leaves *result as it was when the value is in neither list; the caller turns that into an error.
bool read_boolean(const std::string& value, bool* result) {
    for (const char* word : TRUE_WORDS) {
        if (same_word(value, word)) {
            *result = true;
            return true;
        }
    }
    for (const char* word : FALSE_WORDS) {
        if (same_word(value, word)) {
            *result = false;
            return true;
        }
    }
    return false;
}

bool unexpected(Reader& r, const char* what, const char* name) {
    return fail(r, std::string(what) + " <" + name + ">");
}

// Names the first attribute in the message, so attributes[0] is read only when count shows that it
// was filled.
bool no_attributes(Reader& r, const char* element, int count, const Attribute* attributes) {
    if (count > 0) {
        return fail(r, std::string("attribute '") + attributes[0].name + "' is invalid on <" +
                           element + ">");
    }
    return true;
}

// One element's start, checked against the shape.
bool on_start(Reader& r, const char* element, int count, const Attribute* attributes) {
    // Each accepted element moves the level one step inwards, and on_end moves it back. The level
    // therefore tells which parent is open, and each case has to know just the one child that
    // parent may have.
    switch (r.level) {
        case Level::top:
            if (r.seen_input || std::strcmp(element, "dsvl_input") != 0) {
                return unexpected(r, "expected one <dsvl_input> around everything, found", element);
            }
            r.seen_input = true;
            r.level = Level::input;
            return no_attributes(r, element, count, attributes);
        case Level::input:
            if (r.seen_camera || std::strcmp(element, "camera") != 0) {
                return unexpected(r, "expected one <camera> in <dsvl_input>, found", element);
            }
            for (int i = 0; i < count; i++) {
                // The second test refuses a further attribute whatever it is called, since
                // <camera> takes one at most.
                if (std::strcmp(attributes[i].name, "show_format_dialog") != 0 || i > 0) {
                    return fail(r, std::string("attribute '") + attributes[i].name +
                                       "' is invalid on <camera>");
                }
                if (!read_boolean(attributes[i].value, &r.config.show_format_dialog)) {
                    return fail(r, "show_format_dialog is \"" + attributes[i].value +
                                       "\", not true or false");
                }
            }
            r.seen_camera = true;
            r.level = Level::camera;
            return true;
        case Level::camera:
            if (r.seen_pixel_format || std::strcmp(element, "pixel_format") != 0) {
                return unexpected(r, "expected one <pixel_format> in <camera>, found", element);
            }
            r.seen_pixel_format = true;
            r.level = Level::pixel_format;
            return no_attributes(r, element, count, attributes);
        case Level::pixel_format:
            // PIXELFORMAT_UNKNOWN, the config's initial value, doubles as "no format yet", so this
            // level needs no seen flag of its own.
            if (r.config.pixel_format != PIXELFORMAT_UNKNOWN) {
                return unexpected(r, "more than one pixel format, the second is", element);
            }
            // Marks the lookup as not found until a table entry replaces it, which also keeps this
            // state apart from "no format yet".
            r.config.pixel_format = PIXELFORMAT_INVALID;
            for (const FormatName& f : FORMAT_NAMES) {
                if (std::strcmp(f.name, element) == 0) {
                    r.config.pixel_format = f.format;
                }
            }
            if (r.config.pixel_format == PIXELFORMAT_INVALID) {
                return unexpected(r, "unknown pixel format", element);
            }
            r.level = Level::format;
            return no_attributes(r, element, count, attributes);
        case Level::format:
            return unexpected(r, "a pixel format has no content, found", element);
    }
    return false;
}

// Needs no element name: read_end_tag has matched it against the open element, and an empty
// element ends right after its own start.
void on_end(Reader& r) {
    switch (r.level) {
        case Level::top:
            break;
        case Level::input:
            r.level = Level::top;
            break;
        case Level::camera:
            r.level = Level::input;
            break;
        case Level::pixel_format:
            r.level = Level::camera;
            break;
        case Level::format:
            r.level = Level::pixel_format;
            break;
    }
}

// A quoted attribute value; a reference (&...;) or a '<' in it is refused.
bool read_value(Reader& r, std::string* value) {
    if (r.at >= r.end || (*r.at != '"' && *r.at != '\'')) {
        return fail(r, "an attribute value must be in quotes");
    }
    // The value runs to the same kind of quote that opened it, so the other kind may appear
    // inside: "it's" is read whole.
    const char quote = *r.at++;
    const char* start = r.at;
    while (r.at < r.end && *r.at != quote) {
        if (*r.at == '&' || *r.at == '<' || *r.at == '\0') {
            return fail(r, "an attribute value with a character this configuration never uses");
        }
        r.at++;
    }
    if (r.at >= r.end) {
        return fail(r, "the text ends inside an attribute value");
    }
    value->assign(start, r.at);
    r.at++;
    return true;
}

// After '<' and a name start: the attributes, then '>' or '/>'.
bool read_start_tag(Reader& r) {
    char element[NAME_SIZE];
    if (!read_name(r, element)) {
        return false;
    }
    Attribute attributes[MAX_ATTRIBUTES];
    int count = 0;
    for (;;) {
        // Remembered to tell whether any whitespace was skipped. In a="1"b="2" the cursor has not
        // moved when b is reached, and the tag is refused.
        const char* before = r.at;
        skip_space(r);
        if (r.at >= r.end) {
            return fail(r, std::string("the text ends inside <") + element + ">");
        }
        if (*r.at == '>' || starts_with(r, "/>")) {
            break;
        }
        if (r.at == before) {
            return fail(r,
                        std::string("expected a space before an attribute of <") + element + ">");
        }
        // A third or later attribute reuses the last slot and the count stays at 2. Nothing is
        // written past the array, and on_start refuses any element with two attributes anyway.
        Attribute& attribute = attributes[count < MAX_ATTRIBUTES ? count : MAX_ATTRIBUTES - 1];
        if (!read_name(r, attribute.name)) {
            return false;
        }
        for (int i = 0; i < count && i < MAX_ATTRIBUTES - 1; i++) {
            if (std::strcmp(attributes[i].name, attribute.name) == 0) {
                return fail(r, std::string("attribute '") + attribute.name + "' given twice");
            }
        }
        skip_space(r);
        if (r.at >= r.end || *r.at != '=') {
            return fail(r, std::string("attribute '") + attribute.name + "' has no value");
        }
        r.at++;
        skip_space(r);
        if (!read_value(r, &attribute.value)) {
            return false;
        }
        count = count < MAX_ATTRIBUTES ? count + 1 : MAX_ATTRIBUTES;
    }
    // The loop is left only at '>' or "/>", so a '/' here means two characters to step over.
    const bool empty = *r.at == '/';
    r.at += empty ? 2 : 1;
    // Checked before the name is stored, so depth stays within the open array.
    if (r.depth >= MAX_DEPTH) {
        return unexpected(r, "elements nested deeper than the configuration's, at", element);
    }
    if (!on_start(r, element, count, attributes)) {
        return false;
    }
    if (empty) {
        on_end(r);
    } else {
        // Stored only after on_start has accepted the element, so the open names are the path that
        // the level stands for. An empty element has no end tag to match and is not stored.
        std::memcpy(r.open[r.depth++], element, sizeof element);
    }
    return true;
}

// After "</".
bool read_end_tag(Reader& r) {
    char element[NAME_SIZE];
    if (!read_name(r, element)) {
        return false;
    }
    skip_space(r);
    if (r.at >= r.end || *r.at != '>') {
        return fail(r, std::string("the end tag </") + element + "> is not closed");
    }
    r.at++;
    // Only the innermost open element can be closed: in <camera><pixel_format></camera> the last
    // tag fails, because pixel_format is on top.
    if (r.depth == 0 || std::strcmp(r.open[r.depth - 1], element) != 0) {
        return fail(r, std::string("</") + element + "> closes no open element of that name");
    }
    r.depth--;
    on_end(r);
    return true;
}

// Picks the reader by the characters after '<', trying the longer prefixes first: "<!--" has to be
// tested before the plain '!' that refuses other declarations. Text without any element passes
// here and is left for capture_config_parse to refuse.
bool read_document(Reader& r) {
    while (r.at < r.end) {
        if (*r.at != '<') {
            if (!is_space(*r.at)) {
                return fail(r, "text outside any attribute");
            }
            r.at++;
        } else if (starts_with(r, "<?")) {
            if (!skip_past(r, "?>")) {
                return fail(r, "the text ends inside a processing instruction");
            }
        } else if (starts_with(r, "<!--")) {
            if (!skip_past(r, "-->")) {
                return fail(r, "the text ends inside a comment");
            }
        } else if (starts_with(r, "</")) {
            r.at += 2;
            if (!read_end_tag(r)) {
                return false;
            }
        } else {
            r.at++;
            if (r.at < r.end && *r.at == '!') {
                return fail(r,
                            "a declaration or CDATA section, which the configuration never uses");
            }
            if (!read_start_tag(r)) {
                return false;
            }
        }
    }
    // Reaching the end is no proof of completeness, since each tag may be well formed while its
    // end tag is still to come.
    if (r.depth > 0) {
        return fail(r, std::string("the text ends inside <") + r.open[r.depth - 1] + ">");
    }
    return true;
}

}  // namespace

// Fills a config inside the reader and copies it out at the end, so *config is unchanged on
// failure, and *error is unchanged on success.
bool capture_config_parse(const char* text, size_t length, CaptureConfig* config,
                          std::string* error) {
    Reader r;
    r.at = text;
    r.end = text + length;
    r.error = error;
    if (!read_document(r)) {
        return false;
    }
    if (!r.seen_input) {
        *error = "the configuration is empty";
        return false;
    }
    // The reader checks what is there, not what is absent: <dsvl_input/> passes it and is caught
    // here.
    if (!(r.seen_camera && r.config.pixel_format != PIXELFORMAT_UNKNOWN)) {
        *error = "the configuration names no camera pixel format";
        return false;
    }
    *config = r.config;
    return true;
}
