/* The reference the Vorbis loader tests compare with, for targets whose
 * own oggdec the build machine cannot run: the one command line the tests
 * give oggdec,
 *     oggdec -Q -R -b 16 -e 0 -s 1 -o OUT IN
 * (quiet, raw little-endian signed 16-bit words), decoded as oggdec does it
 * with the target's libvorbisfile: ov_read until it ends, holes skipped, a
 * link that changes the shape ends it. libvorbis decodes in floating point,
 * and a build for another system may differ from the build machine's by a
 * step in a few samples; the loader must match the library it runs with. */
#include <stdio.h>
#include <string.h>
#include <vorbis/vorbisfile.h>

int main(int argc, char** argv) {
    const char* out = NULL;
    const char* in = NULL;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            out = argv[++i];
        } else if (strcmp(argv[i], "-b") == 0 || strcmp(argv[i], "-e") == 0 ||
                   strcmp(argv[i], "-s") == 0) {
            ++i; /* always 16 bits, little endian, signed */
        } else if (argv[i][0] != '-') {
            in = argv[i];
        }
    }
    if (!out || !in) {
        fprintf(stderr, "usage: oggdec -Q -R -b 16 -e 0 -s 1 -o OUT IN\n");
        return 2;
    }
    FILE* source = fopen(in, "rb");
    if (!source) return 1;
    OggVorbis_File vf;
    if (ov_open_callbacks(source, &vf, NULL, 0, OV_CALLBACKS_DEFAULT) < 0) {
        fclose(source);
        return 1;
    }
    FILE* sink = fopen(out, "wb");
    if (!sink) return 1;
    const vorbis_info* first = ov_info(&vf, -1);
    const int channels = first->channels;
    const long rate = first->rate;
    char buffer[8192];
    int link = 0;
    long got;
    while ((got = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &link)) != 0) {
        if (link != 0) {
            const vorbis_info* now = ov_info(&vf, -1);
            if (now->channels != channels || now->rate != rate) break;
        }
        if (got < 0) continue; /* a hole */
        if (fwrite(buffer, 1, (size_t)got, sink) != (size_t)got) return 1;
    }
    ov_clear(&vf);
    return fclose(sink) == 0 ? 0 : 1;
}
