/* The Ogg Vorbis decoder's implementation, built from its header inside
   the fuzz programs so that it is instrumented like our own code. */
#include <stb_vorbis.h>
