/* Writes the encoder-made probe fixtures with libpng and libjpeg:
 *   cc make_fixtures.c -lpng -ljpeg -o /tmp/make_fixtures && /tmp/make_fixtures
 * (run in this folder). The pixels are a simple gradient; only the headers matter. */
#include <jpeglib.h>
#include <png.h>
#include <stdio.h> /* before jpeglib.h, which uses FILE and size_t */
#include <stdlib.h>

static unsigned char* gradient(int width, int height) {
    unsigned char* rgb = malloc((size_t)width * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = rgb + ((size_t)y * width + x) * 3;
            p[0] = (unsigned char)(x * 255 / width);
            p[1] = (unsigned char)(y * 255 / height);
            p[2] = 128;
        }
    return rgb;
}

static void write_png(const char* name, int width, int height) {
    FILE* f = fopen(name, "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    unsigned char* rgb = gradient(width, height);
    for (int y = 0; y < height; ++y) png_write_row(png, rgb + (size_t)y * width * 3);
    png_write_end(png, NULL);
    png_destroy_write_struct(&png, &info);
    free(rgb);
    fclose(f);
}

enum JpegKind { BASELINE, PROGRESSIVE, EXTENDED, ARITHMETIC };

static void write_jpeg(const char* name, int width, int height, enum JpegKind kind) {
    struct jpeg_compress_struct c;
    struct jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    FILE* f = fopen(name, "wb");
    jpeg_stdio_dest(&c, f);
    c.image_width = width;
    c.image_height = height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    /* Quality 1 without forcing baseline gives quantisation values above 255: an
     * extended sequential frame (0xC1). Arithmetic coding gives 0xC9. */
    jpeg_set_quality(&c, kind == EXTENDED ? 1 : 50, kind != EXTENDED);
    if (kind == PROGRESSIVE) jpeg_simple_progression(&c);
    if (kind == ARITHMETIC) c.arith_code = TRUE;
    jpeg_start_compress(&c, TRUE);
    unsigned char* rgb = gradient(width, height);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = rgb + (size_t)c.next_scanline * width * 3;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    free(rgb);
    fclose(f);
}

int main(void) {
    write_png("encoded_37x21.png", 37, 21);
    write_jpeg("encoded_baseline_40x30.jpg", 40, 30, BASELINE);
    write_jpeg("encoded_progressive_33x17.jpg", 33, 17, PROGRESSIVE);
    write_jpeg("encoded_extended_31x9.jpg", 31, 9, EXTENDED);
    write_jpeg("encoded_arithmetic_26x14.jpg", 26, 14, ARITHMETIC);
    return 0;
}
