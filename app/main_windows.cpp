// The process's entry on Windows: the program as it was made for that
// system, with no command line.  The renders, recordings and outputs of the
// Linux build go through GStreamer, which this build does not have.
#include "app/app.h"

int main() {
    app_main();
}
