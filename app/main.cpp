#include "app/app.h"

int main() {
    app_main();
}
