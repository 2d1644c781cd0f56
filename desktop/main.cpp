// The brivalto executable.
#include "desktop/avvio.h"

int main(int argc, char** argv) { return desktop::avvio(argc, argv); }
