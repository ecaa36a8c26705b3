// The file a render or a recording writes: checked before any work,
// written under a temporary name of its own beside it, and put in its
// place only once complete, so that nothing a user had is lost on the way.
#pragma once

#include <string>

struct OutputFile {
    std::string path;       // the file asked for
    std::string temporary;  // where it is written until complete: ".NAME.XXXXXX.part"
};

// Looks at path before anything is written: it must not be the input
// (the same file by device and inode, through any path or link; input may
// be null), a folder or anything but a regular file, nor exist at all
// unless overwrite.  False, said in one line on stderr, when it cannot be
// written.
bool output_file_check(const char* path, const char* input, bool overwrite);

// Creates the temporary file beside path, a new one that no other writer
// and no user owns (its name is made unique on creation).  False, said in
// one line, when the folder takes no file.
bool output_file_create(OutputFile& file, const char* path);

// Puts the finished temporary file in path's place: over a file there only
// with overwrite, so that of two writers to one name the first to finish
// keeps it unless told otherwise.  When that fails the finished file is
// kept under its temporary name, and the line on stderr says where; false
// then.
bool output_file_finish(const OutputFile& file, bool overwrite);

// Removes the temporary file of a write that did not finish.
void output_file_discard(const OutputFile& file);
